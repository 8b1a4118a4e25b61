// Operations on time grids: membership, union, truncation at tau and the
// weights of the left, right and trapezoidal integration rules.
#ifndef VORNIX_TIME_GRID_H
#define VORNIX_TIME_GRID_H

#include "matrix_library.h"

#include <string>

namespace vornix {

// Membership and union complete the grid operations that the engine offers
// its units; no routine needs them yet, and tests/cpp/test_grid.cpp holds
// them to their contract meanwhile.
// Whether some element of v equals x exactly (-0 equals +0, NaN nothing).
bool IsIn(const double& x, const arma::vec& v);
// The distinct values of a and b together, ascending.
arma::vec Union(const arma::vec& a, const arma::vec& b);
// The grid cut at tau: unchanged when no time lies beyond tau; otherwise
// its distinct times up to tau, ending with tau itself.
arma::vec Truncate(const arma::vec& x, double tau);
// The weights of `method` ("left", "right" or "trapezoid") on a strictly
// ascending grid of at least two times; they add up to the grid's span.
arma::vec IntegrationWeights(const arma::vec& t, const std::string& method);
// The same weights written into `w`, whose memory is reused when it has
// the grid's length.
void IntegrationWeights(const arma::vec& t, const std::string& method, arma::vec& w);

}  // namespace vornix

#endif
