// The influence function of the area estimator.
//
// Three ways lead to the same terms. Small problems form the subjects-by-grid
// matrices and apply the defining formulas (DenseTerms). Larger ones never
// form the matrices: each subject's rows are a few constant pieces on the
// ascending grid, so every term is a difference of running sums of grid
// factors, read at the subject's end and at its pieces' bounds (SumTerms).
// Where a grid quantity is not finite, a zero cell times it is NaN in the
// formulas but vanishes from the sums, so the rows are then formed one
// subject at a time and fed to the formulas (RowTerms).
#include "influence.h"
#include "estimator.h"
#include "interrupts.h"
#include "kaplan_meier.h"
#include "mean_curve.h"
#include "records.h"
#include "subject_matrices.h"
#include "subjects.h"
#include "time_grid.h"
#include "time_order.h"
#include "value_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vornix {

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

}  // namespace

// ---- influence-function terms -------------------------------------------------

arma::vec CalcI1Cpp(const arma::mat& dM, const arma::vec& mu, const arma::vec& y) {
    const arma::uword n = dM.n_rows;
    arma::vec i1(n, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) i1[i] = FirstTerm(dM.row(i).t(), mu, y);
    return i1;
}

arma::vec CalcI2Cpp(const arma::mat& d, const arma::vec& surv, const arma::vec& eval_times,
                    const arma::mat& V, const arma::vec& y, const std::string& method) {
    const arma::vec w = IntegrationWeights(eval_times, method);
    const arma::uword n = V.n_rows;
    arma::vec i2(n, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) i2[i] = SecondTerm(V.row(i).t(), d, surv, w, y);
    return i2;
}

arma::vec CalcI3Cpp(const arma::mat& d, const arma::mat& Y, const arma::vec& surv,
                    const arma::vec& eval_times, const arma::vec& y, const std::string& method) {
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

arma::vec InfluenceTerms::psi() const { return (i1 + i2) + i3; }

namespace {

// The terms from the subjects-by-grid matrices, built one after the other
// from the records' one grouping: the curve table's columns on the grid,
// the tail areas, then the martingale, value and at-risk matrices.
void DenseTerms(InfluenceTerms& terms, const arma::vec& grid, Records& records,
                const std::string& method, Host& host) {
    const arma::uword n = records.groups.n_subjects();
    MeanCurve curve = CurveParts(grid, records, host);
    FillMeanCurve(curve, double(n), false);
    const arma::vec &y = curve.y, &haz = curve.haz, &surv = curve.surv, &d = curve.d;
    const arma::vec mu = CalcMuCpp(d, surv, grid, y, method);
    const SubjectGroups& groups = records.groups;
    terms.i1 = CalcI1Cpp(CalcMartingaleCpp(haz, groups, records.status, records.time, grid, host),
                         mu, y);
    terms.i2 = CalcI2Cpp(d, surv, grid, ValueMatrixCpp(grid, groups, records.time, records.value, host),
                         y, method);
    terms.i3 = CalcI3Cpp(d, AtRiskMatrixCpp(grid, groups, records.time, host), surv, grid, y,
                         method);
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

// Where each subject's follow-up ends: its time and status, the grid column
// of its last record (the first grid time at or after it), and whether that
// column's time is the end time itself.
struct SubjectEnds {
    arma::vec time, status;
    arma::uvec column;
    std::vector<bool> on_grid;
};

// The subjects' last columns from every record's column on the grid.
void FindEndColumns(SubjectEnds& ends, const SubjectGroups& groups, const arma::uvec& columns,
                    Host& host) {
    const arma::uword n = groups.n_subjects();
    ends.column.set_size(n);
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(groups.n_records(i) + 1);
        arma::uword last = 0;
        for (arma::uword p : groups.records(i)) last = std::max(last, columns[p]);
        ends.column[i] = last;
    }
}

// The subjects' end times and statuses; fails for a subject without an
// end-of-follow-up record.
void FindEndRecords(SubjectEnds& ends, const SubjectGroups& groups, const arma::vec& status,
                    const arma::vec& time, const arma::vec& grid, Host& host) {
    const arma::uword n = groups.n_subjects(), m = grid.n_elem;
    ends.time.set_size(n);
    ends.status.set_size(n);
    ends.on_grid.assign(n, false);
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(groups.n_records(i) + 1);
        groups.check_selectable(i, status);
        ends.time[i] = EndTime(groups, i, time);
        ends.status[i] = EndStatus(groups, i, status, time, ends.time[i]);
        ends.on_grid[i] = ends.column[i] < m && grid[ends.column[i]] == ends.time[i];
    }
}

// The terms with each subject's rows formed one at a time and fed to the
// defining formulas: for grids where a zero cell meets a quantity that is
// not finite.
void RowTerms(InfluenceTerms& terms, const TermFactors& factors, const arma::vec& grid,
              const SubjectGroups& groups, const arma::vec& time, const arma::vec& value,
              const SubjectEnds& ends, Host& host) {
    const arma::uword n = groups.n_subjects(), m = grid.n_elem;
    const arma::vec &y = factors.y, &mu = factors.mu;
    const arma::vec y_squared = y % y;
    arma::vec dM_row(m), value_row(m), at_risk_row(m);
    ValueHistory history;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(m + groups.n_records(i));
        dM_row.zeros();
        value_row.zeros();
        FillMartingaleRow(factors.haz, grid, ends.time[i], ends.status[i], dM_row.memptr(), 1);
        history.load(groups, i, time, value);
        FillValueRow(history, grid, value_row.memptr(), 1);
        at_risk_row = arma::conv_to<arma::vec>::from(grid <= ends.time[i]);
        terms.i1[i] = FirstTerm(dM_row, mu, y);
        terms.i2[i] = SecondTerm(value_row, factors.d, factors.surv, factors.w, y);
        terms.i3[i] = ThirdTerm(at_risk_row, y, factors.d, factors.surv, factors.w, y_squared);
    }
}

