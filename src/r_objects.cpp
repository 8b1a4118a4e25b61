// Construction of the R objects that the R-facing routines return.
#include "r_objects.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vornix {

namespace {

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

}  // namespace

SEXP MatrixToR(const arma::mat& table) {
    return NumericMatrix(table.n_rows, table.n_cols, table.memptr());
}

SEXP ColumnToR(const arma::vec& column) {
    return NumericMatrix(column.n_elem, 1, column.memptr());
}

SEXP ScalarToR(double value) {
    return Protected([value] { return Rf_ScalarReal(value); });
}

SEXP NamedColumnsFrame(const std::vector<std::string>& names,
                       const std::vector<arma::vec>& columns) {
    // The data frame is put together directly, as R's data.frame() leaves
    // it (numeric columns, automatic row names in their compact form), so
    // that large results are copied once.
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

ResultMatrix::ResultMatrix(arma::uword n_rows, arma::uword n_cols)
    : matrix_(NumericMatrix(n_rows, n_cols, nullptr)), values_(REAL(matrix_)) {}

}  // namespace vornix
