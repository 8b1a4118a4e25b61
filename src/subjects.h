// Subjects: the grouping of long-format records by subject identifier,
// shared by every routine that works subject by subject, and where each
// subject's follow-up ends.
//
// The records are grouped once per call (one stable sort of the record
// positions by identifier, then one walk), so no routine scans the whole data
// once per subject. Within a subject the records keep their data order.
#ifndef VORNIX_SUBJECTS_H
#define VORNIX_SUBJECTS_H

#include "matrix_library.h"

#include <vector>

namespace vornix {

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

}  // namespace vornix

#endif
