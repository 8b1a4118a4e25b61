// The R objects that the R-facing routines return. Each is allocated under
// R's unwind protection: should R fail to allocate it, the failure travels
// up as a C++ exception, so the engine's arrays are released on the way, and
// the entry point resumes R's error once they are.
#ifndef VORNIX_R_OBJECTS_H
#define VORNIX_R_OBJECTS_H

#include "matrix_library.h"

#include <string>
#include <vector>

namespace vornix {

// A numeric matrix with the table's rows and columns (dimensions only).
SEXP MatrixToR(const arma::mat& table);
// A numeric matrix of one column holding the column.
SEXP ColumnToR(const arma::vec& column);
// A numeric vector of length 1.
SEXP ScalarToR(double value);
// A data frame of named numeric columns of equal length, as R's
// data.frame() leaves it (automatic row names in their compact form).
SEXP NamedColumnsFrame(const std::vector<std::string>& names,
                       const std::vector<arma::vec>& columns);

// A numeric matrix of n_rows x n_cols filled with zeros, allocated before the
// engine computes what goes into it (so no copy of the result is needed),
// and protected for as long as it lives.
class ResultMatrix {
public:
    ResultMatrix(arma::uword n_rows, arma::uword n_cols);
    double* memptr() { return values_; }
    SEXP get() const { return matrix_; }

private:
    Rcpp::RObject matrix_;
    double* values_;
};

}  // namespace vornix

#endif
