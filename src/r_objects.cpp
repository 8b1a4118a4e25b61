// Construction of the R objects that several routines return.
#include "vornix.h"

SEXP NamedColumnsFrame(const std::vector<std::string>& names,
                       const std::vector<arma::vec>& columns) {
    // The data frame is put together directly, as R's data.frame() leaves
    // it (numeric columns, automatic row names in their compact form), so
    // that large results are copied once.
    const arma::uword n_rows = columns.empty() ? 0 : columns.front().n_elem;
    Rcpp::List frame(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        frame[k] = Rcpp::NumericVector(columns[k].begin(), columns[k].end());
    }
    frame.attr("names") = Rcpp::wrap(names);
    frame.attr("row.names") = n_rows == 0
                                  ? Rcpp::IntegerVector(0)
                                  : Rcpp::IntegerVector::create(NA_INTEGER, -int(n_rows));
    frame.attr("class") = "data.frame";
    return frame;
}
