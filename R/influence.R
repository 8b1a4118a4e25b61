# The influence object: what every influence-function analysis computes,
# in one place. Per arm it holds the estimates at each tau and the
# subjects' influence values, on the scale where the standard error of an
# arm's estimate is sqrt(sum(psi^2)) / n over its n subjects (the scale of
# the engine's influence routine; every standard error, covariance and
# multiplier draw of the package is formed on it). The estimand, the
# clustering and the adjustment are steps that take and return the object:
#
#   influence_object(arm fits) |> cluster_step(clusters) |> adjust_step(adjustment)
#
# where each arm's fit comes from arm_influence(), which applies the
# estimand step (estimands.R) to the area's values. Every output reads from
# the object: the standard errors, the arms' covariances, the degrees of
# freedom of the t reference and the multiplier draws of the bands.

# One arm's estimates at every tau and its subjects' influence values (one
# row per subject, in the subjects' order, one column per tau), under
# `estimand` and the rule for the value after the terminal event (`rule`,
# terminal_rule(); by default the value counts as 0): the area, the curve
# at tau, or a while-alive estimand with its time alive (`time.alive`).
# Every tau is computed on its own (its own engine calls, or its own sums
# over the arm's pieces), so that each gives exactly what a fit at that tau
# alone gives.
arm_influence <- function(rec, taus, method, estimand = "area", origin = NULL,
                          rule = terminal_rule(NULL, 0, NULL)) {
  estimand_step(rec, taus, method, estimand, origin, rule)
}

# The influence object of the arms' fits (a list named by arm, each from
# arm_influence()): independent subjects, unadjusted estimates. Its
# standard errors are those of each arm's influence values.
influence_object <- function(fits) {
  structure(
    list(arms = lapply(fits, with_std_error), clusters = NULL, adjustment = NULL,
         covariance = NULL, covariances = NULL),
    class = "vornix_influence_object"
  )
}

# Degrees of freedom of each arm's t reference: its number of clusters less
# one; NULL for independent subjects, whose reference is the normal.
influence_df <- function(object) {
  if (!is.null(object$clusters)) cluster_df(object$clusters)
}

# One arms x arms covariance matrix of the estimates per tau, NULL when the
# arms are independent (no adjustment, no cluster spanning two arms).
influence_covariances <- function(object) object$covariances

# Draws of the multiplier process of every arm over the taus, one matrix
# per arm with one row per draw. Independent arms are drawn arm after arm
# from their own influence values (summed by cluster); arms made dependent
# by a shared cluster or by the adjustment are drawn jointly, from the
# clusters' multipliers or from the joint covariance of the adjusted
# estimates. With clustered subjects the draws follow the multivariate t of
# the arms' number of clusters less one (cluster_multiplier_draws()).
influence_draws <- function(object, n_multiplier) {
  psi <- lapply(object$arms, `[[`, "psi")
  if (is.null(object$adjustment)) {
    return(cluster_multiplier_draws(psi, object$clusters, n_multiplier))
  }
  stats::setNames(
    adjusted_draws(object$covariance, length(object$arms), n_multiplier,
                   draws_df(object$clusters)),
    names(object$arms)
  )
}
