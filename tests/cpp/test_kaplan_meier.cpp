// Checks of the Kaplan-Meier curve of the terminal event on a grid, against
// a curve worked out by hand.
#include "../../src/kaplan_meier.h"
#include "checks.h"

using namespace vornix;
using checks::ErrorMessage;
using checks::kNaN;
using checks::Same;

namespace {

// Four subjects: 1 dies at 2, 2 is censored at 2, 3 dies at 3, 4 is
// censored at 1; value records (status 1) at 0.5.
const arma::vec kIdx{1, 1, 2, 3, 3, 4};
const arma::vec kStatus{1, 2, 0, 1, 2, 0};
const arma::vec kTime{0.5, 2, 2, 0.5, 3, 1};

void TestCurve() {
  checks::TestHost host;
  // At 1: 4 at risk, one censored. At 2: 3 at risk, one death (haz 1/3),
  // one censored. At 2.5: 1 at risk, survival 2/3. At 3: the last death. At
  // 4: nobody at risk, so the hazard is 0/0 and the survival 0.
  const arma::vec grid{0.5, 1, 2, 2.5, 3, 4};
  const arma::mat table = KaplanMeierCpp(grid, kIdx, kStatus, kTime, host);
  const double third = 1.0 / 3.0, two_thirds = 1.0 - third;
  CHECK(Same(table.col(0), {0.5, 1, 2, 2.5, 3, 4}));
  CHECK(Same(table.col(1), {4, 4, 3, 1, 1, 0}));
  CHECK(Same(table.col(2), {1, 1, 1, two_thirds, two_thirds, 0}));
  CHECK(Same(table.col(3), {0, 0, third, 0, 1, kNaN}));
}

void TestGridsOutOfOrder() {
  checks::TestHost host;
  // Rows are filled in ascending time order; a repeat is met once and the
  // row left over stays 0.
  const arma::mat reversed = KaplanMeierCpp(arma::vec{3, 2}, kIdx, kStatus, kTime, host);
  CHECK(Same(reversed.col(1), {3, 1}));
  const arma::mat repeated = KaplanMeierCpp(arma::vec{2, 2}, kIdx, kStatus, kTime, host);
  CHECK(Same(repeated.col(1), {3, 0}));
  CHECK(KaplanMeierCpp(arma::vec(), kIdx, kStatus, kTime, host).n_rows == 0);
}

void TestRefusals() {
  checks::TestHost host;
  const arma::vec nan_time{0.5, 2, kNaN, 0.5, 3, 1};
  CHECK(ErrorMessage([&] { KaplanMeierCpp(arma::vec{1}, kIdx, kStatus, nan_time, host); }) ==
        "unique(): detected NaN");
  CHECK(ErrorMessage([&] { KaplanMeierCpp(arma::vec{1, kNaN}, kIdx, kStatus, kTime, host); }) ==
        "unique(): detected NaN");
  CHECK(ErrorMessage([&] { KaplanMeierCpp(arma::vec{1}, kIdx, kStatus.head(3), kTime, host); }) ==
        "Mat::elem(): index out of bounds");
}

}  // namespace

int main() {
  TestCurve();
  TestGridsOutOfOrder();
  TestRefusals();
  return checks::Report();
}
