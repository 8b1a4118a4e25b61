# Inference on the areas, in one place for vornix_auc(), vornix_area_curve()
# and vornix_power(): each arm's areas and influence values at every tau,
# standard errors, Wald and percentile intervals, p-values, the replay of
# R's random-number stream for several tau, and the contrasts between arms
# with their tables.

# ---- one arm -----------------------------------------------------------------

# The arm's area at every tau: one engine call each, so that every tau gives
# exactly what a fit at that tau alone gives.
arm_estimates <- function(rec, taus, method) {
  vapply(taus, function(tau) engine_area(rec, tau, method), numeric(1))
}

# The subjects' influence values of the arm's area: one row per subject and
# one column per tau.
influence_matrix <- function(rec, taus, method) {
  psi <- lapply(taus, function(tau) engine_influence(rec, tau, method)$psi)
  matrix(unlist(psi, use.names = FALSE), ncol = length(taus))
}

# Standard error of the area at each tau (column of `psi`):
# sqrt(sum(psi^2)) / n over the arm's n subjects.
influence_se <- function(psi) root_sum_squares(psi) / nrow(psi)

# sqrt(colSums(x^2)), safe from overflow and underflow: each column is
# divided by a power of 2 near its largest absolute value before squaring
# and the root multiplied back. Scaling by a power of 2 is exact, so
# wherever the plain formula neither overflows nor underflows the result is
# the plain formula's to the last bit.
root_sum_squares <- function(x) {
  x <- as.matrix(x)
  scale <- power_of_two_scale(x)
  sqrt(colSums(sweep(x, 2L, scale, `/`)^2)) * scale
}

# Per column, the power of 2 at or below the largest absolute value (1 for
# a column of zeros or with a value that is not finite).
power_of_two_scale <- function(x) {
  top <- suppressWarnings(apply(abs(x), 2L, max))
  ifelse(is.finite(top) & top > 0, 2^floor(log2(top)), 1)
}

# Estimates, standard errors and resamples of one arm's areas, one element
# per tau.
arm_areas <- function(rec, arm, taus, method, inference, n_samples, parallel) {
  estimate <- arm_estimates(rec, taus, method)
  if (inference == "influence") {
    return(list(estimate = estimate, std.error = influence_se(influence_matrix(rec, taus, method))))
  }
  draws <- replay_stream(length(taus), function(k) {
    resample_areas(rec, arm, inference, n_samples, taus[k], method, parallel)
  })
  list(estimate = estimate, std.error = vapply(draws, stats::sd, numeric(1)), resamples = draws)
}

# ---- the random-number stream ------------------------------------------------

# Runs run(1), ..., run(n), each from the same state of R's random-number
# generator, and leaves the generator where the last run left it. Every tau
# then gets the same resampled subjects (or perturbation weights), so the
# resamples of an arm's areas at several taus are those of one resampled
# data set, and a single tau draws exactly what one run draws.
replay_stream <- function(n, run) {
  if (n == 1L) {
    return(list(run(1L)))
  }
  if (is.null(saved_seed())) {
    stats::runif(1)
  }
  seed <- saved_seed()
  lapply(seq_len(n), function(k) {
    restore_seed(seed)
    run(k)
  })
}

# The state of R's generator, NULL before it is first used.
saved_seed <- function() get0(".Random.seed", envir = globalenv(), inherits = FALSE)

restore_seed <- function(seed) {
  if (is.null(seed)) {
    suppressWarnings(rm(".Random.seed", envir = globalenv()))
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  }
}

# ---- intervals and tests -----------------------------------------------------

wald_interval <- function(estimate, se, level) {
  z <- stats::qnorm((1 + level) / 2)
  cbind(estimate - z * se, estimate + z * se)
}

percentile_interval <- function(x, level) {
  stats::quantile(x, c(1 - level, 1 + level) / 2, names = FALSE, na.rm = TRUE)
}

# Results whose intervals come from draws that are not kept (simultaneous
# bands, bootstrap bands of curves) hold them at one level only: another
# `level` is refused, saying which call gives it. `what` names the
# intervals, `fun` the function that computes them.
check_fixed_conf_level <- function(level, fitted, what, fun) {
  level <- check_conf_level(level)
  if (level != fitted) {
    vornix_abort(
      "`conf.level` = ", format(level), " cannot be applied: the ", what, " were computed at ",
      format(fitted), " and their draws are not kept. Call ", fun, "() again with ",
      "`conf.level = ", format(level), "`."
    )
  }
  invisible(level)
}

# Two-sided p-value of a Wald statistic.
wald_p_value <- function(statistic) 2 * stats::pnorm(-abs(statistic))

# Intervals of the rows of an area table: percentile intervals of the
# resamples (one column per row) for the bootstrap, Wald intervals else.
area_intervals <- function(estimates, resamples, level, inference) {
  if (inference == "bootstrap") {
    t(apply(resamples, 2, percentile_interval, level = level))
  } else {
    wald_interval(estimates$estimate, estimates$std.error, level)
  }
}

# ---- tables ------------------------------------------------------------------

# One row per arm and tau: the arm, the tau and the columns in `columns`,
# each a matrix with one row per arm and one column per tau. The rows run
# over the arms within each tau, or with `arms_within_tau = FALSE` over the
# taus within each arm.
area_table <- function(arms, taus, columns, arms_within_tau = TRUE) {
  flatten <- if (arms_within_tau) as.vector else function(m) as.vector(t(m))
  out <- data.frame(
    arm = if (arms_within_tau) rep(arms, times = length(taus)) else rep(arms, each = length(taus)),
    tau = if (arms_within_tau) rep(taus, each = length(arms)) else rep(taus, times = length(arms))
  )
  for (col in names(columns)) {
    out[[col]] <- flatten(columns[[col]])
  }
  out
}

