// A slow, direct implementation of the estimator and its influence terms,
// written from their definitions (vignettes/methods.Rmd) with nothing of the
// engine but the matrix library's vectors: every subject-by-grid cell is
// formed by looking at the subject's records, every Kaplan-Meier step by
// counting subjects. The tests compare the engine's fast paths with it.
//
// It takes well-formed records only: no NaN time, and one end record (status
// 0 or 2) per subject at its largest time. Subjects carry weights, so that
// the same code gives the estimate of a bootstrap resample (weights = draw
// counts) and of data with one subject weighted a little more (a numerical
// derivative of the area).
#ifndef VORNIX_TESTS_REFERENCE_H
#define VORNIX_TESTS_REFERENCE_H

#include "../../src/matrix_library.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace reference {

struct Record {
  double time, status, value;
};

struct Subject {
  double id;
  std::vector<Record> records;  // data order
  double end_time = -arma::datum::inf, end_status = 0;
};

// The subjects in ascending identifier order.
inline std::vector<Subject> Subjects(const arma::vec& idx, const arma::vec& status,
                                     const arma::vec& time, const arma::vec& value) {
  std::vector<double> ids(idx.begin(), idx.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<Subject> subjects;
  for (double id : ids) {
    Subject s{id, {}};
    for (arma::uword p = 0; p < idx.n_elem; ++p) {
      if (idx[p] == id) s.records.push_back({time[p], status[p], value[p]});
    }
    for (const Record& r : s.records) s.end_time = std::max(s.end_time, r.time);
    for (const Record& r : s.records) {
      if (r.time == s.end_time && (r.status == 0 || r.status == 2)) {
        s.end_status = r.status;
        break;
      }
    }
    subjects.push_back(s);
  }
  return subjects;
}

// Random long-format records: each subject has up to three value records
// before its end record, which is a death or a censoring. Times are
// multiples of 1 / resolution up to 8, so that records of one subject and of
// different subjects tie; values are multiples of 1/8, so that their sums
// are exact; the rows are shuffled, so that identifiers arrive out of order
// and a subject's records out of time order. End records report values of
// their own.
struct Data {
  arma::vec idx, status, time, value;
};

inline Data RandomData(arma::uword n, unsigned seed, int resolution = 1) {
  std::mt19937 random(seed);
  auto uniform_int = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<std::vector<double>> rows;
  for (arma::uword i = 0; i < n; ++i) {
    const double id = 100 - 7.0 * i;
    const int end = uniform_int(1, 8 * resolution);
    const int n_values = uniform_int(0, 3);
    for (int k = 0; k < n_values; ++k) {
      rows.push_back({id, 1, double(uniform_int(0, end - 1)) / resolution,
                      double(uniform_int(1, 40)) / 8});
    }
    rows.push_back({id, uniform_int(0, 1) ? 2.0 : 0.0, double(end) / resolution,
                    double(uniform_int(0, 3))});
  }
  std::shuffle(rows.begin(), rows.end(), random);
  Data data{arma::vec(rows.size()), arma::vec(rows.size()), arma::vec(rows.size()),
            arma::vec(rows.size())};
  for (std::size_t p = 0; p < rows.size(); ++p) {
    data.idx[p] = rows[p][0];
    data.status[p] = rows[p][1];
    data.time[p] = rows[p][2];
    data.value[p] = rows[p][3];
  }
  return data;
}

// The weights of the left, right and trapezoidal rules.
inline arma::vec Weights(const arma::vec& t, const std::string& method) {
  const arma::uword m = t.n_elem;
  arma::vec w(m, arma::fill::zeros);
  for (arma::uword k = 0; k + 1 < m; ++k) {
    const double step = t[k + 1] - t[k];
    if (method == "left" || method == "trapezoid") w[k] += method == "left" ? step : step / 2;
    if (method == "right" || method == "trapezoid") w[k + 1] += method == "right" ? step : step / 2;
  }
  return w;
}

// The sorted distinct record times, cut at tau: the times up to tau and tau
// itself when a later time is dropped.
inline arma::vec AnalysisGrid(const arma::vec& time, double tau) {
  arma::vec grid = arma::unique(time);
  if (grid.max() <= tau) return grid;
  arma::vec kept = grid.elem(arma::find(grid <= tau));
  if (kept.is_empty() || kept.back() != tau) kept = arma::join_cols(kept, arma::vec{tau});
  return kept;
}

// Everything the estimator and the influence terms are made of on one
// strictly ascending grid, with the subjects-by-grid matrices.
struct Curve {
  arma::vec grid, nar, y, haz, surv, d, exp;
  arma::mat Y, V, dN;  // at risk, value carried forward, terminal event
};

// The value subject s reports at each grid time: the last record in data
// order among those at or before the time, where it is finite, else the
// previous grid time's value; 0 before any record, and 0 from the grid time
// after the first one at or beyond the end of follow-up.
inline arma::vec ValueRow(const Subject& s, const arma::vec& grid) {
  arma::vec row(grid.n_elem, arma::fill::zeros);
  double carried = 0;
  bool ended = false;
  for (arma::uword k = 0; k < grid.n_elem && !ended; ++k) {
    const Record* chosen = nullptr;
    for (const Record& r : s.records) {
      if (r.time <= grid[k]) chosen = &r;
    }
    if (chosen != nullptr && std::isfinite(chosen->value)) carried = chosen->value;
    row[k] = carried;
    ended = grid[k] >= s.end_time;
  }
  return row;
}

inline Curve MeanCurve(const std::vector<Subject>& subjects, const arma::vec& grid,
                       const std::vector<double>& weight) {
  const arma::uword n = subjects.size(), m = grid.n_elem;
  double total = 0;
  for (double w : weight) total += w;
  Curve c;
  c.grid = grid;
  c.Y.zeros(n, m);
  c.V.zeros(n, m);
  c.dN.zeros(n, m);
  for (arma::uword i = 0; i < n; ++i) {
    c.V.row(i) = ValueRow(subjects[i], grid).t();
    for (arma::uword k = 0; k < m; ++k) {
      c.Y(i, k) = grid[k] <= subjects[i].end_time;
      c.dN(i, k) = grid[k] == subjects[i].end_time && subjects[i].end_status == 2;
    }
  }
  // The survival steps over every record time, on the grid or not.
  std::vector<double> steps(grid.begin(), grid.end());
  for (const Subject& s : subjects) steps.push_back(s.end_time);
  std::sort(steps.begin(), steps.end());
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  auto at_risk = [&](double t) {
    double sum = 0;
    for (arma::uword i = 0; i < n; ++i) sum += weight[i] * (subjects[i].end_time >= t);
    return sum;
  };
  auto hazard = [&](double t) {
    double events = 0;
    for (arma::uword i = 0; i < n; ++i) {
      events += weight[i] * (subjects[i].end_time == t && subjects[i].end_status == 2);
    }
    return events / at_risk(t);
  };
  std::vector<double> step_hazard;
  for (double u : steps) step_hazard.push_back(hazard(u));
  c.nar.set_size(m);
  c.haz.set_size(m);
  c.surv.set_size(m);
  c.d.set_size(m);
  for (arma::uword k = 0; k < m; ++k) {
    c.nar[k] = at_risk(grid[k]);
    c.haz[k] = hazard(grid[k]);
    double surv = 1;
    for (std::size_t l = 0; l < steps.size() && steps[l] < grid[k]; ++l) surv *= 1 - step_hazard[l];
    c.surv[k] = surv;
    double sum = 0;
    for (arma::uword i = 0; i < n; ++i) sum += weight[i] * c.V(i, k);
    c.d[k] = sum / total;
  }
  c.y = c.nar / total;
  c.exp = c.d / c.y % c.surv;
  return c;
}

inline Curve MeanCurve(const std::vector<Subject>& subjects, const arma::vec& grid) {
  return MeanCurve(subjects, grid, std::vector<double>(subjects.size(), 1.0));
}

inline double Area(const Curve& c, const std::string& method) {
  return arma::dot(Weights(c.grid, method), c.exp);
}

// The three influence terms of every subject, from their defining sums.
struct Terms {
  arma::vec i1, i2, i3, psi;
};

inline Terms Influence(const Curve& c, const std::string& method) {
  const arma::uword n = c.Y.n_rows, m = c.grid.n_elem;
  const arma::vec w = Weights(c.grid, method);
  arma::vec mu(m, arma::fill::zeros);  // the area strictly after each grid time
  for (arma::uword k = 0; k < m; ++k) {
    for (arma::uword l = k + 1; l < m; ++l) mu[k] += w[l] * c.exp[l];
  }
  Terms t{arma::vec(n, arma::fill::zeros), arma::vec(n, arma::fill::zeros),
          arma::vec(n, arma::fill::zeros), arma::vec()};
  for (arma::uword i = 0; i < n; ++i) {
    for (arma::uword k = 0; k < m; ++k) {
      const double dM = c.dN(i, k) - c.Y(i, k) * c.haz[k];
      t.i1[i] -= dM * mu[k] / c.y[k];
      t.i2[i] += (c.V(i, k) - c.d[k]) * c.surv[k] * w[k] / c.y[k];
      t.i3[i] -= (c.Y(i, k) - c.y[k]) * c.d[k] * c.surv[k] * w[k] / (c.y[k] * c.y[k]);
    }
  }
  t.psi = t.i1 + t.i2 + t.i3;
  return t;
}

// Whether a and b agree to a relative (or, near 0, absolute) tolerance, NaN
// matching NaN and equal infinities matching.
inline bool Near(double a, double b, double tolerance = 1e-12) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::abs(a - b) <= tolerance * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

template <typename A, typename B>
bool AllNear(const A& a, const B& b, double tolerance = 1e-12) {
  const arma::vec x = arma::conv_to<arma::vec>::from(a), y = arma::conv_to<arma::vec>::from(b);
  if (x.n_elem != y.n_elem) return false;
  for (arma::uword k = 0; k < x.n_elem; ++k) {
    if (!Near(x[k], y[k], tolerance)) return false;
  }
  return true;
}

}  // namespace reference

#endif
