#!/usr/bin/env Rscript
# Cost of vornix_area_curve() on registry-sized data.
#
#   Rscript bench/area-curve.R          from the package's source directory
#
# Simulates 2 x 10^5 subjects (two arms of 10^5, simulate_vornix() defaults)
# and times vornix_area_curve() with 50 truncation times and 1000 multiplier
# draws against one InfluenceR call on the records of all subjects at the
# default tau (the median of three calls). Times are the CPU time of the R
# process (user + system), which other work on a shared machine inflates far
# less than elapsed time. Uses the installed VORNIX, or else the source tree
# through pkgload. Prints the figures and one PASS/FAIL line; nothing is
# asserted.

n_per_arm <- 1e5
n_taus <- 50L
n_multiplier <- 1000L
target_ratio <- 60

if (requireNamespace("VORNIX", quietly = TRUE)) {
  library(VORNIX)
} else {
  pkgload::load_all(".", quiet = TRUE)
}
source(file.path("bench", "lib", "internals.R"))

cpu_seconds <- function(expr) {
  times <- system.time(expr, gcFirst = TRUE)
  times[["user.self"]] + times[["sys.self"]]
}

set.seed(20261216)
sim <- simulate_vornix(n = n_per_arm, rate = c(1, 0.8))
vd <- vornix_data(sim$data, arm = "arm")
rec <- vd$records
tau <- default_tau(vd)
taus <- seq(0, tau, length.out = n_taus + 1L)[-1L]

influence_call <- function() {
  routine_influence(list(idx = as.double(rec$code), status = rec$status, time = rec$time,
                         value = rec$value), tau)
}
baseline <- stats::median(replicate(3, cpu_seconds(influence_call())))

invisible(gc(reset = TRUE))
area_curve <- cpu_seconds(
  fit <- vornix_area_curve(vd, tau = taus, n_multiplier = n_multiplier)
)
peak_mb <- sum(gc()[, 6]) # R's heap at its largest during the call, in Mb

ratio <- area_curve / baseline
cat(sprintf("Subjects: %d (two arms of %d), records: %d\n",
            nrow(vd$subjects), as.integer(n_per_arm), nrow(rec)))
cat(sprintf("Truncation times: %d, multiplier draws: %d\n", n_taus, n_multiplier))
cat(sprintf("One InfluenceR call, all records (median of 3): %.2f s CPU\n", baseline))
cat(sprintf("vornix_area_curve():                            %.2f s CPU\n", area_curve))
cat(sprintf("Peak R heap during the call: %.0f Mb (influence values alone: %.0f Mb)\n",
            peak_mb, nrow(vd$subjects) * n_taus * 8 / 2^20))
cat(sprintf("Ratio: %.1f (target at most %g)\n", ratio, target_ratio))
cat(if (ratio <= target_ratio) "PASS" else "FAIL",
    sprintf(": area curve with %d taus and %d draws in at most %gx one InfluenceR call\n",
            n_taus, n_multiplier, target_ratio), sep = "")
