// The at-risk, value and martingale matrices.
#include "subject_matrices.h"
#include "errors.h"
#include "interrupts.h"
#include "subjects.h"
#include "value_rows.h"

#include <cmath>

namespace vornix {

// ---- at-risk matrix ---------------------------------------------------------

arma::mat AtRiskMatrixCpp(const arma::vec& eval_times, const SubjectGroups& groups,
                          const arma::vec& time, Host& host) {
    const arma::uword n = groups.n_subjects();
    arma::mat at_risk(n, eval_times.n_elem, arma::fill::zeros);
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(eval_times.n_elem + groups.n_records(i));
        // Must come before EndTime, which indexes `time` by record position without a length test
        // of its own.
        groups.check_selectable(i, time);
        // Only a lone NaN identifier gives a subject without records. EndTime would return -Inf
        // for it, and the row would pass for a subject never at risk.
        if (groups.n_records(i) == 0) FailMaxOfEmpty();
        const double end_time = EndTime(groups, i, time);
        for (arma::uword j = 0; j < eval_times.n_elem; ++j) {
            // Stopping here relies on an ascending grid: with an end time of 5 and grid 1, 3, 7
            // the row becomes 1, 1, 0, but a smaller time placed after the 7 would wrongly keep
            // its 0.
            if (!(end_time >= eval_times[j])) break;  // a NaN grid time stops the row too
            at_risk(i, j) = 1.0;
        }
    }
    return at_risk;
}

arma::mat AtRiskMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                          const arma::vec& time, Host& host) {
    return AtRiskMatrixCpp(eval_times, SubjectGroups(idx), time, host);
}

// ---- value matrix -----------------------------------------------------------

arma::mat ValueMatrixCpp(const arma::vec& eval_times, const SubjectGroups& groups,
                         const arma::vec& time, const arma::vec& value, Host& host) {
    const arma::uword n = groups.n_subjects();
    arma::mat values(n, eval_times.n_elem, arma::fill::zeros);
    ValueHistory history;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(eval_times.n_elem + groups.n_records(i));
        history.load(groups, i, time, value);
        // Matrices are stored by column, so row i starts at offset i and its next cell lies n
        // elements further on.
        FillValueRow(history, eval_times, values.memptr() + i, n);
    }
    return values;
}

arma::mat ValueMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                         const arma::vec& time, const arma::vec& value, Host& host) {
    return ValueMatrixCpp(eval_times, SubjectGroups(idx), time, value, host);
}

// ---- martingale increments --------------------------------------------------

namespace {

// The hazard at grid position k, which must exist even where a row stops.
double HazardAt(const arma::vec& haz, arma::uword k) {
    // Asked for before the row's stopping test, so a subject ending at 3 on grid 1, 3, 7 still
    // needs a third hazard, though that value goes unused.
    if (k >= haz.n_elem) FailIndexOutOfBounds();
    return haz[k];
}

}  // namespace

// Cells past the subject's end are left untouched, so the caller must pass a zeroed row. With grid
// 1, 3, 7, hazards 0.1, 0.2, 0.4, end time 3 and status 2, the row becomes -0.1, 0.8, 0.
void FillMartingaleRow(const arma::vec& haz, const arma::vec& eval_times, double end_time,
                       double end_status, double* row, arma::uword stride) {
    for (arma::uword k = 0; k < eval_times.n_elem; ++k) {
        const double g = eval_times[k];
        const double h = HazardAt(haz, k);
        if (std::isnan(g) || std::isnan(end_time) || g > end_time) break;
        double cell = 0.0;
        // The match is exact: an end time that is not itself a grid time adds no 1 anywhere in the
        // row.
        if (g == end_time && end_status != 0.0) cell += 1.0;
        row[k * stride] = cell - h;
    }
}

arma::mat CalcMartingaleCpp(const arma::vec& haz, const SubjectGroups& groups,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& eval_times, Host& host) {
    const arma::uword n = groups.n_subjects();
    arma::mat increments(n, eval_times.n_elem, arma::fill::zeros);
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(eval_times.n_elem + groups.n_records(i));
        groups.check_selectable(i, time);
        groups.check_selectable(i, status);
        const double end_time = EndTime(groups, i, time);
        // Also stops subjects without records or with only NaN times: their end time is -Inf,
        // which no record matches.
        const double end_status = EndStatus(groups, i, status, time, end_time);
        FillMartingaleRow(haz, eval_times, end_time, end_status, increments.memptr() + i, n);
    }
    return increments;
}

arma::mat CalcMartingaleCpp(const arma::vec& haz, const arma::vec& idx,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& eval_times, Host& host) {
    return CalcMartingaleCpp(haz, SubjectGroups(idx), status, time, eval_times, host);
}

}  // namespace vornix
