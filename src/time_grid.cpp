// Operations on time grids: membership, union, truncation at tau and the
// weights of the left, right and trapezoidal integration rules.
#include "vornix.h"
#include "subjects.h"

#include <algorithm>
#include <stdexcept>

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
    arma::vec cut = x;
    for (double& t : cut) {
        if (t > tau) t = tau;
    }
    return DistinctSorted(cut);
}

arma::vec IntegrationWeights(const arma::vec& t, const std::string& method) {
    const arma::uword n = t.n_elem;
    if (n < 2) throw std::invalid_argument("At least two distinct time points are required");
    const arma::vec dt = arma::diff(t);
    for (arma::uword k = 0; k < dt.n_elem; ++k) {
        // A NaN difference is not <= 0 and passes.
        if (dt[k] <= 0) throw std::invalid_argument("Evaluation times must be strictly increasing");
    }

    arma::vec w(n, arma::fill::zeros);
    if (method == "left") {
        w.head(n - 1) = dt;
    } else if (method == "right") {
        w.tail(n - 1) = dt;
    } else if (method == "trapezoid") {
        w.head(n - 1) += 0.5 * dt;
        w.tail(n - 1) += 0.5 * dt;
    } else {
        throw std::invalid_argument("Invalid integration method");
    }
    return w;
}
