// Perturbation resampling and the bootstrap of subjects.
#include "resampling.h"
#include "distinct_values.h"
#include "estimator.h"
#include "influence.h"
#include "interrupts.h"
#include "kaplan_meier.h"
#include "mean_curve.h"
#include "r_objects.h"
#include "subjects.h"
#include "time_grid.h"
#include "time_order.h"
#include "value_rows.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vornix {

namespace {

// The uniforms are drawn on (0, 32767) and scaled back by 1 / 32767, as
// rand() / RAND_MAX would be for the smallest RAND_MAX that the C standard
// allows. R's uniforms need no such scaling, but the bound fixes which
// numbers a seed gives, so it stays.
constexpr double kDrawBound = 32767.0;

void RequireSampleCount(int n_samples) {
    if (n_samples < 0) {
        throw std::invalid_argument(
            "n_samples must be a non-negative number of resamples (got " +
            (n_samples == NA_INTEGER ? std::string("NA") : std::to_string(n_samples)) + ")");
    }
}

}  // namespace

// ---- perturbation resampling ----------------------------------------------------

namespace {

// Standard normal deviates by the polar method from R's uniform generator.
// The bounds, the order of the draws and the constant are fixed, so that a
// seed set in R reproduces the weights exactly.
void DrawNormalWeights(arma::vec& w) {
    const arma::uword n = w.n_elem;
    const double c = 1.0 / kDrawBound;
    for (arma::uword i = 0; i + 1 < n; i += 2) {
        double x, y, s;
        do {
            const double u1 = R::runif(0.0, kDrawBound);
            const double u2 = R::runif(0.0, kDrawBound);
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

SEXP PerturbationR(const arma::vec& idx, int n_samples, const arma::vec& status,
                   const arma::vec& time, double tau, const arma::vec& value,
                   const std::string& method) {
    RequireSampleCount(n_samples);
    ResultMatrix resamples(n_samples, 1);
    const arma::vec psi = InfluenceCpp(idx, method, status, time, tau, value);
    arma::vec w(psi.n_elem);
    InterruptCheck check;
    for (int r = 0; r < n_samples; ++r) {
        check(psi.n_elem + 1);
        DrawNormalWeights(w);
        resamples.memptr()[r] = arma::mean(psi % w);
    }
    return resamples.get();
}

// ---- bootstrap of subjects ------------------------------------------------------

namespace {

// A position in 0 .. n - 1 from one uniform draw.
arma::uword DrawPosition(arma::uword n) {
    const double u = R::runif(0.0, kDrawBound);
    const double scale = double(n) / kDrawBound;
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
        LayOutRecords(groups, status, time, by_time);
        LayOutPieces(groups, time, value, by_time);
    }

    // Draws one resample and returns its mean curve, which stays valid until
    // the next resample.
    const MeanCurve& resample(bool replace_na) {
        std::fill(drawn_.begin(), drawn_.end(), 0);
        for (arma::uword i = 0; i < n_; ++i) ++drawn_[DrawPosition(n_)];
        StepKaplanMeier();
        SumValues();
        FillMeanCurve(curve_, double(n_), replace_na);
        return curve_;
    }

    // Records plus value pieces: what one resample walks through.
    std::size_t work() const { return records_.size() + bounds_.size() + km_times_.n_elem; }

private:
    // The Kaplan-Meier grid of every resample's own grid: the evaluation
    // times and the record times; each record at its place on it.
    void LayOutRecords(const SubjectGroups& groups, const arma::vec& status,
                       const arma::vec& time, const RecordsByTime& by_time) {
        km_times_ = DistinctSorted(arma::join_cols(grid_, DistinctTimes(time, by_time)));
        const arma::uword G = km_times_.n_elem;
        on_grid_.resize(G);
        censored_.set_size(G);
        events_.set_size(G);
        const arma::uvec place = GridColumns(km_times_, time.n_elem, by_time);
        for (arma::uword l = 0; l < G; ++l) {
            on_grid_[l] = std::binary_search(grid_.begin(), grid_.end(), km_times_[l]);
        }
        for (arma::uword i = 0; i < n_; ++i) {
            for (arma::uword p : groups.records(i)) records_.push_back({place[p], i, status[p]});
        }
        SortByKey(records_, G, [](const Record& r) { return r.place; });
    }

    // Where the subjects' value pieces start and end, by grid column.
    void LayOutPieces(const SubjectGroups& groups, const arma::vec& time, const arma::vec& value,
                      const RecordsByTime& by_time) {
        const ValueRows rows =
            BuildValueRows(grid_, groups, time, value, GridColumns(grid_, time.n_elem, by_time));
        for (arma::uword i = 0; i < n_; ++i) {
            for (arma::uword p = rows.first[i]; p < rows.first[i + 1]; ++p) {
                const ValuePiece& piece = rows.pieces[p];
                bounds_.push_back({piece.begin, i, piece.value, 1});
                bounds_.push_back({piece.end, i, -piece.value, -1});
            }
        }
        SortByKey(bounds_, grid_.n_elem + 1, [](const Bound& b) { return b.column; });
    }

    // The resample's Kaplan-Meier curve: its own grid holds the evaluation
    // times and the times of the records it holds.
    void StepKaplanMeier() {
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
    }

    // Column sums of the resample's value matrix into the curve's d; a
    // column that no drawn piece covers is exactly 0.
    void SumValues() {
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
    }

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

// The result, allocated in R before the resamples take their memory and
// filled in place: column b of the single row of areas, or row b of the
// n_samples x m curves.
class ResampleStore {
public:
    ResampleStore(int n_samples, arma::uword m, bool area_only)
        : area_only_(area_only),
          result_(area_only ? 1 : arma::uword(n_samples), area_only ? arma::uword(n_samples) : m),
          view_(result_.memptr(), area_only ? 1 : arma::uword(n_samples),
                area_only ? arma::uword(n_samples) : m, false, true) {}

    bool area_only() const { return area_only_; }
    void area(int b, double value) { view_(0, b) = value; }
    void curve(int b, const arma::vec& exp) {
        if (view_.n_cols > 0) view_.row(b) = exp.t();
    }
    SEXP get() const { return result_.get(); }

private:
    bool area_only_;
    ResultMatrix result_;
    arma::mat view_;  // the R matrix's memory
};

// Resamples by the draw counts of the original subjects.
void WeightedResamples(ResampleStore& store, int n_samples, const arma::vec& grid,
                       const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                       const arma::vec& value, const std::string& method, bool replace_na) {
    const SubjectGroups groups(idx);
    WeightedBootstrap bootstrap(grid, groups, status, time, value);
    arma::vec weights;  // the grid's integration weights, formed by the first resample
    InterruptCheck check;
    for (int b = 0; b < n_samples; ++b) {
        check(bootstrap.work() + 1);
        const MeanCurve& curve = bootstrap.resample(replace_na);
        if (store.area_only()) {
            if (weights.is_empty()) weights = IntegrationWeights(grid, method);
            store.area(b, AreaUnder(curve, weights));
        } else {
            store.curve(b, curve.exp);
        }
    }
}

// Resamples with each drawn subject's records copied, and the estimator
// run on the copies: for any input.
void CopiedResamples(ResampleStore& store, int n_samples, const arma::vec& grid, double tau,
                     const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                     const arma::vec& value, const std::string& method, bool replace_na) {
    InterruptCheck check;
    for (int b = 0; b < n_samples; ++b) {
        check(idx.n_elem + grid.n_elem + 1);
        const arma::mat S = DrawBootstrapCpp(idx, status, time, value);
        const arma::mat estimate =
            EstimatorCpp(grid, ColumnOf(S, 0), ColumnOf(S, 1), ColumnOf(S, 2), tau,
                         ColumnOf(S, 3), method, replace_na, store.area_only());
        if (store.area_only()) {
            store.area(b, estimate(0, 0));
        } else if (grid.n_elem > 0) {
            store.curve(b, estimate.col(5));
        }
    }
}

}  // namespace

arma::mat DrawBootstrapCpp(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                           const arma::vec& value) {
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

SEXP DrawBootstrapR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                    const arma::vec& value) {
    return MatrixToR(DrawBootstrapCpp(idx, status, time, value));
}

SEXP BootstrapSamplesR(int n_samples, const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, const arma::vec& value,
                       const std::string& method, bool replace_na, bool area_only,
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
    ResampleStore store(n_samples, grid.n_elem, area_only);
    const bool one_length = status.n_elem == idx.n_elem && time.n_elem == idx.n_elem &&
                            value.n_elem == idx.n_elem;
    if (n_samples > 0 && one_length && !idx.has_nan() && !idx.is_empty() &&
        !time.has_nan() && IsStrictlyAscending(grid)) {
        WeightedResamples(store, n_samples, grid, idx, status, time, value, method, replace_na);
    } else {
        CopiedResamples(store, n_samples, grid, cut, idx, status, time, value, method, replace_na);
    }
    return store.get();
}

}  // namespace vornix
