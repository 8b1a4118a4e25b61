// Value rows: each subject's value carried forward along a grid (the rows of
// the value matrix), as a history of its records, as the few constant pieces
// a row consists of on an ascending grid, and as the column sums over
// subjects that the mean curve needs.
#ifndef VORNIX_VALUE_ROWS_H
#define VORNIX_VALUE_ROWS_H

#include "host.h"
#include "matrix_library.h"
#include "subjects.h"
#include "time_order.h"

#include <vector>

namespace vornix {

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

// Column sums of the value matrix gathered piece by piece in difference
// arrays: each piece adds its value where it starts and takes it back where
// it ends; the count of covering pieces makes uncovered columns exactly 0
// whatever rounding the running sum carries.
class PieceSums {
public:
    PieceSums(arma::uword n_cols, Host& host)
        : host_(host), sums_(n_cols, arma::fill::zeros), covering_(n_cols, 0) {}
    // Adds the pieces in their order.
    void add(const ValuePieces& pieces);
    // The sums, once every piece is added; a column that no non-zero piece
    // covers sums to exactly 0.
    arma::vec finish();

private:
    Host& host_;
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
    arma::vec column_sums(Host& host) const;
};

// Builds the rows on a strictly ascending grid, given every record's column
// on it (GridColumns), checking subject by subject that the time and value
// columns hold every record.
ValueRows BuildValueRows(const arma::vec& grid, const SubjectGroups& groups,
                         const arma::vec& time, const arma::vec& value,
                         const arma::uvec& columns, Host& host);

// Column sums of the value matrix on any grid: from each subject's pieces in
// turn on a strictly ascending grid (placing the records on it through their
// time order), otherwise one row at a time.
arma::vec ValueColumnSums(const arma::vec& grid, const SubjectGroups& groups,
                          const arma::vec& time, const arma::vec& value,
                          const RecordsByTime& by_time, Host& host);

}  // namespace vornix

#endif
