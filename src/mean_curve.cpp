// The mean curve, its area and its tail areas.
#include "mean_curve.h"
#include "time_grid.h"

#include <cmath>
#include <utility>

namespace vornix {

namespace {

double ZeroIfNaN(double x) { return std::isnan(x) ? 0.0 : x; }

}  // namespace

void FormMeanParts(MeanCurve& curve, double n_subjects, bool y_replaces_nar) {
    for (double& total : curve.d) total = MeanOver(total, n_subjects);
    if (y_replaces_nar) {
        curve.y = std::move(curve.nar);
        for (double& at_risk : curve.y) at_risk = MeanOver(at_risk, n_subjects);
    } else {
        curve.y.set_size(curve.nar.n_elem);
        for (arma::uword j = 0; j < curve.y.n_elem; ++j) {
            curve.y[j] = MeanOver(curve.nar[j], n_subjects);
        }
    }
}

void FillMeanCurve(MeanCurve& curve, double n_subjects, bool replace_na) {
    if (replace_na) {
        for (arma::vec* column : {&curve.nar, &curve.surv, &curve.haz}) {
            for (double& x : *column) x = ZeroIfNaN(x);
        }
    }
    FormMeanParts(curve, n_subjects, false);
    const arma::uword m = curve.d.n_elem;
    curve.exp.set_size(m);
    for (arma::uword j = 0; j < m; ++j) {
        const double e = MeanCurveAt(curve.d[j], curve.y[j], curve.surv[j]);
        curve.exp[j] = replace_na ? ZeroIfNaN(e) : e;
    }
}

double AreaUnder(const MeanCurve& curve, const arma::vec& weights) {
    return arma::dot(weights, curve.exp);
}

double AreaOfCurve(MeanCurve& curve, double n_subjects, bool replace_na,
                   const std::string& method) {
    // Element by element, the arithmetic of FillMeanCurve.
    arma::vec& exp = curve.d;
    for (arma::uword j = 0; j < exp.n_elem; ++j) {
        double nar = curve.nar[j], surv = curve.surv[j];
        if (replace_na) {
            nar = ZeroIfNaN(nar);
            surv = ZeroIfNaN(surv);
        }
        const double e = MeanCurveAt(MeanOver(exp[j], n_subjects), MeanOver(nar, n_subjects), surv);
        exp[j] = replace_na ? ZeroIfNaN(e) : e;
    }
    arma::vec weights = std::move(curve.nar);
    IntegrationWeights(curve.time, method, weights);
    return arma::dot(weights, exp);
}

arma::vec TailAreas(const arma::vec& d, const arma::vec& surv, const arma::vec& w,
                    const arma::vec& y) {
    // The weighted curve w * (d / y) * surv. For columns of different
    // lengths the expression itself is formed, so that it fails with the
    // matrix library's error; sizes are checked as it is formed, division
    // first.
    const arma::uword m = y.n_elem;
    if (d.n_elem != m || surv.n_elem != m || w.n_elem != m) {
        const arma::vec mismatched = w % ((d / y) % surv);
    }

    // mu[j] is the weighted area over the grid times strictly after j,
    // accumulated from the last grid time backwards, each piece of the curve
    // formed as it is added.
    arma::vec mu(m, arma::fill::none);
    if (m > 0) mu[m - 1] = 0.0;
    double tail = 0.0;
    for (arma::uword j = m; j-- > 1;) {
        const double piece = w[j] * MeanCurveAt(d[j], y[j], surv[j]);
        tail = (j == m - 1) ? piece : tail + piece;
        mu[j - 1] = tail;
    }
    return mu;
}

arma::vec CalcMuCpp(const arma::vec& d, const arma::vec& surv, const arma::vec& eval_times,
                    const arma::vec& y, const std::string& method) {
    return TailAreas(d, surv, IntegrationWeights(eval_times, method), y);
}

}  // namespace vornix
