// Grouping of long-format records by subject, shared by every routine that
// works subject by subject, and the per-subject summaries built on it.
//
// The records are grouped once per call (one stable sort of the record
// positions by identifier, then one walk), so no routine scans the whole data
// once per subject. Within a subject the records keep their data order.
#ifndef VORNIX_SUBJECTS_H
#define VORNIX_SUBJECTS_H

#include "array_memory.h"
#include <vector>

#include "time_order.h"

// Errors that malformed records raise. They carry the texts and exception
// types of the matrix library's own checks, so that a malformed input reports
// the same failure whichever way a routine walks the data.
[[noreturn]] void FailElementSelection();  // a record beyond a column's end
[[noreturn]] void FailMaxOfEmpty();         // largest time of a subject without records
[[noreturn]] void FailNoEndRecord();        // no status 0 or 2 record at the largest time
[[noreturn]] void FailUniqueNaN();          // NaN among values made distinct

// The distinct values of x, ascending, as the matrix library's unique() forms
// them (including its refusal of NaN in a column of two or more elements).
arma::vec DistinctSorted(const arma::vec& x);

// The positions of one subject's records, in data order: either a stretch
// of a sorted list of positions or, for data already grouped by subject, a
// stretch of consecutive rows.
class RecordPositions {
public:
    class iterator {
    public:
        iterator(const arma::uword* order, arma::uword k) : order_(order), k_(k) {}
        arma::uword operator*() const { return order_ ? order_[k_] : k_; }
        iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator!=(const iterator& other) const { return k_ != other.k_; }

    private:
        const arma::uword* order_;
        arma::uword k_;
    };

    RecordPositions(const arma::uword* order, arma::uword first, arma::uword last)
        : order_(order), first_(first), last_(last) {}
    iterator begin() const { return {order_, first_}; }
    iterator end() const { return {order_, last_}; }
    // The last position; positions ascend within a subject, so the largest.
    arma::uword back() const { return order_ ? order_[last_ - 1] : last_ - 1; }

private:
    const arma::uword* order_;  // null: the positions are first .. last - 1 themselves
    arma::uword first_, last_;
};

class SubjectGroups {
public:
    // Groups the records by identifier. Fails like unique() on NaN
    // identifiers in a column of two or more elements.
    explicit SubjectGroups(const arma::vec& idx);

    arma::uword n_subjects() const { return ids_.n_elem; }
    const arma::vec& ids() const { return ids_; }

    // Record positions of subject i, in data order.
    RecordPositions records(arma::uword i) const {
        return {order_.empty() ? nullptr : order_.data(), start_[i], start_[i + 1]};
    }
    arma::uword n_records(arma::uword i) const { return start_[i + 1] - start_[i]; }

    // Fails with the element-selection error when one of subject i's records
    // lies beyond the end of `column`.
    void check_selectable(arma::uword i, const arma::vec& column) const;

private:
    arma::vec ids_;
    std::vector<arma::uword> order_;  // empty when the records arrive grouped
    std::vector<arma::uword> start_;
};

// Largest time of subject i, passing over NaN times (-Inf when all are NaN).
double EndTime(const SubjectGroups& groups, arma::uword i, const arma::vec& time);

// Status of subject i's end-of-follow-up record: the first record in data
// order with status 0 or 2 at the time `end_time`. Fails when there is none.
double EndStatus(const SubjectGroups& groups, arma::uword i,
                 const arma::vec& status, const arma::vec& time, double end_time);

// One subject's records ordered by time, with the value that the records up
// to each position select: the value of the latest of them in data order.
// It answers, for any grid time g, which value a subject reports at g.
struct ValueHistory {
    std::vector<double> times;     // the non-NaN record times, ascending
    std::vector<double> selected;  // selected[k]: value chosen among times[0..k]
    std::vector<arma::uword> columns;  // grid column of times[k], when loaded with them
    bool ends = true;              // no NaN time: the row ends once all records are passed

    // Takes subject i's records, reusing the memory of the previous subject's.
    // Fails with the element-selection error when `time` or `value` does not
    // hold all of them. `grid_columns`, when given, holds every record's
    // column on an ascending grid (as GridColumns finds them).
    void load(const SubjectGroups& groups, arma::uword i, const arma::vec& time,
              const arma::vec& value, const arma::uword* grid_columns = nullptr);

    // Number of records at or before g (none for a NaN g).
    std::size_t passed(double g) const;
    // Whether every record of the subject lies at or before g.
    bool complete(std::size_t n_passed) const { return ends && n_passed == times.size(); }

private:
    struct Record {
        double time;
        arma::uword rank;  // position among the subject's records, data order
        double value;
        arma::uword column;
    };
    std::vector<Record> records_;
};

// A constant stretch of one subject's value row over grid columns
// [begin, end). Rows are zero outside their pieces.
struct ValuePiece {
    arma::uword begin;
    arma::uword end;
    double value;
};
// A list of pieces, in the engine's array memory: at a million records the
// list of every subject's pieces is one of the largest arrays of a call.
using ValuePieces = std::vector<ValuePiece, ArrayAllocator<ValuePiece>>;

// Writes one subject's value row into `row` (length of the grid, zero on
// entry) for a grid in any order, following the column-by-column scan.
void FillValueRow(const ValueHistory& history, const arma::vec& grid, double* row,
                  arma::uword stride);

// Appends the non-zero pieces of one subject's value row on a strictly
// ascending grid of n_cols times, from a history loaded with its records'
// grid columns.
void AppendValuePieces(const ValueHistory& history, arma::uword n_cols,
                       ValuePieces& pieces);

// True when the grid is strictly ascending and free of NaN.
bool IsStrictlyAscending(const arma::vec& grid);

// Column sums of the value matrix gathered piece by piece in difference
// arrays: each piece adds its value where it starts and takes it back where
// it ends; the count of covering pieces makes uncovered columns exactly 0
// whatever rounding the running sum carries.
class PieceSums {
public:
    explicit PieceSums(arma::uword n_cols) : sums_(n_cols, arma::fill::zeros), covering_(n_cols, 0) {}
    // Adds the pieces in their order.
    void add(const ValuePieces& pieces);
    // The sums, once every piece is added; a column that no non-zero piece
    // covers sums to exactly 0.
    arma::vec finish();

private:
    arma::vec sums_;  // the changes, summed in place by finish()
    // Unsigned counts wrap below zero on the way, but every running count,
    // at most one piece per subject, is exact.
    std::vector<arma::uword, ArrayAllocator<arma::uword>> covering_;
};

// Every subject's value row on a strictly ascending grid, kept as pieces so
// that sums over subjects never need the subjects-by-grid matrix.
struct ValueRows {
    ValuePieces pieces;
    std::vector<arma::uword> first;  // subject i owns pieces[first[i] .. first[i + 1])
    arma::uword n_cols = 0;

    // Column sums of the value matrix. A column that no non-zero piece
    // covers sums to exactly 0.
    arma::vec column_sums() const;
};

// Builds the rows on a strictly ascending grid, given every record's column
// on it (GridColumns), checking subject by subject that the time and value
// columns hold every record.
ValueRows BuildValueRows(const arma::vec& grid, const SubjectGroups& groups,
                         const arma::vec& time, const arma::vec& value,
                         const arma::uvec& columns);

// Column sums of the value matrix on any grid: from each subject's pieces in
// turn on a strictly ascending grid (placing the records on it through their
// time order), otherwise one row at a time.
arma::vec ValueColumnSums(const arma::vec& grid, const SubjectGroups& groups,
                          const arma::vec& time, const arma::vec& value,
                          const RecordsByTime& by_time);

#endif
