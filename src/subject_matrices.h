// The subjects-by-grid matrices: whether each subject is at risk at each
// grid time, its value carried forward there, and its martingale increments
// of the terminal event. Rows are subjects in ascending identifier order,
// columns the grid times in the order given.
#ifndef VORNIX_SUBJECT_MATRICES_H
#define VORNIX_SUBJECT_MATRICES_H

#include "matrix_library.h"

namespace vornix {

// 1 where the subject's last record lies at or after the grid time.
arma::mat AtRiskMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                          const arma::vec& time);
SEXP AtRiskMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time);

// The value the subject last reported at or before the grid time, 0 after
// the first grid time at or beyond its last record.
arma::mat ValueMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                         const arma::vec& time, const arma::vec& value);
SEXP ValueMatrixR(const arma::vec& eval_times, const arma::vec& idx, const arma::vec& time,
                  const arma::vec& value);

// dN - Y * haz: -haz[k] up to the subject's end, plus 1 at its end when the
// subject ends with the terminal event there, 0 after it.
arma::mat CalcMartingaleCpp(const arma::vec& haz, const arma::vec& idx,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& eval_times);
SEXP CalcMartingaleR(const arma::vec& haz, const arma::vec& idx, const arma::vec& status,
                     const arma::vec& time, const arma::vec& eval_times);

// One subject's martingale increments along the grid, written with `stride`
// between consecutive cells.
void FillMartingaleRow(const arma::vec& haz, const arma::vec& eval_times, double end_time,
                       double end_status, double* row, arma::uword stride);

}  // namespace vornix

#endif
