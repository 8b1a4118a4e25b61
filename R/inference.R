# Inference read from the arms' estimates, in one place for vornix_auc(),
# vornix_area_curve() and vornix_power(): Wald and percentile intervals,
# p-values, and the contrasts between arms with their tables. The estimates and standard
# errors come from the influence object (influence.R) or from resampling
# (resample.R).

# Standard error of the difference of two estimates, at each tau, from
# their standard errors and covariance: the root sum of squares of the two
# when they are independent (covariance 0, as for arms sharing no cluster).
difference_se <- function(se, se_reference, covariance = 0) {
  independent <- root_sum_squares(rbind(se, se_reference))
  if (all(covariance == 0)) {
    return(independent)
  }
  sqrt(pmax(independent^2 - 2 * covariance, 0))
}

# Every value is finite once the records are checked, yet the engine's sums
# of values near the largest double can overflow: the area or its standard
# error then comes out infinite or NaN. That is said, with its likely cause,
# rather than passed on unremarked. `estimates`: a table of areas by arm and
# tau; `values`: the records' values.
warn_non_finite <- function(estimates, values) {
  bad <- !is.finite(estimates$estimate) | !is.finite(estimates$std.error)
  if (!any(bad)) {
    return(invisible())
  }
  warning(
    "The area or its standard error is not finite (arm ",
    paste0("`", estimates$arm[bad], "` at tau = ", format(estimates$tau[bad]), collapse = ", "),
    ") although every value is finite: with values as large as ",
    format(max(abs(values)), digits = 3), ", the sums over subjects and times overflow ",
    "double precision. Rescale the value column (for example, divide it by a power ",
    "of 10) and scale the results back.",
    call. = FALSE
  )
}

# ---- intervals and tests -----------------------------------------------------

# Wald intervals from the normal reference, or from t with `df` degrees of
# freedom (clustered subjects); qt() with infinite df is qnorm() exactly.
wald_interval <- function(estimate, se, level, df = Inf) {
  z <- stats::qt((1 + level) / 2, df)
  cbind(estimate - z * se, estimate + z * se)
}

percentile_interval <- function(x, level) {
  stats::quantile(x, c(1 - level, 1 + level) / 2, names = FALSE, na.rm = TRUE)
}

# Bias-corrected and accelerated (BCa) percentile intervals, one row per
# column of `resamples` (rows: resamples; NaN where a resample has no
# value): the percentile levels are moved by the bias correction z0, the
# normal quantile of the share of resamples below the estimate (ties
# counting half, and kept half a resample inside 0 and 1), and by the
# acceleration a, the skewness of the jackknife values (`jackknife`: the
# statistic without each unit in turn, one row per unit). A statistic whose
# spread grows with its value (cluster totals of a frailty) has percentile
# intervals that miss mostly on one side; z0 and a move both limits
# towards the other.
bca_interval <- function(resamples, estimate, jackknife, level) {
  z <- stats::qnorm(c(1 - level, 1 + level) / 2)
  t(vapply(seq_along(estimate), function(j) {
    x <- resamples[!is.na(resamples[, j]), j]
    if (is.na(estimate[j]) || length(x) == 0L) {
      return(c(NA_real_, NA_real_))
    }
    below <- (sum(x < estimate[j]) + sum(x == estimate[j]) / 2) / length(x)
    z0 <- stats::qnorm(min(max(below, 0.5 / length(x)), 1 - 0.5 / length(x)))
    u <- jackknife[!is.na(jackknife[, j]), j]
    u <- mean(u) - u
    a <- if (sum(u^2) > 0) sum(u^3) / (6 * sum(u^2)^1.5) else 0
    stats::quantile(x, stats::pnorm(z0 + (z0 + z) / (1 - a * (z0 + z))), names = FALSE)
  }, numeric(2)))
}

