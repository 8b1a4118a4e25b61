#' Area under the mean curve, by arm, with contrasts between arms
#'
#' Estimates for each arm the area under the mean curve of the value up to
#' the truncation time `tau`, with a standard error and a confidence
#' interval, and, with two or more arms, contrasts of every arm against a
#' reference arm: the difference and the ratio of the areas, each with a
#' confidence interval and a two-sided p-value.
#'
#' @section Mean curve and area:
#' At time t the mean curve is `surv(t) * d(t) / y(t)`: the Kaplan-Meier
#' probability of being free of the terminal event just before t, times the
#' mean value of the subjects still followed at t (`d / y`, the mean
#' carried-forward value over all subjects divided by the proportion still
#' followed). It is evaluated at every distinct record time of the arm and
#' integrated from the arm's first record time up to `tau` with the rule
#' `method`: `"trapezoid"` (linear between record times), `"left"` or
#' `"right"` (the curve held constant from the left or right end of every
#' interval). When the value is a cumulative count of events, the area is
#' the mean number of events experienced while alive, summed over time.
#'
#' @section Truncation time:
#' `tau` must lie inside the follow-up of every arm: greater than the latest
#' of the arms' first record times and at most the earliest of the arms' last
#' follow-up times, so that every arm has subjects under observation up to
#' `tau`. When `tau` is not given it is that upper end (the time up to which
#' every arm is followed, as usual for restricted mean survival), and the
#' printed result says that it was chosen by default.
#'
#' @section Inference:
#' * `"influence"` (default): the standard error of an arm's area is
#'   `sqrt(sum(psi^2)) / n`, with `psi` the subjects' influence values
#'   ([vornix_influence()]) and `n` the arm's number of subjects; Wald
#'   intervals.
#' * `"perturbation"`: the influence values are multiplied by independent
#'   standard normal weights, `n_samples` times; the standard error is the
#'   standard deviation of the resampled means; Wald intervals.
#' * `"bootstrap"`: `n_samples` resamples of whole subjects, drawn within
#'   each arm; the standard error is the standard deviation of the resampled
#'   areas and the intervals are percentile intervals. A resample in which
#'   nobody is followed up to some time before `tau` adds no area after that
#'   time.
#'
#' Resampling draws from R's random-number generator, so [set.seed()] makes
#' it reproducible; long runs show a progress bar.
#'
#' Arms are independent. For `"influence"` and `"perturbation"`, the
#' difference has standard error `sqrt(se1^2 + se0^2)` and the log ratio
#' `sqrt((se1 / a1)^2 + (se0 / a0)^2)` (delta method); intervals for the
#' ratio are formed on the log scale and transformed back. For
#' `"bootstrap"`, contrasts are computed resample by resample, with
#' percentile intervals. P-values are two-sided Wald tests of no difference
#' (difference 0, log ratio 0). The ratio is reported only when both areas
#' are positive. The `std.error` given for a ratio is `ratio * se(log ratio)`.
#'
#' @param data A data frame of long-format records, or the result of
#'   [vornix_data()].
#' @param ... When `data` is a data frame, the column names for
#'   [vornix_data()]: `id`, `time`, `status`, `value` and `arm`. Any other
#'   argument here is an error (so misspelled argument names are caught).
#' @param tau Truncation time; see the section *Truncation time*.
#' @param reference The reference arm of the contrasts; by default the first
#'   arm.
#' @param method Integration rule: `"trapezoid"` (default), `"left"` or
#'   `"right"`, matched exactly.
#' @param inference `"influence"` (default), `"perturbation"` or
#'   `"bootstrap"`, matched exactly.
#' @param conf.level Confidence level of the intervals.
#' @param n_samples Number of resamples for `"perturbation"` and
#'   `"bootstrap"` inference.
#'
#' @return An object of class `vornix_auc`. Use [print()][print.vornix_auc],
#'   [summary()][summary.vornix_auc], [coef()], [confint()], [vcov()],
#'   [tidy()][tidy.vornix_auc], [glance()][glance.vornix_auc],
#'   [as.data.frame()], [plot()][plot.vornix_auc] and
#'   [autoplot()][autoplot.vornix_auc] on it. Its elements include
#'   `estimates` (one row per arm), `contrasts` (two rows, difference and
#'   ratio, per non-reference arm), `tau`, `tau_defaulted`, `method`,
#'   `inference` and, for resampling, `resamples` (one column per arm).
#' @seealso [vornix_curve()] for the curves themselves,
#'   [vornix_influence()] for the subjects' influence values.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
#' fit
#' tidy(fit)
#' confint(fit, level = 0.9)
#'
#' # the reference arm and the integration rule
#' vornix_auc(vornix_trial, arm = "arm", reference = "treatment", method = "left")
#'
#' # bootstrap inference (use more resamples in practice)
#' set.seed(1)
#' vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 50)
#' @export
vornix_auc <- function(data, ..., tau = NULL, reference = NULL,
                       method = c("trapezoid", "left", "right"),
                       inference = c("influence", "perturbation", "bootstrap"),
                       conf.level = 0.95, n_samples = 1000) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_auc)))
  method <- check_choice(method, c("trapezoid", "left", "right"), "method")
  inference <- check_choice(inference, c("influence", "perturbation", "bootstrap"), "inference")
  conf.level <- check_conf_level(conf.level)
  n_samples <- check_count(n_samples, "n_samples")
  check_arm_sizes(vd)
  tau_info <- resolve_tau(tau, vd)
  reference <- resolve_reference(reference, vd$arms)

  per_arm <- lapply(vd$arms, function(a) {
    arm_area(arm_records(vd, a), a, tau_info$value, method, inference, n_samples)
  })
  resamples <- if (inference == "influence") NULL else {
    matrix(unlist(lapply(per_arm, `[[`, "resamples")),
      ncol = length(vd$arms), dimnames = list(NULL, vd$arms)
    )
  }
  estimates <- data.frame(
    arm = vd$arms,
    n = as.vector(table(vd$subjects$arm)),
    estimate = vapply(per_arm, `[[`, numeric(1), "estimate"),
    std.error = vapply(per_arm, `[[`, numeric(1), "std.error")
  )
  ci <- area_intervals(estimates, resamples, conf.level, inference)
  estimates$conf.low <- ci[, 1]
  estimates$conf.high <- ci[, 2]

  structure(
    list(
      estimates = estimates,
      contrasts = contrast_table(estimates, resamples, reference, conf.level, inference),
      tau = tau_info$value,
      tau_defaulted = tau_info$defaulted,
      tau_bounds = tau_info$bounds,
      reference = reference,
      method = method,
      inference = inference,
      conf.level = conf.level,
      n_samples = if (inference == "influence") NA_integer_ else n_samples,
      resamples = resamples,
      arms = describe_arms(vd),
      curves = curve_table(vd, NULL, NULL),
      area_curves = curve_table(vd, NULL, tau_info$value),
      end_times = split(vd$subjects$end_time, vd$subjects$arm),
      value_column = vd$columns$value
    ),
    class = "vornix_auc"
  )
}

