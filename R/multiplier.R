# Multiplier draws for simultaneous bands and tests over a grid of taus:
# Gaussian draws with the covariance of the estimates, from the influence
# values of independent units (subjects, or clusters' sums) or from a joint
# covariance, their multivariate t form for clustered subjects, and the
# bands and maxima built from them.

# Draws of the multiplier process sum(g * psi) / n over the grid, one row
# per draw: Gaussian with covariance crossprod(psi) / n^2. The rows of `psi`
# are the independent units, one multiplier g each: subjects, or clusters'
# sums of their subjects' values (then `n` is the number of subjects).
# `psi` is scaled by a power of two before the cross products (exactly), so
# that none overflows or underflows.
multiplier_draws <- function(psi, n_multiplier, n = nrow(psi)) {
  scale <- power_of_two_scale(max(abs(psi)))
  root <- symmetric_root(crossprod(psi / scale) / n^2) * scale
  matrix(stats::rnorm(n_multiplier * ncol(psi)), nrow = n_multiplier) %*% root
}

# With clustered subjects the standard errors come from G cluster sums and
# the pointwise intervals refer to t with `df` = G - 1 degrees of freedom;
# the band's draws then follow the multivariate t with the same degrees of
# freedom: each Gaussian draw (row) divided by sqrt(W / df), W chi-squared
# with `df` degrees of freedom, one per draw, drawn after all the Gaussian
# draws. The maximum of a draw over the grid is divided by the same factor,
# so the band's critical value is the sup-quantile of the t process. NULL
# `df` (independent subjects): the Gaussian draws, the stream untouched.
t_draws <- function(draws, df = NULL) {
  if (is.null(df)) {
    return(draws)
  }
  draws / sqrt(stats::rchisq(nrow(draws), df) / df)
}

# Adjusted arms are correlated through the overall covariate mean, so their
# multiplier processes are drawn jointly from the joint covariance of the
# `k` arms' adjusted areas (rows arms within tau); each arm keeps its
# columns of the draws. `df`: with clustered subjects, the degrees of
# freedom of the multivariate t the joint draws follow (t_draws()).
adjusted_draws <- function(covariance, k, n_multiplier, df = NULL) {
  root <- symmetric_root(covariance)
  draws <- matrix(stats::rnorm(n_multiplier * ncol(covariance)), nrow = n_multiplier) %*% root
  draws <- t_draws(draws, df)
  lapply(seq_len(k), function(a) draws[, seq(a, ncol(draws), by = k), drop = FALSE])
}

# Largest standardised deviation over the grid of each draw (row), over the
# times with a positive standard error.
max_deviation <- function(draws, se) {
  spread <- se > 0
  if (!any(spread)) {
    return(numeric(nrow(draws)))
  }
  apply(abs(draws[, spread, drop = FALSE]) / rep(se[spread], each = nrow(draws)), 1, max)
}

# Estimates with pointwise intervals and the simultaneous band, the band's
# critical value and the maxima of the draws it is the quantile of. The
# maximum over the grid is at least the deviation at any one tau, so its
# quantile falls below the pointwise one only by the error of the draws (on
# a grid of one tau, or of nearly identical ones); the band is kept at least
# as wide as the pointwise intervals. `df`: the degrees of freedom of the t
# reference of clustered subjects (NULL: the normal reference), which the
# table then shows.
band_curve <- function(taus, estimate, se, draws, level, df = NULL) {
  reference_df <- if (is.null(df)) Inf else df
  maxima <- max_deviation(draws, se)
  critical <- max(stats::quantile(maxima, level, names = FALSE),
                  stats::qt((1 + level) / 2, reference_df))
  pointwise <- wald_interval(estimate, se, level, reference_df)
  list(
    table = with_df_column(data.frame(
      tau = taus, estimate = estimate, std.error = se,
      conf.low = pointwise[, 1], conf.high = pointwise[, 2],
      band.low = estimate - critical * se, band.high = estimate + critical * se
    ), if (!is.null(df)) rep(df, length(taus))),
    critical.value = critical,
    maxima = maxima
  )
}

# Difference of two arms over the grid, with its band and the test of no
# difference at any tau of the grid; no test (NA) when the difference has no
# variance at any tau. `covariance`: of the two arms' areas at each tau, 0
# for independent arms. With clustered subjects the t reference takes the
# smaller of the two arms' degrees of freedom.
difference_curve <- function(arm, reference, taus, level, label, covariance = 0) {
  estimate <- arm$estimate - reference$estimate
  se <- difference_se(arm$std.error, reference$std.error, covariance)
  df <- if (!is.null(arm$df)) min(arm$df, reference$df)
  band <- band_curve(taus, estimate, se, arm$draws - reference$draws, level, df)
  if (!any(se > 0)) {
    note_no_variance(label, taus)
    return(c(band, list(statistic = NA_real_, p.value = NA_real_)))
  }
  statistic <- max_deviation(matrix(estimate, nrow = 1L), se)
  c(band, list(statistic = statistic, p.value = mean(band$maxima >= statistic)))
}
