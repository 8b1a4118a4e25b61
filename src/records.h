// One call's long-format records, prepared once for every routine of the
// call: the four columns with their grouping by subject and their order in
// time, so that no routine groups or sorts the same columns again.
#ifndef VORNIX_RECORDS_H
#define VORNIX_RECORDS_H

#include "host.h"
#include "matrix_library.h"
#include "subjects.h"
#include "time_order.h"

#include <utility>

namespace vornix {

struct Records {
    // Groups the records by subject, then orders them by time: a NaN
    // identifier fails before any time is looked at. The columns are held by
    // reference and must outlive the records.
    Records(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
            const arma::vec& value, Host& host)
        : idx(idx), status(status), time(time), value(value), groups(idx),
          by_time(TimeOrder(time, status, host)) {}

    // Hands the time order's memory back, for callers that are done with it
    // before their largest arrays take theirs.
    void release_time_order() { RecordsByTime().swap(by_time); }

    const arma::vec &idx, &status, &time, &value;
    const SubjectGroups groups;
    RecordsByTime by_time;
};

}  // namespace vornix

#endif
