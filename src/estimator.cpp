// The area estimator.
#include "estimator.h"
#include "distinct_values.h"
#include "kaplan_meier.h"
#include "r_objects.h"
#include "subjects.h"
#include "time_grid.h"
#include "time_order.h"
#include "value_rows.h"

#include <utility>

namespace vornix {

namespace {

// The column sums of the value matrix and the Kaplan-Meier curve of the
// records on a grid that the caller has settled, given the records in time
// order: everything that the mean curve is made of. The ordered records are
// released when the parts are formed, before the mean curve takes its memory.
MeanCurve CurveParts(arma::vec grid, const SubjectGroups& groups, const arma::vec& status,
                     const arma::vec& time, const arma::vec& value, RecordsByTime by_time) {
    const double n = groups.n_subjects();
    MeanCurve curve;
    curve.time = std::move(grid);
    const arma::vec& on_grid = curve.time;
    curve.d = ValueColumnSums(on_grid, groups, time, value, by_time);
    KaplanMeierAt(curve, on_grid, n, status, time, by_time);
    return curve;
}

// The grid of EstimatorR: the distinct record times cut at tau as they are
// formed, or the distinct evaluation times cut at tau.
arma::vec SettledGrid(const arma::vec& time, const RecordsByTime& by_time,
                      const Rcpp::Nullable<Rcpp::NumericVector>& eval_times,
                      const Rcpp::Nullable<double>& tau) {
    if (eval_times.isNull()) {
        // NaN times are refused before tau is read.
        RefuseNaNTimes(time, by_time);
        return DistinctTimes(time, by_time,
                             tau.isNotNull() ? Rcpp::as<double>(tau.get()) : arma::datum::inf);
    }
    arma::vec grid = DistinctSorted(Rcpp::as<arma::vec>(eval_times.get()));
    if (tau.isNotNull()) grid = Truncate(grid, Rcpp::as<double>(tau.get()));
    return grid;
}

}  // namespace

arma::mat EstimatorResult(MeanCurve& curve, double n_subjects, bool replace_na,
                          const std::string& method, bool area_only) {
    if (area_only) {
        const double area = AreaOfCurve(curve, n_subjects, replace_na, method);
        return arma::mat(1, 1, arma::fill::value(area));
    }
    FillMeanCurve(curve, n_subjects, replace_na);
    return arma::join_rows(arma::join_rows(curve.time, curve.y, curve.haz),
                           arma::join_rows(curve.surv, curve.d, curve.exp));
}

arma::mat EstimatorCpp(const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, double tau,
                       const arma::vec& value, const std::string& method, bool replace_na,
                       bool area_only) {
    const SubjectGroups groups(idx);
    MeanCurve curve = CurveParts(Truncate(eval_times, tau), groups, status, time, value,
                                 TimeOrder(time, status));
    return EstimatorResult(curve, groups.n_subjects(), replace_na, method, area_only);
}

SEXP EstimatorR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                const arma::vec& value, Rcpp::Nullable<Rcpp::NumericVector> eval_times,
                const std::string& method, bool replace_na, bool area_only,
                Rcpp::Nullable<double> tau) {
    const SubjectGroups groups(idx);
    RecordsByTime by_time = TimeOrder(time, status);
    arma::vec grid = SettledGrid(time, by_time, eval_times, tau);
    MeanCurve curve = CurveParts(std::move(grid), groups, status, time, value, std::move(by_time));
    const double n = groups.n_subjects();
    if (area_only) return ScalarToR(AreaOfCurve(curve, n, replace_na, method));
    FillMeanCurve(curve, n, replace_na);
    return NamedColumnsFrame({"time", "nar", "y", "haz", "surv", "d", "exp"},
                             {curve.time, curve.nar, curve.y, curve.haz, curve.surv,
                              curve.d, curve.exp});
}

}  // namespace vornix
