#!/usr/bin/env Rscript
# Coverage of the pointwise intervals and simultaneous bands of
# vornix_area_curve(), by simulation.
#
#   Rscript bench/area-curve-coverage.R [trials]     (default 1000 trials)
#
# Each trial simulates two arms of 200 subjects with simulate_vornix(), whose
# true area is known in closed form for every tau, with different event rates
# so that the difference of the arms is not 0. The grid holds 40 equally
# spaced truncation times up to the end of follow-up, and every fit uses 1000
# multiplier draws. The script prints, for each arm and for the difference:
# the proportion of trials whose simultaneous band covers the true curve at
# every tau of the grid (target 95% +/- 2%), and the proportion whose
# pointwise interval covers the true value at each tau (its range over the
# grid and its mean). It runs for several minutes; nothing is asserted.

n_trials <- local({
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) > 0L) as.integer(args[1]) else 1000L
})
n_per_arm <- 200L
rates <- c(A = 1, B = 0.6)
death_rate <- 0.3
censor_rate <- 0.1
follow_up <- 4
taus <- seq(0, follow_up, length.out = 41L)[-1L]
n_multiplier <- 1000L

if (requireNamespace("VORNIX", quietly = TRUE)) {
  library(VORNIX)
} else {
  pkgload::load_all(".", quiet = TRUE)
}

# Closed form of simulate_vornix()'s true area up to tau.
true_area <- function(rate, tau) {
  rate * (1 - exp(-death_rate * tau) * (1 + death_rate * tau)) / death_rate^2
}
truth <- list(A = true_area(rates[["A"]], taus), B = true_area(rates[["B"]], taus))
truth[["B - A"]] <- truth$B - truth$A

covered <- function(tab, true_curve) {
  c(band = all(tab$band.low <= true_curve & true_curve <= tab$band.high),
    tab$conf.low <= true_curve & true_curve <= tab$conf.high)
}

set.seed(20261216)
started <- proc.time()[["elapsed"]]
results <- lapply(names(truth), function(term) matrix(NA, n_trials, length(taus) + 1L))
names(results) <- names(truth)
for (trial in seq_len(n_trials)) {
  sim <- simulate_vornix(n = n_per_arm, rate = rates, death_rate = death_rate,
                         censor_rate = censor_rate, follow_up = follow_up)
  fit <- vornix_area_curve(sim$data, arm = "arm", taus = taus, n_multiplier = n_multiplier)
  for (arm in c("A", "B")) {
    results[[arm]][trial, ] <- covered(fit$estimates[fit$estimates$arm == arm, ], truth[[arm]])
  }
  results[["B - A"]][trial, ] <- covered(fit$contrasts, truth[["B - A"]])
}
minutes <- (proc.time()[["elapsed"]] - started) / 60

percent <- function(x) sprintf("%.1f%%", 100 * x)
cat(sprintf(
  "%d trials, %d subjects per arm, rates %s, death rate %g, censoring rate %g,\n",
  n_trials, n_per_arm, paste(rates, collapse = " and "), death_rate, censor_rate
))
cat(sprintf("%d truncation times from %g to %g, %d multiplier draws, %.1f minutes\n\n",
            length(taus), taus[1], follow_up, n_multiplier, minutes))
monte_carlo_se <- sqrt(0.95 * 0.05 / n_trials)
cat(sprintf("Monte Carlo standard error of a coverage of 95%%: %.1f%%\n\n", 100 * monte_carlo_se))
cat(sprintf("%-6s %12s %26s %15s\n", "", "band covers", "pointwise coverage", "pointwise"))
cat(sprintf("%-6s %12s %26s %15s\n", "", "whole curve", "(lowest to highest tau)", "mean"))
for (term in names(results)) {
  pointwise <- colMeans(results[[term]][, -1L])
  cat(sprintf("%-6s %12s %26s %15s\n", term, percent(mean(results[[term]][, 1L])),
              paste(percent(min(pointwise)), "to", percent(max(pointwise))),
              percent(mean(pointwise))))
}
cat("\nPointwise coverage at some taus:\n")
shown <- round(seq(1, length(taus), length.out = 5))
tab <- sapply(results, function(r) percent(colMeans(r[, -1L])[shown]))
print(data.frame(tau = taus[shown], tab, check.names = FALSE), row.names = FALSE)
cat("\n")
for (term in names(results)) {
  band <- mean(results[[term]][, 1L])
  ok <- abs(band - 0.95) <= 0.02
  cat(if (ok) "PASS" else "FAIL", ": simultaneous band of ", term,
      " covers the whole curve in ", percent(band), " of trials (95% +/- 2%)\n", sep = "")
}
