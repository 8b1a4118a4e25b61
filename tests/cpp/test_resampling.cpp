// Checks of the resampling units: the refusal of a negative count; the
// perturbation weights drawn by the polar method in the documented order
// and bounds, with their variance; the drawing of whole subjects; and the
// bootstrap of the estimator, whose draw-count path must give what the
// estimator gives on the copied records, and the estimate itself for the
// draw of every subject once.
#include "../../src/estimator.h"
#include "../../src/influence.h"
#include "../../src/resampling.h"
#include "checks.h"
#include "reference.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vornix;
using checks::ErrorMessage;
using checks::kInf;
using checks::kNaN;
using checks::Same;

namespace {

constexpr double kDrawBound = 32767;

// A host that answers with the test host's stream and keeps every draw: its
// bounds and the number returned.
class RecordingHost final : public Host {
public:
  void check_interrupt() override { stream_.check_interrupt(); }
  double uniform(double low, double high) override {
    const double u = stream_.uniform(low, high);
    draws.push_back({low, high, u});
    return u;
  }

  struct Draw {
    double low, high, value;
  };
  std::vector<Draw> draws;

private:
  checks::TestHost stream_;
};

// A host whose draws are set by the test: the given fractions of the way
// from low to high, in turn and over again.
class ScriptedHost final : public Host {
public:
  explicit ScriptedHost(std::vector<double> fractions) : fractions_(std::move(fractions)) {}
  void check_interrupt() override {}
  double uniform(double low, double high) override {
    ++n_draws;
    return low + (high - low) * fractions_[next_++ % fractions_.size()];
  }