# Intervals (rows, from percentile_interval() or bca_interval()) of
# resamples of `n_clusters` whole clusters, stretched about the estimates by
# sqrt(G / (G - 1)) t_{G-1} / z. Resampling G clusters gives a variance
# (G - 1) / G of the cluster jackknife's, and the spread of a statistic
# standardised by G cluster totals is that of t with G - 1 degrees of
# freedom rather than the normal: the factor puts the interval on the
# footing of the clustered Wald intervals of the areas (cluster.R), and
# tends to 1 as G grows.
small_cluster_interval <- function(interval, estimate, n_clusters, level) {
  stretch <- sqrt(n_clusters / (n_clusters - 1)) *
    stats::qt((1 + level) / 2, n_clusters - 1) / stats::qnorm((1 + level) / 2)
  estimate + stretch * (interval - estimate)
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

# Two-sided p-value of a Wald statistic, against the normal or t with `df`
# degrees of freedom (pt() with infinite df is pnorm() exactly).
wald_p_value <- function(statistic, df = Inf) 2 * stats::pt(-abs(statistic), df)

# The degrees of freedom of the rows of an estimate table: its `df` column,
# which fits with clustered subjects have, or Inf.
table_df <- function(estimates) if (is.null(estimates$df)) Inf else estimates$df

# `table` with the column `df` placed after `std.error`; unchanged when `df`
# is NULL (no clusters).
with_df_column <- function(table, df) {
  if (is.null(df)) {
    return(table)
  }
  at <- match("std.error", names(table))
  table$df <- df
  table[c(names(table)[seq_len(at)], "df", setdiff(names(table)[-seq_len(at)], "df"))]
}

# Intervals of the rows of an area table: percentile intervals of the
# resamples (one column per row) for the bootstrap, Wald intervals else.
area_intervals <- function(estimates, resamples, level, inference) {
  if (inference == "bootstrap") {
    t(apply(resamples, 2, percentile_interval, level = level))
  } else {
    wald_interval(estimates$estimate, estimates$std.error, level, table_df(estimates))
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
# `covariance`: of the two areas, 0 for independent arms; `df`: of its t
# reference): the estimate, its standard error, its resamples (NULL for Wald
# inference) and the p-value of no difference.
area_difference <- function(arm, reference, inference, covariance = 0, df = Inf) {
  estimate <- arm$estimate - reference$estimate
  draws <- NULL
  if (inference == "bootstrap") {
    draws <- arm$resamples - reference$resamples
    se <- stats::sd(draws)
  } else {
    se <- difference_se(arm$std.error, reference$std.error, covariance)
  }
  statistic <- if (isTRUE(se > 0)) estimate / se else NA_real_
  list(estimate = estimate, std.error = se, draws = draws,
       statistic = statistic, p.value = wald_p_value(statistic, df))
}

# With a standard error of 0 (both arms' areas without variance, as when
# every value is the same constant) a Wald statistic is 0 / 0 or infinite:
# there is no test, and the p-value is NA rather than NaN, 0 or 1.
note_no_variance <- function(contrast, taus) {
  message(
    "The contrast `", contrast, "` has no variance: its standard error is 0 at ",
    if (length(taus) == 1L) "tau = " else "every tau of ", format(taus[1]),
    if (length(taus) > 1L) paste0(" to ", format(taus[length(taus)])),
    " (neither arm's area varies, as when every value is the same), ",
    "so there is no test and its p-value is NA."
  )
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
  stack_rows(c(list(empty_contrasts(!is.null(estimates$df))), rows))
}

# No contrasts; with `df`, the column of the t reference's degrees of
# freedom that fits with clustered subjects have.
empty_contrasts <- function(df = FALSE) {
  out <- data.frame(
    contrast = character(), type = character(), arm = character(),
    reference = character(), tau = numeric(), estimate = numeric(),
    std.error = numeric(), conf.low = numeric(), conf.high = numeric(),
    statistic = numeric(), p.value = numeric()
  )
  with_df_column(out, if (df) numeric())
}

# Difference and ratio of one arm's area against the reference arm's;
# `covariance`: the arms x arms covariance matrix of the areas, NULL for
# independent arms.
contrast_rows <- function(arm, estimates, resamples, reference, level, inference,
                          covariance = NULL) {
  area_of <- function(name) {
    row <- estimates[estimates$arm == name, ]
    list(estimate = row$estimate, std.error = row$std.error, df = table_df(row),
         resamples = if (!is.null(resamples)) resamples[, name])
  }
  a <- area_of(arm)
  r <- area_of(reference)
  df <- min(a$df, r$df)
  shared <- if (is.null(covariance)) 0 else covariance[arm, reference]
  difference <- area_difference(a, r, inference, shared, df)
  positive <- a$estimate > 0 && r$estimate > 0
  log_ratio <- if (positive) log(a$estimate / r$estimate) else NA_real_
  if (inference == "bootstrap") {
    diff_ci <- percentile_interval(difference$draws, level)
    undefined <- sum(!(a$resamples > 0 & r$resamples > 0))
    if (positive && undefined > 0L) {
      note_undefined_ratios(arm, reference, estimates$tau[1], undefined, length(a$resamples))
      positive <- FALSE
    }
    ratio_draws <- a$resamples / r$resamples
    log_se <- if (positive) stats::sd(log(ratio_draws)) else NA_real_
    ratio_ci <- percentile_interval(ratio_draws, level)
  } else {
    diff_ci <- wald_interval(difference$estimate, difference$std.error, level, df)
    log_covariance <- if (shared == 0) 0 else shared / (a$estimate * r$estimate)
    log_se <- difference_se(a$std.error / a$estimate, r$std.error / r$estimate,
                            log_covariance)
    ratio_ci <- exp(wald_interval(log_ratio, log_se, level, df))
  }
  if (!positive) {
    log_se <- NA_real_
    ratio_ci <- c(NA_real_, NA_real_)
  }
  if (isTRUE(difference$std.error == 0)) {
    note_no_variance(paste(arm, "-", reference), estimates$tau[1])
  }
  statistic <- c(difference$statistic, if (isTRUE(log_se > 0)) log_ratio / log_se else NA_real_)
  out <- data.frame(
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
    p.value = wald_p_value(statistic, df)
  )
  with_df_column(out, if (!is.null(estimates$df)) df)
}

# A resample whose area is not positive in either arm has no log ratio;
# leaving it out would make the ratio's standard error, interval and p-value
# those of the other resamples only, so they are not reported at all.
note_undefined_ratios <- function(arm, reference, tau, undefined, n_samples) {
  message(
    "The ratio ", arm, " / ", reference, " at tau = ", format(tau), " has no standard ",
    "error, interval or p-value: in ", undefined, " of ", n_samples, " bootstrap ",
    "resamples an area is not positive, so their ratio has no logarithm. ",
    "The difference is reported as usual."
  )
}
