// Value rows: histories of subjects' records, pieces of their rows and the
// column sums of the value matrix.
#include "value_rows.h"
#include "distinct_values.h"
#include "insertion_sort.h"
#include "interrupts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vornix {

namespace {

// Up to this many records a subject's records are sorted by insertion.
constexpr std::size_t kRecordInsertionUpTo = 32;

}  // namespace

void ValueHistory::load(const SubjectGroups& groups, arma::uword i, const arma::vec& time,
                        const arma::vec& value, const arma::uword* grid_columns) {
    groups.check_selectable(i, time);
    groups.check_selectable(i, value);
    ends = true;
    records_.clear();
    arma::uword rank = 0;
    for (arma::uword p : groups.records(i)) {
        if (std::isnan(time[p])) {
            ends = false;  // a NaN time never counts as passed
        } else {
            records_.push_back({time[p], rank, value[p], grid_columns ? grid_columns[p] : 0});
        }
        ++rank;
    }
    // A subject's records are usually few, and then they are sorted by
    // insertion: stable, and without the buffer that a merge sort allocates.
    auto earlier = [](const Record& a, const Record& b) { return a.time < b.time; };
    if (records_.size() > kRecordInsertionUpTo) {
        std::stable_sort(records_.begin(), records_.end(), earlier);
    } else {
        InsertionSort(records_.begin(), records_.end(), earlier);
    }

    times.clear();
    selected.clear();
    columns.clear();
    const Record* latest = nullptr;
    for (const Record& r : records_) {
        if (latest == nullptr || r.rank > latest->rank) latest = &r;
        times.push_back(r.time);
        selected.push_back(latest->value);
        if (grid_columns) columns.push_back(r.column);
    }
}

std::size_t ValueHistory::passed(double g) const {
    if (std::isnan(g)) return 0;
    return std::upper_bound(times.begin(), times.end(), g) - times.begin();
}

void FillValueRow(const ValueHistory& history, const arma::vec& grid, double* row,
                  arma::uword stride) {
    double latest_selected = 0.0;
    double latest_finite = 0.0;
    for (arma::uword j = 0; j < grid.n_elem; ++j) {
        const std::size_t k = history.passed(grid[j]);
        if (k > 0) latest_selected = history.selected[k - 1];
        if (std::isfinite(latest_selected)) latest_finite = latest_selected;
        row[j * stride] = latest_finite;
        if (history.complete(k)) break;
    }
}

void AppendValuePieces(const ValueHistory& history, arma::uword n_cols,
                       ValuePieces& pieces) {
    // A record at time t is passed from its column on: the first grid time
    // at or after t.
    const std::vector<arma::uword>& columns = history.columns;
    const std::size_t n_records = columns.size();
    arma::uword end_col = n_cols;
    if (history.ends) {
        if (n_records == 0) return;
        // The row ends with the first grid time at or beyond the last record.
        end_col = std::min(columns.back() + 1, n_cols);
    }

    // The value changes only at the columns of records, to the value that
    // all records passed by then select.
    double latest_finite = 0.0;
    arma::uword piece_begin = 0;
    double piece_value = 0.0;
    auto close_piece = [&](arma::uword at) {
        if (piece_value != 0.0 && at > piece_begin) pieces.push_back({piece_begin, at, piece_value});
    };
    for (std::size_t k = 0; k < n_records; ++k) {
        const arma::uword col = columns[k];
        if (col >= end_col) break;
        while (k + 1 < n_records && columns[k + 1] == col) ++k;
        const double chosen = history.selected[k];
        if (std::isfinite(chosen)) latest_finite = chosen;
        if (latest_finite == piece_value) continue;
        close_piece(col);
        piece_begin = col;
        piece_value = latest_finite;
    }
    close_piece(end_col);
}

