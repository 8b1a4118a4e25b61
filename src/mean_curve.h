// The mean curve exp(t) = surv(t) * d(t) / y(t) of the value in the presence
// of the terminal event, the area under it, and its tail areas. Every path of
// the engine (estimator, influence function, bootstrap) forms the curve's
// arithmetic through the functions here, so that all of them give the same
// numbers to the last bit.
#ifndef VORNIX_MEAN_CURVE_H
#define VORNIX_MEAN_CURVE_H

#include "kaplan_meier.h"
#include "matrix_library.h"

#include <string>

namespace vornix {

// The curve's columns on a grid: the Kaplan-Meier columns, the grid (time),
// the proportion at risk y, the mean value d of all subjects and exp.
struct MeanCurve : KaplanMeierCurve {
    arma::vec time, y, d, exp;
};

// A mean over all subjects (or a proportion of them) from a total.
inline double MeanOver(double total, double n_subjects) { return total / n_subjects; }

// The mean curve at one grid time. Division by zero is not guarded: nobody
// at risk gives NaN or Inf.
inline double MeanCurveAt(double d, double y, double surv) { return (d / y) * surv; }

// Turns the column sums of the value matrix held in d into their mean, and
// forms y from the numbers at risk: in place of them when `y_replaces_nar`,
// for callers that need nar no more.
void FormMeanParts(MeanCurve& curve, double n_subjects, bool y_replaces_nar);

// Completes `curve`, whose time holds the grid, whose Kaplan-Meier columns
// are already in place on it and whose d holds the column sums of the value
// matrix, reusing the memory of its columns. With `replace_na`, NaN in nar,
// surv, haz and exp becomes 0.
void FillMeanCurve(MeanCurve& curve, double n_subjects, bool replace_na);

// The area under the curve with the weights of its grid.
double AreaUnder(const MeanCurve& curve, const arma::vec& weights);

// The area under the mean curve of `curve` as FillMeanCurve and AreaUnder
// would give it, without the columns that only the curve table needs: the
// mean curve is formed in place of d and the weights in place of nar.
double AreaOfCurve(MeanCurve& curve, double n_subjects, bool replace_na,
                   const std::string& method);

// Tail areas mu[j]: the weighted area under the mean curve over the grid
// times strictly after j, for integration weights already at hand.
arma::vec TailAreas(const arma::vec& d, const arma::vec& surv, const arma::vec& w,
                    const arma::vec& y);
// The same with the weights of `method` on the grid.
arma::vec CalcMuCpp(const arma::vec& d, const arma::vec& surv, const arma::vec& eval_times,
                    const arma::vec& y, const std::string& method);

}  // namespace vornix

#endif
