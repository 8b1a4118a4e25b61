#!/usr/bin/env Rscript
# Coverage of the pointwise intervals and simultaneous bands of
# vornix_area_curve(), by simulation.
#
#   Rscript inst/simulations/area-curve-coverage.R [trials [first tau]]
#
# Each trial simulates two arms of 200 subjects with simulate_vornix(), whose
# true area is known in closed form for every tau, with different event rates
# so that the difference of the arms is not 0. The grid holds 40 equally
# spaced truncation times from the first tau (default 0.1) to the end of
# follow-up (4), and every fit uses 1000 multiplier draws; 1000 trials by
# default. The script prints, for each arm and for the difference: the
# proportion of trials whose simultaneous band covers the true curve at every
# tau of the grid (target 95% +/- 2%), how many of the bands that miss miss
# at the first tau of the grid, and the proportion of trials whose pointwise
# interval covers the true value at each tau (its range over the grid and its
# mean). It runs for half an hour on a shared machine; nothing is asserted.
# The figures also go to results.csv beside the script (see results.R),
# where the vignettes read them.

args <- commandArgs(trailingOnly = TRUE)
n_trials <- if (length(args) >= 1L) as.integer(args[1]) else 1000L
first_tau <- if (length(args) >= 2L) as.numeric(args[2]) else 0.1
n_per_arm <- 200L
rates <- c(A = 1, B = 0.6)
death_rate <- 0.3
censor_rate <- 0.1
follow_up <- 4
taus <- seq(first_tau, follow_up, length.out = 40L)
n_multiplier <- 1000L

if (requireNamespace("VORNIX", quietly = TRUE)) {
  library(VORNIX)
} else {
  pkgload::load_all(".", quiet = TRUE)
}
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "results.R"))

# Closed form of simulate_vornix()'s true area up to tau.
true_area <- function(rate, tau) {
  rate * (1 - exp(-death_rate * tau) * (1 + death_rate * tau)) / death_rate^2
}
truth <- list(A = true_area(rates[["A"]], taus), B = true_area(rates[["B"]], taus))
truth[["B - A"]] <- truth$B - truth$A

# Whether the band and the pointwise intervals cover the truth, at each tau.
covered <- function(tab, true_curve) {
  c(tab$band.low <= true_curve & true_curve <= tab$band.high,
    tab$conf.low <= true_curve & true_curve <= tab$conf.high)
}

set.seed(20261216)
started <- proc.time()[["elapsed"]]
results <- lapply(names(truth), function(term) matrix(NA, n_trials, 2L * length(taus)))
names(results) <- names(truth)
for (trial in seq_len(n_trials)) {
  sim <- simulate_vornix(n = n_per_arm, rate = rates, death_rate = death_rate,
                         censor_rate = censor_rate, follow_up = follow_up)
  fit <- vornix_area_curve(sim$data, arm = "arm", tau = taus, n_multiplier = n_multiplier)
  for (arm in c("A", "B")) {
    results[[arm]][trial, ] <- covered(fit$estimates[fit$estimates$arm == arm, ], truth[[arm]])
  }
  results[["B - A"]][trial, ] <- covered(fit$contrasts, truth[["B - A"]])
}
minutes <- (proc.time()[["elapsed"]] - started) / 60
band_part <- seq_along(taus)
band_covers <- lapply(results, function(r) apply(r[, band_part, drop = FALSE], 1, all))
pointwise <- lapply(results, function(r) colMeans(r[, -band_part, drop = FALSE]))

percent <- function(x) sprintf("%.1f%%", 100 * x)
cat(sprintf(
  "%d trials, %d subjects per arm, rates %s, death rate %g, censoring rate %g,\n",
  n_trials, n_per_arm, paste(rates, collapse = " and "), death_rate, censor_rate
))
cat(sprintf("%d truncation times from %g to %g, %d multiplier draws, %.1f minutes\n\n",
            length(taus), first_tau, follow_up, n_multiplier, minutes))
monte_carlo_se <- sqrt(0.95 * 0.05 / n_trials)
cat(sprintf("Monte Carlo standard error of a coverage of 95%%: %.1f%%\n\n", 100 * monte_carlo_se))
cat(sprintf("%-6s %12s %12s %26s %10s\n", "", "band covers", "misses at", "pointwise coverage",
            "pointwise"))
cat(sprintf("%-6s %12s %12s %26s %10s\n", "", "whole curve", "first tau", "(lowest to highest)",
            "mean"))
for (term in names(results)) {
  misses <- !band_covers[[term]]
  cat(sprintf("%-6s %12s %12s %26s %10s\n", term, percent(1 - mean(misses)),
              paste(sum(misses & !results[[term]][, 1L]), "of", sum(misses)),
              paste(percent(min(pointwise[[term]])), "to", percent(max(pointwise[[term]]))),
              percent(mean(pointwise[[term]]))))
}
cat("\nPointwise coverage at some taus:\n")
shown <- round(seq(1, length(taus), length.out = 5))
tab <- sapply(pointwise, function(p) percent(p[shown]))
print(data.frame(tau = signif(taus[shown], 3), tab, check.names = FALSE), row.names = FALSE)

figures <- do.call(rbind, lapply(names(results), function(term) {
  misses <- !band_covers[[term]]
  data.frame(
    analysis = "", term = term,
    statistic = c("band.coverage", "band.misses", "band.misses.first.tau", "pointwise.low",
                  "pointwise.high", "pointwise.mean", "pointwise.first.tau"),
    value = c(mean(band_covers[[term]]), sum(misses), sum(misses & !results[[term]][, 1L]),
              range(pointwise[[term]]), mean(pointwise[[term]]), pointwise[[term]][1L])
  )
}))
record_results(file.path(script_dir, "results.csv"), figures, "area-curve-coverage",
               sprintf("first tau %g", first_tau), n_trials)
cat("\n")
for (term in names(results)) {
  band <- mean(band_covers[[term]])
  ok <- abs(band - 0.95) <= 0.02
  cat(if (ok) "PASS" else "FAIL", ": simultaneous band of ", term,
      " covers the whole curve in ", percent(band), " of trials (95% +/- 2%)\n", sep = "")
}
