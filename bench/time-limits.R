#!/usr/bin/env Rscript
# Time limits that stop long calls promptly, with VORNIX installed:
#
#   Rscript bench/time-limits.R          4,000 subjects x 4,000 times (16M rows)
#   Rscript bench/time-limits.R 2000     chosen number of subjects
#
# Runs vornix_interpolate() (both readings), a bootstrap fit and a power run
# under setTimeLimit(elapsed = 1) and reports, for each, the condition that
# ended it and how far past the limit it stopped. Every run must end with
# R's time-limit error (so that try() and tryCatch(error = ) catch it) no
# more than 1 s after the limit, and leave no progress bar behind. The
# figures depend on what else the machine is doing: run it on an otherwise
# idle machine.

suppressPackageStartupMessages(library(VORNIX))

args <- commandArgs(trailingOnly = TRUE)
n_subjects <- if (length(args) > 0L) as.integer(args[1]) else 4000L
limit <- 1
allowed_overshoot <- 1

set.seed(1)
records <- vornix_data(simulate_vornix(n = n_subjects %/% 2, rate = 2, follow_up = 3)$data,
                       arm = "arm")
times <- seq(0, 3, length.out = 4000)

runs <- list(
  "interpolate, linear" = function() vornix_interpolate(records, times = times),
  "interpolate, constant" = function() vornix_interpolate(records, times = times, type = "constant"),
  "bootstrap" = function() {
    vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 1e5)
  },
  "power" = function() vornix_power(n = 200, tau = 2, rate = c(1, 2), n_sim = 1e5)
)

cat(sprintf("%s subjects, %s rows per interpolation; limit %g s\n\n",
            format(n_subjects, big.mark = ","),
            format(n_subjects * length(times), big.mark = ","), limit))
for (name in names(runs)) {
  start <- proc.time()[["elapsed"]]
  ended <- local({
    setTimeLimit(elapsed = limit, transient = TRUE)
    tryCatch({
      runs[[name]]()
      "finished"
    }, error = conditionMessage, interrupt = function(i) "an interrupt")
  })
  setTimeLimit()
  overshoot <- proc.time()[["elapsed"]] - start - limit
  bars <- cli::cli_progress_num()
  ok <- identical(ended, "reached elapsed time limit") && overshoot <= allowed_overshoot &&
    bars == 0L
  cat(sprintf("%s %-22s ended by: %s; %.2f s past the limit; %d progress bars left\n",
              if (ok) "PASS" else "FAIL", name, ended, overshoot, bars))
}
