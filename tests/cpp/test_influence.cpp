// Checks of the influence function of the area: the three terms from given
// matrices, the terms of records against a direct computation of their
// definitions on both paths (the matrices for small data, running sums for
// large), psi as the derivative of the area in a subject's weight, and the
// degenerate data.
#include "../../src/influence.h"
#include "checks.h"
#include "reference.h"

#include <string>
#include <vector>

using namespace vornix;
using checks::ErrorMessage;
using checks::kInf;
using checks::Same;

namespace {

const std::vector<std::string> kMethods{"left", "right", "trapezoid"};

// Checks every term of every subject against the definitions on the grid of
// the distinct record times cut at tau.
void CheckTerms(const reference::Data& data, double tau, const std::string& method,
                const std::string& what, double tolerance) {
  checks::TestHost host;
  const auto subjects = reference::Subjects(data.idx, data.status, data.time, data.value);
  const reference::Terms want = reference::Influence(
      reference::MeanCurve(subjects, reference::AnalysisGrid(data.time, tau)), method);
  const InfluenceTerms got =
      ComputeInfluence(data.idx, data.status, data.time, tau, data.value, method, host);
  arma::vec ids(subjects.size());
  for (arma::uword i = 0; i < ids.n_elem; ++i) ids[i] = subjects[i].id;
  const bool same = arma::all(got.ids == ids) && reference::AllNear(got.i1, want.i1, tolerance) &&
                    reference::AllNear(got.i2, want.i2, tolerance) &&
                    reference::AllNear(got.i3, want.i3, tolerance) &&
                    reference::AllNear(got.psi(), want.psi, tolerance);
  checks::Check(same, what + ", " + method, __FILE__, __LINE__);
}

void TestTermsFromMatrices() {
  // Two subjects on the grid 0, 2 (trapezoid weights 1, 1).
  const arma::vec y{0.5, 1}, grid{0, 2};
  CHECK(Same(CalcI1Cpp(arma::mat{{1, -1}, {0, 2}}, arma::vec{4, 0}, y), {-8, 0}));
  // (3 - 1) / 0.5 + (9 - 3) * 0.5 = 7 and (1 - 3) * 0.5 = -1.
  const arma::mat d{1, 3};
  const arma::vec surv{1, 0.5};
  CHECK(Same(CalcI2Cpp(d.t(), surv, grid, arma::mat{{3, 9}, {1, 1}}, y, "trapezoid"), {7, -1}));
  CHECK(Same(CalcI2Cpp(d.t(), surv, grid, arma::mat{{3, 9}, {1, 1}}, y, "left"), {8, 0}));
  // -(0.5 * 1 / 0.25) = -2 and -(0.5 * 1 / 0.25 - 1 * 3 * 0.5) = -0.5.
  CHECK(Same(CalcI3Cpp(d.t(), arma::mat{{1, 1}, {1, 0}}, surv, grid, y, "trapezoid"), {-2, -0.5}));
  CHECK(ErrorMessage([&] { CalcI2Cpp(d.t(), surv, grid, arma::mat{{3, 9}}, y, "mid"); }) ==
        "Invalid integration method");
}

void TestDensePath() {
  // 25 subjects on at most 9 grid times: the matrices are formed.
  for (unsigned seed : {1u, 2u, 3u}) {
    const reference::Data data = reference::RandomData(25, seed);
    for (const std::string& method : kMethods) {
      CheckTerms(data, kInf, method, "dense, seed " + std::to_string(seed), 1e-12);
      CheckTerms(data, 4.5, method, "dense cut at 4.5, seed " + std::to_string(seed), 1e-12);
    }
    checks::TestHost host;
    const InfluenceTerms terms =
        ComputeInfluence(data.idx, data.status, data.time, kInf, data.value, "trapezoid", host);
    const arma::vec psi =
        InfluenceCpp(data.idx, "trapezoid", data.status, data.time, kInf, data.value, host);
    CHECK(arma::all(psi == terms.psi()));
    // Every term is a centred sum over the subjects, so psi adds up to 0.
    CHECK(std::abs(arma::accu(psi)) < 1e-12 * arma::abs(psi).max() * psi.n_elem);
  }
}

void TestSumPath() {
  // 2500 subjects on up to 513 grid times: beyond 2^20 cells, so the terms
  // come from running sums; ties at every grid time.
  const reference::Data data = reference::RandomData(2500, 7, 64);
  CHECK(arma::vec(arma::unique(data.time)).n_elem * 2500 > (1u << 20));
  for (const std::string& method : kMethods) {
    CheckTerms(data, kInf, method, "running sums", 1e-10);
  }
  CheckTerms(data, 3.3, "trapezoid", "running sums cut at 3.3", 1e-10);
  checks::TestHost host;
  const arma::vec psi =
      InfluenceCpp(data.idx, "trapezoid", data.status, data.time, kInf, data.value, host);
  CHECK(std::abs(arma::accu(psi)) < 1e-12 * arma::abs(psi).max() * psi.n_elem);

  // Two values near the largest double overflow the mean value: the grid
  // quantities are then not finite, and the terms are formed row by row
  // from the definitions, infinite and NaN as they give them.
  reference::Data huge = data;
  const arma::uvec reports = arma::find(data.status == 1);
  arma::uword other = 1;
  while (data.idx[reports[other]] == data.idx[reports[0]]) ++other;
  for (arma::uword p : {reports[0], reports[other]}) {
    huge.value[p] = 1e308;
    huge.time[p] = 0;
  }
  CheckTerms(huge, kInf, "trapezoid", "row by row", 1e-10);
  const InfluenceTerms row_terms =
      ComputeInfluence(huge.idx, huge.status, huge.time, kInf, huge.value, "trapezoid", host);
  CHECK(!row_terms.i2.is_finite() && !row_terms.i3.is_finite());
}

// The area of records with subject i's weight changed by `change`, from the
// direct computation.
double WeightedArea(const std::vector<reference::Subject>& subjects, const arma::vec& grid,
                    arma::uword i, double change, const std::string& method) {
  std::vector<double> weight(subjects.size(), 1.0);
  weight[i] += change;
  return reference::Area(reference::MeanCurve(subjects, grid, weight), method);
}

void TestDerivative() {
  // psi_i is n times the change of the area per unit of weight added to
  // subject i, with the survival's derivative taken as that of the
  // cumulative hazard: the product-limit survival moves by dh / (1 - h) per
  // hazard step where the first term counts dh, and that difference is
  // added to psi here.
  struct Case {
    const char* what;
    reference::Data data;
  };
  reference::Data censored = reference::RandomData(12, 5);
  censored.status.replace(2, 0);
  const std::vector<Case> cases{
      {"by hand",
       {{1, 1, 1, 2, 2, 3, 3, 3, 4, 4}, {1, 1, 2, 1, 0, 1, 1, 2, 1, 2},
        {1, 2, 3, 1, 2, 0.5, 2, 4, 0.5, 1}, {2, 4, 0, 1, 0, 3, 6, 0, 1, 1}}},
      {"random", reference::RandomData(12, 4)},
      {"no terminal event", censored},
  };
  const double step = 1e-6;
  for (const Case& c : cases) {
    const reference::Data& data = c.data;
    const auto subjects = reference::Subjects(data.idx, data.status, data.time, data.value);
    const arma::vec grid = reference::AnalysisGrid(data.time, kInf);
    const reference::Curve curve = reference::MeanCurve(subjects, grid);
    const arma::uword n = subjects.size(), m = grid.n_elem;
    for (const std::string& method : kMethods) {
      checks::TestHost host;
      const arma::vec psi =
          InfluenceCpp(data.idx, method, data.status, data.time, kInf, data.value, host);
      const arma::vec w = reference::Weights(grid, method);
      bool near = psi.n_elem == n;
      for (arma::uword i = 0; near && i < n; ++i) {
        const double slope = (WeightedArea(subjects, grid, i, step, method) -
                              WeightedArea(subjects, grid, i, -step, method)) /
                             (2 * step);
        double product_limit = 0;
        for (arma::uword l = 0; l < m; ++l) {
          double mu = 0;
          for (arma::uword k = l + 1; k < m; ++k) mu += w[k] * curve.exp[k];
          if (mu == 0) continue;
          const double dM = curve.dN(i, l) - curve.Y(i, l) * curve.haz[l];
          product_limit -= dM * mu / curve.y[l] * curve.haz[l] / (1 - curve.haz[l]);
        }
        near = reference::Near(n * slope, psi[i] + product_limit, 1e-6);
      }
      checks::Check(near, std::string("derivative: ") + c.what + ", " + method, __FILE__,
                    __LINE__);
    }
  }
}

void TestDegenerate() {
  checks::TestHost host;
  // One subject is its own mean: every term is 0.
  const InfluenceTerms one = ComputeInfluence(arma::vec{3, 3, 3}, arma::vec{1, 1, 2},
                                              arma::vec{0, 1, 2}, kInf, arma::vec{5, 1, 0},
                                              "trapezoid", host);
  CHECK(Same(one.ids, {3}) && Same(one.psi(), {0}));
  // Without a terminal event the survival has nothing to carry.
  reference::Data censored = reference::RandomData(25, 6);
  censored.status.replace(2, 0);
  const InfluenceTerms none = ComputeInfluence(censored.idx, censored.status, censored.time, kInf,
                                               censored.value, "trapezoid", host);
  CHECK(arma::all(none.i1 == 0) && arma::any(none.i2 != 0));
  CheckTerms(censored, kInf, "trapezoid", "no terminal event", 1e-12);

  // A grid of one time has no area: everyone dies at the first record time,
  // or tau lies before every record.
  CHECK(ErrorMessage([&] {
          InfluenceCpp(arma::vec{1, 2}, "left", arma::vec{2, 2}, arma::vec{0, 0}, kInf,
                       arma::vec{1, 1}, host);
        }) == "At least two distinct time points are required");
  CHECK(ErrorMessage([&] {
          InfluenceCpp(censored.idx, "left", censored.status, censored.time, -1, censored.value,
                       host);
        }) == "At least two distinct time points are required");
}

void TestRefusals() {
  // A subject without an end record fails alike on both paths.
  for (arma::uword n : {25u, 2500u}) {
    reference::Data data = reference::RandomData(n, 8, n > 25 ? 64 : 1);
    const arma::uvec ends = arma::find(data.status != 1);
    data.status[ends[0]] = 1;
    checks::TestHost host;
    CHECK(ErrorMessage([&] {
            InfluenceCpp(data.idx, "left", data.status, data.time, kInf, data.value, host);
          }) == "as_scalar(): expression must evaluate to exactly one element");
  }
}

}  // namespace

int main() {
  TestTermsFromMatrices();
  TestDensePath();
  TestSumPath();
  TestDerivative();
  TestDegenerate();
  TestRefusals();
  return checks::Report();
}
