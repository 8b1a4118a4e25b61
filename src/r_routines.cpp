// The R-facing routines and the R objects they return: the top layer, with
// the entry points. Everything R-specific about a call is settled here (R's
// interrupt check and uniform generator as the engine's Host, the nullable
// arguments, the layout of the results), and everything else is computed by
// the layers below.
#include "r_routines.h"
#include "distinct_values.h"
#include "estimator.h"
#include "host.h"
#include "influence.h"
#include "interpolation.h"
#include "kaplan_meier.h"
#include "mean_curve.h"
#include "records.h"
#include "resampling.h"
#include "subject_matrices.h"
#include "time_grid.h"
#include "time_order.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace vornix {

namespace {

// ---- R as the engine's host -------------------------------------------------

// Rcpp's interrupt check throws when R has a pending interrupt (Ctrl-C,
// SIGINT) or an elapsed time limit has run out; the entry point's
// random-number scope then stores R's generator state back, holding the
// draws made so far, and hands the interrupt on to R.
class RHost final : public Host {
public:
    void check_interrupt() override { Rcpp::checkUserInterrupt(); }
    double uniform(double low, double high) override { return R::runif(low, high); }
};

// ---- R objects ------------------------------------------------------------------

// Runs `build`, which uses R's C interface only (no C++ exception may pass
// through R's frames), under R's unwind protection.
SEXP Protected(std::function<SEXP(void)> build) {
    return Rcpp::unwindProtect(std::move(build));
}

// A numeric matrix holding the n_rows x n_cols values stored column by
// column at `values`, or zeros when `values` is null. Its length may exceed
// the largest int, as R's long vectors allow; its dimensions may not.
SEXP NumericMatrix(arma::uword n_rows, arma::uword n_cols, const double* values) {
    return Protected([&] {
        const R_xlen_t n = R_xlen_t(n_rows) * R_xlen_t(n_cols);
        SEXP matrix = PROTECT(Rf_allocVector(REALSXP, n));
        if (n > 0) {
            if (values != nullptr) {
                std::memcpy(REAL(matrix), values, std::size_t(n) * sizeof(double));
            } else {
                std::fill_n(REAL(matrix), n, 0.0);
            }
        }
        SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
        INTEGER(dim)[0] = int(n_rows);
        INTEGER(dim)[1] = int(n_cols);
        Rf_setAttrib(matrix, R_DimSymbol, dim);
        UNPROTECT(2);
        return matrix;
    });
}

// A numeric matrix with the table's rows and columns (dimensions only).
SEXP MatrixToR(const arma::mat& table) {
    return NumericMatrix(table.n_rows, table.n_cols, table.memptr());
}

// A numeric matrix of one column holding the column.
SEXP ColumnToR(const arma::vec& column) {
    return NumericMatrix(column.n_elem, 1, column.memptr());
}

// A numeric vector of length 1.
SEXP ScalarToR(double value) {
    return Protected([value] { return Rf_ScalarReal(value); });
}

// A data frame of named numeric columns of equal length, as R's
// data.frame() leaves it (automatic row names in their compact form). It is
// put together directly, so that large results are copied once.
SEXP NamedColumnsFrame(const std::vector<std::string>& names,
                       const std::vector<arma::vec>& columns) {
    const arma::uword n_rows = columns.empty() ? 0 : columns.front().n_elem;
    return Protected([&] {
        SEXP frame = PROTECT(Rf_allocVector(VECSXP, R_xlen_t(columns.size())));
        SEXP column_names = PROTECT(Rf_allocVector(STRSXP, R_xlen_t(names.size())));
        for (std::size_t k = 0; k < columns.size(); ++k) {
            SEXP column = Rf_allocVector(REALSXP, R_xlen_t(columns[k].n_elem));
            SET_VECTOR_ELT(frame, R_xlen_t(k), column);
            std::copy(columns[k].begin(), columns[k].end(), REAL(column));
        }
        for (std::size_t k = 0; k < names.size(); ++k) {
            SET_STRING_ELT(column_names, R_xlen_t(k), Rf_mkChar(names[k].c_str()));
        }
        Rf_setAttrib(frame, R_NamesSymbol, column_names);
        SEXP row_names = PROTECT(Rf_allocVector(INTSXP, n_rows == 0 ? 0 : 2));
        if (n_rows > 0) {
            INTEGER(row_names)[0] = NA_INTEGER;
            INTEGER(row_names)[1] = -int(n_rows);
        }
        Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
        Rf_setAttrib(frame, R_ClassSymbol, PROTECT(Rf_mkString("data.frame")));
        UNPROTECT(4);
        return frame;
    });
}

// A numeric matrix of n_rows x n_cols filled with zeros, allocated before the
// engine computes what goes into it, so that the engine writes its result
// straight into R's memory (through view()) and no copy is needed. It is
// protected for as long as it lives.
class ResultMatrix {
public:
    ResultMatrix(arma::uword n_rows, arma::uword n_cols)
        : matrix_(NumericMatrix(n_rows, n_cols, nullptr)),
          view_(REAL(matrix_), n_rows, n_cols, false, true) {}
    arma::mat& view() { return view_; }
    SEXP get() const { return matrix_; }

private:
    Rcpp::RObject matrix_;
    arma::mat view_;
};

// ---- arguments ----------------------------------------------------------------

// R's `tau`, converted when a routine reaches it, so that a conversion error
// takes its place among the routine's checks.
std::optional<double> TauOf(const Rcpp::Nullable<double>& tau) {
    if (tau.isNull()) return std::nullopt;
    return Rcpp::as<double>(tau.get());
}

// The estimator's grid: the distinct record times cut at tau as they are
// formed, or the distinct evaluation times cut at tau.
arma::vec SettledGrid(const Records& records, const Rcpp::Nullable<Rcpp::NumericVector>& eval_times,
                      const Rcpp::Nullable<double>& tau) {
    if (eval_times.isNull()) {
        // NaN times are refused before tau is read.
        RefuseNaNTimes(records.time, records.by_time);
        return DistinctTimes(records.time, records.by_time,
                             TauOf(tau).value_or(arma::datum::inf));
    }
    arma::vec grid = DistinctSorted(InputVector(eval_times.get()));
    if (const std::optional<double> cut = TauOf(tau)) grid = Truncate(grid, *cut);
    return grid;
}

}  // namespace