# One matrix of arms by taus from the per-arm results `per_arm`, each giving
# a vector over the taus under `what`.
by_arm_and_tau <- function(per_arm, what) {
  do.call(rbind, lapply(per_arm, `[[`, what))
}

# Resampled areas, one column per row of the estimates (arms within tau).
resample_matrix <- function(areas, arms, taus) {
  columns <- lapply(seq_along(taus), function(k) lapply(areas, function(a) a$resamples[[k]]))
  out <- do.call(cbind, unlist(columns, recursive = FALSE))
  colnames(out) <- if (length(taus) == 1L) arms else {
    paste0(rep(arms, length(taus)), ", tau = ", rep(vapply(taus, format, ""), each = length(arms)))
  }
  out
}

# ---- contrasts ---------------------------------------------------------------

# Difference of two arms' areas at one tau (`arm` minus `reference`, each a
# list with `estimate`, `std.error` and, for the bootstrap, `resamples`;
# `covariance`: of the two areas, 0 for independent arms): the estimate, its
# standard error, its resamples (NULL for Wald inference) and the p-value of
# no difference.
area_difference <- function(arm, reference, inference, covariance = 0) {
  estimate <- arm$estimate - reference$estimate
  draws <- NULL
  if (inference == "bootstrap") {
    draws <- arm$resamples - reference$resamples
    se <- stats::sd(draws)
  } else {
    se <- sqrt(arm$std.error^2 + reference$std.error^2 - 2 * covariance)
  }
  list(estimate = estimate, std.error = se, draws = draws,
       statistic = estimate / se, p.value = wald_p_value(estimate / se))
}

# Contrasts against the reference arm at every tau, in the order of the
# taus. `covariances`: for arms sharing clusters, one arms x arms covariance
# matrix of the areas per tau (arm_covariances()); NULL for independent arms.
contrasts_by_tau <- function(estimates, resamples, reference, level, inference,
                             covariances = NULL) {
  tables <- lapply(seq_along(unique(estimates$tau)), function(k) {
    t <- unique(estimates$tau)[k]
    rows <- estimates$tau == t
    draws <- if (!is.null(resamples)) {
      `colnames<-`(resamples[, rows, drop = FALSE], estimates$arm[rows])
    }
    contrast_table(estimates[rows, ], draws, reference, level, inference, covariances[[k]])
  })
  stack_rows(tables)
}

contrast_table <- function(estimates, resamples, reference, level, inference,
                           covariance = NULL) {
  others <- setdiff(estimates$arm, reference)
  rows <- lapply(others, contrast_rows,
    estimates = estimates, resamples = resamples, reference = reference,
    level = level, inference = inference, covariance = covariance
  )
  stack_rows(c(list(empty_contrasts()), rows))
}

empty_contrasts <- function() {
  data.frame(
    contrast = character(), type = character(), arm = character(),
    reference = character(), tau = numeric(), estimate = numeric(),
    std.error = numeric(), conf.low = numeric(), conf.high = numeric(),
    statistic = numeric(), p.value = numeric()
  )
}

# Difference and ratio of one arm's area against the reference arm's;
# `covariance`: the arms x arms covariance matrix of the areas, NULL for
# independent arms.
contrast_rows <- function(arm, estimates, resamples, reference, level, inference,
                          covariance = NULL) {
  area_of <- function(name) {
    row <- estimates[estimates$arm == name, ]
    list(estimate = row$estimate, std.error = row$std.error,
         resamples = if (!is.null(resamples)) resamples[, name])
  }
  a <- area_of(arm)
  r <- area_of(reference)
  shared <- if (is.null(covariance)) 0 else covariance[arm, reference]
  difference <- area_difference(a, r, inference, shared)
  positive <- a$estimate > 0 && r$estimate > 0
  log_ratio <- if (positive) log(a$estimate / r$estimate) else NA_real_
  if (inference == "bootstrap") {
    diff_ci <- percentile_interval(difference$draws, level)
    ratio_draws <- a$resamples / r$resamples
    log_draws <- suppressWarnings(log(ratio_draws))
    log_se <- stats::sd(log_draws[is.finite(log_draws)])
    ratio_ci <- percentile_interval(ratio_draws, level)
  } else {
    diff_ci <- wald_interval(difference$estimate, difference$std.error, level)
    log_se <- sqrt((a$std.error / a$estimate)^2 + (r$std.error / r$estimate)^2 -
      2 * shared / (a$estimate * r$estimate))
    ratio_ci <- exp(wald_interval(log_ratio, log_se, level))
  }
  if (!positive) {
    log_se <- NA_real_
    ratio_ci <- c(NA_real_, NA_real_)
  }
  statistic <- c(difference$statistic, log_ratio / log_se)
  data.frame(
    contrast = c(paste(arm, "-", reference), paste(arm, "/", reference)),
    type = c("difference", "ratio"),
    arm = arm,
    reference = reference,
    tau = estimates$tau[estimates$arm == arm],
    estimate = c(difference$estimate, exp(log_ratio)),
    std.error = c(difference$std.error, exp(log_ratio) * log_se),
    conf.low = c(diff_ci[1], ratio_ci[1]),
    conf.high = c(diff_ci[2], ratio_ci[2]),
    statistic = statistic,
    p.value = wald_p_value(statistic)
  )
}
