// The eleven R-facing routines: each computes through the layers below,
// which know nothing of R, and builds the R object that its entry point
// returns. The R objects are allocated under R's unwind protection: should R
// fail to allocate one, the failure travels up as a C++ exception, so the
// engine's arrays are released on the way, and the entry point resumes R's
// error once they are.
#ifndef VORNIX_R_ROUTINES_H
#define VORNIX_R_ROUTINES_H

#include "matrix_library.h"

// R objects are built under R's unwind protection, which Rcpp offers by
// default from its version 1.0.10 and, before it, on request.
#define RCPP_USE_UNWIND_PROTECT
#include <Rcpp.h>

#include <string>

namespace vornix {

// A numeric column from R as the engine reads it: a double vector where R
// keeps it, without a copy (it must outlive the column, which refuses any
// change of size); any other vector coerced to double by Rcpp's conversion,
// which copies and raises the conversion errors.
arma::vec InputVector(SEXP x);

SEXP ValueMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time,
                  const arma::vec& value);
SEXP AtRiskMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time);
SEXP KaplanMeierR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& status,
                  const arma::vec& time);
// The grid is settled from R's arguments: the distinct record times
// (eval_times NULL) or the distinct evaluation times, cut at tau when tau is
// given; the area as a number or the curve table as a data frame.
SEXP EstimatorR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                const arma::vec& value, Rcpp::Nullable<Rcpp::NumericVector> eval_times,
                const std::string& method, bool replace_na, bool area_only,
                Rcpp::Nullable<double> tau);
SEXP DrawBootstrapR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                    const arma::vec& value);
SEXP BootstrapSamplesR(int n_samples, const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, const arma::vec& value,
                       const std::string& method, bool replace_na, bool area_only,
                       Rcpp::Nullable<double> tau);
SEXP CalcMuR(const arma::vec& d, const arma::vec& surv, const arma::vec& eval_times,
             const arma::vec& y, const std::string& method);
SEXP CalcMartingaleR(const arma::vec& haz, const arma::vec& idx, const arma::vec& status,
                     const arma::vec& time, const arma::vec& eval_times);
SEXP InfluenceR(const arma::vec& idx, const arma::vec& status, const arma::vec& time, double tau,
                const arma::vec& value, const std::string& method);
SEXP PerturbationR(const arma::vec& idx, int n_samples, const arma::vec& status,
                   const arma::vec& time, double tau, const arma::vec& value,
                   const std::string& method);
SEXP InterpolateR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& status,
                  const arma::vec& time, const arma::vec& value);

}  // namespace vornix

#endif
