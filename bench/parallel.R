#!/usr/bin/env Rscript
# Parallel bootstrap against the sequential run, with VORNIX installed (the
# workers load it from the library):
#
#   Rscript bench/parallel.R            2 x 10^4 subjects per arm, 2,000 resamples
#   Rscript bench/parallel.R 5000 400   chosen subjects per arm and resamples
#
# Times vornix_auc(inference = "bootstrap") on two arms with parallel = FALSE
# (R's own stream, in this session) and with parallel = TRUE under
# plan(multisession, workers = 2), in alternating rounds, and compares the
# median elapsed times. The workers are started, and have loaded VORNIX,
# before the timing starts, as in a session that sets its plan once; their
# start-up time is printed apart. Elapsed time is what parallel mode
# shortens, so the figures depend on what else the machine is doing at the
# time: run it on an otherwise idle machine with at least two cores. On
# Linux the script also reads the CPU time of this session and of each
# worker, and prints the ratio to expect on free cores (this session's CPU
# time plus the busier worker's, against the sequential run's), which other
# work on the machine hardly changes. The output ends with a PASS/FAIL line
# for the target, read from the elapsed times; nothing is asserted.

target_ratio <- 0.65
rounds <- 3L

args <- commandArgs(trailingOnly = TRUE)
n_per_arm <- if (length(args) >= 1L) as.numeric(args[1]) else 2e4
n_samples <- if (length(args) >= 2L) as.integer(args[2]) else 2000L

suppressPackageStartupMessages(library(VORNIX))
# the progress bar runs as usual but stays off the screen, so that the
# output is the figures only
options(cli.progress_show_after = Inf)
for (package in c("future", "future.apply", "progressr")) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop("bench/parallel.R needs the package ", package, call. = FALSE)
  }
}

set.seed(1)
trial <- simulate_vornix(n = n_per_arm, rate = c(1, 0.7), death_rate = 0.3,
                         censor_rate = 0.2, follow_up = 2)$data
data <- vornix_data(trial, arm = "arm")
cat(sprintf("Bootstrap: %s subjects per arm (%s records), %d resamples per arm, cores: %d\n",
            format(n_per_arm, big.mark = ","), format(nrow(trial), big.mark = ","),
            n_samples, parallel::detectCores()))

load_average <- function() {
  if (file.exists("/proc/loadavg")) scan("/proc/loadavg", what = "", n = 3, quiet = TRUE) else "unknown"
}

elapsed <- function(expr) system.time(expr)[["elapsed"]]

# CPU seconds used so far by the processes `pids` (Linux: /proc/<pid>/stat,
# user and system time in clock ticks).
process_cpu <- function(pids) {
  ticks <- as.numeric(system("getconf CLK_TCK", intern = TRUE))
  vapply(pids, function(pid) {
    stat <- readLines(sprintf("/proc/%d/stat", pid), warn = FALSE)
    fields <- strsplit(sub(".*\\) ", "", stat), " ")[[1]]
    sum(as.numeric(fields[12:13])) / ticks
  }, numeric(1))
}

run <- function(parallel) {
  vornix_auc(data, tau = 1.5, inference = "bootstrap", n_samples = n_samples,
             parallel = parallel)
}

cat(sprintf("Load average before the run: %s\n", paste(load_average(), collapse = " ")))

start_up <- elapsed({
  future::plan(future::multisession, workers = 2)
  # a small parallel run makes both workers load VORNIX
  vornix_auc(data, tau = 1.5, inference = "bootstrap", n_samples = 2L * 250L,
             parallel = TRUE)
})

# On a busy machine the elapsed times say little, so the CPU time of each
# process is measured too: on free cores the parallel run would take about
# as long as its busiest process.
can_count_cpu <- file.exists(sprintf("/proc/%d/stat", Sys.getpid()))
workers <- unique(unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid())))
times <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, c("sequential", "parallel")))
cpu <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, c("sequential", "busiest")))
for (r in seq_len(rounds)) {
  before <- if (can_count_cpu) process_cpu(Sys.getpid())
  times[r, "sequential"] <- elapsed(run(FALSE))
  if (can_count_cpu) {
    cpu[r, "sequential"] <- process_cpu(Sys.getpid()) - before
    before <- process_cpu(c(Sys.getpid(), workers))
  }
  times[r, "parallel"] <- elapsed(run(TRUE))
  if (can_count_cpu) {
    used <- process_cpu(c(Sys.getpid(), workers)) - before
    cpu[r, "busiest"] <- used[1] + max(used[-1])
  }
}
future::plan(future::sequential)

med <- apply(times, 2, stats::median)
ratio <- med[["parallel"]] / med[["sequential"]]
cat(sprintf("Worker start-up and first load of VORNIX (not in the ratio): %.1f s\n", start_up))
cat(sprintf("Sequential: %s s   parallel, 2 workers: %s s   (elapsed, %d rounds)\n",
            paste(sprintf("%.1f", times[, "sequential"]), collapse = " "),
            paste(sprintf("%.1f", times[, "parallel"]), collapse = " "), rounds))
cat(sprintf("Load average after the run: %s\n", paste(load_average(), collapse = " ")))
if (can_count_cpu && length(workers) == 2L) {
  cpu_med <- apply(cpu, 2, stats::median)
  cat(sprintf(paste0(
    "CPU: sequential %.1f s; parallel, this session plus the busier worker %.1f s\n",
    "     (the ratio to expect on two free cores: %.2f)\n"),
    cpu_med[["sequential"]], cpu_med[["busiest"]], cpu_med[["busiest"]] / cpu_med[["sequential"]]))
}
cat(sprintf("%s  parallel bootstrap, 2 workers / sequential: %.2f (target <= %.2f)\n",
            if (ratio <= target_ratio) "PASS" else "FAIL", ratio, target_ratio))
