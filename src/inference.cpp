// Inference on the area estimate: the per-subject influence function and
// its three terms, perturbation resampling and the bootstrap of subjects.
#include "vornix.h"
#include "subjects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Up to this many cells per subjects-by-grid matrix the influence terms are
// computed from the matrices themselves; beyond it from per-subject pieces
// and sums over the grid, which need memory in proportion to the data only.
constexpr double kDenseCellBudget = 1 << 20;

// The influence terms of one subject from its rows of the martingale, value
// and at-risk matrices. These are the definitions; every path uses them or
// sums that are equal to them up to rounding.
double FirstTerm(const arma::vec& dM_row, const arma::vec& mu, const arma::vec& y) {
    return -arma::accu((dM_row % mu) / y);
}

double SecondTerm(const arma::vec& value_row, const arma::mat& d, const arma::vec& surv,
                  const arma::vec& w, const arma::vec& y) {
    return arma::accu(((value_row - d) % surv % w) / y);
}

double ThirdTerm(const arma::vec& at_risk_row, const arma::vec& y, const arma::mat& d,
                 const arma::vec& surv, const arma::vec& w, const arma::vec& y_squared) {
    return -arma::accu((at_risk_row - y) % (d % surv) % w / y_squared);
}

void RequireSampleCount(int n_samples) {
    if (n_samples < 0) {
        throw std::invalid_argument(
            "n_samples must be a non-negative number of resamples (got " +
            (n_samples == NA_INTEGER ? std::string("NA") : std::to_string(n_samples)) + ")");
    }
}

}  // namespace

// ---- influence-function terms -------------------------------------------------

arma::vec CalcI1Cpp(arma::mat dM, arma::vec mu, arma::vec y) {
    const arma::uword n = dM.n_rows;
    arma::vec i1(n, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) i1[i] = FirstTerm(dM.row(i).t(), mu, y);
    return i1;
}

arma::vec CalcI2Cpp(arma::mat d, arma::vec surv, arma::vec eval_times,
                    arma::mat V, arma::vec y, std::string method) {
    const arma::vec w = IntegrationWeights(eval_times, method);
    const arma::uword n = V.n_rows;
    arma::vec i2(n, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) i2[i] = SecondTerm(V.row(i).t(), d, surv, w, y);
    return i2;
}

arma::vec CalcI3Cpp(arma::mat d, arma::mat Y, arma::vec surv,
                    arma::vec eval_times, arma::vec y, std::string method) {
    const arma::vec w = IntegrationWeights(eval_times, method);
    const arma::vec y_squared = y % y;
    const arma::uword n = Y.n_rows;
    arma::vec i3(n, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) {
        i3[i] = ThirdTerm(Y.row(i).t(), y, d, surv, w, y_squared);
    }
    return i3;
}

// ---- influence function -------------------------------------------------------

namespace {

struct InfluenceTerms {
    arma::vec ids, i1, i2, i3;
};

// The terms from the subjects-by-grid matrices, built one after the other.
void DenseTerms(InfluenceTerms& terms, const arma::vec& grid, const arma::vec& idx,
                const arma::vec& status, const arma::vec& time, double tau,
                const arma::vec& value, const std::string& method) {
    const arma::mat table =
        EstimatorCpp(grid, idx, status, time, tau, value, "trapezoid", false, false);
    const arma::vec y = ColumnOf(table, 1), haz = ColumnOf(table, 2), surv = ColumnOf(table, 3);
    const arma::mat d = ColumnOf(table, 4);
    const arma::vec mu = CalcMuCpp(d, surv, grid, y, method);
    terms.i1 = CalcI1Cpp(CalcMartingaleCpp(haz, idx, status, time, grid), mu, y);
    terms.i2 = CalcI2Cpp(d, surv, grid, ValueMatrixCpp(grid, idx, time, value), y, method);
    terms.i3 = CalcI3Cpp(d, AtRiskMatrixCpp(grid, idx, time), surv, grid, y, method);
}

// The grid factors of the three influence terms at grid time k: what a
// martingale increment, a value and an at-risk indicator are multiplied by.
struct TermFactors {
    const arma::vec &haz, &mu, &y, &surv, &w, &d;

