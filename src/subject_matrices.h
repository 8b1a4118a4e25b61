// The subjects-by-grid matrices: whether each subject is at risk at each
// grid time, its value carried forward there, and its martingale increments
// of the terminal event. Rows are subjects in ascending identifier order,
// columns the grid times in the order given. Each matrix comes from the
// identifiers or, for callers that build several, from their grouping.
#ifndef VORNIX_SUBJECT_MATRICES_H
#define VORNIX_SUBJECT_MATRICES_H

#include "host.h"
#include "matrix_library.h"
#include "subjects.h"

namespace vornix {

// 1 where the subject's last record lies at or after the grid time.
arma::mat AtRiskMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                          const arma::vec& time, Host& host);
arma::mat AtRiskMatrixCpp(const arma::vec& eval_times, const SubjectGroups& groups,
                          const arma::vec& time, Host& host);

// The value the subject last reported at or before the grid time, 0 after
// the first grid time at or beyond its last record.
arma::mat ValueMatrixCpp(const arma::vec& eval_times, const arma::vec& idx,
                         const arma::vec& time, const arma::vec& value, Host& host);
arma::mat ValueMatrixCpp(const arma::vec& eval_times, const SubjectGroups& groups,
                         const arma::vec& time, const arma::vec& value, Host& host);

// dN - Y * haz: -haz[k] up to the subject's end, plus 1 at its end when the
// subject ends with the terminal event there, 0 after it.
arma::mat CalcMartingaleCpp(const arma::vec& haz, const arma::vec& idx,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& eval_times, Host& host);
arma::mat CalcMartingaleCpp(const arma::vec& haz, const SubjectGroups& groups,
                            const arma::vec& status, const arma::vec& time,
                            const arma::vec& eval_times, Host& host);

// One subject's martingale increments along the grid, written with `stride`
// between consecutive cells.
void FillMartingaleRow(const arma::vec& haz, const arma::vec& eval_times, double end_time,
                       double end_status, double* row, arma::uword stride);

}  // namespace vornix

#endif
