// Grouping of records by subject and the per-subject summaries built on it.
#include "subjects.h"
#include "insertion_sort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

void FailElementSelection() {
    throw std::out_of_range("Mat::elem(): index out of bounds");
}

void FailMaxOfEmpty() {
    throw std::logic_error("Mat::max(): object has no elements");
}

void FailNoEndRecord() {
    throw std::logic_error("as_scalar(): expression must evaluate to exactly one element");
}

void FailUniqueNaN() {
    throw std::logic_error("unique(): detected NaN");
}

arma::vec DistinctSorted(const arma::vec& x) {
    if (x.n_elem >= 2 && x.has_nan()) FailUniqueNaN();
    std::vector<double> values(x.begin(), x.end());
    if (!std::is_sorted(values.begin(), values.end())) std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return arma::vec(values);
}

SubjectGroups::SubjectGroups(const arma::vec& idx) {
    const arma::uword n = idx.n_elem;
    if (n >= 2 && idx.has_nan()) FailUniqueNaN();
    if (n == 1 && std::isnan(idx[0])) {
        // A lone NaN identifier forms one subject that no record matches,
        // since NaN equals nothing.
        ids_ = arma::vec{idx[0]};
        start_ = {0, 0};
        return;
    }

    // A subject starts wherever the identifier changes along the grouped
    // records.
    auto id_at = [&](arma::uword p) { return idx[order_.empty() ? p : order_[p]]; };
    auto starts_subject = [&](arma::uword p) { return p == 0 || id_at(p) != id_at(p - 1); };

    // Records usually arrive grouped by subject already (identifiers
    // ascending); then one walk both confirms that and counts the subjects,
    // and no sort and no list of positions are needed.
    arma::uword n_subjects = 0;
    bool grouped = true;
    for (arma::uword p = 0; p < n && grouped; ++p) {
        grouped = p == 0 || !(idx[p] < idx[p - 1]);
        n_subjects += starts_subject(p);
    }
    if (!grouped) {
        order_.resize(n);
        std::iota(order_.begin(), order_.end(), arma::uword(0));
        std::stable_sort(order_.begin(), order_.end(),
                         [&idx](arma::uword a, arma::uword b) { return idx[a] < idx[b]; });
        n_subjects = 0;
        for (arma::uword p = 0; p < n; ++p) n_subjects += starts_subject(p);
    }

    ids_.set_size(n_subjects);
    start_.resize(n_subjects + 1);
    arma::uword i = 0;
    for (arma::uword p = 0; p < n; ++p) {
        if (starts_subject(p)) {
            ids_[i] = id_at(p);
            start_[i++] = p;
        }
    }
    start_[n_subjects] = n;
}

void SubjectGroups::check_selectable(arma::uword i, const arma::vec& column) const {
    if (n_records(i) > 0 && records(i).back() >= column.n_elem) FailElementSelection();
}

double EndTime(const SubjectGroups& groups, arma::uword i, const arma::vec& time) {
    double largest = -std::numeric_limits<double>::infinity();
    for (arma::uword p : groups.records(i)) {
        if (time[p] > largest) largest = time[p];
    }
    return largest;
}

double EndStatus(const SubjectGroups& groups, arma::uword i,
                 const arma::vec& status, const arma::vec& time, double end_time) {
    for (arma::uword p : groups.records(i)) {
        const double s = status[p];
        if ((s == 0.0 || s == 2.0) && time[p] == end_time) return s;
    }
    FailNoEndRecord();
}

namespace {

// Up to this many records a subject's records are sorted by insertion.
constexpr std::size_t kInsertionUpTo = 32;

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
    if (records_.size() > kInsertionUpTo) {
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

bool IsStrictlyAscending(const arma::vec& grid) {
    for (arma::uword k = 0; k < grid.n_elem; ++k) {
        if (std::isnan(grid[k])) return false;
        if (k > 0 && !(grid[k] > grid[k - 1])) return false;
    }
    return true;
}

void PieceSums::add(const ValuePieces& pieces) {
    // The columns of a list of pieces lie all over the grid. Asking for the
    // columns of a piece some steps ahead lets the memory system fetch
    // several of them at once instead of one after another.
    constexpr std::size_t kAhead = 16;
    const arma::uword n_cols = sums_.n_elem;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k + kAhead < pieces.size()) {
            const ValuePiece& later = pieces[k + kAhead];
            Prefetch(sums_.memptr() + later.begin);
            Prefetch(covering_.data() + later.begin);
            if (later.end < n_cols) {
                Prefetch(sums_.memptr() + later.end);
                Prefetch(covering_.data() + later.end);
            }
        }
        // A piece that runs to the last column has no end to mark.
        const ValuePiece& piece = pieces[k];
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

arma::vec ValueRows::column_sums() const {
    PieceSums sums(n_cols);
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
                           arma::uword n_cols, Visit visit) {
    ValueHistory history;
    ValuePieces pieces;
    for (arma::uword i = 0; i < groups.n_subjects(); ++i) {
        history.load(groups, i, time, value, columns.memptr());
        pieces.clear();
        AppendValuePieces(history, n_cols, pieces);
        visit(pieces);
    }
}

}  // namespace

ValueRows BuildValueRows(const arma::vec& grid, const SubjectGroups& groups,
                         const arma::vec& time, const arma::vec& value,
                         const arma::uvec& columns) {
    ValueRows rows;
    rows.n_cols = grid.n_elem;
    rows.first.reserve(groups.n_subjects() + 1);
    // Each piece starts at a record's column, so there are at most as many
    // pieces as records; memory reserved and not used is never touched.
    rows.pieces.reserve(time.n_elem);
    ForEachSubjectsPieces(groups, time, value, columns, rows.n_cols,
                          [&rows](const ValuePieces& pieces) {
                              rows.first.push_back(rows.pieces.size());
                              rows.pieces.insert(rows.pieces.end(), pieces.begin(), pieces.end());
                          });
    rows.first.push_back(rows.pieces.size());
    return rows;
}

arma::vec ValueColumnSums(const arma::vec& grid, const SubjectGroups& groups,
                          const arma::vec& time, const arma::vec& value,
                          const RecordsByTime& by_time) {
    if (IsStrictlyAscending(grid)) {
        // The pieces go into the sums in the order in which a list of all
        // of them would be summed, a batch of subjects at a time, so that
        // the columns of many pieces are fetched together.
        constexpr std::size_t kBatch = 1024;
        PieceSums sums(grid.n_elem);
        ValuePieces batch;
        batch.reserve(2 * kBatch);
        ForEachSubjectsPieces(groups, time, value, GridColumns(grid, time.n_elem, by_time),
                              grid.n_elem,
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
    for (arma::uword i = 0; i < groups.n_subjects(); ++i) {
        row.zeros();
        history.load(groups, i, time, value);
        FillValueRow(history, grid, row.memptr(), 1);
        sums += row;
    }
    return sums;
}
