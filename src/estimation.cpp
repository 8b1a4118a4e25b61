// Estimation: the mean curve in the presence of the terminal event, the area
// under it up to tau, and the interpolation of subjects' values onto a grid.
#include "vornix.h"
#include "subjects.h"

#include <cmath>
#include <utility>

void FillMeanCurve(MeanCurve& curve, double n_subjects, bool replace_na) {
    // Assigning into existing columns of the same size reuses their memory.
    if (replace_na) {
        curve.nar.replace(arma::datum::nan, 0.0);
        curve.surv.replace(arma::datum::nan, 0.0);
        curve.haz.replace(arma::datum::nan, 0.0);
    }
    curve.d /= n_subjects;
    curve.y = curve.nar / n_subjects;
    // Division by zero is not guarded: nobody at risk gives NaN or Inf.
    curve.exp = (curve.d / curve.y) % curve.surv;
    if (replace_na) curve.exp.replace(arma::datum::nan, 0.0);
}

double AreaUnder(const MeanCurve& curve, const arma::vec& weights) {
    return arma::dot(weights, curve.exp);
}

double AreaOfCurve(MeanCurve& curve, double n_subjects, bool replace_na,
                   const std::string& method) {
    // Element by element, the arithmetic of FillMeanCurve: the mean value,
    // divided by the proportion at risk, times the survival.
    arma::vec& exp = curve.d;
    for (arma::uword j = 0; j < exp.n_elem; ++j) {
        double nar = curve.nar[j], surv = curve.surv[j];
        if (replace_na && std::isnan(nar)) nar = 0.0;
        if (replace_na && std::isnan(surv)) surv = 0.0;
        double e = ((exp[j] / n_subjects) / (nar / n_subjects)) * surv;
        if (replace_na && std::isnan(e)) e = 0.0;
        exp[j] = e;
    }
    arma::vec weights = std::move(curve.nar);
    IntegrationWeights(curve.time, method, weights);
    return arma::dot(weights, exp);
}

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

// The column sums of the value matrix and the Kaplan-Meier curve of the
// records on a grid that the caller has settled, given the records in time
// order: everything that the mean curve is made of.
static MeanCurve CurveParts(arma::vec grid, const SubjectGroups& groups,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& value, RecordsByTime by_time) {
    const double n = groups.n_subjects();
    MeanCurve curve;
    curve.time = std::move(grid);
    const arma::vec& on_grid = curve.time;
    curve.d = ValueColumnSums(on_grid, groups, time, value, by_time);
    KaplanMeierAt(curve, on_grid, n, status, time, by_time);
    return curve;
}

arma::mat EstimatorCpp(arma::vec eval_times, arma::vec idx, arma::vec status,
                       arma::vec time, double tau, arma::vec value,
                       std::string method, bool replace_na, bool area_only) {
    const SubjectGroups groups(idx);
    MeanCurve curve = CurveParts(Truncate(eval_times, tau), groups, status, time, value,
                                 TimeOrder(time, status));
    return EstimatorResult(curve, groups.n_subjects(), replace_na, method, area_only);
}

SEXP EstimatorR(arma::vec idx, arma::vec status, arma::vec time,
                arma::vec value, Rcpp::Nullable<Rcpp::NumericVector> eval_times,
                std::string method, bool replace_na, bool area_only,
                Rcpp::Nullable<double> tau) {
    const SubjectGroups groups(idx);
    RecordsByTime by_time = TimeOrder(time, status);
    arma::vec grid;
    if (eval_times.isNull()) {
        // NaN times are refused before tau is read, and the default grid is
        // cut at tau as it is formed.
        RefuseNaNTimes(time, by_time);
        grid = DistinctTimes(time, by_time,
                             tau.isNotNull() ? Rcpp::as<double>(tau.get()) : arma::datum::inf);
    } else {
        grid = DistinctSorted(Rcpp::as<arma::vec>(eval_times.get()));
        if (tau.isNotNull()) grid = Truncate(grid, Rcpp::as<double>(tau.get()));
    }

    // The ordered records are released when the parts are formed, before
    // the mean curve takes its memory.
    MeanCurve curve = CurveParts(std::move(grid), groups, status, time, value, std::move(by_time));
    const double n = groups.n_subjects();
    if (area_only) return Rcpp::wrap(AreaOfCurve(curve, n, replace_na, method));
    FillMeanCurve(curve, n, replace_na);
    return NamedColumnsFrame({"time", "nar", "y", "haz", "surv", "d", "exp"},
                             {curve.time, curve.nar, curve.y, curve.haz, curve.surv,
                              curve.d, curve.exp});
}

// ---- interpolation onto a common grid -----------------------------------------

SEXP InterpolateR(arma::vec eval_times, arma::vec idx, arma::vec status,
                  arma::vec time, arma::vec value) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    const arma::uword g = eval_times.n_elem;
    arma::vec out_idx(n * g, arma::fill::zeros), out_status(n * g, arma::fill::ones);
    arma::vec out_time(n * g, arma::fill::zeros), out_value(n * g, arma::fill::zeros);

    for (arma::uword j = 0; j < n; ++j) {
        groups.check_selectable(j, status);
        groups.check_selectable(j, time);
        if (groups.n_records(j) == 0) FailMaxOfEmpty();
        const double end_time = EndTime(groups, j, time);
        const double end_status = EndStatus(groups, j, status, time, end_time);
        groups.check_selectable(j, value);

        arma::uvec records(groups.n_records(j));
        arma::uword k = 0;
        for (arma::uword p : groups.records(j)) records[k++] = p;
        const arma::vec subject_times = time.elem(records);
        const arma::vec subject_values = value.elem(records);
        arma::vec interpolated;
        arma::interp1(subject_times, subject_values, eval_times, interpolated, "linear",
                      arma::datum::nan);

        arma::vec grid_status(g, arma::fill::ones);
        grid_status.elem(arma::find(eval_times >= end_time)).fill(end_status);

        // An empty grid leaves no block to write: the sub-vector check refuses it.
        const arma::uword first = j * g, last = j * g + g - 1;
        out_idx.subvec(first, last).fill(groups.ids()[j]);
        out_status.subvec(first, last) = grid_status;
        out_time.subvec(first, last) = eval_times;
        out_value.subvec(first, last) = interpolated;
    }
    return NamedColumnsFrame({"idx", "status", "time", "value"},
                             {out_idx, out_status, out_time, out_value});
}
