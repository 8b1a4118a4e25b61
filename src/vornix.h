// Internal routines of the VORNIX engine, shared between its sources.
//
// Every routine takes Armadillo columns (vectors by value, so each call owns
// its copies) and either returns Armadillo objects (names ending in Cpp, the
// grid operations) or builds the R object handed back through .Call (names
// ending in R). Errors are exceptions carrying only a message; the entry
// layer turns them into R conditions.
#ifndef VORNIX_VORNIX_H
#define VORNIX_VORNIX_H

#include "array_memory.h"
#include <string>
#include <vector>

#include "time_order.h"

// ---- time grid --------------------------------------------------------------
bool IsIn(const double& x, const arma::vec& v);
arma::vec Union(const arma::vec& a, const arma::vec& b);
arma::vec Truncate(const arma::vec& x, double tau);
arma::vec IntegrationWeights(const arma::vec& t, const std::string& method);
// The same weights written into `w`, whose memory is reused when it has
// the grid's length.
void IntegrationWeights(const arma::vec& t, const std::string& method, arma::vec& w);

// ---- subject-level building blocks ------------------------------------------
arma::mat AtRiskMatrixCpp(arma::vec eval_times, arma::vec idx, arma::vec time);
SEXP AtRiskMatrixR(arma::vec eval_times, arma::vec idx, arma::vec time);

arma::mat ValueMatrixCpp(arma::vec eval_times, arma::vec idx, arma::vec time,
                         arma::vec value);
SEXP ValueMatrixR(arma::vec eval_times, arma::vec idx, arma::vec time,
                  arma::vec value);

arma::mat KaplanMeierCpp(arma::vec eval_times, arma::vec idx, arma::vec status,
                         arma::vec time);
SEXP KaplanMeierR(arma::vec eval_times, arma::vec idx, arma::vec status,
                  arma::vec time);

arma::mat CalcMartingaleCpp(arma::vec haz, arma::vec idx, arma::vec status,
                            arma::vec time, arma::vec eval_times);
SEXP CalcMartingaleR(arma::vec haz, arma::vec idx, arma::vec status,
                     arma::vec time, arma::vec eval_times);

arma::vec CalcMuCpp(arma::vec d, arma::vec surv, arma::vec eval_times,
                    arma::vec y, std::string method);
SEXP CalcMuR(arma::vec d, arma::vec surv, arma::vec eval_times, arma::vec y,
             std::string method);
// CalcMuCpp's tail areas for integration weights already at hand.
arma::vec TailAreas(const arma::vec& d, const arma::vec& surv, const arma::vec& w,
                    const arma::vec& y);

// ---- estimation -------------------------------------------------------------
arma::mat EstimatorCpp(arma::vec eval_times, arma::vec idx, arma::vec status,
                       arma::vec time, double tau, arma::vec value,
                       std::string method, bool replace_na, bool area_only);
SEXP EstimatorR(arma::vec idx, arma::vec status, arma::vec time,
                arma::vec value, Rcpp::Nullable<Rcpp::NumericVector> eval_times,
                std::string method, bool replace_na, bool area_only,
                Rcpp::Nullable<double> tau);

SEXP InterpolateR(arma::vec eval_times, arma::vec idx, arma::vec status,
                  arma::vec time, arma::vec value);

// ---- inference --------------------------------------------------------------
arma::vec CalcI1Cpp(arma::mat dM, arma::vec mu, arma::vec y);
arma::vec CalcI2Cpp(arma::mat d, arma::vec surv, arma::vec eval_times,
                    arma::mat V, arma::vec y, std::string method);
arma::vec CalcI3Cpp(arma::mat d, arma::mat Y, arma::vec surv,
                    arma::vec eval_times, arma::vec y, std::string method);

arma::vec InfluenceCpp(arma::vec idx, std::string method, arma::vec status,
                       arma::vec time, double tau, arma::vec value);
SEXP InfluenceR(arma::vec idx, arma::vec status, arma::vec time, double tau,
                arma::vec value, std::string method);

