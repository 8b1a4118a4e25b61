// Interpolation of every subject's values onto a common grid, with the
// subject's status at each grid time.
#ifndef VORNIX_INTERPOLATION_H
#define VORNIX_INTERPOLATION_H

#include "matrix_library.h"

namespace vornix {

// A data frame of columns idx, status, time and value: one block of grid
// times per subject (ascending identifiers), the values interpolated
// linearly (NaN outside the subject's records) and the status 1 before the
// subject's end, its end status from there on.
SEXP InterpolateR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& status,
                  const arma::vec& time, const arma::vec& value);

}  // namespace vornix

#endif
