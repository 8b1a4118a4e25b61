// Interpolation onto a common grid.
#include "interpolation.h"
#include "errors.h"
#include "interrupts.h"
#include "subjects.h"

#include <utility>

namespace vornix {

// Lays the result out as n blocks of g rows, filled one subject at a time: with 3 subjects and 4
// grid times, the subject at j = 1 owns rows 4 to 7.
InterpolatedRows InterpolateCpp(const arma::vec& eval_times, const arma::vec& idx,
                                const arma::vec& status, const arma::vec& time,
                                const arma::vec& value, Host& host) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    const arma::uword g = eval_times.n_elem;
    arma::vec out_idx(n * g, arma::fill::zeros), out_status(n * g, arma::fill::ones);
    arma::vec out_time(n * g, arma::fill::zeros), out_value(n * g, arma::fill::zeros);

    InterruptCheck check(host);
    for (arma::uword j = 0; j < n; ++j) {
        check(g + groups.n_records(j));
        // Status, time and value are checked in this order around the end lookup, which decides
        // the error raised when several columns are bad.
        groups.check_selectable(j, status);
        groups.check_selectable(j, time);
        if (groups.n_records(j) == 0) FailMaxOfEmpty();
        const double end_time = EndTime(groups, j, time);
        const double end_status = EndStatus(groups, j, status, time, end_time);
        groups.check_selectable(j, value);

        arma::uvec records(groups.n_records(j));
        arma::uword k = 0;
        // One list of positions selects from both columns, so each time stays paired with its
        // value.
        for (arma::uword p : groups.records(j)) records[k++] = p;
        const arma::vec subject_times = time.elem(records);
        const arma::vec subject_values = value.elem(records);
        arma::vec interpolated;
        // Plain "linear" sorts the times and drops repeats itself, so records may come in any
        // order, but it throws on fewer than two distinct times.
        arma::interp1(subject_times, subject_values, eval_times, interpolated, "linear",
                      arma::datum::nan);

        arma::vec grid_status(g, arma::fill::ones);
        // Grid 1, 2, 3, 4 with end time 3 and end status 2 gives 1, 1, 2, 2.
        grid_status.elem(arma::find(eval_times >= end_time)).fill(end_status);

        // An empty grid leaves no block to write: the sub-vector check refuses it.
        const arma::uword first = j * g, last = j * g + g - 1;
        out_idx.subvec(first, last).fill(groups.ids()[j]);
        out_status.subvec(first, last) = grid_status;
        out_time.subvec(first, last) = eval_times;
        out_value.subvec(first, last) = interpolated;
    }
    return {std::move(out_idx), std::move(out_status), std::move(out_time), std::move(out_value)};
}

}  // namespace vornix