arma::vec InputVector(SEXP x) {
    if (TYPEOF(x) == REALSXP && XLENGTH(x) <= R_xlen_t(std::numeric_limits<arma::uword>::max())) {
        return arma::vec(REAL(x), arma::uword(XLENGTH(x)), false, true);
    }
    const Rcpp::NumericVector coerced(x);
    return arma::vec(coerced.begin(), arma::uword(coerced.size()));
}

// ---- the routines ---------------------------------------------------------------

SEXP ValueMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time,
                  const arma::vec& value) {
    RHost host;
    return MatrixToR(ValueMatrixCpp(eval_times, idx, time, value, host));
}

SEXP AtRiskMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time) {
    RHost host;
    return MatrixToR(AtRiskMatrixCpp(eval_times, idx, time, host));
}

SEXP KaplanMeierR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& status,
                  const arma::vec& time) {
    RHost host;
    const arma::mat table = KaplanMeierCpp(eval_times, idx, status, time, host);
    return NamedColumnsFrame({"time", "nar", "surv", "haz"},
                             {eval_times, ColumnOf(table, 1), ColumnOf(table, 2), ColumnOf(table, 3)});
}

SEXP EstimatorR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                const arma::vec& value, Rcpp::Nullable<Rcpp::NumericVector> eval_times,
                const std::string& method, bool replace_na, bool area_only,
                Rcpp::Nullable<double> tau) {
    RHost host;
    Records records(idx, status, time, value, host);
    arma::vec grid = SettledGrid(records, eval_times, tau);
    MeanCurve curve = CurveParts(std::move(grid), records, host);
    const double n = records.groups.n_subjects();
    if (area_only) return ScalarToR(AreaOfCurve(curve, n, replace_na, method));
    FillMeanCurve(curve, n, replace_na);
    return NamedColumnsFrame({"time", "nar", "y", "haz", "surv", "d", "exp"},
                             {curve.time, curve.nar, curve.y, curve.haz, curve.surv,
                              curve.d, curve.exp});
}

SEXP DrawBootstrapR(const arma::vec& idx, const arma::vec& status, const arma::vec& time,
                    const arma::vec& value) {
    RHost host;
    return MatrixToR(DrawBootstrapCpp(idx, status, time, value, host));
}

SEXP BootstrapSamplesR(int n_samples, const arma::vec& eval_times, const arma::vec& idx,
                       const arma::vec& status, const arma::vec& time, const arma::vec& value,
                       const std::string& method, bool replace_na, bool area_only,
                       Rcpp::Nullable<double> tau) {
    RHost host;
    RequireSampleCount(n_samples);
    const ResampleGrid on = BootstrapGrid(eval_times, TauOf(tau));
    const arma::uword n = arma::uword(n_samples);
    ResultMatrix result(area_only ? 1 : n, area_only ? n : on.grid.n_elem);
    BootstrapSamplesCpp(result.view(), n_samples, on.grid, on.cut, idx, status, time, value,
                        method, replace_na, area_only, host);
    return result.get();
}

SEXP CalcMuR(const arma::vec& d, const arma::vec& surv, const arma::vec& eval_times,
             const arma::vec& y, const std::string& method) {
    return ColumnToR(CalcMuCpp(d, surv, eval_times, y, method));
}

SEXP CalcMartingaleR(const arma::vec& haz, const arma::vec& idx, const arma::vec& status,
                     const arma::vec& time, const arma::vec& eval_times) {
    RHost host;
    return MatrixToR(CalcMartingaleCpp(haz, idx, status, time, eval_times, host));
}

SEXP InfluenceR(const arma::vec& idx, const arma::vec& status, const arma::vec& time, double tau,
                const arma::vec& value, const std::string& method) {
    RHost host;
    const InfluenceTerms terms = ComputeInfluence(idx, status, time, tau, value, method, host);
    return NamedColumnsFrame({"idx", "i1", "i2", "i3", "psi"},
                             {terms.ids, terms.i1, terms.i2, terms.i3, terms.psi()});
}

SEXP PerturbationR(const arma::vec& idx, int n_samples, const arma::vec& status,
                   const arma::vec& time, double tau, const arma::vec& value,
                   const std::string& method) {
    RHost host;
    RequireSampleCount(n_samples);
    ResultMatrix resamples(arma::uword(n_samples), 1);
    arma::vec column(resamples.view().memptr(), arma::uword(n_samples), false, true);
    PerturbationCpp(column, idx, status, time, tau, value, method, host);
    return resamples.get();
}

SEXP InterpolateR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& status,
                  const arma::vec& time, const arma::vec& value) {
    RHost host;
    const InterpolatedRows rows = InterpolateCpp(eval_times, idx, status, time, value, host);
    return NamedColumnsFrame({"idx", "status", "time", "value"},
                             {rows.idx, rows.status, rows.time, rows.value});
}

}  // namespace vornix
