// The area estimator: the mean curve of the value on a grid and the area
// under it up to tau, from the long-format records.
#ifndef VORNIX_ESTIMATOR_H
#define VORNIX_ESTIMATOR_H

#include "matrix_library.h"
#include "mean_curve.h"

#include <string>

namespace vornix {

// The estimator's result from a curve in the state FillMeanCurve expects:
// the 1 x 1 area, or the curve table with columns time, y, haz, surv, d, exp.
arma::mat EstimatorResult(MeanCurve& curve, double n_subjects, bool replace_na,
                          const std::string& method, bool area_only);

// The estimator on eval_times cut at tau: the 1 x 1 area or the curve table.
arma::mat EstimatorCpp(const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, double tau,
                       const arma::vec& value, const std::string& method, bool replace_na,
                       bool area_only);
// The same with the grid settled from R's arguments: the distinct record
// times (eval_times NULL) or the distinct evaluation times, cut at tau when
// tau is given; the area as a number or the curve table as a data frame.
SEXP EstimatorR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                const arma::vec& value, Rcpp::Nullable<Rcpp::NumericVector> eval_times,
                const std::string& method, bool replace_na, bool area_only,
                Rcpp::Nullable<double> tau);

}  // namespace vornix

#endif