void PieceSums::add(const ValuePieces& pieces) {
    // The columns of a list of pieces lie all over the grid. Asking for the
    // columns of a piece some steps ahead lets the memory system fetch
    // several of them at once instead of one after another (what that saves:
    // bench/README.md, "Timing history").
    constexpr std::size_t kAhead = 16;
    const arma::uword n_cols = sums_.n_elem;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        CheckAtRecord(k, host_);
        if (k + kAhead < pieces.size()) {
            const ValuePiece& later = pieces[k + kAhead];
            Prefetch(sums_.memptr() + later.begin);
            Prefetch(covering_.data() + later.begin);
            if (later.end < n_cols) {
                Prefetch(sums_.memptr() + later.end);
                Prefetch(covering_.data() + later.end);
            }
        }
        const ValuePiece& piece = pieces[k];
        // A piece that runs to the last column has no end to mark.
        sums_[piece.begin] += piece.value;
        ++covering_[piece.begin];
        if (piece.end < n_cols) {
            sums_[piece.end] -= piece.value;
            --covering_[piece.end];
        }
    }
}

arma::vec PieceSums::finish() {
    double running = 0.0;
    arma::uword covered = 0;
    for (arma::uword j = 0; j < sums_.n_elem; ++j) {
        running += sums_[j];
        covered += covering_[j];
        if (covered == 0) running = 0.0;
        sums_[j] = running;
    }
    return std::move(sums_);
}

arma::vec ValueRows::column_sums(Host& host) const {
    PieceSums sums(n_cols, host);
    sums.add(pieces);
    return sums.finish();
}

namespace {

// Hands each subject's value pieces on a strictly ascending grid of n_cols
// times to visit(pieces), subject by subject, checking that the time and
// value columns hold the subject's records.
template <typename Visit>
void ForEachSubjectsPieces(const SubjectGroups& groups, const arma::vec& time,
                           const arma::vec& value, const arma::uvec& columns,
                           arma::uword n_cols, Host& host, Visit visit) {
    ValueHistory history;
    ValuePieces pieces;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < groups.n_subjects(); ++i) {
        check(groups.n_records(i) + 1);
        history.load(groups, i, time, value, columns.memptr());
        pieces.clear();
        AppendValuePieces(history, n_cols, pieces);
        visit(pieces);
    }
}

}  // namespace

ValueRows BuildValueRows(const arma::vec& grid, const SubjectGroups& groups,
                         const arma::vec& time, const arma::vec& value,
                         const arma::uvec& columns, Host& host) {
    ValueRows rows;
    rows.n_cols = grid.n_elem;
    rows.first.reserve(groups.n_subjects() + 1);
    // Each piece starts at a record's column, so there are at most as many
    // pieces as records; memory reserved and not used is never touched.
    rows.pieces.reserve(time.n_elem);
    ForEachSubjectsPieces(groups, time, value, columns, rows.n_cols, host,
                          [&rows](const ValuePieces& pieces) {
                              rows.first.push_back(rows.pieces.size());
                              rows.pieces.insert(rows.pieces.end(), pieces.begin(), pieces.end());
                          });
    rows.first.push_back(rows.pieces.size());
    return rows;
}

arma::vec ValueColumnSums(const arma::vec& grid, const SubjectGroups& groups,
                          const arma::vec& time, const arma::vec& value,
                          const RecordsByTime& by_time, Host& host) {
    if (IsStrictlyAscending(grid)) {
        // The pieces go into the sums in the order in which ValueRows sums
        // the list of all of them, so both give the same sums, but a batch
        // of subjects at a time: their columns lie all over the grid, and a
        // walk over many pieces lets the processor fetch many columns at
        // once (bench/README.md, "Timing history", says what that saves over
        // adding each subject's pieces as they are formed).
        constexpr std::size_t kBatch = 1024;
        PieceSums sums(grid.n_elem, host);
        ValuePieces batch;
        batch.reserve(2 * kBatch);
        ForEachSubjectsPieces(groups, time, value, GridColumns(grid, time.n_elem, by_time, host),
                              grid.n_elem, host,
                              [&](const ValuePieces& pieces) {
                                  batch.insert(batch.end(), pieces.begin(), pieces.end());
                                  if (batch.size() < kBatch) return;
                                  sums.add(batch);
                                  batch.clear();
                              });
        sums.add(batch);
        return sums.finish();
    }
    arma::vec sums(grid.n_elem, arma::fill::zeros), row(grid.n_elem);
    ValueHistory history;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < groups.n_subjects(); ++i) {
        check(grid.n_elem + groups.n_records(i));
        row.zeros();
        history.load(groups, i, time, value);
        FillValueRow(history, grid, row.memptr(), 1);
        sums += row;
    }
    return sums;
}

}  // namespace vornix
