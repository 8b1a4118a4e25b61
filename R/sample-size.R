#' Sample size for comparing two arms' areas, from a pilot fit
#'
#' Computes the number of subjects per arm for a two-sided Wald test of the
#' difference of two arms' areas (or of the log of their ratio) to reach the
#' given power, from the per-subject variance of the influence values in a
#' pilot or historical fit, without simulation. A large [simulate_vornix()]
#' sample of a scenario, fitted with [vornix_auc()], serves as the pilot
#' when planning from a model.
#'
#' @section Method:
#' The standard error of an arm's area is `sqrt(sum(psi^2)) / n`, so the
#' variance of the area is `sigma^2 / n` with the per-subject variance
#' `sigma^2 = sum(psi^2) / n = n * se^2`, read from the fit for each arm. With
#' `n1 = allocation * n0` subjects in the compared arm and `n0` in the
#' reference arm, the difference has variance
#' `(sigma0^2 + sigma1^2 / allocation) / n0`, and the test reaches power
#' `1 - beta` when
#' `n0 = (z[1 - alpha / 2] + z[1 - beta])^2 * (sigma0^2 + sigma1^2 / allocation) / delta^2`,
#' with `alpha = 1 - conf.level`, rounded up, with `n1` the next whole number at or above `allocation * n0`.
#' For the ratio the same formula applies on the log scale, with
#' `delta = log(ratio)` and the per-subject variances of the log areas,
#' `sigma^2 / area^2` (delta method), taken from the pilot's areas. The
#' reported `power` is that of the test at the rounded sizes, counting both
#' tails: `pnorm(|delta| / se - z) + pnorm(-|delta| / se - z)`.
#'
#' The pilot's arms give each arm's variance: the reference arm of the fit
#' is the reference, and every other arm is compared with it (one row
#' each). A fit of a single arm (a historical control) gives its variance to
#' both arms.
#'
#' @section Group-sequential design:
#' With `looks` (a number of equally spaced looks, or their planned
#' information fractions ending at 1) the trial is monitored as by
#' [vornix_monitor()]: one-sided efficacy boundaries at `alpha / 2` (so that
#' the fixed design's two-sided level is kept) from the alpha-spending
#' function `spending`. The maximum sample size is the single analysis's
#' times the design's inflation factor `(theta / (z[1 - alpha / 2] +
#' z[power]))^2`, where `theta` is the drift (the effect over its standard
#' error at full information) at which the looks cross a boundary with the
#' asked-for probability; the reported `power` is that crossing probability
#' at the rounded sizes, in the direction of the effect. The design assumes
#' the canonical joint distribution of the looks (correlation `sqrt(t_j /
#' t_k)`: a `tau` fixed across the looks, independent increments) and looks
#' taken at the planned fractions; [vornix_monitor()] recomputes the
#' boundaries at the fractions observed.
#'
#' @section Assumptions:
#' The variances carry over from the pilot only if the planned trial has the
#' pilot's censoring and follow-up pattern (the same accrual, follow-up
#' length and dropout), the same `tau` and the same distribution of the
#' value; more censoring before `tau` raises the variance. For the ratio,
#' the per-subject variance of the log area is the pilot's, so the
#' coefficient of variation, rather than the variance, is assumed to carry
#' over. With `"perturbation"` or `"bootstrap"` inference in the pilot the
#' standard errors are estimates of the same quantity and give the
#' variances in the same way, with their Monte Carlo error.
#'
#' @param fit A [vornix_auc()] fit of the pilot or historical data. Its
#'   estimand and rule for the value after the terminal event (`estimand`,
#'   `after_terminal`) are those planned for: a pilot fitted with
#'   `estimand = "while_alive_rate"` gives the sizes for rates while alive,
#'   from their influence-function standard errors.
#' @param difference The difference of the areas (compared arm minus
#'   reference) to detect; give this or `ratio`.
#' @param ratio The ratio of the areas (compared arm over reference) to
#'   detect, positive and not 1; give this or `difference`.
#' @param power Power to reach, strictly between `(1 - conf.level) / 2` and
#'   1.
#' @param ... Not used; an unknown argument is an error. The old argument
#'   `alpha`, the level of the test, still works, with a message, until the
#'   next release: `alpha = 0.05` is `conf.level = 0.95`.
#' @param conf.level The test is at level `1 - conf.level`: it rejects when
#'   the Wald interval at `conf.level` of the difference (or of the log
#'   ratio) leaves out 0, as [vornix_power()] tests it.
#' @param allocation Subjects in the compared arm per subject in the
#'   reference arm (`n1 / n0`): 2 puts two subjects in the compared arm for
#'   each one in the reference arm.
#' @param tau Truncation time(s) of the fit to plan for; by default every
#'   `tau` of the fit.
#' @param looks `NULL` (one analysis), or the looks of a group-sequential
#'   design: their number (equally spaced in information) or their planned
#'   information fractions, increasing and ending at 1. See the section
#'   *Group-sequential design*.
#' @param spending,gamma The alpha-spending function of the looks and the
#'   parameter of the Hwang-Shih-DeCani function, as in [vornix_monitor()].
#'
#' @return An object of class `vornix_sample_size`, a data frame with one
#'   row per compared arm and `tau`, with the columns `arm`, `reference`,
#'   `tau`, `type` (`"difference"` or `"ratio"`), `effect` (as given),
#'   `sigma` and `sigma.reference` (the per-subject standard deviations on
#'   the scale of the test: of the area for a difference, of the log area
#'   for a ratio), `n` (subjects in the compared arm), `n.reference`,
#'   `n.total` and `power` (at those sizes). The attributes `target`
#'   (the power asked for), `conf.level`, `allocation` and `inference` (of
#'   the pilot) record the design, and with `looks` the attribute
#'   `sequential` its looks (`fractions`, `efficacy` boundaries on the z
#'   scale, `inflation`, `spending`). `print()` shows it, `glance()` sums it up
#'   in one row and `plot()` draws the power against the number of subjects
#'   in the reference arm (see [vornix_sample_size-methods]).
#' @seealso [vornix_power()] for the power by simulation.
#' @examples
#' pilot <- vornix_auc(vornix_trial, arm = "arm", tau = 2)
#' ss <- vornix_sample_size(pilot, difference = 0.2)
#' ss
#' plot(ss)
#'
#' # the log ratio, with two subjects treated for each control
#' vornix_sample_size(pilot, ratio = 0.8, power = 0.9, allocation = 2)
#'
#' # three looks with O'Brien-Fleming-type spending
#' if (requireNamespace("mvtnorm", quietly = TRUE)) {
#'   vornix_sample_size(pilot, difference = 0.2, looks = 3)
#' }
#' @export
vornix_sample_size <- function(fit, difference = NULL, ratio = NULL, power = 0.8, ...,
                               conf.level = 0.95, allocation = 1, tau = NULL, looks = NULL,
                               spending = "obrien_fleming", gamma = -4) {
  old <- renamed_dots(list(...), names(formals(vornix_sample_size)), "power",
                      names(match.call()))
  if (!inherits(fit, "vornix_auc")) {
    vornix_abort("`fit` must be a fit from vornix_auc(); got ", describe_value(fit), ".")
  }
  effect <- check_effect(difference, ratio)
  # Under the old spelling the value is the test's level itself, used as
  # given, so that such calls keep their sizes to the last bit.
  alpha <- if (is.null(old[["conf.level"]])) {
    1 - check_conf_level(conf.level)
  } else {
    check_probability(old[["conf.level"]], "alpha")
  }
  power <- check_probability(power, "power")
  if (power <= alpha / 2) {
    vornix_abort("`power` must exceed `(1 - conf.level) / 2` (", format(alpha / 2), "); got ",
                 power, ".")
  }
  if (!is.numeric(allocation) || length(allocation) != 1L || !is.finite(allocation) ||
    allocation <= 0) {
    vornix_abort("`allocation` must be a single positive number; got ",
                 describe_value(allocation), ".")
  }
  design <- if (!is.null(looks)) {
    require_mvtnorm()
    sequential_design(check_looks(looks), alpha / 2, power,
                      check_choice(spending, spending_types, "spending"),
                      check_spending_parameter(gamma, "gamma"))
  }
  taus <- pilot_taus(fit, tau)
  variances <- pilot_variances(fit, taus, effect$type)
  # the inflated maximum size is the single analysis's size for an effect
  # smaller by the root of the inflation factor
  sized_effect <- if (is.null(design)) effect$test else effect$test / sqrt(design$inflation)
  sizes <- sample_sizes(variances$variance, variances$variance.reference, sized_effect,
                        power, alpha, allocation)
  if (!all(is.finite(sizes$n), is.finite(sizes$n.reference))) {
    balanced <- sample_sizes(variances$variance, variances$variance.reference, effect$test,
                             power, alpha, 1)
    abort_unreachable_size(effect, allocation, by_allocation = all(is.finite(balanced$n)))
  }
  out <- data.frame(
    variances[c("arm", "reference", "tau")],
    type = effect$type,
    effect = effect$value,
    sigma = sqrt(variances$variance),
    sigma.reference = sqrt(variances$variance.reference),
    n = sizes$n,
    n.reference = sizes$n.reference,
    n.total = sizes$n + sizes$n.reference,
    power = if (is.null(design)) {
      planned_power(sizes$n, sizes$n.reference, variances$variance,
                    variances$variance.reference, effect$test, alpha)
    } else {
      sequential_power(sizes$n, sizes$n.reference, variances$variance,
                       variances$variance.reference, effect$test, design)
    }
  )
  out <- structure(out,
    class = c("vornix_sample_size", "data.frame"),
    target = power, conf.level = 1 - alpha, allocation = allocation, inference = fit$inference,
    value_label = fit$value_label, value_column = fit$value_column, time_unit = fit$time_unit
  )
  if (!is.null(design)) attr(out, "sequential") <- design
  out
}

