// Perturbation resampling and the bootstrap of subjects.
#include "resampling.h"
#include "distinct_values.h"
#include "estimator.h"
#include "influence.h"
#include "interrupts.h"
#include "kaplan_meier.h"
#include "mean_curve.h"
#include "subjects.h"
#include "time_grid.h"
#include "time_order.h"
#include "value_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vornix {

namespace {

// The uniforms are drawn on (0, 32767) and scaled back by 1 / 32767, as
// rand() / RAND_MAX would be for the smallest RAND_MAX that the C standard
// allows. R's uniforms need no such scaling, but the bound fixes which
// numbers a seed gives, so it stays.
constexpr double kDrawBound = 32767.0;

// R's missing integer, which R hands over as the smallest int.
constexpr int kMissingCount = std::numeric_limits<int>::min();

}  // namespace

void RequireSampleCount(int n_samples) {
    if (n_samples < 0) {
        throw std::invalid_argument(
            "n_samples must be a non-negative number of resamples (got " +
            (n_samples == kMissingCount ? std::string("NA") : std::to_string(n_samples)) + ")");
    }
}

// ---- perturbation resampling ----------------------------------------------------

namespace {

// Standard normal deviates by the polar method from the host's uniform
// generator. The bounds, the order of the draws and the constant are fixed,
// so that a seed set in R reproduces the weights exactly.
void DrawNormalWeights(arma::vec& w, Host& host) {
    const arma::uword n = w.n_elem;
    const double c = 1.0 / kDrawBound;
    for (arma::uword i = 0; i + 1 < n; i += 2) {
        double x, y, s;
        do {
            const double u1 = host.uniform(0.0, kDrawBound);
            const double u2 = host.uniform(0.0, kDrawBound);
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
            const double u1 = host.uniform(0.0, 1.0);
            const double u2 = host.uniform(0.0, 1.0);
            x = 2.0 * u1 - 1.0;
            y = 2.0 * u2 - 1.0;
            s = x * x + y * y;
        } while (!(s < 1.0));
        w[n - 1] = x * std::sqrt((-2.0 * std::log(s)) / s);
    }
}

}  // namespace

void PerturbationCpp(arma::vec& resamples, const arma::vec& idx, const arma::vec& status,
                     const arma::vec& time, double tau, const arma::vec& value,
                     const std::string& method, Host& host) {
    const arma::vec psi = InfluenceCpp(idx, method, status, time, tau, value, host);
    arma::vec w(psi.n_elem);
    InterruptCheck check(host);
    for (arma::uword r = 0; r < resamples.n_elem; ++r) {
        check(psi.n_elem + 1);
        DrawNormalWeights(w, host);
        resamples[r] = arma::mean(psi % w);
    }
}

// ---- bootstrap of subjects ------------------------------------------------------

