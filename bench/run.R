#!/usr/bin/env Rscript
# Speed and memory of VORNIX's compiled routines, and of the analysis functions over them, on registry-sized data.
#
#   make bench                      installs VORNIX and the packages it needs, then runs this script
#   Rscript bench/run.R             with VORNIX installed
#   Rscript bench/run.R --quick     10^3 and 10^4 subjects only, the compiled routines' rows only
#   Rscript bench/run.R 1e4 5e4     chosen numbers of subjects
#   Rscript bench/run.R --wall      elapsed instead of CPU times
#   Rscript bench/run.R --api       the analysis functions' rows only
#   Rscript bench/run.R --engine    the compiled routines' rows only
#   Rscript bench/run.R --small-pages  R's vectors on 4 KiB pages (see lib/memory.R)
#
# The work is split over
#   lib/args.R       settings and the command line
#   lib/timing.R     timing tasks in interleaved rounds
#   lib/memory.R     peak memory of one call in a fresh R process
#   lib/report.R     tables, and the table of targets with its PASS/FAIL lines
#   lib/data.R       the simulated records
#   lib/internals.R  every call into VORNIX beyond its exported functions
#   tasks/engine.R   the compiled routines' rows and targets
#   tasks/api.R      the analysis functions' rows and targets
# Times are the CPU time of the R process (user + system), which other work
# on a busy machine inflates far less than the elapsed time; `--wall`
# compares elapsed times instead. Each routine runs in R's single thread, so
# on an idle machine the two agree. The output ends with one PASS/FAIL line
# per performance target; nothing is asserted.

script_path <- function() {
  file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
  if (length(file_arg) != 1L) stop("run this script with Rscript", call. = FALSE)
  normalizePath(sub("^--file=", "", file_arg))
}

bench_dir <- dirname(script_path())
for (file in c("lib/args.R", "lib/timing.R", "lib/memory.R", "lib/report.R", "lib/data.R",
               "lib/internals.R", "tasks/engine.R", "tasks/api.R")) {
  source(file.path(bench_dir, file))
}

load_vornix <- function() {
  if (!requireNamespace("VORNIX", quietly = TRUE)) {
    stop("VORNIX is not installed. Run `make bench`, or install the package ",
      "and run `Rscript bench/run.R`.",
      call. = FALSE
    )
  }
  dirname(getNamespaceInfo("VORNIX", "path"))
}

main <- function(args) {
  run <- parse_args(args)
  status <- relaunch_on_huge_pages(args, script_path())
  if (!is.null(status)) {
    quit(status = status)
  }
  vornix_lib <- load_vornix()
  with_survival <- requireNamespace("survival", quietly = TRUE)
  cat(sprintf(
    "VORNIX %s (%s), R %s, %d cores, load average %s at start\n",
    utils::packageVersion("VORNIX"), vornix_lib, getRversion(), parallel::detectCores(),
    load_average()
  ))
  cat(sprintf(
    "Times: median %s seconds (%s) of up to %d runs per routine, about %g s of runs each; runs in [ ]\n",
    if (run$clock == "cpu") "CPU" else "elapsed", if (has_bench) "bench::system_time" else "system.time",
    max_runs, run_budget
  ))
  cat("Memory: ", pages_text(), "\n", sep = "")
  cat(
    "Data: about 5 records per subject, distinct continuous times (one grid time per record),",
    "tau at the 70% quantile of follow-up, method \"trapezoid\"\n"
  )
  if (!with_survival) cat("survival is not installed (`make deps`): the Kaplan-Meier comparison is left out\n")

  timings <- list()
  if (run$engine) {
    timings$engine <- run_engine_benchmarks(run$sizes, run$clock, vornix_lib, with_survival)
  }
  if (run$api) {
    timings$api <- run_api_benchmarks(vornix_lib, run$clock)
  }
  timings <- do.call(rbind, lapply(timings, `[`, c("cpu", "wall")))
  cat(sprintf(
    "\nElapsed / CPU time, summed over the medians: %.2f (about 1 on an idle machine); load average at the end %s\n",
    sum(timings$wall, na.rm = TRUE) / sum(timings$cpu, na.rm = TRUE), load_average()
  ))
}

main(commandArgs(trailingOnly = TRUE))
