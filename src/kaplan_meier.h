// The Kaplan-Meier curve of the terminal event on a grid: the number at
// risk at each time, the survival just before it and the hazard at it,
// stepped along the distinct evaluation and record times.
#ifndef VORNIX_KAPLAN_MEIER_H
#define VORNIX_KAPLAN_MEIER_H

#include "host.h"
#include "matrix_library.h"
#include "time_order.h"

namespace vornix {

// The curve at a list of evaluation times. Rows of evaluation times that the
// walk never meets (repeats, NaN) stay 0, and rows are filled in ascending
// time order.
struct KaplanMeierCurve {
    arma::vec nar, surv, haz;
};

// Steps a Kaplan-Meier curve along the ascending distinct times of an
// internal grid, each with its numbers of censored and terminal records.
// The curve's n_rows rows are zeroed up front (reusing their memory) and
// filled in order, one for each time of `reported` (ascending and distinct)
// that the walk meets. `reported` is read in place, so it must outlive the
// steps.
class KaplanMeierSteps {
public:
    KaplanMeierSteps(KaplanMeierCurve& curve, arma::uword n_rows, const arma::vec& reported,
                     double n_subjects);
    void step(double time, double censored, double events);

private:
    KaplanMeierCurve& curve_;
    const double* next_;
    const double* end_;
    arma::uword row_ = 0;
    double at_risk_;
    double survival_ = 1.0;  // just before the current time
};

// The curve at eval_times for a known number of subjects, from the records
// in time order (TimeOrder(time, status)); its internal grid is every
// distinct evaluation and record time.
void KaplanMeierAt(KaplanMeierCurve& curve, const arma::vec& eval_times, double n_subjects,
                   const arma::vec& status, const arma::vec& time,
                   const RecordsByTime& by_time);

// The table of columns time (eval_times), nar, surv and haz.
arma::mat KaplanMeierCpp(const arma::vec& eval_times, const arma::vec& idx,
                         const arma::vec& status, const arma::vec& time, Host& host);

}  // namespace vornix

#endif