namespace {

// A position in 0 .. n - 1 from one uniform draw.
arma::uword DrawPosition(arma::uword n, Host& host) {
    const double u = host.uniform(0.0, kDrawBound);
    const double scale = double(n) / kDrawBound;
    const arma::uword p = arma::uword(scale * u);
    return std::min(p, n - 1);
}

// Where each key's items start in a list ordered by key, for keys in
// 0 .. n_keys - 1, from a pass that hands every item's key to count(key):
// the starts of a counting sort, whose items are then written straight into
// their places (next[key]++) without an unsorted copy beside them.
template <typename Index, typename ForEachKey>
std::vector<Index> KeyStarts(std::size_t n_keys, ForEachKey for_each_key) {
    std::vector<Index> start(n_keys + 1, 0);
    for_each_key([&start](std::size_t key) { ++start[key + 1]; });
    for (std::size_t k = 0; k < n_keys; ++k) start[k + 1] += start[k];
    return start;
}

// Bootstrap resamples that weight the original subjects by how often each
// was drawn instead of copying their records. Everything a resample needs
// is laid out once in grid order: the records by their place on the
// Kaplan-Meier grid, and the starts and ends of the subjects' value pieces
// by grid column. A resample then walks both lists once, reading the draw
// counts of a few subjects and writing its sums in order. It yields what
// the estimator gives on the copied records, for data whose columns have
// one length, whose times hold no NaN and whose grid is strictly ascending.
//
// The lists hold one entry per record and two per value piece, the largest
// arrays of the call, so their places are implicit (a list of starts per
// grid time) and their indices are of 32 bits, which holds any data for
// which FitsIn32Bits is true; larger data are resampled by copying.
class WeightedBootstrap {
    using Index = std::uint32_t;

public:
    WeightedBootstrap(const arma::vec& grid, const SubjectGroups& groups,
                      const arma::vec& status, const arma::vec& time,
                      const arma::vec& value, Host& host)
        : grid_(grid), n_(groups.n_subjects()), drawn_(n_), host_(host) {
        curve_.time = grid;
        arma::uvec columns;
        {
            // The time order is the largest array of the setup; it goes
            // before the value pieces take their memory.
            const RecordsByTime by_time = TimeOrder(time, status, host);
            LayOutRecords(groups, status, time, by_time);
            columns = GridColumns(grid_, time.n_elem, by_time, host);
        }
        LayOutPieces(groups, time, value, std::move(columns));
    }

    // Draws one resample and returns its mean curve, which stays valid until
    // the next resample.
    const MeanCurve& resample(bool replace_na) {
        std::fill(drawn_.begin(), drawn_.end(), 0);
        for (arma::uword i = 0; i < n_; ++i) ++drawn_[DrawPosition(n_, host_)];
        StepKaplanMeier();
        SumValues();
        FillMeanCurve(curve_, double(n_), replace_na);
        return curve_;
    }

    // Records plus value pieces: what one resample walks through.
    std::size_t work() const {
        return records_.size() + bound_values_.size() + km_times_.n_elem;
    }

private:
    // The Kaplan-Meier grid of every resample's own grid: the evaluation
    // times and the record times; each record at its place on it, in the
    // order of the subjects within a place.
    void LayOutRecords(const SubjectGroups& groups, const arma::vec& status,
                       const arma::vec& time, const RecordsByTime& by_time) {
        km_times_ = DistinctSorted(arma::join_cols(grid_, DistinctTimes(time, by_time)));
        const arma::uword G = km_times_.n_elem;
        on_grid_.resize(G);
        for (arma::uword l = 0; l < G; ++l) {
            on_grid_[l] = std::binary_search(grid_.begin(), grid_.end(), km_times_[l]);
        }
        // Every record's time is on km_times_, so walking the records in
        // time order finds each one's place.
        std::vector<Index> place(time.n_elem);
        arma::uword l = 0;
        for (const TimedRecord& record : by_time) {
            while (l < G && km_times_[l] < record.time) ++l;
            place[record.position()] = Index(l);
        }
        record_start_ = KeyStarts<Index>(G, [&place](auto count) {
            for (Index l : place) count(l);
        });
        std::vector<Index> next(record_start_.begin(), record_start_.end() - 1);
        records_.resize(time.n_elem);
        for (arma::uword i = 0; i < n_; ++i) {
            for (arma::uword p : groups.records(i)) {
                records_[next[place[p]]++] = {Index(i), EndingOf(status[p])};
            }
        }
    }

