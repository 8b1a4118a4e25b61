#!/usr/bin/env Rscript
# A power study run sequentially and as jobs of a Slurm cluster, with VORNIX
# installed where the jobs can load it:
#
#   tools/slurm-local.sh start        a single-node cluster on this machine
#   Rscript bench/slurm-power.R       2,000 trials of 200 subjects per arm
#   Rscript bench/slurm-power.R 500   chosen number of trials
#
# Times vornix_power(n = 200, inference = "influence") with parallel = FALSE
# and with parallel = TRUE under plan(batchtools_slurm, workers = 2) with the
# package's template (two jobs, each with half the trials), in alternating
# rounds, and prints the median elapsed times and their ratio. The overhead
# of a job is measured apart, from runs of two jobs that only load VORNIX:
# the submission (the session's sbatch calls), the time from submission to
# the start of the job's R code (queueing, R's start, loading the packages)
# and the collection (from the end of the job's R code until the session has
# its value: the job's end, the scheduler's and batchtools' bookkeeping and
# the session's polling). A study pays on a cluster once a job's share of
# the trials takes well over that overhead; the script prints how many
# trials the overhead of a job is worth. No target is set: the figures are
# for choosing the number of jobs; nothing is asserted.

rounds <- 2L

args <- commandArgs(trailingOnly = TRUE)
n_sim <- if (length(args) >= 1L) as.integer(args[1]) else 2000L
n_per_arm <- 200L

suppressPackageStartupMessages(library(VORNIX))
options(cli.progress_show_after = Inf)
for (package in c("future", "future.apply", "progressr", "future.batchtools")) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop("bench/slurm-power.R needs the package ", package, call. = FALSE)
  }
}
if (!nzchar(Sys.which("sbatch"))) {
  stop("no Slurm commands on the PATH; start a cluster with tools/slurm-local.sh start",
       call. = FALSE)
}
if (!nzchar(Sys.getenv("USER"))) Sys.setenv(USER = Sys.info()[["user"]])
# the jobs' files, on a file system they share with this session
options(future.cache.path = file.path(tempdir(), "future-batchtools"))

slurm_plan <- function() {
  future::plan(future.batchtools::batchtools_slurm,
    template = system.file("batchtools", "slurm.tmpl", package = "VORNIX"),
    resources = list(walltime = 3600, memory = 1024), workers = 2
  )
}

elapsed <- function(expr) system.time(expr)[["elapsed"]]

load_average <- function() {
  if (file.exists("/proc/loadavg")) scan("/proc/loadavg", what = "", n = 3, quiet = TRUE) else "unknown"
}

study <- function(parallel) {
  set.seed(1)
  vornix_power(n = n_per_arm, tau = 1.5, rate = c(1, 0.7), death_rate = 0.3,
               follow_up = 2, n_sim = n_sim, parallel = parallel)
}

# One run of two jobs that only load VORNIX, timed in its parts (seconds).
job_overhead <- function() {
  submit_start <- Sys.time()
  futures <- lapply(1:2, function(i) {
    future::future({
      start <- Sys.time()
      loadNamespace("VORNIX")
      c(start = start, end = Sys.time())
    }, packages = "VORNIX", label = sprintf("vornix-overhead-%d", i))
  })
  submitted <- Sys.time()
  values <- lapply(futures, future::value)
  collected <- Sys.time()
  job_start <- max(vapply(values, function(v) as.numeric(v[["start"]]), numeric(1)))
  job_end <- max(vapply(values, function(v) as.numeric(v[["end"]]), numeric(1)))
  c(
    submission = as.numeric(submitted - submit_start, units = "secs") / 2,
    start = job_start - as.numeric(submitted),
    collection = as.numeric(collected) - job_end,
    total = as.numeric(collected - submit_start, units = "secs")
  )
}

cat(sprintf("Power study: %s trials, %d subjects per arm, influence inference; cores: %d\n",
            format(n_sim, big.mark = ","), n_per_arm, parallel::detectCores()))
cat(sprintf("Load average before the run: %s\n", paste(load_average(), collapse = " ")))

slurm_plan()
overhead <- t(replicate(3L, job_overhead()))

times <- matrix(NA_real_, rounds, 2L, dimnames = list(NULL, c("sequential", "slurm")))
for (round in seq_len(rounds)) {
  future::plan(future::sequential)
  times[round, "sequential"] <- elapsed(study(parallel = FALSE))
  slurm_plan()
  times[round, "slurm"] <- elapsed(study(parallel = TRUE))
  cat(sprintf("round %d: sequential %.1f s, Slurm (2 jobs) %.1f s\n",
              round, times[round, "sequential"], times[round, "slurm"]))
}
future::plan(future::sequential)

medians <- apply(times, 2, stats::median)
ratio <- medians[["slurm"]] / medians[["sequential"]]
per_job <- apply(overhead, 2, stats::median)
cat(sprintf("Load average after the run: %s\n", paste(load_average(), collapse = " ")))
cat(sprintf("Median elapsed: sequential %.1f s, Slurm with 2 jobs %.1f s, ratio %.2f\n",
            medians[["sequential"]], medians[["slurm"]], ratio))
cat(sprintf(paste0("Overhead of a job (median of 3 runs of 2 jobs): submission %.2f s, ",
                   "submission to start of its R code %.1f s, collection %.1f s; ",
                   "a run of 2 empty jobs %.1f s\n"),
            per_job[["submission"]], per_job[["start"]], per_job[["collection"]],
            per_job[["total"]]))
cat(sprintf(paste0("Sequential time per trial: %.1f ms; the overhead of a job equals %.0f ",
                   "trials; on two free cores expect a ratio of about %.2f\n"),
            1000 * medians[["sequential"]] / n_sim,
            per_job[["total"]] / (medians[["sequential"]] / n_sim),
            0.5 + per_job[["total"]] / medians[["sequential"]]))
