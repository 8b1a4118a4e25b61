// Distinct values and the ascending-grid test.
#include "distinct_values.h"
#include "errors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vornix {

arma::vec DistinctSorted(const arma::vec& x) {
    // This has to run before the sort: NaN compares false with everything, which breaks the
    // ordering std::sort relies on.
    if (x.n_elem >= 2 && x.has_nan()) FailUniqueNaN();
    std::vector<double> values(x.begin(), x.end());
    if (!std::is_sorted(values.begin(), values.end())) std::sort(values.begin(), values.end());
    // std::unique drops only adjacent repeats, so the order matters: {3, 1, 3} is sorted to {1, 3,
    // 3}, then cut to {1, 3}.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return arma::vec(values);
}

bool IsStrictlyAscending(const arma::vec& grid) {
    for (arma::uword k = 0; k < grid.n_elem; ++k) {
        if (std::isnan(grid[k])) return false;
        if (k > 0 && !(grid[k] > grid[k - 1])) return false;
    }
    return true;
}

}  // namespace vornix
