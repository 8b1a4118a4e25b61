#!/usr/bin/env Rscript
# Covariate- and strata-adjusted areas, by simulation: coverage, calibration
# of the standard errors, efficiency against the unadjusted areas, and the
# effect of stratified randomisation.
#
#   Rscript inst/simulations/adjusted-coverage.R [trials [randomisation [effects]]]
#
# randomisation: "simple", "stratified" or "both" (the default). Each trial
# simulates two arms of 200 subjects with simulate_vornix(), event rates 1
# and 0.6, death rate 0.3, censoring rate 0.1, follow-up 4. The covariates
# `binary` and `continuous` act on both rates. Effects "strong" (the
# default) multiply the event rate by exp(2 * binary + 0.5 * continuous) and
# the death rate by exp(-0.7 * binary - 0.2 * continuous): the covariates
# explain about 45% of the variance of the influence values at tau = 3
# (`binary` alone about 31%), skewness about 2. "moderate": exp(binary +
# 0.5 * continuous) and exp(-0.5 * binary - 0.2 * continuous), about 33%
# (15%), skewness about 2. "heavy": exp(1.5 * binary +
# continuous) and exp(-binary - 0.5 * continuous), about 39% (11%) but
# heavy-tailed influence values (skewness about 5). "weak": exp(binary + 0.6
# * continuous) and exp(0.5 * binary + 0.3 * continuous), whose effects on
# the area partly cancel (about 8%, and 3%). Under stratified
# randomisation the subjects are allocated by permuted blocks of 4 within the
# strata of `binary`. Each trial is analysed four ways by vornix_auc() at
# the 8 taus, its joint covariance of the areas kept:
#   none      unadjusted (covariates = ~ 1);
#   useless   adjusted for `noise`, a standard normal drawn for the trial,
#             independent of everything;
#   strata    adjusted for the strata of `binary` (strata = ~ binary);
#   full      adjusted for `continuous` and the strata of `binary`.
# At tau = 3 it prints, for each arm and the difference B - A: the coverage
# of the 95% Wald interval (target 95% +/- 1.5% at 1000 trials), the mean
# standard error over the Monte Carlo standard deviation of the estimate
# (target within 5% of 1), the mean bias, and the Monte Carlo standard
# deviation relative to the unadjusted one (the efficiency). For "none" and
# "full" it also prints the coverage of the simultaneous 95% band over a grid
# of 8 taus, 0.5, 1, ..., 4 (1000 multiplier draws from the joint covariance
# of both arms' adjusted areas; target 95% +/- 2%). Nothing is asserted.
# The figures also go to results.csv beside the script (see results.R),
# where the vignettes read them, under the setting "<effects> <randomisation>".

args <- commandArgs(trailingOnly = TRUE)
n_trials <- if (length(args) >= 1L) as.integer(args[1]) else 1000L
designs <- if (length(args) >= 2L && args[2] != "both") args[2] else c("simple", "stratified")
effects <- if (length(args) >= 3L) args[3] else "strong"

if (requireNamespace("VORNIX", quietly = TRUE)) {
  library(VORNIX)
} else {
  pkgload::load_all(".", quiet = TRUE)
}
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "results.R"))

setting <- c(
  list(n = 200L, rate = c(A = 1, B = 0.6), death_rate = 0.3, censor_rate = 0.1, follow_up = 4),
  list(
    strong = list(rate_effects = c(2, 0.5), death_effects = c(-0.7, -0.2)),
    moderate = list(rate_effects = c(1, 0.5), death_effects = c(-0.5, -0.2)),
    heavy = list(rate_effects = c(1.5, 1), death_effects = c(-1, -0.5)),
    weak = list(rate_effects = c(1, 0.6), death_effects = c(0.5, 0.3))
  )[[effects]]
)
taus <- seq(0.5, 4, by = 0.5)
tau_index <- 6L # tau = 3
n_multiplier <- 1000L
analyses <- list(
  none = list(covariates = ~1),
  useless = list(covariates = ~noise),
  strata = list(strata = ~binary),
  full = list(covariates = ~continuous, strata = ~binary)
)

simulate_trial <- function(randomisation, tau = setting$follow_up) {
  simulate_vornix(
    n = setting$n, rate = setting$rate, death_rate = setting$death_rate,
    censor_rate = setting$censor_rate, follow_up = setting$follow_up, tau = tau,
    rate_effects = setting$rate_effects, death_effects = setting$death_effects,
    randomisation = randomisation, block_size = if (randomisation == "stratified") 4L
  )
}

