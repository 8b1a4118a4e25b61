// Construction of the R objects that several routines return.
#include "vornix.h"

SEXP NamedColumnsFrame(const std::vector<std::string>& names,
                       const std::vector<arma::vec>& columns) {
    Rcpp::List list(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) list[k] = Rcpp::wrap(columns[k]);
    list.attr("names") = Rcpp::wrap(names);
    return Rcpp::DataFrame(list);
}
