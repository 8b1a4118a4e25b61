// The at-risk, value and martingale matrices.
#include "subject_matrices.h"
#include "errors.h"
#include "interrupts.h"
#include "r_objects.h"
#include "subjects.h"
#include "value_rows.h"

#include <cmath>

namespace vornix {

// ---- at-risk matrix ---------------------------------------------------------

arma::mat AtRiskMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                          const arma::vec& time) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    arma::mat at_risk(n, eval_times.n_elem, arma::fill::zeros);
    InterruptCheck check;
    for (arma::uword i = 0; i < n; ++i) {
        check(eval_times.n_elem + groups.n_records(i));
        groups.check_selectable(i, time);
        if (groups.n_records(i) == 0) FailMaxOfEmpty();
        const double end_time = EndTime(groups, i, time);
        for (arma::uword j = 0; j < eval_times.n_elem; ++j) {
            if (!(end_time >= eval_times[j])) break;  // a NaN grid time stops the row too
            at_risk(i, j) = 1.0;
        }
    }
    return at_risk;
}

SEXP AtRiskMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time) {
    return MatrixToR(AtRiskMatrixCpp(eval_times, idx, time));
}

// ---- value matrix -----------------------------------------------------------

arma::mat ValueMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                         const arma::vec& time, const arma::vec& value) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    arma::mat values(n, eval_times.n_elem, arma::fill::zeros);
    ValueHistory history;
    InterruptCheck check;
    for (arma::uword i = 0; i < n; ++i) {
        check(eval_times.n_elem + groups.n_records(i));
        history.load(groups, i, time, value);
        FillValueRow(history, eval_times, values.memptr() + i, n);
    }
    return values;
}

SEXP ValueMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time,
                  const arma::vec& value) {
    return MatrixToR(ValueMatrixCpp(eval_times, idx, time, value));
}

// ---- martingale increments --------------------------------------------------

namespace {

// The hazard at grid position k, which must exist even where a row stops.
double HazardAt(const arma::vec& haz, arma::uword k) {
    if (k >= haz.n_elem) FailIndexOutOfBounds();
    return haz[k];
}

}  // namespace

void FillMartingaleRow(const arma::vec& haz, const arma::vec& eval_times, double end_time,
                       double end_status, double* row, arma::uword stride) {
    for (arma::uword k = 0; k < eval_times.n_elem; ++k) {
        const double g = eval_times[k];
        const double h = HazardAt(haz, k);
        if (std::isnan(g) || std::isnan(end_time) || g > end_time) break;
        double cell = 0.0;
        if (g == end_time && end_status != 0.0) cell += 1.0;
        row[k * stride] = cell - h;
    }
}

arma::mat CalcMartingaleCpp(const arma::vec& haz, const arma::vec& idx,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& eval_times) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    arma::mat increments(n, eval_times.n_elem, arma::fill::zeros);
    InterruptCheck check;
    for (arma::uword i = 0; i < n; ++i) {
        check(eval_times.n_elem + groups.n_records(i));
        groups.check_selectable(i, time);
        groups.check_selectable(i, status);
        const double end_time = EndTime(groups, i, time);
        const double end_status = EndStatus(groups, i, status, time, end_time);
        FillMartingaleRow(haz, eval_times, end_time, end_status, increments.memptr() + i, n);
    }
    return increments;
}

SEXP CalcMartingaleR(const arma::vec& haz, const arma::vec& idx, const arma::vec& status,
                     const arma::vec& time, const arma::vec& eval_times) {
    return MatrixToR(CalcMartingaleCpp(haz, idx, status, time, eval_times));
}

}  // namespace vornix
