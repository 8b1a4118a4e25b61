#!/usr/bin/env Rscript
# Parallel design simulation against the sequential run, with VORNIX
# installed (the workers load it from the library):
#
#   Rscript bench/parallel-design.R        1,000 group-sequential trials
#   Rscript bench/parallel-design.R 400    chosen number of trials
#
# Times vornix_power(looks =) of 2 x 150 subjects entering over 1.5 years,
# three calendar looks, with parallel = FALSE and with parallel = TRUE under
# plan(multisession, workers = 2), in alternating rounds, and compares the
# median elapsed times; the workers are started before the timing starts.
# As for bench/parallel.R, run it on an otherwise idle machine with at least
# two cores. The output ends with a PASS/FAIL line; nothing is asserted.

target_ratio <- 0.65
rounds <- 2L

args <- commandArgs(trailingOnly = TRUE)
n_sim <- if (length(args) >= 1L) as.integer(args[1]) else 1000L

suppressPackageStartupMessages(library(VORNIX))
options(cli.progress_show_after = Inf)
for (package in c("future", "future.apply", "progressr", "mvtnorm")) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop("bench/parallel-design.R needs the package ", package, call. = FALSE)
  }
}

run <- function(parallel, trials = n_sim) {
  vornix_power(n = 150, tau = 0.75, rate = c(1, 0.7), death_rate = 0.2, censor_rate = 0.1,
               follow_up = 3, accrual = 1.5, looks = c(0.95, 1.45, 2.3), n_sim = trials,
               parallel = parallel)
}
elapsed <- function(expr) system.time(expr)[["elapsed"]]
load_average <- function() {
  if (file.exists("/proc/loadavg")) scan("/proc/loadavg", what = "", n = 3, quiet = TRUE) else "unknown"
}

cat(sprintf("Design simulation: %d trials of 2 x 150 subjects, 3 looks; cores: %d; load average %s\n",
            n_sim, parallel::detectCores(), paste(load_average(), collapse = " ")))
set.seed(1)
start_up <- elapsed({
  future::plan(future::multisession, workers = 2)
  run(TRUE, 200L)
})
times <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, c("sequential", "parallel")))
for (r in seq_len(rounds)) {
  times[r, "sequential"] <- elapsed(run(FALSE))
  times[r, "parallel"] <- elapsed(run(TRUE))
}
future::plan(future::sequential)
med <- apply(times, 2, stats::median)
ratio <- med[["parallel"]] / med[["sequential"]]
cat(sprintf("Worker start-up and a first run of 200 trials (not in the ratio): %.1f s\n", start_up))
cat(sprintf("Sequential: %s s   parallel, 2 workers: %s s   (elapsed, %d rounds)\n",
            paste(sprintf("%.1f", times[, "sequential"]), collapse = " "),
            paste(sprintf("%.1f", times[, "parallel"]), collapse = " "), rounds))
cat(sprintf("%s  parallel design simulation, 2 workers / sequential: %.2f (target <= %.2f)\n",
            if (ratio <= target_ratio) "PASS" else "FAIL", ratio, target_ratio))
