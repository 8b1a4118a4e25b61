// Checks of the time-grid operations IsIn, Union, Truncate and
// IntegrationWeights (IsIn and Union complete the set of grid operations the
// engine offers, though no routine calls them yet).
#include "../../src/time_grid.h"
#include "checks.h"

#include <string>

using namespace vornix;
using checks::ErrorMessage;
using checks::InvalidArgument;
using checks::kNaN;
using checks::Same;

namespace {

// ErrorMessage and InvalidArgument return the whole message and the checks compare it with ==, so
// rewording an error in the engine, even by one character, fails them. The last text is the matrix
// library's own, raised by its unique().
const char* const kTwoPoints = "At least two distinct time points are required";
const char* const kIncreasing = "Evaluation times must be strictly increasing";
const char* const kMethod = "Invalid integration method";
const char* const kUniqueNaN = "unique(): detected NaN";

void TestIntegrationWeights() {
  const arma::vec two{0, 2};
  CHECK(Same(IntegrationWeights(two, "left"), {2, 0}));
  CHECK(Same(IntegrationWeights(two, "right"), {0, 2}));
  CHECK(Same(IntegrationWeights(two, "trapezoid"), {1, 1}));

  const arma::vec three{0, 1, 3};
  CHECK(Same(IntegrationWeights(three, "left"), {1, 2, 0}));
  CHECK(Same(IntegrationWeights(three, "right"), {0, 1, 2}));
  // The gaps are 1 and 2, and each point gets half of every gap it touches: 1/2, then (1 + 2)/2 =
  // 1.5, then 2/2 = 1.
  CHECK(Same(IntegrationWeights(three, "trapezoid"), {0.5, 1.5, 1}));

  // Every rule's weights add up to the span of the grid.
  const arma::vec uneven{0.5, 1, 4, 4.25};
  for (const char* method : {"left", "right", "trapezoid"}) {
    // Exact equality holds because the gaps 0.5, 3 and 0.25 and their halves are exact in binary;
    // a grid with steps like 0.1 would need a tolerance.
    CHECK(arma::accu(IntegrationWeights(uneven, method)) == 3.75);
  }

  // A NaN difference is not <= 0 and passes the check.
  const arma::vec w = IntegrationWeights(arma::vec{0, kNaN, 2}, "left");
  CHECK(std::isnan(w[0]) && std::isnan(w[1]) && w[2] == 0);
}

void TestIntegrationWeightsErrors() {
  CHECK(InvalidArgument([] { IntegrationWeights(arma::vec(), "left"); }) == kTwoPoints);
  CHECK(InvalidArgument([] { IntegrationWeights(arma::vec{1}, "left"); }) == kTwoPoints);
  // A bad method on a one-point grid still reports the grid's length, which pins the length check
  // ahead of the method check.
  CHECK(InvalidArgument([] { IntegrationWeights(arma::vec{1}, "bogus"); }) == kTwoPoints);
  CHECK(InvalidArgument([] { IntegrationWeights(arma::vec{1, 1, 2}, "left"); }) == kIncreasing);
  CHECK(InvalidArgument([] { IntegrationWeights(arma::vec{2, 1}, "right"); }) == kIncreasing);
  // Likewise the order of the times is checked before the method's name.
  CHECK(InvalidArgument([] { IntegrationWeights(arma::vec{0, 1, 1}, "Left"); }) == kIncreasing);
  for (const char* method : {"Left", "trapezoidal", "", "right "}) {
    CHECK(InvalidArgument([method] { IntegrationWeights(arma::vec{0, 1}, method); }) == kMethod);
  }
}

void TestTruncate() {
  const arma::vec grid{1, 2, 3};
  CHECK(Same(Truncate(grid, 5), {1, 2, 3}));
  CHECK(Same(Truncate(grid, 3), {1, 2, 3}));
  // 3 lies beyond tau and is cut, and tau itself becomes the last time; with tau = 2 below, it is
  // already there and is not added twice.
  CHECK(Same(Truncate(grid, 2.5), {1, 2, 2.5}));
  CHECK(Same(Truncate(grid, 2), {1, 2}));
  CHECK(Same(Truncate(grid, 0.5), {0.5}));
  // No time compares greater than NaN, so nothing is cut.
  CHECK(Same(Truncate(grid, kNaN), {1, 2, 3}));
  CHECK(Same(Truncate(arma::vec(), 1), {}));

  // Untouched grids keep their order and duplicates; cut ones are sorted
  // and distinct.
  const arma::vec unsorted{3, 1, 2};
  CHECK(Same(Truncate(unsorted, 10), {3, 1, 2}));
  CHECK(Same(Truncate(unsorted, 2.5), {1, 2, 2.5}));
  const arma::vec repeated{1, 2, 2, 3};
  CHECK(Same(Truncate(repeated, 2), {1, 2}));
  CHECK(Same(Truncate(repeated, 5), {1, 2, 2, 3}));

  const arma::vec with_nan{1, kNaN, 2};
  CHECK(Same(Truncate(with_nan, 5), {1, kNaN, 2}));
  // The same NaN passes with tau = 5, where nothing is cut; here 2 is cut, and the kept times go
  // through unique(), which refuses NaN.
  CHECK(ErrorMessage([&] { Truncate(with_nan, 1.5); }) == kUniqueNaN);
}

void TestIsIn() {
  const arma::vec v{1, 2, 3};
  CHECK(IsIn(2, v));
  CHECK(!IsIn(4, v));
  CHECK(!IsIn(1, arma::vec()));
  CHECK(IsIn(0.0, arma::vec{-0.0}));
  CHECK(IsIn(-0.0, arma::vec{0.0}));
  // NaN equals nothing, itself included.
  CHECK(!IsIn(kNaN, arma::vec{1, kNaN}));
}

void TestUnion() {
  CHECK(Same(Union(arma::vec{3, 1}, arma::vec{1, 2}), {1, 2, 3}));
  CHECK(Same(Union(arma::vec{2, 2}, arma::vec{2}), {2}));
  CHECK(Same(Union(arma::vec{2}, arma::vec()), {2}));
  CHECK(Same(Union(arma::vec(), arma::vec()), {}));
  // Only the length is checked, since == cannot tell which zero was kept.
  CHECK(Union(arma::vec{-0.0}, arma::vec{0.0}).n_elem == 1);
  CHECK(ErrorMessage([] { Union(arma::vec{kNaN}, arma::vec{1}); }) == kUniqueNaN);
  // A single element is not checked for NaN.
  CHECK(Same(Union(arma::vec{kNaN}, arma::vec()), {kNaN}));
}

}  // namespace

int main() {
  TestIntegrationWeights();
  TestIntegrationWeightsErrors();
  TestTruncate();
  TestIsIn();
  TestUnion();
  // A failed check is only counted, so the later tests still run and the exit status reflects them
  // all.
  return checks::Report();
}