  int n_draws = 0;

private:
  std::vector<double> fractions_;
  std::size_t next_ = 0;
};

// Draws that take subjects 0, 1, ..., n - 1 in turn: the middle of each
// subject's share of (0, 32767).
ScriptedHost EverySubjectOnce(arma::uword n) {
  std::vector<double> fractions;
  for (arma::uword j = 0; j < n; ++j) fractions.push_back((j + 0.5) / n);
  return ScriptedHost(fractions);
}

// n standard normal weights by the polar method as documented: pairs from
// uniforms on (0, 32767) scaled by 1 / 32767, an odd last one from uniforms
// on (0, 1), each pair redrawn until it falls inside the unit circle.
arma::vec PolarWeights(arma::uword n, Host& host) {
  arma::vec w(n);
  for (arma::uword i = 0; i < n; i += 2) {
    const bool pair = i + 1 < n;
    const double bound = pair ? kDrawBound : 1, scale = pair ? 1 / kDrawBound : 1;
    double x, y, s;
    do {
      x = 2 * host.uniform(0, bound) * scale - 1;
      y = 2 * host.uniform(0, bound) * scale - 1;
      s = x * x + y * y;
    } while (!(s < 1));
    w[i] = x * std::sqrt(-2 * std::log(s) / s);
    if (pair) w[i + 1] = y * std::sqrt(-2 * std::log(s) / s);
  }
  return w;
}

// The hand-worked records of the estimator's tests: four subjects, area
// 6.3125 on the grid of their record times.
const arma::vec kIdx{1, 1, 1, 2, 2, 3, 3, 3, 4, 4};
const arma::vec kStatus{1, 1, 2, 1, 0, 1, 1, 2, 1, 2};
const arma::vec kTime{1, 2, 3, 1, 2, 0.5, 2, 4, 0.5, 1};
const arma::vec kValue{2, 4, 0, 1, 0, 3, 6, 0, 1, 1};
const arma::vec kGrid{0.5, 1, 2, 3, 4};

void TestSampleCount() {
  CHECK(ErrorMessage([] { RequireSampleCount(0); }) == "<no exception>");
  CHECK(checks::InvalidArgument([] { RequireSampleCount(-1); }) ==
        "n_samples must be a non-negative number of resamples (got -1)");
  CHECK(checks::InvalidArgument([] { RequireSampleCount(INT_MIN); }) ==
        "n_samples must be a non-negative number of resamples (got NA)");
}

void TestPerturbation() {
  // An odd and an even number of subjects.
  for (arma::uword n : {25u, 24u}) {
    const reference::Data data = reference::RandomData(n, unsigned(n));
    RecordingHost host;
    arma::vec resamples(40);
    PerturbationCpp(resamples, data.idx, data.status, data.time, kInf, data.value, "trapezoid",
                    host);

    // The same stream drawn by the documented method gives the same
    // resamples to the bit.
    checks::TestHost replay;
    const arma::vec psi =
        InfluenceCpp(data.idx, "trapezoid", data.status, data.time, kInf, data.value, replay);
    arma::vec want(resamples.n_elem);
    for (arma::uword r = 0; r < want.n_elem; ++r) {
      want[r] = arma::mean(psi % PolarWeights(n, replay));
    }
    CHECK(arma::all(resamples == want));
    CHECK(arma::vec(arma::unique(resamples)).n_elem == resamples.n_elem);

    // Pairs on (0, 32767), the odd last weight on (0, 1); some pairs were
    // redrawn.
    std::size_t wide = 0, narrow = 0;
    bool bounds = true;
    for (const RecordingHost::Draw& d : host.draws) {
      bounds = bounds && d.low == 0 && (d.high == kDrawBound || d.high == 1);
      (d.high == kDrawBound ? wide : narrow) += 1;
    }
    CHECK(bounds);
    CHECK(wide > resamples.n_elem * (n / 2) * 2);
    CHECK((narrow > 0) == (n % 2 == 1));
  }

  // Over many resamples the mean is 0 and the variance sum(psi^2) / n^2:
  // 20000 resamples put the variance within 5% (five standard errors).
  const reference::Data data = reference::RandomData(25, 3);
  checks::TestHost host;
  arma::vec many(20000);
  PerturbationCpp(many, data.idx, data.status, data.time, kInf, data.value, "trapezoid", host);
  const arma::vec psi =
      InfluenceCpp(data.idx, "trapezoid", data.status, data.time, kInf, data.value, host);
  const double variance = arma::accu(psi % psi) / (25.0 * 25.0);
  CHECK(std::abs(arma::mean(many)) < 5 * std::sqrt(variance / many.n_elem));
  CHECK(std::abs(arma::var(many) / variance - 1) < 0.05);

  // No resamples, no draws; one subject has psi 0, so every resample is 0.
  RecordingHost idle;
  arma::vec none;
  PerturbationCpp(none, kIdx, kStatus, kTime, kInf, kValue, "trapezoid", idle);
  CHECK(idle.draws.empty());
  arma::vec lone(3);
  PerturbationCpp(lone, arma::vec{5, 5}, arma::vec{1, 2}, arma::vec{0, 1}, kInf,
                  arma::vec{1, 2}, "trapezoid", host);
  CHECK(Same(lone, {0, 0, 0}));
}

void TestDrawBootstrap() {
  // Subjects in identifier order 1 (row 1), 2 (rows 0 and 2), 3 (row 3).
  const arma::vec idx{2, 1, 2, 3}, status{1, 0, 2, 0}, time{0, 1, 1, 2}, value{5, 6, 7, 8};
  // Each subject once: grouped by subject, data order within, numbered by
  // draw.
  ScriptedHost once = EverySubjectOnce(3);
  const arma::mat identity = DrawBootstrapCpp(idx, status, time, value, once);
  CHECK(arma::approx_equal(identity, arma::mat{{0, 0, 1, 6}, {1, 1, 0, 5}, {1, 2, 1, 7},
                                               {2, 0, 2, 8}}, "absdiff", 0));
  CHECK(once.n_draws == 3);
  // Subject 3, subject 1, then the top of the range, which takes the last
  // subject rather than one beyond it.
  ScriptedHost chosen({2.5 / 3, 0.5 / 3, 1.0});
  const arma::mat drawn = DrawBootstrapCpp(idx, status, time, value, chosen);
  CHECK(arma::approx_equal(drawn, arma::mat{{0, 0, 2, 8}, {1, 0, 1, 6}, {2, 0, 2, 8}},
                           "absdiff", 0));
  RecordingHost host;
  DrawBootstrapCpp(idx, status, time, value, host);
  CHECK(host.draws.size() == 3 && host.draws[0].low == 0 && host.draws[0].high == kDrawBound);
}

void TestBootstrapGrid() {
  const ResampleGrid plain = BootstrapGrid(arma::vec{2, 1, 3}, std::nullopt);
  CHECK(Same(plain.grid, {2, 1, 3}) && plain.cut == 3);
  const ResampleGrid cut = BootstrapGrid(arma::vec{1, 2, 3}, 2.5);
  CHECK(Same(cut.grid, {1, 2, 2.5}) && cut.cut == 2.5);
}

// The bootstrap's result: areas (1 x n_samples) or curves (n_samples x grid).
arma::mat Bootstrap(int n_samples, const arma::vec& eval, std::optional<double> tau,
                    const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                    const arma::vec& value, bool replace_na, bool area_only, Host& host) {
  const ResampleGrid on = BootstrapGrid(eval, tau);
  arma::mat result = area_only ? arma::mat(1, n_samples) : arma::mat(n_samples, on.grid.n_elem);
  BootstrapSamplesCpp(result, n_samples, on.grid, on.cut, idx, status, time, value, "trapezoid",
                      replace_na, area_only, host);
  return result;
}

void TestEverySubjectOnce() {
  // Drawing every subject once reproduces the estimate, on the draw-count
  // path (a strictly ascending grid) and on the copying path (a grid out of
  // order, curves only).
  checks::TestHost plain;
  for (std::optional<double> tau : {std::optional<double>(), std::optional<double>(2.5)}) {
    const ResampleGrid on = BootstrapGrid(kGrid, tau);
    const arma::mat estimate = EstimatorCpp(on.grid, kIdx, kStatus, kTime, on.cut, kValue,
                                            "trapezoid", false, false, plain);
    const double area = EstimatorCpp(on.grid, kIdx, kStatus, kTime, on.cut, kValue, "trapezoid",
                                     false, true, plain)(0, 0);
    ScriptedHost once = EverySubjectOnce(4);
    CHECK(arma::all(arma::vectorise(Bootstrap(3, kGrid, tau, kIdx, kStatus, kTime, kValue, false,
                                              true, once)) == area));
    ScriptedHost again = EverySubjectOnce(4);
    const arma::mat curves = Bootstrap(3, kGrid, tau, kIdx, kStatus, kTime, kValue, false, false,
                                       again);
    for (arma::uword b = 0; b < 3; ++b) CHECK(arma::all(curves.row(b).t() == estimate.col(5)));
    CHECK(once.n_draws == 12 && again.n_draws == 12);
  }

  const arma::vec unordered{3, 1, 2};
  const arma::mat estimate = EstimatorCpp(unordered, kIdx, kStatus, kTime, 3, kValue,
                                          "trapezoid", false, false, plain);
  ScriptedHost once = EverySubjectOnce(4);
  const arma::mat curves =
      Bootstrap(2, unordered, std::nullopt, kIdx, kStatus, kTime, kValue, false, false, once);
  CHECK(arma::all(curves.row(0).t() == estimate.col(5)) &&
        arma::all(curves.row(1).t() == estimate.col(5)));
  // The copying path refuses an area on that grid as the estimator does.
  CHECK(ErrorMessage([&] {
          Bootstrap(1, unordered, std::nullopt, kIdx, kStatus, kTime, kValue, false, true, once);
        }) == "Evaluation times must be strictly increasing");
}

void TestAgainstCopies() {
  // With the host's stream, every resample is the estimator on the copied
  // records of its draws (the stream replayed) and the direct computation
  // with the draw counts as the subjects' weights. Values in eighths sum
  // exactly, so the copies must match to the bit; values in thirds leave the
  // two paths their own rounding of the running sums over the grid.
  struct Case {
    const char* what;
    reference::Data data;
    arma::vec eval;
    std::optional<double> tau;
    double tolerance;  // for the copied records
  };
  const reference::Data random = reference::RandomData(20, 9);
  reference::Data thirds = reference::RandomData(60, 11, 8);
  thirds.value /= 3;
  const reference::Data early{{1, 2, 3, 3}, {2, 2, 1, 0}, {0, 0, 0, 2}, {5, 1, 2, 3}};
  const std::vector<Case> cases{
      {"random", random, arma::unique(random.time), std::nullopt, 0},
      {"random, cut at 3.5", random, arma::unique(random.time), 3.5, 0},
      {"random, sparse grid", random, arma::vec{0.5, 2, 3.25, 6}, std::nullopt, 0},
      {"values in thirds", thirds, arma::unique(thirds.time), std::nullopt, 1e-12},
      {"deaths at the first time", early, arma::vec{0, 1, 2}, std::nullopt, 0},
  };
  const int n_samples = 30;
  for (const Case& c : cases) {
    const reference::Data& d = c.data;
    const auto subjects = reference::Subjects(d.idx, d.status, d.time, d.value);
    const arma::uword n = subjects.size();
    const ResampleGrid on = BootstrapGrid(c.eval, c.tau);
    for (bool replace_na : {false, true}) {
      RecordingHost host;
      const arma::mat areas =
          Bootstrap(n_samples, c.eval, c.tau, d.idx, d.status, d.time, d.value, replace_na, true,
                    host);
      CHECK(host.draws.size() == n_samples * n);
      checks::TestHost curve_host;
      const arma::mat curves = Bootstrap(n_samples, c.eval, c.tau, d.idx, d.status, d.time,
                                         d.value, replace_na, false, curve_host);
      checks::TestHost replay;
      bool copies = true, weights = true;
      for (int b = 0; b < n_samples; ++b) {
        const arma::mat s = DrawBootstrapCpp(d.idx, d.status, d.time, d.value, replay);
        const arma::mat table =
            EstimatorCpp(on.grid, s.col(0), s.col(1), s.col(2), on.cut, s.col(3), "trapezoid",
                         replace_na, false, replay);
        const double area =
            EstimatorCpp(on.grid, s.col(0), s.col(1), s.col(2), on.cut, s.col(3), "trapezoid",
                         replace_na, true, replay)(0, 0);
        copies = copies && reference::Near(areas(0, b), area, c.tolerance) &&
                 reference::AllNear(curves.row(b), table.col(5), c.tolerance);

        std::vector<double> drawn(n, 0.0);
        for (arma::uword j = 0; j < n; ++j) {
          const double u = host.draws[b * n + j].value;
          drawn[std::min(arma::uword(double(n) / kDrawBound * u), n - 1)] += 1;
        }
        const reference::Curve want = reference::MeanCurve(subjects, on.grid, drawn);
        arma::vec exp = want.exp;
        if (replace_na) exp.replace(kNaN, 0);
        weights = weights && reference::Near(areas(0, b),
                                             arma::dot(reference::Weights(on.grid, "trapezoid"), exp));
      }
      const std::string what = std::string(c.what) + (replace_na ? ", NaN replaced" : "");
      checks::Check(copies, "copied records: " + what, __FILE__, __LINE__);
      checks::Check(weights, "draw counts as weights: " + what, __FILE__, __LINE__);
    }
  }
}

void TestDeterminismAndCounts() {
  const reference::Data data = reference::RandomData(20, 10);
  const arma::vec grid = arma::unique(data.time);
  checks::TestHost first, second;
  const arma::mat a =
      Bootstrap(25, grid, std::nullopt, data.idx, data.status, data.time, data.value, false, true,
                first);
  const arma::mat b =
      Bootstrap(25, grid, std::nullopt, data.idx, data.status, data.time, data.value, false, true,
                second);
  CHECK(arma::all(arma::vectorise(a) == arma::vectorise(b)));
  CHECK(arma::vec(arma::unique(a)).n_elem > 20);

  // No resamples: nothing drawn, nothing written.
  RecordingHost idle;
  arma::mat empty(1, 0);
  BootstrapSamplesCpp(empty, 0, grid, grid.max(), data.idx, data.status, data.time, data.value,
                      "trapezoid", false, true, idle);
  CHECK(idle.draws.empty() && empty.n_cols == 0);

  // One subject: every resample is the subject itself.
  RecordingHost lone;
  const arma::mat alone = Bootstrap(4, arma::vec{0, 1, 2}, std::nullopt, arma::vec{7, 7, 7},
                                    arma::vec{1, 1, 0}, arma::vec{0, 1, 2}, arma::vec{2, 4, 0},
                                    false, true, lone);
  CHECK(Same(arma::vectorise(alone), {5, 5, 5, 5}) && lone.draws.size() == 4);
}

}  // namespace

int main() {
  TestSampleCount();
  TestPerturbation();
  TestDrawBootstrap();
  TestBootstrapGrid();
  TestEverySubjectOnce();
  TestAgainstCopies();
  TestDeterminismAndCounts();
  return checks::Report();
}
