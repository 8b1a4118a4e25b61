// The area estimator: the mean curve of the value on a grid and the area
// under it up to tau, from the long-format records.
#ifndef VORNIX_ESTIMATOR_H
#define VORNIX_ESTIMATOR_H

#include "host.h"
#include "matrix_library.h"
#include "mean_curve.h"
#include "records.h"

#include <string>

namespace vornix {

// Everything the mean curve is made of on a grid that the caller has
// settled: the column sums of the value matrix (in d) and the Kaplan-Meier
// curve of the records, in the state FillMeanCurve and AreaOfCurve expect.
// The records' time order is released once the parts are formed, before the
// mean curve takes its memory.
MeanCurve CurveParts(arma::vec grid, Records& records, Host& host);

// The estimator on eval_times cut at tau: the 1 x 1 area or the curve table
// with columns time, y, haz, surv, d, exp.
arma::mat EstimatorCpp(const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, double tau,
                       const arma::vec& value, const std::string& method, bool replace_na,
                       bool area_only, Host& host);

}  // namespace vornix

#endif
