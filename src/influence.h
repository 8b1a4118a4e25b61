// The influence function of the area estimator: each subject's three terms
// (through the martingale of the terminal event, through its value and
// through its being at risk) and their sum psi.
#ifndef VORNIX_INFLUENCE_H
#define VORNIX_INFLUENCE_H

#include "host.h"
#include "matrix_library.h"

#include <string>

namespace vornix {

// The terms from given matrices and grid quantities, one per row:
// i1 = -sum_k dM_ik mu_k / y_k
arma::vec CalcI1Cpp(const arma::mat& dM, const arma::vec& mu, const arma::vec& y);
// i2 = sum_k (V_ik - d_k) surv_k w_k / y_k, w the weights of `method`
arma::vec CalcI2Cpp(const arma::mat& d, const arma::vec& surv, const arma::vec& eval_times,
                    const arma::mat& V, const arma::vec& y, const std::string& method);
// i3 = -sum_k (Y_ik - y_k) d_k surv_k w_k / y_k^2
arma::vec CalcI3Cpp(const arma::mat& d, const arma::mat& Y, const arma::vec& surv,
                    const arma::vec& eval_times, const arma::vec& y, const std::string& method);

// Every subject's identifier and terms, subjects in ascending identifier
// order, on the grid of the distinct record times cut at tau.
struct InfluenceTerms {
    arma::vec ids, i1, i2, i3;
    // psi = (i1 + i2) + i3
    arma::vec psi() const;
};
InfluenceTerms ComputeInfluence(const arma::vec& idx, const arma::vec& status,
                                const arma::vec& time, double tau, const arma::vec& value,
                                const std::string& method, Host& host);

// psi alone.
arma::vec InfluenceCpp(const arma::vec& idx, const std::string& method, const arma::vec& status,
                       const arma::vec& time, double tau, const arma::vec& value, Host& host);

}  // namespace vornix

#endif
