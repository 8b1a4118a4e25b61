// The area estimator.
#include "estimator.h"
#include "kaplan_meier.h"
#include "time_grid.h"
#include "value_rows.h"

#include <utility>

namespace vornix {

MeanCurve CurveParts(arma::vec grid, Records& records, Host& host) {
    const double n = records.groups.n_subjects();
    MeanCurve curve;
    curve.time = std::move(grid);
    // The grid has been moved from by this point, so the calls below must read it through
    // curve.time.
    const arma::vec& on_grid = curve.time;
    curve.d = ValueColumnSums(on_grid, records.groups, records.time, records.value,
                              records.by_time, host);
    KaplanMeierAt(curve, on_grid, n, records.status, records.time, records.by_time);
    // Both calls above read by_time, so the release has to follow them.
    records.release_time_order();
    return curve;
}

arma::mat EstimatorCpp(const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, double tau,
                       const arma::vec& value, const std::string& method, bool replace_na,
                       bool area_only, Host& host) {
    Records records(idx, status, time, value, host);
    // Only the grid is cut at tau; the records go in whole.
    MeanCurve curve = CurveParts(Truncate(eval_times, tau), records, host);
    const double n = records.groups.n_subjects();
    if (area_only) {
        // AreaOfCurve takes the curve as CurveParts leaves it, with d still holding sums, so this
        // branch comes before FillMeanCurve.
        const double area = AreaOfCurve(curve, n, replace_na, method);
        return arma::mat(1, 1, arma::fill::value(area));
    }
    FillMeanCurve(curve, n, replace_na);
    // Callers pick columns by position, such as 4 for d and 5 for exp, so this order must stay.
    return arma::join_rows(arma::join_rows(curve.time, curve.y, curve.haz),
                           arma::join_rows(curve.surv, curve.d, curve.exp));
}

}  // namespace vornix