    double hazard(arma::uword k) const { return haz[k] * mu[k] / y[k]; }
    double value(arma::uword k) const { return surv[k] * w[k] / y[k]; }
    double risk(arma::uword k) const { return d[k] * surv[k] * w[k] / (y[k] * y[k]); }

    // Whether the grid quantities allow the running sums to give the terms:
    // all finite and someone at risk at every grid time. The factors
    // themselves must be finite too, which the sums check as they go.
    bool grid_usable() const {
        if (!(haz.is_finite() && mu.is_finite() && y.is_finite() && d.is_finite())) return false;
        return std::all_of(y.begin(), y.end(), [](double at_risk) { return at_risk > 0; });
    }
};

// Running sums s[k] = factor(0) + ... + factor(k - 1), with s[0] = 0, written
// into `sums` (whose memory is reused when it has the size already). False,
// with the sums unfinished, at the first factor that is not finite.
template <typename Factor>
bool RunningSums(arma::vec& sums, arma::uword m, Factor factor) {
    sums.set_size(m + 1);
    sums[0] = 0.0;
    for (arma::uword k = 0; k < m; ++k) {
        const double f = factor(k);
        if (!std::isfinite(f)) return false;
        sums[k + 1] = sums[k] + f;
    }
    return true;
}

// Where a subject's follow-up ends: its time and status, and the grid
// column of its last record.
struct SubjectEnds {
    arma::vec time, status;
    arma::uvec column;
};

// The terms with each subject's rows formed one at a time and fed to the
// defining formulas: for grids where a zero cell meets a quantity that is
// not finite.
void RowTerms(InfluenceTerms& terms, const TermFactors& factors, const arma::vec& grid,
              const SubjectGroups& groups, const arma::vec& time, const arma::vec& value,
              const SubjectEnds& ends) {
    const arma::uword n = groups.n_subjects(), m = grid.n_elem;
    const arma::vec &y = factors.y, &mu = factors.mu;
    const arma::mat d_column = factors.d;
    const arma::vec y_squared = y % y;
    arma::vec dM_row(m), value_row(m), at_risk_row(m);
    ValueHistory history;
    for (arma::uword i = 0; i < n; ++i) {
        dM_row.zeros();
        value_row.zeros();
        FillMartingaleRow(factors.haz, grid, ends.time[i], ends.status[i], dM_row.memptr(), 1);
        history.load(groups, i, time, value);
        FillValueRow(history, grid, value_row.memptr(), 1);
        at_risk_row = arma::conv_to<arma::vec>::from(grid <= ends.time[i]);
        terms.i1[i] = FirstTerm(dM_row, mu, y);
        terms.i2[i] = SecondTerm(value_row, d_column, factors.surv, factors.w, y);
        terms.i3[i] = ThirdTerm(at_risk_row, y, d_column, factors.surv, factors.w, y_squared);
    }
}

// The terms from running sums of their factors along an ascending grid:
// martingale increments are -haz before the subject's end and may jump at
// it, the value row is a few constant pieces, and the at-risk row is 1 up
// to the end. The sums are formed one term at a time. Subjects' ends and
// pieces lie all over the grid, so the sums they read are asked for some
// subjects or pieces ahead. False when a factor is not finite; the terms
// are then unfinished.
bool SumTerms(InfluenceTerms& terms, const TermFactors& factors, const arma::vec& grid,
              const ValueRows& rows, const SubjectEnds& ends) {
    constexpr arma::uword kAhead = 16;
    const arma::uword n = ends.time.n_elem, m = grid.n_elem;
    const arma::vec &haz = factors.haz, &mu = factors.mu, &y = factors.y;
    std::vector<bool> ends_on_grid(n);
    for (arma::uword i = 0; i < n; ++i) {
        if (i + kAhead < n) Prefetch(grid.memptr() + std::min(ends.column[i + kAhead], m - 1));
        ends_on_grid[i] = ends.column[i] < m && grid[ends.column[i]] == ends.time[i];
    }
    arma::vec sums;
    if (!RunningSums(sums, m, [&](arma::uword k) { return factors.hazard(k); })) return false;
    for (arma::uword i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const arma::uword ahead = ends.column[i + kAhead];
            Prefetch(sums.memptr() + ahead);
            if (ahead < m) {
                for (const arma::vec* v : {&haz, &mu, &y}) Prefetch(v->memptr() + ahead);
            }
        }
        const arma::uword before_end = ends.column[i];
        double i1 = sums[before_end];
        if (ends_on_grid[i]) {
            const double jump = (ends.status[i] != 0.0 ? 1.0 : 0.0) - haz[before_end];
            i1 -= jump * mu[before_end] / y[before_end];
        }
        terms.i1[i] = i1;
    }