    // Where the subjects' value pieces start and end, by grid column: in
    // each column the bounds of the subjects in turn, and of one subject's
    // pieces in turn, each piece's start before its end.
    void LayOutPieces(const SubjectGroups& groups, const arma::vec& time, const arma::vec& value,
                      arma::uvec columns) {
        const ValueRows rows = BuildValueRows(grid_, groups, time, value, columns, host_);
        columns.reset();
        bound_start_ = KeyStarts<Index>(grid_.n_elem + 1, [&rows](auto count) {
            for (const ValuePiece& piece : rows.pieces) {
                count(piece.begin);
                count(piece.end);
            }
        });
        std::vector<Index> next(bound_start_.begin(), bound_start_.end() - 1);
        bound_values_.resize(2 * rows.pieces.size());
        bound_subjects_.resize(2 * rows.pieces.size());
        for (arma::uword i = 0; i < n_; ++i) {
            for (arma::uword p = rows.first[i]; p < rows.first[i + 1]; ++p) {
                const ValuePiece& piece = rows.pieces[p];
                const Index begin = next[piece.begin]++;
                bound_values_[begin] = piece.value;
                bound_subjects_[begin] = Index(i);
                const Index end = next[piece.end]++;
                bound_values_[end] = -piece.value;
                bound_subjects_[end] = Index(i) | kEndsPiece;
            }
        }
    }

    // The resample's Kaplan-Meier curve: its own grid holds the evaluation
    // times and the times of the records it holds.
    void StepKaplanMeier() {
        KaplanMeierSteps steps(curve_, grid_.n_elem, grid_, double(n_));
        for (arma::uword l = 0; l < km_times_.n_elem; ++l) {
            bool counted = on_grid_[l];
            double censored = 0.0, events = 0.0;
            for (Index k = record_start_[l]; k < record_start_[l + 1]; ++k) {
                const Record& r = records_[k];
                const double copies = drawn_[r.subject];
                if (copies == 0.0) continue;
                counted = true;
                if (r.ending == Ending::kCensored) censored += copies;
                if (r.ending == Ending::kEvent) events += copies;
            }
            if (counted) steps.step(km_times_[l], censored, events);
        }
    }

    // Column sums of the resample's value matrix into the curve's d; a
    // column that no drawn piece covers is exactly 0.
    void SumValues() {
        curve_.d.set_size(grid_.n_elem);
        double running = 0.0;
        long long covered = 0;
        for (arma::uword j = 0; j < grid_.n_elem; ++j) {
            for (Index k = bound_start_[j]; k < bound_start_[j + 1]; ++k) {
                const Index tagged = bound_subjects_[k];
                const double copies = drawn_[tagged & ~kEndsPiece];
                if (copies == 0.0) continue;
                running += copies * bound_values_[k];
                covered += (tagged & kEndsPiece) ? -1 : 1;
            }
            if (covered == 0) running = 0.0;
            curve_.d[j] = running;
        }
    }

    static Ending EndingOf(double status) {
        if (status == 0.0) return Ending::kCensored;
        if (status == 2.0) return Ending::kEvent;
        return Ending::kNone;
    }

    struct Record {
        Index subject;
        Ending ending;
    };
    // The top bit of a bound's subject: set where a piece ends.
    static constexpr Index kEndsPiece = Index(1) << (8 * sizeof(Index) - 1);

    const arma::vec& grid_;
    const arma::uword n_;
    arma::vec km_times_;
    std::vector<char> on_grid_;  // km_times_ that are evaluation times
    std::vector<Index> record_start_;  // place l holds records_[start[l] .. start[l + 1])
    std::vector<Record> records_;
    std::vector<Index> bound_start_;   // column j holds bounds [start[j] .. start[j + 1])
    std::vector<double> bound_values_;
    std::vector<Index> bound_subjects_;  // with kEndsPiece on the bounds that end pieces
    // Reused from resample to resample, so that a resample allocates nothing.
    // Draw counts as indices, smaller than doubles, so that the counts read
    // in the order of the records stay in the caches longer.
    std::vector<arma::uword> drawn_;
    MeanCurve curve_;
    Host& host_;
};

// Whether the weighted bootstrap's lists can use 32-bit indices: at most
// two bounds per record, places for the records and the grid times, and a
// spare top bit on the subjects.
bool FitsIn32Bits(arma::uword n_records, arma::uword n_grid) {
    return n_records < UINT32_MAX / 4 && n_grid < UINT32_MAX / 4;
}

// The result, allocated by the caller before the resamples take their
// memory and filled in place: column b of the single row of areas, or row b
// of the n_samples x m curves.
class ResampleStore {
public:
    ResampleStore(arma::mat& result, bool area_only) : area_only_(area_only), result_(result) {}

