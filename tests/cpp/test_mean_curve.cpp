// Checks of the mean curve's arithmetic: the mean parts, the curve with and
// without NaN replaced, the area by both routes (which must agree to the
// bit), and the tail areas.
#include "../../src/mean_curve.h"
#include "../../src/time_grid.h"
#include "checks.h"

#include <string>

using namespace vornix;
using checks::ErrorMessage;
using checks::kInf;
using checks::kNaN;
using checks::Same;

namespace {

// Four subjects on four grid times. At 3 nobody is at risk: the hazard there
// is 0/0, and the survival just before it is still a number. The totals are
// thirds so that the two routes to the area share no lucky rounding.
MeanCurve Parts() {
  MeanCurve curve;
  curve.time = {0, 1, 2, 3};
  curve.nar = {4, 3, 1, 0};
  curve.surv = {1, 1, 2.0 / 3.0, 0};
  curve.haz = {0, 1.0 / 3.0, 1, kNaN};
  curve.d = {2, 1, 1.0 / 3.0, 0};
  return curve;
}

void TestMeanParts() {
  MeanCurve kept = Parts();
  FormMeanParts(kept, 4, false);
  CHECK(Same(kept.d, {0.5, 0.25, 1.0 / 12.0, 0}));
  CHECK(Same(kept.y, {1, 0.75, 0.25, 0}));
  CHECK(Same(kept.nar, {4, 3, 1, 0}));

  // y may take nar's memory; the values are the same.
  MeanCurve moved = Parts();
  FormMeanParts(moved, 4, true);
  CHECK(Same(moved.y, {1, 0.75, 0.25, 0}));
  CHECK(moved.nar.is_empty());
}

void TestFilledCurve() {
  // exp = (d / y) * surv: 0.5, 1/3, 2/9, and 0/0 where nobody is at risk.
  const double third = (0.25 / 0.75) * 1.0, last = ((1.0 / 12.0) / 0.25) * (2.0 / 3.0);
  MeanCurve raw = Parts();
  FillMeanCurve(raw, 4, false);
  CHECK(Same(raw.exp, {0.5, third, last, kNaN}));
  CHECK(Same(raw.haz, {0, 1.0 / 3.0, 1, kNaN}));
  CHECK(std::abs(last - 2.0 / 9.0) < 1e-15);

  MeanCurve replaced = Parts();
  FillMeanCurve(replaced, 4, true);
  CHECK(Same(replaced.exp, {0.5, third, last, 0}));
  CHECK(Same(replaced.haz, {0, 1.0 / 3.0, 1, 0}));

  // A value where nobody is at risk is infinite, and stays so.
  MeanCurve infinite = Parts();
  infinite.d[3] = 1;
  infinite.surv[3] = 0.5;
  FillMeanCurve(infinite, 4, true);
  CHECK(infinite.exp[3] == kInf);
  // A NaN survival is replaced before the curve is formed from it.
  MeanCurve nan_surv = Parts();
  nan_surv.surv[3] = kNaN;
  nan_surv.d[3] = 1;
  FillMeanCurve(nan_surv, 4, true);
  CHECK(nan_surv.surv[3] == 0 && nan_surv.exp[3] == 0);
}

void TestAreaRoutes() {
  // AreaOfCurve forms the curve in place of d; it must give FillMeanCurve's
  // and AreaUnder's area exactly, NaN included.
  const arma::vec times{0, 1, 2, 3};
  for (const std::string method : {"left", "right", "trapezoid"}) {
    for (bool replace_na : {false, true}) {
      MeanCurve table = Parts();
      FillMeanCurve(table, 4, replace_na);
      const double by_table = AreaUnder(table, IntegrationWeights(times, method));
      MeanCurve lean = Parts();
      const double by_area = AreaOfCurve(lean, 4, replace_na, method);
      CHECK(std::isnan(by_table) ? std::isnan(by_area) : by_table == by_area);
      CHECK(std::isnan(by_table) == !replace_na);
    }
  }
  // With the NaN replaced, by hand: trapezoid weights 1/2, 1, 1, 1/2.
  MeanCurve lean = Parts();
  const double area = AreaOfCurve(lean, 4, true, "trapezoid");
  CHECK(std::abs(area - (0.25 + 1.0 / 3.0 + 2.0 / 9.0)) < 1e-15);
  MeanCurve one_time;
  one_time.time = {1};
  one_time.nar = {1};
  one_time.surv = {1};
  one_time.haz = {0};
  one_time.d = {1};
  CHECK(ErrorMessage([&] { AreaOfCurve(one_time, 1, false, "left"); }) ==
        "At least two distinct time points are required");
}

void TestTailAreas() {
  // Curve 2, 3, 6 (d / y * surv) with weights 1, 2, 4: what follows each time
  // is 3 * 2 + 6 * 4 = 30, 6 * 4 = 24, and nothing after the last.
  const arma::vec d{1, 3, 3}, surv{1, 0.5, 1}, y{0.5, 0.5, 0.5}, w{1, 2, 4};
  CHECK(Same(TailAreas(d, surv, w, y), {30, 24, 0}));
  CHECK(Same(TailAreas(d.head(1), surv.head(1), w.head(1), y.head(1)), {0}));
  CHECK(TailAreas(arma::vec(), arma::vec(), arma::vec(), arma::vec()).is_empty());
  // A NaN piece poisons the tail areas before it only.
  const arma::vec y_zero{0.5, 0.5, 0};
  const arma::vec nan_tail = TailAreas(arma::vec{1, 0, 0}, surv, w, y_zero);
  CHECK(std::isnan(nan_tail[0]) && std::isnan(nan_tail[1]) && nan_tail[2] == 0);

  // On a grid, with the weights of the method: trapezoid on 0, 2, 6 gives
  // 1, 3, 2.
  CHECK(Same(CalcMuCpp(d, surv, arma::vec{0, 2, 6}, y, "trapezoid"), {3 * 3 + 6 * 2, 12, 0}));
  CHECK(Same(CalcMuCpp(d, surv, arma::vec{0, 2, 6}, y, "right"), {3 * 2 + 6 * 4, 24, 0}));

  // Columns of different lengths fail as the matrix library's expression.
  const std::string mismatch = ErrorMessage([&] { TailAreas(d.head(2), surv, w, y); });
  CHECK(mismatch.find("incompatible matrix dimensions") != std::string::npos);
}

}  // namespace

int main() {
  TestMeanParts();
  TestFilledCurve();
  TestAreaRoutes();
  TestTailAreas();
  return checks::Report();
}