SEXP PerturbationR(arma::vec idx, int n_samples, arma::vec status,
                   arma::vec time, double tau, arma::vec value,
                   std::string method);

arma::mat DrawBootstrapCpp(arma::vec idx, arma::vec status, arma::vec time,
                           arma::vec value);
SEXP DrawBootstrapR(arma::vec idx, arma::vec status, arma::vec time,
                    arma::vec value);
SEXP BootstrapSamplesR(int n_samples, arma::vec eval_times, arma::vec idx,
                       arma::vec status, arma::vec time, arma::vec value,
                       std::string method, bool replace_na, bool area_only,
                       Rcpp::Nullable<double> tau);

// ---- helpers shared between the sources ---------------------------------------

// Column k of a table, as its own vector. A table without rows gives an
// empty column without taking a view into its (absent) storage.
inline arma::vec ColumnOf(const arma::mat& table, arma::uword k) {
    return table.n_rows == 0 ? arma::vec() : arma::vec(table.col(k));
}

// A data frame of named numeric columns of equal length.
SEXP NamedColumnsFrame(const std::vector<std::string>& names,
                       const std::vector<arma::vec>& columns);

// The Kaplan-Meier curve of the terminal event at a list of evaluation
// times: the number at risk, the survival just before each time and the
// hazard at it. Rows of evaluation times that the walk never meets (repeats,
// NaN) stay 0, and rows are filled in ascending time order.
struct KaplanMeierCurve {
    arma::vec nar, surv, haz;
};

// Steps a Kaplan-Meier curve along the ascending distinct times of an
// internal grid, each with its numbers of censored and terminal records.
// The curve's n_rows rows are zeroed up front (reusing their memory) and
// filled in order, one for each time of `reported` (ascending and distinct)
// that the walk meets. `reported` is read in place, so it must outlive the
// steps.
class KaplanMeierSteps {
public:
    KaplanMeierSteps(KaplanMeierCurve& curve, arma::uword n_rows, const arma::vec& reported,
                     double n_subjects);
    void step(double time, double censored, double events);

private:
    KaplanMeierCurve& curve_;
    const double* next_;
    const double* end_;
    arma::uword row_ = 0;
    double at_risk_;
    double survival_ = 1.0;  // just before the current time
};

// The Kaplan-Meier curve at eval_times for a known number of subjects, from
// the records in time order (TimeOrder(time, status)); its internal grid is
// every distinct evaluation and record time.
void KaplanMeierAt(KaplanMeierCurve& curve, const arma::vec& eval_times, double n_subjects,
                   const arma::vec& status, const arma::vec& time,
                   const RecordsByTime& by_time);

// One subject's martingale increments along the grid, written with `stride`
// between consecutive cells.
void FillMartingaleRow(const arma::vec& haz, const arma::vec& eval_times,
                       double end_time, double end_status, double* row,
                       arma::uword stride);

// The mean curve exp = surv * d / y on a grid, from the column sums of the
// value matrix and the Kaplan-Meier curve on that grid.
struct MeanCurve : KaplanMeierCurve {
    arma::vec time, y, d, exp;
};
// Completes `curve`, whose time holds the grid, whose Kaplan-Meier columns
// are already in place on it and whose d holds the column sums of the value
// matrix (turned into their mean here), reusing the memory of its columns.
void FillMeanCurve(MeanCurve& curve, double n_subjects, bool replace_na);
// The area under the curve with the weights of `method` on its grid.
double AreaUnder(const MeanCurve& curve, const arma::vec& weights);
// The area under the mean curve of `curve` as FillMeanCurve and AreaUnder
// would give it, without the columns that only the curve table needs: the
// mean curve is formed in place of d and the weights in place of nar.
double AreaOfCurve(MeanCurve& curve, double n_subjects, bool replace_na,
                   const std::string& method);
// The estimator's result from a curve in the state FillMeanCurve expects:
// the 1 x 1 area, or the curve table with columns time, y, haz, surv, d, exp.
arma::mat EstimatorResult(MeanCurve& curve, double n_subjects, bool replace_na,
                          const std::string& method, bool area_only);

#endif