    // Each mean part is summed along with the running sums, in grid order.
    double mean_part = 0.0;
    auto value_factor = [&](arma::uword k) {
        const double f = factors.value(k);
        mean_part += factors.d[k] * f;
        return f;
    };
    if (!RunningSums(sums, m, value_factor)) return false;
    const arma::uword n_pieces = rows.pieces.size();
    for (arma::uword i = 0; i < n; ++i) {
        double own_part = 0.0;
        for (arma::uword p = rows.first[i]; p < rows.first[i + 1]; ++p) {
            if (p + kAhead < n_pieces) {
                const ValuePiece& later = rows.pieces[p + kAhead];
                Prefetch(sums.memptr() + later.begin);
                Prefetch(sums.memptr() + later.end);
            }
            const ValuePiece& piece = rows.pieces[p];
            own_part += piece.value * (sums[piece.end] - sums[piece.begin]);
        }
        terms.i2[i] = own_part - mean_part;
    }

    mean_part = 0.0;
    auto risk_factor = [&](arma::uword k) {
        const double f = factors.risk(k);
        mean_part += y[k] * f;
        return f;
    };
    if (!RunningSums(sums, m, risk_factor)) return false;
    for (arma::uword i = 0; i < n; ++i) {
        if (i + kAhead < n) Prefetch(sums.memptr() + ends.column[i + kAhead]);
        terms.i3[i] = -(sums[ends.column[i] + (ends_on_grid[i] ? 1 : 0)] - mean_part);
    }
    return true;
}

// The terms from per-subject pieces, on the strictly ascending grid of the
// distinct record times. Where a grid quantity is not finite (nobody at
// risk, an infinite tail area) a zero cell can still turn a term into NaN,
// so those subjects' rows are then formed one at a time and fed to the
// defining formulas.
void LeanTerms(InfluenceTerms& terms, const arma::vec& grid, const SubjectGroups& groups,
               const arma::vec& status, const arma::vec& time, const arma::vec& value,
               RecordsByTime by_time, const std::string& method) {
    const arma::uword n = groups.n_subjects(), m = grid.n_elem;
    // Every time here is a number (NaN times leave no grid of two or more
    // times), so a subject's end lies at the column of its last record: the
    // first grid time at or after it. The records' columns are needed only
    // for that and for the pieces.
    ValueRows rows;
    SubjectEnds ends;
    ends.column.set_size(n);
    {
        const arma::uvec columns = GridColumns(grid, time.n_elem, by_time);
        rows = BuildValueRows(grid, groups, time, value, columns);
        for (arma::uword i = 0; i < n; ++i) {
            arma::uword last = 0;
            for (arma::uword p : groups.records(i)) last = std::max(last, columns[p]);
            ends.column[i] = last;
        }
    }
    MeanCurve curve;
    KaplanMeierAt(curve, grid, n, status, time, by_time);
    // The ordered records are done with: their memory is released before the
    // grid quantities take theirs.
    RecordsByTime().swap(by_time);
    // The terms need the curve's d, y, haz and surv only: d and y are formed
    // as FillMeanCurve forms them, y in place of the numbers at risk.
    curve.d = rows.column_sums();
    curve.d /= double(n);
    curve.y = std::move(curve.nar);
    curve.y /= double(n);
    const arma::vec w = IntegrationWeights(grid, method);
    const arma::vec mu = TailAreas(curve.d, curve.surv, w, curve.y);

    ends.time.set_size(n);
    ends.status.set_size(n);
    for (arma::uword i = 0; i < n; ++i) {
        groups.check_selectable(i, status);
        ends.time[i] = EndTime(groups, i, time);
        ends.status[i] = EndStatus(groups, i, status, time, ends.time[i]);
    }

    terms.i1.set_size(n);
    terms.i2.set_size(n);
    terms.i3.set_size(n);
    const TermFactors factors{curve.haz, mu, curve.y, curve.surv, w, curve.d};
    if (!(factors.grid_usable() && SumTerms(terms, factors, grid, rows, ends))) {
        RowTerms(terms, factors, grid, groups, time, value, ends);
    }
}

