// Records in order of time, found once per call and shared by everything
// that walks the records along the time axis: the grid of distinct record
// times, each record's place on a grid, and the Kaplan-Meier counts.
#ifndef VORNIX_TIME_ORDER_H
#define VORNIX_TIME_ORDER_H

#include "host.h"
#include "matrix_library.h"

#include <cstdint>
#include <vector>

namespace vornix {

// What a record's status says about the subject's follow-up: it ends there
// censored (status 0), with the terminal event (status 2), or not at all.
enum class Ending : unsigned char { kNone, kCensored, kEvent };

// A record's time with its row in the data and its ending (kNone also for a
// record beyond the status column), packed into 16 bytes: the sort moves
// every record around memory, so its size is most of the sort's cost.
struct TimedRecord {
    double time;

    // Left unset: the sort writes every record before it is read.
    TimedRecord() {}
    TimedRecord(double time, arma::uword position, Ending ending)
        : time(time), tagged_(std::uint64_t(position) << 2 | std::uint64_t(ending)) {}

    arma::uword position() const { return arma::uword(tagged_ >> 2); }
    Ending ending() const { return Ending(tagged_ & 3); }
    // Orders records of equal time as their positions.
    bool before(const TimedRecord& other) const {
        return time < other.time || (time == other.time && tagged_ < other.tagged_);
    }

private:
    std::uint64_t tagged_;  // position << 2 | ending
};
using RecordsByTime = std::vector<TimedRecord, ArrayAllocator<TimedRecord>>;

// The records whose time is not NaN, in ascending order of time, each with
// what its status says; records with equal times (-0 and +0 alike) keep their
// data order. Expected linear in the number of records for large data (a
// bucket sort), so the cost per record does not grow with the data.
RecordsByTime TimeOrder(const arma::vec& time, const arma::vec& status, Host& host);

// Refuses NaN among two or more record times, as unique() refuses it.
void RefuseNaNTimes(const arma::vec& time, const RecordsByTime& by_time);

// The distinct times, ascending, exactly as DistinctSorted(time) gives them
// (including its refusal of NaN in a column of two or more elements), read
// off the records in time order, and cut at tau as Truncate cuts them: the
// times up to tau, then tau itself when a later time is cut off and tau is
// not the last time kept.
arma::vec DistinctTimes(const arma::vec& time, const RecordsByTime& by_time,
                        double tau = arma::datum::inf);

// For each of the n_records records, the first column of a strictly
// ascending grid whose time is at or after the record's time: grid.n_elem
// when there is none and for a NaN time. One walk along the records in time
// order and the grid.
arma::uvec GridColumns(const arma::vec& grid, arma::uword n_records,
                       const RecordsByTime& by_time, Host& host);

}  // namespace vornix

#endif
