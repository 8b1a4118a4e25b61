// Records in order of time: a bucket sort over the range of the times.
#include "time_order.h"
#include "errors.h"
#include "insertion_sort.h"
#include "interrupts.h"
#include "time_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace vornix {
namespace {

// Below this many records a comparison sort is as fast as the bucket sort.
constexpr std::size_t kBucketsFrom = 2048;
// Records per bucket on average: few enough that sorting a bucket by
// insertion is cheap, many enough that the bucket counters stay in the
// processor's cache while the records are distributed.
constexpr std::size_t kRecordsPerBucket = 4;
// Buckets of at most this many records are sorted by insertion.
constexpr std::ptrdiff_t kBucketInsertionUpTo = 24;

// Positions break ties, so that sorting gives the order a stable sort gives.
struct Earlier {
    bool operator()(const TimedRecord& a, const TimedRecord& b) const { return a.before(b); }
};

TimedRecord RecordAt(const arma::vec& time, const arma::vec& status, arma::uword p) {
    Ending ending = Ending::kNone;
    if (p < status.n_elem) {
        if (status[p] == 0.0) ending = Ending::kCensored;
        if (status[p] == 2.0) ending = Ending::kEvent;
    }
    return {time[p], p, ending};
}

void SortBucket(TimedRecord* first, TimedRecord* last) {
    if (last - first > kBucketInsertionUpTo) {
        std::sort(first, last, Earlier());
    } else {
        InsertionSort(first, last, Earlier());
    }
}

// Sorts the records with non-NaN times into `sorted` by distributing them
// over buckets of equal width between the smallest and the largest time
// and sorting each bucket. The bucket of a time never decreases as the time
// grows, so the sorted buckets in turn are the sorted records. Expected
// linear time for times spread over an interval, as follow-up times are;
// clustered times only make some buckets larger, and sorting them costs no
// more than one sort of all the records. False, with nothing sorted, when
// the times are not finite, all equal or spread wider than the largest
// double, or when there are too many records to count in 32 bits.
bool BucketSort(const arma::vec& time, const arma::vec& status, std::size_t n_records,
                RecordsByTime& sorted, Host& host) {
    if (n_records > UINT32_MAX) return false;
    // std::min and std::max keep the bound when t is NaN.
    double lowest = arma::datum::inf, highest = -arma::datum::inf;
    for (double t : time) {
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    // The width of the range must be a finite positive number, so that every
    // time's distance from the lowest, scaled, is a number of buckets.
    const std::size_t n_buckets = n_records / kRecordsPerBucket;
    const double width = highest - lowest;
    const double scale = double(n_buckets) / width;
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(scale)) return false;
    auto bucket_of = [&](double t) {
        return std::min(std::size_t((t - lowest) * scale), n_buckets - 1);
    };

    // Counted, then turned into where each bucket starts; distributing the
    // records moves each start on to where its bucket ends.
    std::vector<std::uint32_t> bound(n_buckets, 0);
    for (arma::uword p = 0; p < time.n_elem; ++p) {
        CheckAtRecord(p, host);
        if (!std::isnan(time[p])) ++bound[bucket_of(time[p])];
    }
    std::uint32_t total = 0;
    for (std::uint32_t& b : bound) total += std::exchange(b, total);
    sorted.resize(n_records);
    for (arma::uword p = 0; p < time.n_elem; ++p) {
        CheckAtRecord(p, host);
        if (!std::isnan(time[p])) sorted[bound[bucket_of(time[p])]++] = RecordAt(time, status, p);
    }
    std::uint32_t begin = 0;
    for (std::size_t b = 0; b < n_buckets; ++b) {
        CheckAtRecord(b, host);
        const std::uint32_t end = bound[b];
        SortBucket(sorted.data() + begin, sorted.data() + end);
        begin = end;
    }
    return true;
}

}  // namespace

RecordsByTime TimeOrder(const arma::vec& time, const arma::vec& status, Host& host) {
    const std::size_t n_records = std::count_if(time.begin(), time.end(),
                                                [](double t) { return !std::isnan(t); });
    RecordsByTime records;
    if (n_records >= kBucketsFrom && BucketSort(time, status, n_records, records, host)) return records;

    records.reserve(n_records);
    for (arma::uword p = 0; p < time.n_elem; ++p) {
        if (!std::isnan(time[p])) records.push_back(RecordAt(time, status, p));
    }
    if (!std::is_sorted(records.begin(), records.end(), Earlier())) {
        std::sort(records.begin(), records.end(), Earlier());
    }
    return records;
}

void RefuseNaNTimes(const arma::vec& time, const RecordsByTime& by_time) {
    // The time order leaves out exactly the records with a NaN time.
    if (time.n_elem >= 2 && by_time.size() < time.n_elem) FailUniqueNaN();
}

arma::vec DistinctTimes(const arma::vec& time, const RecordsByTime& by_time, double tau) {
    RefuseNaNTimes(time, by_time);
    if (by_time.size() < time.n_elem) return Truncate(time, tau);  // a lone NaN time
    auto starts_distinct = [&](std::size_t k) {
        return k == 0 || by_time[k].time != by_time[k - 1].time;
    };
    // The times beyond tau come last; the first of them ends the walk. A
    // NaN tau cuts nothing off.
    arma::uword n_kept = 0;
    std::size_t end = by_time.size();
    for (std::size_t k = 0; k < by_time.size(); ++k) {
        if (by_time[k].time > tau) {
            end = k;
            break;
        }
        n_kept += starts_distinct(k);
    }
    const bool add_tau = end < by_time.size() && !(end > 0 && by_time[end - 1].time == tau);
    arma::vec distinct(n_kept + (add_tau ? 1 : 0), arma::fill::none);
    arma::uword j = 0;
    for (std::size_t k = 0; k < end; ++k) {
        if (starts_distinct(k)) distinct[j++] = by_time[k].time;
    }
    if (add_tau) distinct[j] = tau;
    return distinct;
}

arma::uvec GridColumns(const arma::vec& grid, arma::uword n_records,
                       const RecordsByTime& by_time, Host& host) {
    const arma::uword m = grid.n_elem;
    arma::uvec columns(n_records, arma::fill::none);
    if (by_time.size() < n_records) columns.fill(m);  // records with a NaN time
    arma::uword column = 0;
    for (std::size_t k = 0; k < by_time.size(); ++k) {
        CheckAtRecord(k, host);
        const TimedRecord& record = by_time[k];
        while (column < m && grid[column] < record.time) ++column;
        columns[record.position()] = column;
    }
    return columns;
}

}  // namespace vornix