InfluenceTerms ComputeInfluence(const arma::vec& idx, const arma::vec& status,
                                const arma::vec& time, double tau, const arma::vec& value,
                                const std::string& method) {
    const SubjectGroups groups(idx);
    InfluenceTerms terms;
    terms.ids = groups.ids();
    RecordsByTime by_time = TimeOrder(time, status);
    const arma::vec grid = DistinctTimes(time, by_time, tau);
    const double cells = double(groups.n_subjects()) * double(grid.n_elem);
    if (cells <= kDenseCellBudget) {
        DenseTerms(terms, grid, idx, status, time, tau, value, method);
    } else {
        LeanTerms(terms, grid, groups, status, time, value, std::move(by_time), method);
    }
    return terms;
}

}  // namespace

arma::vec InfluenceCpp(arma::vec idx, std::string method, arma::vec status,
                       arma::vec time, double tau, arma::vec value) {
    const InfluenceTerms terms = ComputeInfluence(idx, status, time, tau, value, method);
    return (terms.i1 + terms.i2) + terms.i3;
}

SEXP InfluenceR(arma::vec idx, arma::vec status, arma::vec time, double tau,
                arma::vec value, std::string method) {
    const InfluenceTerms terms = ComputeInfluence(idx, status, time, tau, value, method);
    const arma::vec psi = (terms.i1 + terms.i2) + terms.i3;
    return NamedColumnsFrame({"idx", "i1", "i2", "i3", "psi"},
                             {terms.ids, terms.i1, terms.i2, terms.i3, psi});
}

// ---- perturbation resampling ----------------------------------------------------

namespace {

// Standard normal deviates by the polar method from R's uniform generator.
// The bounds, the order of the draws and the constant are fixed, so that a
// seed set in R reproduces the weights exactly.
void DrawNormalWeights(arma::vec& w) {
    const arma::uword n = w.n_elem;
    const double c = 1.0 / 32767.0;
    for (arma::uword i = 0; i + 1 < n; i += 2) {
        double x, y, s;
        do {
            const double u1 = R::runif(0.0, 32767.0);
            const double u2 = R::runif(0.0, 32767.0);
            x = 2.0 * u1 * c - 1.0;
            y = 2.0 * u2 * c - 1.0;
            s = x * x + y * y;
        } while (!(s < 1.0));
        const double k = std::sqrt((-2.0 * std::log(s)) / s);
        w[i] = x * k;
        w[i + 1] = y * k;
    }
    if (n % 2 == 1) {
        double x, y, s;
        do {
            const double u1 = R::runif(0.0, 1.0);
            const double u2 = R::runif(0.0, 1.0);
            x = 2.0 * u1 - 1.0;
            y = 2.0 * u2 - 1.0;
            s = x * x + y * y;
        } while (!(s < 1.0));
        w[n - 1] = x * std::sqrt((-2.0 * std::log(s)) / s);
    }
}

}  // namespace

SEXP PerturbationR(arma::vec idx, int n_samples, arma::vec status,
                   arma::vec time, double tau, arma::vec value,
                   std::string method) {
    RequireSampleCount(n_samples);
    arma::vec resamples(n_samples, arma::fill::zeros);
    const arma::vec psi = InfluenceCpp(idx, method, status, time, tau, value);
    arma::vec w(psi.n_elem);
    for (int r = 0; r < n_samples; ++r) {
        DrawNormalWeights(w);
        resamples[r] = arma::mean(psi % w);
    }
    return Rcpp::wrap(resamples);
}

// ---- bootstrap of subjects ------------------------------------------------------

