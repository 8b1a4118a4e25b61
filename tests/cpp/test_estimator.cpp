// Checks of the area estimator: a curve table and areas worked out by hand,
// agreement with a direct computation of the definitions on random records,
// and the degenerate data (one subject, no terminal event, everyone dying at
// the first time, tied times).
#include "../../src/estimator.h"
#include "../../src/time_grid.h"
#include "checks.h"
#include "reference.h"

#include <string>
#include <vector>

using namespace vornix;
using checks::ErrorMessage;
using checks::kInf;
using checks::kNaN;
using checks::Same;

namespace {

const std::vector<std::string> kMethods{"left", "right", "trapezoid"};

// Four subjects. 1 reports 2 and 4 and dies at 3; 2 reports 1 and is
// censored at 2; 3 reports 3 and 6 and dies at 4; 4 reports 1 and dies at 1.
const arma::vec kIdx{1, 1, 1, 2, 2, 3, 3, 3, 4, 4};
const arma::vec kStatus{1, 1, 2, 1, 0, 1, 1, 2, 1, 2};
const arma::vec kTime{1, 2, 3, 1, 2, 0.5, 2, 4, 0.5, 1};
const arma::vec kValue{2, 4, 0, 1, 0, 3, 6, 0, 1, 1};

arma::mat Table(const arma::vec& grid, double tau = kInf, bool replace_na = false) {
  checks::TestHost host;
  return EstimatorCpp(grid, kIdx, kStatus, kTime, tau, kValue, "trapezoid", replace_na, false,
                      host);
}

double Area(const arma::vec& grid, double tau, const std::string& method) {
  checks::TestHost host;
  return EstimatorCpp(grid, kIdx, kStatus, kTime, tau, kValue, method, false, true, host)(0, 0);
}

void TestByHand() {
  // At risk 4, 4, 3, 2, 1; deaths at 1, 3 and 4, so the hazard is 1/4, 1/2
  // and 1 there and the survival just before each time 1, 1, 3/4, 3/4, 3/8.
  // The values sum to 4, 7, 10, 6, 0 (the end records report 0).
  const arma::vec grid{0.5, 1, 2, 3, 4};
  const arma::mat table = Table(grid);
  CHECK(table.n_rows == 5 && table.n_cols == 6);
  CHECK(Same(table.col(0), {0.5, 1, 2, 3, 4}));
  CHECK(Same(table.col(1), {1, 1, 0.75, 0.5, 0.25}));
  CHECK(Same(table.col(2), {0, 0.25, 0, 0.5, 1}));
  CHECK(Same(table.col(3), {1, 1, 0.75, 0.75, 0.375}));
  CHECK(Same(table.col(4), {1, 1.75, 2.5, 1.5, 0}));
  CHECK(Same(table.col(5), {1, 1.75, 2.5, 2.25, 0}));

  // Steps 0.5, 1, 1, 1 under the curve 1, 1.75, 2.5, 2.25, 0.
  CHECK(Area(grid, kInf, "left") == 7);
  CHECK(Area(grid, kInf, "right") == 5.625);
  CHECK(Area(grid, kInf, "trapezoid") == 6.3125);
  CHECK(Area(grid, 4, "trapezoid") == 6.3125);
  // Cut at 2.5: at risk 2, survival 3/4, values 4 + 6, so the curve is 3.75
  // there; trapezoid weights 1/4, 3/4, 3/4, 1/4.
  CHECK(Area(grid, 2.5, "trapezoid") == 4.375);
  CHECK(Same(Table(grid, 2.5).col(5), {1, 1.75, 2.5, 3.75}));

  // On a grid without the record times 1, 2 and 3, the survival still steps
  // at 1 and 3, and a row ends at the first grid time at or after the end of
  // follow-up only: subject 4, dead at 1, still reports 1 at 2.5.
  const arma::mat sparse = Table(arma::vec{0.5, 2.5, 4});
  CHECK(Same(sparse.col(1), {1, 0.5, 0.25}));
  CHECK(Same(sparse.col(2), {0, 0, 1}));
  CHECK(Same(sparse.col(3), {1, 0.75, 0.375}));
  CHECK(Same(sparse.col(4), {1, 2.75, 0}));
  CHECK(Same(sparse.col(5), {1, 4.125, 0}));
}

void TestAgainstDefinitions() {
  for (unsigned seed : {1u, 2u, 3u}) {
    const reference::Data data = reference::RandomData(25, seed);
    const auto subjects = reference::Subjects(data.idx, data.status, data.time, data.value);
    const arma::vec all_times = arma::unique(data.time);
    // The grid of every record time, cut between record times, on a grid
    // that misses record times, and cut beyond every time.
    struct Case {
      arma::vec eval;
      double tau;
    };
    for (const Case& c : {Case{all_times, kInf}, Case{all_times, 4.5},
                          Case{arma::vec{0.5, 2, 3.25, 7}, kInf}, Case{all_times, 20}}) {
      const reference::Curve want =
          reference::MeanCurve(subjects, reference::AnalysisGrid(c.eval, c.tau));
      checks::TestHost host;
      const arma::mat got = EstimatorCpp(c.eval, data.idx, data.status, data.time, c.tau,
                                         data.value, "trapezoid", false, false, host);
      CHECK(reference::AllNear(got.col(0), want.grid));
      CHECK(reference::AllNear(got.col(1), want.y));
      CHECK(reference::AllNear(got.col(2), want.haz));
      CHECK(reference::AllNear(got.col(3), want.surv));
      CHECK(reference::AllNear(got.col(4), want.d));
      CHECK(reference::AllNear(got.col(5), want.exp));
      for (const std::string& method : kMethods) {
        const double area = EstimatorCpp(c.eval, data.idx, data.status, data.time, c.tau,
                                         data.value, method, false, true, host)(0, 0);
        CHECK(reference::Near(area, reference::Area(want, method)));
        // The area alone is the table's curve under the grid's weights, to
        // the bit.
        const arma::mat table = EstimatorCpp(c.eval, data.idx, data.status, data.time, c.tau,
                                             data.value, method, false, false, host);
        CHECK(area == arma::dot(IntegrationWeights(table.col(0), method), table.col(5)));
      }
    }
  }
}

void TestDegenerate() {
  struct Case {
    const char* what;
    arma::vec idx, status, time, value, grid;
    bool replace_na;
    arma::mat want;  // columns y, haz, surv, d, exp
    double area;     // trapezoid
  };
  const std::vector<Case> cases{
      // One subject: the curve is its own values.
      {"one subject", {7, 7, 7}, {1, 1, 0}, {0, 1, 2}, {2, 4, 0}, {0, 1, 2}, false,
       arma::mat{{1, 0, 1, 2, 2}, {1, 0, 1, 4, 4}, {1, 0, 1, 0, 0}}, 5},
      // Nobody dies: the survival stays 1 and the curve is the mean value
      // among those followed.
      {"all censored", {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 2, 0, 1}, {1, 1, 3, 3}, {0, 1, 2}, false,
       arma::mat{{1, 0, 1, 2, 2}, {1, 0, 1, 2, 2}, {0.5, 0, 1, 0.5, 1}}, 3.5},
      // Both die at the first time: nobody is at risk after it, so the
      // hazard there is 0/0 and the curve NaN, unless replaced by 0.
      {"death at the first time", {1, 2}, {2, 2}, {0, 0}, {5, 1}, {0, 1}, false,
       arma::mat{{1, 1, 1, 3, 3}, {0, kNaN, 0, 0, kNaN}}, kNaN},
      {"death at the first time, NaN replaced", {1, 2}, {2, 2}, {0, 0}, {5, 1}, {0, 1}, true,
       arma::mat{{1, 1, 1, 3, 3}, {0, 0, 0, 0, 0}}, 1.5},
      // Two deaths and a censoring at 1 (hazard 2/4); subject 4 reports 9 and
      // is censored reporting 1 at the same time, the later record in data
      // order counting.
      {"tied times", {1, 1, 2, 2, 3, 3, 4, 4, 4}, {1, 2, 1, 2, 1, 0, 1, 1, 0},
       {0, 1, 0, 1, 0, 1, 0, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 9, 1}, {0, 1, 2}, false,
       arma::mat{{1, 0, 1, 1, 1}, {1, 0.5, 1, 1, 1}, {0.25, 0, 0.5, 0.25, 0.5}}, 1.75},
  };
  for (const Case& c : cases) {
    checks::TestHost host;
    const arma::mat table = EstimatorCpp(c.grid, c.idx, c.status, c.time, kInf, c.value,
                                         "trapezoid", c.replace_na, false, host);
    bool same = table.n_rows == c.want.n_rows;
    for (arma::uword col = 0; same && col < 5; ++col) {
      same = reference::AllNear(table.col(col + 1), c.want.col(col), 0);
    }
    checks::Check(same, std::string("table: ") + c.what, __FILE__, __LINE__);
    const double area = EstimatorCpp(c.grid, c.idx, c.status, c.time, kInf, c.value,
                                     "trapezoid", c.replace_na, true, host)(0, 0);
    checks::Check(reference::Near(area, c.area, 0), std::string("area: ") + c.what, __FILE__,
                  __LINE__);
  }
}

void TestRefusals() {
  checks::TestHost host;
  // The grid of a single time has a curve but no area.
  const arma::mat one_row =
      EstimatorCpp(arma::vec{1}, kIdx, kStatus, kTime, kInf, kValue, "left", false, false, host);
  CHECK(one_row.n_rows == 1 && one_row(0, 5) == 1.75);
  CHECK(ErrorMessage([&] {
          EstimatorCpp(arma::vec{1}, kIdx, kStatus, kTime, kInf, kValue, "left", false, true,
                       host);
        }) == "At least two distinct time points are required");
  // Cut at a tau before every grid time, the grid is tau alone.
  CHECK(ErrorMessage([&] {
          EstimatorCpp(arma::vec{1, 2}, kIdx, kStatus, kTime, 0.25, kValue, "left", false, true,
                       host);
        }) == "At least two distinct time points are required");
  CHECK(ErrorMessage([&] {
          EstimatorCpp(arma::vec{1, 2}, kIdx, kStatus, kTime, kInf, kValue, "middle", false, true,
                       host);
        }) == "Invalid integration method");
  arma::vec nan_idx = kIdx;
  nan_idx[3] = kNaN;
  CHECK(ErrorMessage([&] {
          EstimatorCpp(arma::vec{1, 2}, nan_idx, kStatus, kTime, kInf, kValue, "left", false,
                       true, host);
        }) == "unique(): detected NaN");
}

}  // namespace

int main() {
  TestByHand();
  TestAgainstDefinitions();
  TestDegenerate();
  TestRefusals();
  return checks::Report();
}
