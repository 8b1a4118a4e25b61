// Operations on time grids: membership, union, truncation at tau and the
// weights of the left, right and trapezoidal integration rules.
#include "time_grid.h"
#include "distinct_values.h"

#include <algorithm>
#include <stdexcept>

namespace vornix {

bool IsIn(const double& x, const arma::vec& v) {
    for (arma::uword k = 0; k < v.n_elem; ++k) {
        if (v[k] == x) return true;  // exact: -0 equals +0, NaN equals nothing
    }
    return false;
}

arma::vec Union(const arma::vec& a, const arma::vec& b) {
    return DistinctSorted(arma::join_cols(a, b));
}

arma::vec Truncate(const arma::vec& x, double tau) {
    // A NaN element is never beyond tau, and a NaN tau selects nothing.
    if (!std::any_of(x.begin(), x.end(), [tau](double t) { return t > tau; })) return x;
    if (IsStrictlyAscending(x)) {
        // The times up to tau, then tau itself unless it is the last of them.
        const arma::uword kept = std::upper_bound(x.begin(), x.end(), tau) - x.begin();
        const bool ends_at_tau = kept > 0 && x[kept - 1] == tau;
        arma::vec cut(kept + (ends_at_tau ? 0 : 1), arma::fill::none);
        std::copy(x.begin(), x.begin() + kept, cut.begin());
        if (!ends_at_tau) cut[kept] = tau;
        return cut;
    }
    arma::vec cut = x;
    for (double& t : cut) {
        if (t > tau) t = tau;
    }
    return DistinctSorted(cut);
}

arma::vec IntegrationWeights(const arma::vec& t, const std::string& method) {
    arma::vec w;
    IntegrationWeights(t, method, w);
    return w;
}

void IntegrationWeights(const arma::vec& t, const std::string& method, arma::vec& w) {
    const arma::uword n = t.n_elem;
    if (n < 2) throw std::invalid_argument("At least two distinct time points are required");
    // The steps t[k + 1] - t[k] are formed where they are used, without a
    // vector of their own.
    for (arma::uword k = 0; k + 1 < n; ++k) {
        // A NaN difference is not <= 0 and passes.
        if (t[k + 1] - t[k] <= 0) throw std::invalid_argument("Evaluation times must be strictly increasing");
    }

    w.zeros(n);
    if (method == "left") {
        for (arma::uword k = 0; k + 1 < n; ++k) w[k] = t[k + 1] - t[k];
    } else if (method == "right") {
        for (arma::uword k = 0; k + 1 < n; ++k) w[k + 1] = t[k + 1] - t[k];
    } else if (method == "trapezoid") {
        // Half of the step after each time, then half of the step before it.
        for (arma::uword k = 0; k + 1 < n; ++k) w[k] += 0.5 * (t[k + 1] - t[k]);
        for (arma::uword k = 0; k + 1 < n; ++k) w[k + 1] += 0.5 * (t[k + 1] - t[k]);
    } else {
        throw std::invalid_argument("Invalid integration method");
    }
}

}  // namespace vornix