namespace {

// A position in 0 .. n - 1 from one uniform draw.
arma::uword DrawPosition(arma::uword n) {
    const double u = R::runif(0.0, 32767.0);
    const double scale = double(n) / 32767.0;
    const arma::uword p = arma::uword(scale * u);
    return std::min(p, n - 1);
}

// Stable counting sort of `items` by a key in 0 .. n_keys - 1: linear in the
// number of items and keys.
template <typename T, typename Key>
void SortByKey(std::vector<T>& items, arma::uword n_keys, Key key) {
    std::vector<arma::uword> first(n_keys + 1, 0);
    for (const T& item : items) ++first[key(item) + 1];
    for (arma::uword k = 0; k < n_keys; ++k) first[k + 1] += first[k];
    std::vector<T> sorted(items.size());
    for (const T& item : items) sorted[first[key(item)]++] = item;
    items.swap(sorted);
}

// Bootstrap resamples that weight the original subjects by how often each
// was drawn instead of copying their records. Everything a resample needs
// is laid out once in grid order: the records by their place on the
// Kaplan-Meier grid, and the starts and ends of the subjects' value pieces
// by grid column. A resample then walks both lists once, reading the draw
// counts of a few subjects and writing its sums in order. It yields what
// the estimator gives on the copied records, for data whose columns have
// one length, whose times hold no NaN and whose grid is strictly ascending.
class WeightedBootstrap {
public:
    WeightedBootstrap(const arma::vec& grid, const SubjectGroups& groups,
                      const arma::vec& status, const arma::vec& time,
                      const arma::vec& value)
        : grid_(grid), n_(groups.n_subjects()), drawn_(n_) {
        curve_.time = grid;
        const RecordsByTime by_time = TimeOrder(time, status);
        km_times_ = DistinctSorted(arma::join_cols(grid, DistinctTimes(time, by_time)));
        const arma::uword G = km_times_.n_elem;
        on_grid_.resize(G);
        censored_.set_size(G);
        events_.set_size(G);
        const arma::uvec place = GridColumns(km_times_, time.n_elem, by_time);
        for (arma::uword l = 0; l < G; ++l) {
            on_grid_[l] = std::binary_search(grid.begin(), grid.end(), km_times_[l]);
        }
        for (arma::uword i = 0; i < n_; ++i) {
            for (arma::uword p : groups.records(i)) records_.push_back({place[p], i, status[p]});
        }
        SortByKey(records_, G, [](const Record& r) { return r.place; });

        const ValueRows rows =
            BuildValueRows(grid, groups, time, value, GridColumns(grid, time.n_elem, by_time));
        for (arma::uword i = 0; i < n_; ++i) {
            for (arma::uword p = rows.first[i]; p < rows.first[i + 1]; ++p) {
                const ValuePiece& piece = rows.pieces[p];
                bounds_.push_back({piece.begin, i, piece.value, 1});
                bounds_.push_back({piece.end, i, -piece.value, -1});
            }
        }
        SortByKey(bounds_, grid.n_elem + 1, [](const Bound& b) { return b.column; });
    }

    // Draws one resample and returns its mean curve, which stays valid until
    // the next resample.
    const MeanCurve& resample(bool replace_na) {
        std::fill(drawn_.begin(), drawn_.end(), 0);
        for (arma::uword i = 0; i < n_; ++i) ++drawn_[DrawPosition(n_)];

        // The resample's own Kaplan-Meier grid holds the evaluation times
        // and the times of the records it holds.
        counted_ = on_grid_;
        censored_.zeros();
        events_.zeros();
        for (const Record& r : records_) {
            const double copies = drawn_[r.subject];
            if (copies == 0.0) continue;
            counted_[r.place] = 1;
            if (r.status == 0.0) censored_[r.place] += copies;
            if (r.status == 2.0) events_[r.place] += copies;
        }
        KaplanMeierSteps steps(curve_, grid_.n_elem, grid_, double(n_));
        for (arma::uword l = 0; l < km_times_.n_elem; ++l) {
            if (counted_[l]) steps.step(km_times_[l], censored_[l], events_[l]);
        }

        // Column sums of the resample's value matrix; a column that no drawn
        // piece covers is exactly 0.
        curve_.d.set_size(grid_.n_elem);
        double running = 0.0;
        long long covered = 0;
        auto bound = bounds_.cbegin();
        for (arma::uword j = 0; j < grid_.n_elem; ++j) {
            for (; bound != bounds_.cend() && bound->column == j; ++bound) {
                const double copies = drawn_[bound->subject];
                if (copies == 0.0) continue;
                running += copies * bound->value;
                covered += bound->cover;
            }
            if (covered == 0) running = 0.0;
            curve_.d[j] = running;
        }
        FillMeanCurve(curve_, double(n_), replace_na);
        return curve_;
    }

private:
    struct Record {
        arma::uword place;    // the record's time on km_times_
        arma::uword subject;
        double status;
    };
    struct Bound {            // where a value piece starts (+) or ends (-)
        arma::uword column;
        arma::uword subject;
        double value;
        int cover;
    };

