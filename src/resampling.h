// Resampling of the area estimate, drawing from R's uniform generator so
// that a seed set in R reproduces every resample: perturbation of the
// influence values with standard normal weights, and the bootstrap of whole
// subjects with the estimator re-run on each resample.
#ifndef VORNIX_RESAMPLING_H
#define VORNIX_RESAMPLING_H

#include "matrix_library.h"

#include <string>

namespace vornix {

// n_samples means of psi times standard normal weights, as a one-column
// matrix.
SEXP PerturbationR(const arma::vec& idx, int n_samples, const arma::vec& status,
                   const arma::vec& time, double tau, const arma::vec& value,
                   const std::string& method);

// One resample of whole subjects: every drawn subject's records, in data
// order, under the number of its draw (columns idx, status, time, value).
arma::mat DrawBootstrapCpp(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                           const arma::vec& value);
SEXP DrawBootstrapR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                    const arma::vec& value);

// The estimator on n_samples resamples: a 1 x n_samples matrix of areas, or
// an n_samples x grid matrix of mean curves.
SEXP BootstrapSamplesR(int n_samples, const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, const arma::vec& value,
                       const std::string& method, bool replace_na, bool area_only,
                       Rcpp::Nullable<double> tau);

}  // namespace vornix

#endif