    bool area_only() const { return area_only_; }
    void area(int b, double value) { result_(0, b) = value; }
    void curve(int b, const arma::vec& exp) {
        if (result_.n_cols > 0) result_.row(b) = exp.t();
    }

private:
    bool area_only_;
    arma::mat& result_;
};

// Resamples by the draw counts of the original subjects.
void WeightedResamples(ResampleStore& store, int n_samples, const arma::vec& grid,
                       const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                       const arma::vec& value, const std::string& method, bool replace_na,
                       Host& host) {
    const SubjectGroups groups(idx);
    WeightedBootstrap bootstrap(grid, groups, status, time, value, host);
    arma::vec weights;  // the grid's integration weights, formed by the first resample
    InterruptCheck check(host);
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
                     const arma::vec& value, const std::string& method, bool replace_na,
                     Host& host) {
    InterruptCheck check(host);
    for (int b = 0; b < n_samples; ++b) {
        check(idx.n_elem + grid.n_elem + 1);
        const arma::mat S = DrawBootstrapCpp(idx, status, time, value, host);
        const arma::mat estimate =
            EstimatorCpp(grid, ColumnOf(S, 0), ColumnOf(S, 1), ColumnOf(S, 2), tau,
                         ColumnOf(S, 3), method, replace_na, store.area_only(), host);
        if (store.area_only()) {
            store.area(b, estimate(0, 0));
        } else if (grid.n_elem > 0) {
            store.curve(b, estimate.col(5));
        }
    }
}

}  // namespace

arma::mat DrawBootstrapCpp(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                           const arma::vec& value, Host& host) {
    const SubjectGroups groups(idx);
    const arma::mat data = arma::join_rows(arma::join_rows(idx, status), arma::join_rows(time, value));
    const arma::uword n = groups.n_subjects();

    std::vector<arma::uword> records;
    std::vector<double> draw_of_record;
    records.reserve(data.n_rows);
    draw_of_record.reserve(data.n_rows);
    for (arma::uword i = 0; i < n; ++i) {
        // The drawn subject's records are those equal to its identifier.
        const arma::uword p = DrawPosition(n, host);
        for (arma::uword r : groups.records(p)) {
            records.push_back(r);
            draw_of_record.push_back(double(i));
        }
    }
    arma::mat resample = data.rows(arma::uvec(records));
    if (!records.empty()) resample.col(0) = arma::vec(draw_of_record);
    return resample;
}

ResampleGrid BootstrapGrid(const arma::vec& eval_times, std::optional<double> tau) {
    if (!tau) return {eval_times, eval_times.max()};
    return {Truncate(eval_times, *tau), *tau};
}

void BootstrapSamplesCpp(arma::mat& result, int n_samples, const arma::vec& grid, double cut,
                         const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                         const arma::vec& value, const std::string& method, bool replace_na,
                         bool area_only, Host& host) {
    ResampleStore store(result, area_only);
    const bool one_length = status.n_elem == idx.n_elem && time.n_elem == idx.n_elem &&
                            value.n_elem == idx.n_elem;
    if (n_samples > 0 && one_length && !idx.has_nan() && !idx.is_empty() &&
        !time.has_nan() && IsStrictlyAscending(grid) && FitsIn32Bits(idx.n_elem, grid.n_elem)) {
        WeightedResamples(store, n_samples, grid, idx, status, time, value, method, replace_na,
                          host);
    } else {
        CopiedResamples(store, n_samples, grid, cut, idx, status, time, value, method, replace_na,
                        host);
    }
}

}  // namespace vornix