// i1: a subject's martingale increments are -haz up to its end column and
// may jump by 1 there, so i1 is the running sum of the hazard factors up to
// that column, corrected at the end time when it lies on the grid.
bool FirstTermsFromSums(arma::vec& i1, arma::vec& sums, const TermFactors& factors,
                        const SubjectEnds& ends, Host& host) {
    const arma::uword n = ends.time.n_elem, m = factors.y.n_elem;
    const arma::vec &haz = factors.haz, &mu = factors.mu, &y = factors.y;
    if (!RunningSums(sums, m, [&](arma::uword k) { return factors.hazard(k); })) return false;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check();
        const arma::uword before_end = ends.column[i];
        double term = sums[before_end];
        if (ends.on_grid[i]) {
            const double jump = (ends.status[i] != 0.0 ? 1.0 : 0.0) - haz[before_end];
            term -= jump * mu[before_end] / y[before_end];
        }
        i1[i] = term;
    }
    return true;
}

// i2: the subject's own part, each value piece times the sum of the value
// factors over its columns, less the mean part, d times the same factors
// over the whole grid (summed along with the running sums, in grid order).
bool SecondTermsFromSums(arma::vec& i2, arma::vec& sums, const TermFactors& factors,
                         const ValueRows& rows, Host& host) {
    const arma::uword n = rows.first.size() - 1, m = factors.y.n_elem;
    double mean_part = 0.0;
    auto value_factor = [&](arma::uword k) {
        const double f = factors.value(k);
        mean_part += factors.d[k] * f;
        return f;
    };
    if (!RunningSums(sums, m, value_factor)) return false;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check(rows.first[i + 1] - rows.first[i] + 1);
        double own_part = 0.0;
        for (arma::uword p = rows.first[i]; p < rows.first[i + 1]; ++p) {
            const ValuePiece& piece = rows.pieces[p];
            own_part += piece.value * (sums[piece.end] - sums[piece.begin]);
        }
        i2[i] = own_part - mean_part;
    }
    return true;
}