check_arm_sizes <- function(vd) {
  n <- table(vd$subjects$arm)
  small <- names(n)[n < 2]
  if (length(small) > 0L) {
    vornix_abort(
      "Every arm needs at least 2 subjects for a standard error; ",
      paste0("arm `", small, "` has ", n[small], collapse = ", "), "."
    )
  }
}

resolve_reference <- function(reference, arms) {
  if (is.null(reference)) {
    return(arms[1])
  }
  if (!is_key_type(reference) || length(reference) != 1L ||
    !as.character(reference) %in% arms) {
    vornix_abort(
      "`reference` must be one of the arms (", paste(arms, collapse = ", "),
      "); got ", describe_value(reference), "."
    )
  }
  as.character(reference)
}

# Estimate, standard error and resamples of one arm's area.
arm_area <- function(rec, arm, tau, method, inference, n_samples) {
  estimate <- engine_area(rec, tau, method)
  if (inference == "influence") {
    psi <- engine_influence(rec, tau, method)$psi
    return(list(estimate = estimate, std.error = sqrt(sum(psi^2)) / length(psi)))
  }
  draws <- resample_areas(rec, arm, inference, n_samples, tau, method)
  list(estimate = estimate, std.error = stats::sd(draws), resamples = draws)
}

area_intervals <- function(estimates, resamples, level, inference) {
  if (inference == "bootstrap") {
    t(apply(resamples, 2, percentile_interval, level = level))
  } else {
    wald_interval(estimates$estimate, estimates$std.error, level)
  }
}

