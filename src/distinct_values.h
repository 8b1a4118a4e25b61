// Distinct values of a column and the test for a strictly ascending grid:
// the two questions about a column of times that every layer asks.
#ifndef VORNIX_DISTINCT_VALUES_H
#define VORNIX_DISTINCT_VALUES_H

#include "matrix_library.h"

namespace vornix {

// The distinct values of x, ascending, as the matrix library's unique() forms
// them (including its refusal of NaN in a column of two or more elements).
arma::vec DistinctSorted(const arma::vec& x);

// True when the grid is strictly ascending and free of NaN.
bool IsStrictlyAscending(const arma::vec& grid);

}  // namespace vornix

#endif