// i3: the at-risk row is 1 up to the subject's end, so i3 is the running
// sum of the risk factors up to the end, less the mean part, y times the
// same factors over the whole grid.
bool ThirdTermsFromSums(arma::vec& i3, arma::vec& sums, const TermFactors& factors,
                        const SubjectEnds& ends, Host& host) {
    const arma::uword n = ends.time.n_elem, m = factors.y.n_elem;
    double mean_part = 0.0;
    auto risk_factor = [&](arma::uword k) {
        const double f = factors.risk(k);
        mean_part += factors.y[k] * f;
        return f;
    };
    if (!RunningSums(sums, m, risk_factor)) return false;
    InterruptCheck check(host);
    for (arma::uword i = 0; i < n; ++i) {
        check();
        i3[i] = -(sums[ends.column[i] + (ends.on_grid[i] ? 1 : 0)] - mean_part);
    }
    return true;
}

// The terms from running sums of their factors along an ascending grid, one
// term at a time. False when a factor is not finite; the terms are then
// unfinished.
bool SumTerms(InfluenceTerms& terms, const TermFactors& factors, const ValueRows& rows,
              const SubjectEnds& ends, Host& host) {
    arma::vec sums;
    return FirstTermsFromSums(terms.i1, sums, factors, ends, host) &&
           SecondTermsFromSums(terms.i2, sums, factors, rows, host) &&
           ThirdTermsFromSums(terms.i3, sums, factors, ends, host);
}

// The terms from per-subject pieces, on the strictly ascending grid of the
// distinct record times, in the order of the dense path's steps, so that a
// faulty input reports the same error: the value rows and the Kaplan-Meier
// curve (the curve table's parts), the weights and tail areas, then the
// subjects' end records.
void LeanTerms(InfluenceTerms& terms, const arma::vec& grid, Records& records,
               const std::string& method, Host& host) {
    const SubjectGroups& groups = records.groups;
    const arma::vec &status = records.status, &time = records.time, &value = records.value;
    const arma::uword n = groups.n_subjects();
    // Every time here is a number (NaN times leave no grid of two or more
    // times), so a subject's end lies at the column of its last record. The
    // records' columns are needed only for that and for the pieces.
    ValueRows rows;
    SubjectEnds ends;
    {
        const arma::uvec columns = GridColumns(grid, time.n_elem, records.by_time, host);
        rows = BuildValueRows(grid, groups, time, value, columns, host);
        FindEndColumns(ends, groups, columns, host);
    }
    MeanCurve curve;
    KaplanMeierAt(curve, grid, n, status, time, records.by_time);
    // The ordered records are done with: their memory is released before the
    // grid quantities take theirs.
    records.release_time_order();
    // The terms need the curve's d, y, haz and surv only.
    curve.d = rows.column_sums(host);
    FormMeanParts(curve, double(n), true);
    const arma::vec w = IntegrationWeights(grid, method);
    const arma::vec mu = TailAreas(curve.d, curve.surv, w, curve.y);
    FindEndRecords(ends, groups, status, time, grid, host);

    terms.i1.set_size(n);
    terms.i2.set_size(n);
    terms.i3.set_size(n);
    const TermFactors factors{curve.haz, mu, curve.y, curve.surv, w, curve.d};
    if (!(factors.grid_usable() && SumTerms(terms, factors, rows, ends, host))) {
        RowTerms(terms, factors, grid, groups, time, value, ends, host);
    }
}

}  // namespace

InfluenceTerms ComputeInfluence(const arma::vec& idx, const arma::vec& status,
                                const arma::vec& time, double tau, const arma::vec& value,
                                const std::string& method, Host& host) {
    Records records(idx, status, time, value, host);
    InfluenceTerms terms;
    terms.ids = records.groups.ids();
    const arma::vec grid = DistinctTimes(time, records.by_time, tau);
    const double cells = double(records.groups.n_subjects()) * double(grid.n_elem);
    if (cells <= kDenseCellBudget) {
        DenseTerms(terms, grid, records, method, host);
    } else {
        LeanTerms(terms, grid, records, method, host);
    }
    return terms;
}

arma::vec InfluenceCpp(const arma::vec& idx, const std::string& method, const arma::vec& status,
                       const arma::vec& time, double tau, const arma::vec& value, Host& host) {
    return ComputeInfluence(idx, status, time, tau, value, method, host).psi();
}

}  // namespace vornix