# Marginal truth at every tau of the grid (the simulation's own integration).
truth <- t(vapply(taus, function(t) simulate_trial("simple", t)$truth$area, numeric(2)))
truth <- cbind(truth, truth[, 2] - truth[, 1])
colnames(truth) <- c("A", "B", "B - A")

# Estimates and joint covariance (arms within tau) of one analysis.
analyse <- function(data, baseline, adjustment) {
  fit <- do.call(vornix_auc, c(list(data, arm = "arm", tau = taus, baseline = baseline), adjustment))
  estimate <- matrix(fit$estimates$estimate, ncol = 2L, byrow = TRUE)
  list(estimate = cbind(estimate, estimate[, 2] - estimate[, 1]), covariance = fit$adjustment$covariance)
}

# Standard errors of A, B and B - A at each tau, and whether the simultaneous
# band of each covers the truth over the grid.
inference <- function(result) {
  k <- length(taus)
  contrast <- kronecker(diag(k), rbind(c(1, 0), c(0, 1), c(-1, 1)))
  covariance <- contrast %*% result$covariance %*% t(contrast)
  se <- matrix(sqrt(diag(covariance)), k, 3L, byrow = TRUE)
  e <- eigen(covariance, symmetric = TRUE)
  root <- e$vectors %*% (sqrt(pmax(e$values, 0)) * t(e$vectors))
  draws <- matrix(stats::rnorm(n_multiplier * 3L * k), n_multiplier) %*% root
  band_covers <- vapply(1:3, function(j) {
    columns <- seq(j, 3L * k, by = 3L)
    maxima <- apply(abs(draws[, columns]) / rep(se[, j], each = n_multiplier), 1, max)
    critical <- max(stats::quantile(maxima, 0.95, names = FALSE), stats::qnorm(0.975))
    all(abs(result$estimate[, j] - truth[, j]) <= critical * se[, j])
  }, logical(1))
  list(se = se, band_covers = band_covers)
}

run_trial <- function(randomisation) {
  data <- simulate_trial(randomisation)$data
  baseline <- data[!duplicated(data$id), c("id", "binary", "continuous")]
  baseline$noise <- stats::rnorm(nrow(baseline))
  lapply(analyses, function(adjustment) {
    result <- analyse(data, baseline, adjustment)
    c(result, inference(result))
  })
}

report <- function(results, randomisation) {
  cat("\n== ", randomisation, " randomisation, ", effects, " effects, ", length(results), " trials, tau = ",
      format(taus[tau_index]), " ==\n", sep = "")
  pick <- function(analysis, what) {
    t(vapply(results, function(r) r[[analysis]][[what]][tau_index, ], numeric(3)))
  }
  sd_none <- apply(pick("none", "estimate"), 2, stats::sd)
  rows <- lapply(names(analyses), function(analysis) {
    estimate <- pick(analysis, "estimate")
    se <- pick(analysis, "se")
    target <- rep(truth[tau_index, ], each = nrow(estimate))
    covered <- abs(estimate - target) <= stats::qnorm(0.975) * se
    mc_sd <- apply(estimate, 2, stats::sd)
    band <- if (analysis %in% c("none", "full")) {
      rowMeans(vapply(results, function(r) r[[analysis]]$band_covers, logical(3)))
    } else {
      rep(NA_real_, 3L)
    }
    data.frame(
      analysis = analysis, term = colnames(truth),
      coverage = colMeans(covered), se.over.sd = colMeans(se) / mc_sd,
      bias = colMeans(estimate) - truth[tau_index, ], sd.ratio = mc_sd / sd_none,
      band.coverage = band
    )
  })
  table <- do.call(rbind, rows)
  print(table, digits = 3, row.names = FALSE)
  statistics <- c("coverage", "se.over.sd", "bias", "sd.ratio", "band.coverage")
  figures <- data.frame(
    analysis = rep(table$analysis, length(statistics)),
    term = rep(table$term, length(statistics)),
    statistic = rep(statistics, each = nrow(table)),
    value = unlist(table[statistics], use.names = FALSE)
  )
  record_results(file.path(script_dir, "results.csv"), figures[!is.na(figures$value), ],
                 "adjusted-coverage", paste(effects, randomisation), length(results))
}

set.seed(20261216)
for (randomisation in designs) {
  started <- proc.time()[["elapsed"]]
  results <- lapply(seq_len(n_trials), function(i) run_trial(randomisation))
  report(results, randomisation)
  cat(sprintf("(%.0f s)\n", proc.time()[["elapsed"]] - started))
}
