// Interpolation of every subject's values onto a common grid, with the
// subject's status at each grid time.
#ifndef VORNIX_INTERPOLATION_H
#define VORNIX_INTERPOLATION_H

#include "host.h"
#include "matrix_library.h"

namespace vornix {

// One block of grid times per subject (ascending identifiers), as columns.
struct InterpolatedRows {
    arma::vec idx, status, time, value;
};

// The values interpolated linearly (NaN outside the subject's records) and
// the status 1 before the subject's end, its end status from there on.
InterpolatedRows InterpolateCpp(const arma::vec& eval_times, const arma::vec& idx,
                                const arma::vec& status, const arma::vec& time,
                                const arma::vec& value, Host& host);

}  // namespace vornix

#endif