    const arma::vec& grid_;
    const arma::uword n_;
    arma::vec km_times_;
    std::vector<char> on_grid_;  // km_times_ that are evaluation times
    std::vector<Record> records_;
    std::vector<Bound> bounds_;
    // Reused from resample to resample, so that a resample allocates nothing.
    // Draw counts as indices, smaller than doubles, so that the counts read
    // in the order of the records stay in the caches longer.
    std::vector<arma::uword> drawn_;
    arma::vec censored_, events_;
    std::vector<char> counted_;
    MeanCurve curve_;
};

}  // namespace

arma::mat DrawBootstrapCpp(arma::vec idx, arma::vec status, arma::vec time,
                           arma::vec value) {
    const SubjectGroups groups(idx);
    const arma::mat data = arma::join_rows(arma::join_rows(idx, status), arma::join_rows(time, value));
    const arma::uword n = groups.n_subjects();

    std::vector<arma::uword> records;
    std::vector<double> draw_of_record;
    records.reserve(data.n_rows);
    draw_of_record.reserve(data.n_rows);
    for (arma::uword i = 0; i < n; ++i) {
        // The drawn subject's records are those equal to its identifier.
        const arma::uword p = DrawPosition(n);
        for (arma::uword r : groups.records(p)) {
            records.push_back(r);
            draw_of_record.push_back(double(i));
        }
    }
    arma::mat resample = data.rows(arma::uvec(records));
    if (!records.empty()) resample.col(0) = arma::vec(draw_of_record);
    return resample;
}

SEXP DrawBootstrapR(arma::vec idx, arma::vec status, arma::vec time,
                    arma::vec value) {
    return Rcpp::wrap(DrawBootstrapCpp(idx, status, time, value));
}

SEXP BootstrapSamplesR(int n_samples, arma::vec eval_times, arma::vec idx,
                       arma::vec status, arma::vec time, arma::vec value,
                       std::string method, bool replace_na, bool area_only,
                       Rcpp::Nullable<double> tau) {
    RequireSampleCount(n_samples);
    double cut;
    arma::vec grid;
    if (tau.isNull()) {
        cut = eval_times.max();
        grid = eval_times;
    } else {
        cut = Rcpp::as<double>(tau.get());
        grid = Truncate(eval_times, cut);
    }
    // Rows are resamples (a single row of areas in area mode).
    const arma::uword m = grid.n_elem;
    arma::mat result = area_only ? arma::mat(1, n_samples, arma::fill::zeros)
                                 : arma::mat(n_samples, m, arma::fill::zeros);
    const bool one_length = status.n_elem == idx.n_elem && time.n_elem == idx.n_elem &&
                            value.n_elem == idx.n_elem;
    if (n_samples > 0 && one_length && !idx.has_nan() && !idx.is_empty() &&
        !time.has_nan() && IsStrictlyAscending(grid)) {
        const SubjectGroups groups(idx);
        WeightedBootstrap bootstrap(grid, groups, status, time, value);
        arma::vec weights;  // the grid's integration weights, formed by the first resample
        for (int b = 0; b < n_samples; ++b) {
            const MeanCurve& curve = bootstrap.resample(replace_na);
            if (area_only) {
                if (weights.is_empty()) weights = IntegrationWeights(grid, method);
                result(0, b) = AreaUnder(curve, weights);
            } else if (m > 0) {
                result.row(b) = curve.exp.t();
            }
        }
    } else {
        // Any other input: copy each resample's records and estimate on them.
        for (int b = 0; b < n_samples; ++b) {
            const arma::mat S = DrawBootstrapCpp(idx, status, time, value);
            const arma::mat estimate =
                EstimatorCpp(grid, ColumnOf(S, 0), ColumnOf(S, 1), ColumnOf(S, 2), cut,
                             ColumnOf(S, 3), method, replace_na, area_only);
            if (area_only) {
                result(0, b) = estimate(0, 0);
            } else if (m > 0) {
                result.row(b) = estimate.col(5).t();
            }
        }
    }
    return Rcpp::wrap(result);
}
