// Resampling of the area estimate, drawing from the host's uniform generator
// (R's, in the package) so that a seed set in R reproduces every resample:
// perturbation of the influence values with standard normal weights, and
// the bootstrap of whole subjects with the estimator re-run on each resample.
#ifndef VORNIX_RESAMPLING_H
#define VORNIX_RESAMPLING_H

#include "host.h"
#include "matrix_library.h"

#include <optional>
#include <string>

namespace vornix {

// Refuses a negative number of resamples (R's missing integer among them),
// before any memory is taken for them.
void RequireSampleCount(int n_samples);

// Fills `resamples` with means of psi times standard normal weights, one per
// element.
void PerturbationCpp(arma::vec& resamples, const arma::vec& idx, const arma::vec& status,
                     const arma::vec& time, double tau, const arma::vec& value,
                     const std::string& method, Host& host);

// One resample of whole subjects: every drawn subject's records, in data
// order, under the number of its draw (columns idx, status, time, value).
arma::mat DrawBootstrapCpp(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                           const arma::vec& value, Host& host);

// The bootstrap's grid and the time at which each resample's estimator cuts
// it: eval_times cut at tau, or eval_times as they are and their largest
// time when no tau is given.
struct ResampleGrid {
    arma::vec grid;
    double cut;
};
ResampleGrid BootstrapGrid(const arma::vec& eval_times, std::optional<double> tau);

// The estimator on n_samples resamples, on a grid from BootstrapGrid,
// written into `result`: a 1 x n_samples matrix of areas, or an n_samples x
// grid matrix of mean curves.
void BootstrapSamplesCpp(arma::mat& result, int n_samples, const arma::vec& grid, double cut,
                         const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                         const arma::vec& value, const std::string& method, bool replace_na,
                         bool area_only, Host& host);

}  // namespace vornix

#endif
