// Checks of the records in time order: the order itself (both sorts), the
// distinct times cut at tau, each record's grid column, and the interrupt
// check asked of the host.
#include "../../src/interrupts.h"
#include "../../src/time_order.h"
#include "checks.h"

#include <algorithm>
#include <numeric>
#include <vector>

using namespace vornix;
using checks::ErrorMessage;
using checks::kNaN;
using checks::Same;

namespace {

// Times with a tie, a NaN, and statuses of every kind (9 ends nothing).
const arma::vec kTime{3, 1, kNaN, 1, 2};
const arma::vec kStatus{0, 1, 2, 2, 9};

void TestOrder() {
  checks::TestHost host;
  const RecordsByTime by_time = TimeOrder(kTime, kStatus, host);
  // The NaN record is left out; the tie at 1 keeps data order (1 before 3).
  CHECK(by_time.size() == 4);
  const std::vector<arma::uword> positions{1, 3, 4, 0};
  const std::vector<Ending> endings{Ending::kNone, Ending::kEvent, Ending::kNone,
                                    Ending::kCensored};
  for (std::size_t k = 0; k < by_time.size() && k < 4; ++k) {
    CHECK(by_time[k].position() == positions[k]);
    CHECK(by_time[k].ending() == endings[k]);
    CHECK(by_time[k].time == kTime[positions[k]]);
  }
  // A record beyond the end of the status column ends nothing.
  const RecordsByTime short_status = TimeOrder(arma::vec{2, 1}, arma::vec{2}, host);
  CHECK(short_status[0].position() == 1 && short_status[0].ending() == Ending::kNone);
  CHECK(short_status[1].position() == 0 && short_status[1].ending() == Ending::kEvent);
}

// Enough records for the bucket sort, with many ties and -0 beside +0: the
// order must be the stable sort of the positions by time.
void TestBucketSortIsStable() {
  checks::TestHost host;
  const arma::uword n = 20000;
  arma::vec time(n), status(n);
  for (arma::uword p = 0; p < n; ++p) {
    time[p] = double((p * 7919) % 997) / 10.0;
    status[p] = double(p % 3);
  }
  time[5] = -0.0;
  time[6] = 0.0;
  std::vector<arma::uword> expected(n);
  std::iota(expected.begin(), expected.end(), arma::uword(0));
  std::stable_sort(expected.begin(), expected.end(),
                   [&](arma::uword a, arma::uword b) { return time[a] < time[b]; });
  const RecordsByTime by_time = TimeOrder(time, status, host);
  bool same = by_time.size() == n;
  for (arma::uword k = 0; same && k < n; ++k) same = by_time[k].position() == expected[k];
  CHECK(same);
}

void TestDistinctTimes() {
  checks::TestHost host;
  const arma::vec time{3, 1, 1, 2};
  const RecordsByTime by_time = TimeOrder(time, arma::vec{0, 1, 1, 2}, host);
  CHECK(Same(DistinctTimes(time, by_time), {1, 2, 3}));
  CHECK(Same(DistinctTimes(time, by_time, 2.5), {1, 2, 2.5}));
  CHECK(Same(DistinctTimes(time, by_time, 2), {1, 2}));
  CHECK(Same(DistinctTimes(time, by_time, 0.5), {0.5}));
  CHECK(Same(DistinctTimes(time, by_time, kNaN), {1, 2, 3}));

  // NaN among two or more times is refused as unique() refuses it; a lone
  // NaN time is its own grid.
  const RecordsByTime with_nan = TimeOrder(kTime, kStatus, host);
  CHECK(ErrorMessage([&] { DistinctTimes(kTime, with_nan); }) == "unique(): detected NaN");
  const arma::vec lone{kNaN};
  CHECK(Same(DistinctTimes(lone, TimeOrder(lone, arma::vec{0}, host)), {kNaN}));
}

void TestGridColumns() {
  checks::TestHost host;
  const RecordsByTime by_time = TimeOrder(kTime, kStatus, host);
  // The first grid time at or after each record's time; past the grid, and
  // for the NaN time, the grid's length.
  CHECK(Same(GridColumns(arma::vec{1, 2, 2.5}, kTime.n_elem, by_time, host), {3, 0, 3, 0, 1}));
  CHECK(Same(GridColumns(arma::vec{1, 2, 4}, kTime.n_elem, by_time, host), {2, 0, 3, 0, 1}));
}

void TestInterrupt() {
  const arma::uword n = kRecordsPerCheck + 1;
  const arma::vec time = arma::linspace(0, 1, n), status(n, arma::fill::ones);
  checks::TestHost counting;
  TimeOrder(time, status, counting);
  CHECK(counting.checks > 0);
  checks::TestHost stopping;
  stopping.stop = true;
  CHECK(ErrorMessage([&] { TimeOrder(time, status, stopping); }) == "interrupted");
}

}  // namespace

int main() {
  TestOrder();
  TestBucketSortIsStable();
  TestDistinctTimes();
  TestGridColumns();
  TestInterrupt();
  return checks::Report();
}
