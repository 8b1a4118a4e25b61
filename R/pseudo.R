# Infinitesimal-jackknife pseudo-values of the area. With psi the subjects'
# influence values on the scale where the standard error of the area A is
# sqrt(sum(psi^2)) / n (so that A - truth is about mean(psi)), subject i's
# pseudo-value is A + psi_i: the first-order approximation of the jackknife
# pseudo-value n * A - (n - 1) * A(without i). The influence values sum to
# 0, so the pseudo-values average to A, and sum((pseudo - A)^2) / n^2 is the
# area's variance. Regressing them on covariates (glm() with robust
# standard errors) models the area given the covariates.

# Pseudo-values of one sample's estimand (rows: the subjects, in the order
# of their numbers; columns: the taus), from its influence values.
sample_pseudo_values <- function(rec, taus, method, estimand, origin, rule) {
  fit <- estimand_step(rec, taus, method, estimand, origin, rule)
  fit$psi + rep(fit$estimate, each = nrow(fit$psi))
}

# Long table of pseudo-values: one row per subject and tau (subjects within
# tau), with the columns id, arm (when `arm` is given), tau and pseudo.
# `pseudo`: subjects x taus; `id` and `arm`: one entry per subject, in the
# rows' order.
pseudo_value_table <- function(pseudo, taus, id, arm = NULL) {
  n <- length(id)
  out <- data.frame(id = rep(id, times = length(taus)))
  if (!is.null(arm)) {
    out$arm <- rep(arm, times = length(taus))
  }
  out$tau <- rep(taus, each = n)
  out$pseudo <- as.vector(pseudo)
  out
}

#' Pseudo-values of the area, for regression on covariates
#'
#' Gives each subject's infinitesimal-jackknife pseudo-value of the area
#' under the mean curve up to each `tau`: the area plus the subject's
#' influence value ([vornix_influence()]), on the scale where the area's
#' standard error is `sqrt(sum(psi^2)) / n`. The pseudo-values average to
#' the area, and their variance over `n` is the area's variance. Joined with
#' the subjects' covariates, a generalised linear model of the pseudo-values
#' (with robust standard errors, since the pseudo-values are not independent
#' observations) models the area given the covariates: an identity link for
#' differences of areas, a log link for ratios. See the methods vignette,
#' `vignette("methods", package = "VORNIX")`, for an example with
#' `glm()` and the sandwich estimator.
#'
#' These are first-order (linearised) pseudo-values: the area plus the
#' influence value is the first-order approximation of the jackknife
#' pseudo-value `n * A - (n - 1) * A(without i)`, without the second-order
#' terms. Where many subjects remain at risk it agrees closely with other
#' forms; where few remain it does not. survival's
#' `pseudo(type = "rmst")`, the exact infinitesimal jackknife of the
#' Kaplan-Meier curve (with `y - d` in the Kaplan-Meier term where the
#' linearisation has `y`), differs from them on the deaths of
#' `survival::colon` (929 patients, `method = "right"`) by at most 1.6 days
#' at `tau = 1000` (641 at risk) and 4.9 days at 2000 (456), but by up to
#' 36 days at 3000, where 17 remain at risk, for the patients who die
#' shortly before `tau` (2.2 days on average there, against a standard
#' deviation of the pseudo-values of 1,100 days); the leave-one-out
#' jackknife differs further on the same side. A regression on the arm
#' moved by less than a day. Choose a `tau` with a fair number at risk;
#' the methods vignette shows the comparison.
#'
#' By default the area and influence values are those of the pooled sample
#' (all arms together), as a regression with the arm among its covariates
#' needs; with `per_arm = TRUE` each subject's pseudo-value is built from its own
#' arm's area and influence value.
#'
#' @inheritParams vornix_auc
#' @param tau Truncation time, or several; by default, as in [vornix_auc()],
#'   the time up to which every arm is followed.
#' @param per_arm `FALSE` (default) for the pooled sample, or `TRUE` for
#'   pseudo-values within each arm.
#' @param by The former way of asking for pseudo-values within each arm,
#'   `by = "arm"`, still accepted (with a message) for one release.
#'
#' @return A data frame with one row per subject and `tau` (subjects in the
#'   order they first appear in the data within each `tau`, so that the rows
#'   line up with a table of one row per subject in that order; join on `id`
#'   for any other order), with the columns `id`, `arm` (when the data have
#'   arms), `tau` and `pseudo`.
#' @seealso [vornix_influence()] for the influence values themselves.
#' @examples
#' pseudo <- vornix_pseudo(vornix_trial, arm = "arm", tau = 2.5)
#' head(pseudo)
#' # they average to the pooled area
#' mean(pseudo$pseudo)
#' # a difference of areas between arms, by regression
#' coef(glm(pseudo ~ arm, data = pseudo))
#' @export
vornix_pseudo <- function(data, ..., tau = NULL, per_arm = FALSE,
                          method = c("trapezoid", "left", "right"),
                          estimand = c("area", "while_alive", "mean_at_tau", "while_alive_rate"),
                          after_terminal = NULL, terminal_adds = 0, by = NULL) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_pseudo)))
  method <- check_choice(method, c("trapezoid", "left", "right"), "method")
  rule <- terminal_rule(after_terminal, terminal_adds, vd)
  estimand <- resolve_estimand(estimand, rule)
  if (!is.null(by) && !identical(by, "arm")) {
    vornix_abort("`by` must be NULL (the pooled sample) or \"arm\"; got ", describe_value(by), ".")
  }
  per_arm <- check_flag(renamed_formal(per_arm, if (!is.null(by)) TRUE, "by", "per_arm",
                                       !missing(per_arm)), "per_arm")
  check_arm_sizes(vd)
  taus <- resolve_tau(tau, vd, several = TRUE)$value
  groups <- if (per_arm) lapply(vd$arms, arm_records, vd = vd) else list(pooled_records(vd))
  pseudo <- do.call(rbind, lapply(groups, sample_pseudo_values, taus = taus, method = method,
                                  estimand = estimand, origin = vd$origin, rule = rule))
  in_data <- subjects_in_data_order(vd)
  pseudo_value_table(
    pseudo[in_data, , drop = FALSE], taus, vd$subjects$id[in_data],
    if (!is.null(vd$columns$arm)) vd$subjects$arm[in_data]
  )
}

# Every subject's records as one sample, whatever the arm.
pooled_records <- function(vd) {
  rec <- vd$records
  engine_records(rec$code, rec$status, rec$time, rec$value)
}