contrast_table <- function(estimates, resamples, reference, level, inference) {
  others <- setdiff(estimates$arm, reference)
  rows <- lapply(others, contrast_rows,
    estimates = estimates, resamples = resamples, reference = reference,
    level = level, inference = inference
  )
  out <- do.call(rbind, c(list(empty_contrasts()), rows))
  rownames(out) <- NULL
  out
}

empty_contrasts <- function() {
  data.frame(
    contrast = character(), type = character(), arm = character(),
    reference = character(), estimate = numeric(), std.error = numeric(),
    conf.low = numeric(), conf.high = numeric(), statistic = numeric(),
    p.value = numeric()
  )
}

# Difference and ratio of one arm's area against the reference arm's.
contrast_rows <- function(arm, estimates, resamples, reference, level, inference) {
  a <- estimates[estimates$arm == arm, ]
  r <- estimates[estimates$arm == reference, ]
  difference <- a$estimate - r$estimate
  positive <- a$estimate > 0 && r$estimate > 0
  log_ratio <- if (positive) log(a$estimate / r$estimate) else NA_real_
  if (inference == "bootstrap") {
    diff_draws <- resamples[, arm] - resamples[, reference]
    ratio_draws <- resamples[, arm] / resamples[, reference]
    diff_se <- stats::sd(diff_draws)
    diff_ci <- percentile_interval(diff_draws, level)
    log_draws <- suppressWarnings(log(ratio_draws))
    log_se <- stats::sd(log_draws[is.finite(log_draws)])
    ratio_ci <- percentile_interval(ratio_draws, level)
  } else {
    diff_se <- sqrt(a$std.error^2 + r$std.error^2)
    diff_ci <- wald_interval(difference, diff_se, level)
    log_se <- sqrt((a$std.error / a$estimate)^2 + (r$std.error / r$estimate)^2)
    ratio_ci <- exp(wald_interval(log_ratio, log_se, level))
  }
  if (!positive) {
    log_se <- NA_real_
    ratio_ci <- c(NA_real_, NA_real_)
  }
  statistic <- c(difference / diff_se, log_ratio / log_se)
  data.frame(
    contrast = c(paste(arm, "-", reference), paste(arm, "/", reference)),
    type = c("difference", "ratio"),
    arm = arm,
    reference = reference,
    estimate = c(difference, exp(log_ratio)),
    std.error = c(diff_se, exp(log_ratio) * log_se),
    conf.low = c(diff_ci[1], ratio_ci[1]),
    conf.high = c(diff_ci[2], ratio_ci[2]),
    statistic = statistic,
    p.value = 2 * stats::pnorm(-abs(statistic))
  )
}

# Follow-up of each arm: subjects, records, how follow-up ended, times.
describe_arms <- function(vd) {
  subj <- vd$subjects
  per_arm <- function(x, f) as.vector(tapply(x, subj$arm, f))
  data.frame(
    arm = vd$arms,
    subjects = per_arm(subj$id, length),
    records = per_arm(subj$n_records, sum),
    terminal = per_arm(subj$end_status == 2, sum),
    censored = per_arm(subj$end_status == 0, sum),
    first_time = per_arm(subj$first_time, min),
    last_time = per_arm(subj$end_time, max)
  )
}
