// Checks of the interpolation of every subject's values onto a common grid:
// the values between records, NaN outside them, the status switching to the
// end status at the end of follow-up, and the refusals of malformed records.
#include "../../src/interpolation.h"
#include "checks.h"

#include <string>

using namespace vornix;
using checks::ErrorMessage;
using checks::kNaN;
using checks::Same;

namespace {

// Subject 2 (first in the data, its records out of time order) reports 0, 4
// and 2 at 0, 2 and 4 and is censored at 4; subject 1 reports 10 at 1 and
// dies at 3 reporting 20.
const arma::vec kIdx{2, 2, 2, 1, 1};
const arma::vec kStatus{0, 1, 1, 1, 2};
const arma::vec kTime{4, 0, 2, 1, 3};
const arma::vec kValue{2, 0, 4, 10, 20};

void TestRows() {
  checks::TestHost host;
  const arma::vec grid{-1, 0, 1, 3, 4, 5};
  const InterpolatedRows rows = InterpolateCpp(grid, kIdx, kStatus, kTime, kValue, host);
  // One block of the grid per subject, ascending identifiers.
  CHECK(Same(rows.idx, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
  CHECK(Same(rows.time, {-1, 0, 1, 3, 4, 5, -1, 0, 1, 3, 4, 5}));
  CHECK(Same(rows.value, {kNaN, kNaN, 10, 20, kNaN, kNaN, kNaN, 0, 2, 3, 2, kNaN}));
  // 1 while followed; from the end time on, the end status (2 dead, 0
  // censored), at the end time itself too.
  CHECK(Same(rows.status, {1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 0, 0}));

  // A grid out of order is answered in its own order.
  const InterpolatedRows reversed =
      InterpolateCpp(arma::vec{3, 0.5}, kIdx, kStatus, kTime, kValue, host);
  CHECK(Same(reversed.value, {20, kNaN, 3, 1}));
  CHECK(Same(reversed.status, {2, 1, 1, 1}));
}

void TestRefusals() {
  checks::TestHost host;
  const arma::vec grid{0, 1};
  // An empty grid leaves no block to write for a subject.
  CHECK(ErrorMessage([&] { InterpolateCpp(arma::vec(), kIdx, kStatus, kTime, kValue, host); }) ==
        "Col::subvec(): indices out of bounds or incorrectly used");
  // Linear interpolation needs two record times per subject.
  CHECK(ErrorMessage([&] {
          InterpolateCpp(grid, arma::vec{1, 2, 2}, arma::vec{2, 1, 0}, arma::vec{1, 0, 1},
                         arma::vec{1, 2, 3}, host);
        }) == "interp1(): X must have at least two unique elements");
  // A subject without a record of status 0 or 2 at its last time.
  CHECK(ErrorMessage([&] {
          InterpolateCpp(grid, arma::vec{1, 1}, arma::vec{2, 1}, arma::vec{0, 1},
                         arma::vec{1, 2}, host);
        }) == "as_scalar(): expression must evaluate to exactly one element");
  // Columns too short for the records: the status and time columns are
  // checked before the end record is looked for, the values after.
  CHECK(ErrorMessage([&] { InterpolateCpp(grid, kIdx, kStatus.head(4), kTime, kValue, host); }) ==
        "Mat::elem(): index out of bounds");
  arma::vec no_end = kStatus;
  no_end[4] = 1;
  CHECK(ErrorMessage([&] { InterpolateCpp(grid, kIdx, no_end, kTime, kValue.head(4), host); }) ==
        "as_scalar(): expression must evaluate to exactly one element");
  CHECK(ErrorMessage([&] { InterpolateCpp(grid, kIdx, kStatus, kTime, kValue.head(4), host); }) ==
        "Mat::elem(): index out of bounds");
}

}  // namespace

int main() {
  TestRows();
  TestRefusals();
  return checks::Report();
}