# Power of the group-sequential design at n subjects in the compared arm
# and n_reference in the reference arm: the probability of crossing an
# efficacy boundary in the direction of the effect.
sequential_power <- function(n, n_reference, variance, variance_reference, effect, design) {
  drift <- abs(effect) / sqrt(variance / n + variance_reference / n_reference)
  vapply(drift, crossing_probability, numeric(1), design$fractions, design$efficacy)
}

# The effect to detect, as given and on the scale of the test (the
# difference, or the log ratio).
check_effect <- function(difference, ratio) {
  if (is.null(difference) == is.null(ratio)) {
    vornix_abort("Give exactly one of `difference` and `ratio`.")
  }
  if (!is.null(difference)) {
    if (!is.numeric(difference) || length(difference) != 1L || !is.finite(difference) ||
      difference == 0) {
      vornix_abort("`difference` must be a single finite number other than 0; got ",
                   describe_value(difference), ".")
    }
    return(list(type = "difference", value = difference, test = difference))
  }
  if (!is.numeric(ratio) || length(ratio) != 1L || !is.finite(ratio) || ratio <= 0 ||
    ratio == 1) {
    vornix_abort("`ratio` must be a single positive number other than 1; got ",
                 describe_value(ratio), ".")
  }
  list(type = "ratio", value = ratio, test = log(ratio))
}

# An effect so small (or an allocation so lopsided) that the number of
# subjects overflows double precision: the test would reach its power only
# with infinitely many subjects, so no finite size can be reported.
abort_unreachable_size <- function(effect, allocation, by_allocation) {
  if (by_allocation) {
    vornix_abort(
      "`allocation` = ", format(allocation), " puts so few subjects in one arm that ",
      "no finite number of subjects reaches the power; give an allocation closer to 1."
    )
  }
  vornix_abort(
    "`", effect$type, "` = ", format(effect$value), " is too small to detect: the number ",
    "of subjects it needs is beyond any finite number. Give a larger effect."
  )
}

check_probability <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x <= 0 || x >= 1) {
    vornix_abort("`", arg, "` must be a single number strictly between 0 and 1; got ",
                 describe_value(x), ".")
  }
  x
}

pilot_taus <- function(fit, tau) {
  if (is.null(tau)) {
    return(fit$tau)
  }
  if (!is.numeric(tau) || length(tau) == 0L || !all(tau %in% fit$tau)) {
    vornix_abort(
      "`tau` must be among the truncation times of the fit (",
      paste(format(fit$tau), collapse = ", "), "); got ", describe_value(tau), "."
    )
  }
  sort(unique(tau))
}

# Per-subject variances of each compared arm and of the reference arm at
# each tau, n * se^2 (sum(psi^2) / n for influence inference), on the scale
# of the test: divided by the squared area for the log ratio.
pilot_variances <- function(fit, taus, type) {
  est <- fit$estimates[fit$estimates$tau %in% taus, ]
  est$variance <- est$n * est$std.error^2
  if (type == "ratio") {
    if (any(est$estimate <= 0)) {
      bad <- est[est$estimate <= 0, ]
      vornix_abort(
        "A ratio needs positive areas in the pilot; the area of arm `", bad$arm[1],
        "` at tau = ", format(bad$tau[1]), " is ", format(bad$estimate[1]), "."
      )
    }
    est$variance <- est$variance / est$estimate^2
  }
  reference <- est[est$arm == fit$reference, ]
  compared <- if (nrow(reference) == nrow(est)) reference else est[est$arm != fit$reference, ]
  matched <- match(compared$tau, reference$tau)
  data.frame(
    arm = compared$arm,
    reference = fit$reference,
    tau = compared$tau,
    variance = compared$variance,
    variance.reference = reference$variance[matched]
  )
}

# Subjects in the reference arm (n0) and in the compared arm (n1 = allocation
# * n0, rounded up) for the two-sided test of `effect` (on the scale of the
# test); at least 2 in each arm.
sample_sizes <- function(variance, variance_reference, effect, power, alpha, allocation) {
  z <- stats::qnorm(1 - alpha / 2) + stats::qnorm(power)
  n_reference <- ceiling(z^2 * (variance_reference + variance / allocation) / effect^2)
  n_reference <- pmax(n_reference, 2)
  # a product that is a whole number up to rounding (0.1 * 30) stays one
  n <- ceiling(allocation * n_reference * (1 - 4 * .Machine$double.eps))
  list(n = pmax(n, 2), n.reference = n_reference)
}

# Power of the two-sided Wald test at level alpha with n subjects in the
# compared arm and n_reference in the reference arm, both tails counted.
planned_power <- function(n, n_reference, variance, variance_reference, effect, alpha) {
  shift <- abs(effect) / sqrt(variance / n + variance_reference / n_reference)
  z <- stats::qnorm(1 - alpha / 2)
  stats::pnorm(shift - z) + stats::pnorm(-shift - z)
}
