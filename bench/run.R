#!/usr/bin/env Rscript
# Speed and memory of VORNIX's compiled routines, and of the analysis functions over them, on registry-sized data.
#
#   make bench                      installs VORNIX, then runs this script
#   Rscript bench/run.R             with VORNIX installed
#   Rscript bench/run.R --quick     10^3 and 10^4 subjects only
#   Rscript bench/run.R 1e4 5e4     chosen numbers of subjects
#   Rscript bench/run.R --wall      elapsed instead of CPU times
#   Rscript bench/run.R --api       the analysis functions' rows only
#   Rscript bench/run.R --engine    the compiled routines' rows only
#
# For each number of subjects n the script simulates about five records per
# subject and times every routine next to a reference computation on the same
# data:
#   - EstimatorR (area) next to survival's Kaplan-Meier fit on one row per
#     subject;
#   - InfluenceR next to EstimatorR;
#   - PerturbationR (1000 resamples) next to InfluenceR plus runif() of as
#     many uniforms as its normal weights consume on average;
#   - BootstrapSamplesR (200 resamples) next to 200 EstimatorR calls on the
#     original data (the median of one call, times 200).
# A routine whose run is predicted to take longer than a minute is skipped;
# the two resampling routines run with fewer resamples instead, and their
# times are scaled up to the full count.
# The routines run in interleaved rounds and their medians are compared. Times
# are the CPU time of the R process (user + system), which other work on a
# busy machine inflates far less than the elapsed time; `--wall` compares
# elapsed times instead. Each routine runs in R's single thread, so on an idle
# machine the two agree. Peak memory is read from the kernel (VmHWM) in a
# fresh R process, because the engine's C++ allocations are invisible to R's
# memory profiler. The growth targets compare 10^4 with 2 x 10^5 subjects;
# since the sizes are measured minutes apart, and the speed of a shared
# machine drifts by tens of percent in that time, the two sizes are timed
# once more at the end, in alternating rounds, and the targets read those
# paired medians. The output ends with one PASS/FAIL line per performance
# target; nothing is asserted.

default_sizes <- c(1e3, 1e4, 2e4, 1e5, 2e5)
quick_sizes <- c(1e3, 1e4)
n_perturbation <- 1000L
n_bootstrap <- 200L
run_budget <- 6 # seconds of repeated runs per routine and size
max_runs <- 15L
max_single <- 60 # a routine predicted to run longer than this is skipped

# Sizes at which the targets are set.
large_n <- 2e5
resample_n <- 2e4
growth_from <- 1e4
growth_rounds <- 7L # alternating rounds of the growth measurement
growth_small_runs <- 3L # runs at the smaller size per round

usage <- "usage: Rscript bench/run.R [--quick] [--wall] [--api | --engine] [number of subjects ...]"

# ---- set-up -------------------------------------------------------------------

parse_sizes <- function(args) {
  if (any(args %in% c("-h", "--help"))) {
    cat(usage, "\n")
    quit(status = 0)
  }
  numbers <- setdiff(args, c("--quick", "--wall", "--api", "--engine"))
  sizes <- suppressWarnings(as.numeric(numbers))
  if (anyNA(sizes) || any(sizes < 2)) {
    stop("unknown argument in ", paste(numbers, collapse = " "), "\n", usage, call. = FALSE)
  }
  if (length(sizes) == 0L) {
    sizes <- if ("--quick" %in% args) quick_sizes else default_sizes
  }
  sort(unique(round(sizes)))
}

# Loads a package, installing it first from R's configured repositories when
# it is missing and a repository is configured.
ensure_package <- function(pkg) {
  if (requireNamespace(pkg, quietly = TRUE)) {
    return(TRUE)
  }
  repos <- getOption("repos")
  if (length(repos) == 0L || any(repos == "@CRAN@")) {
    message("Package '", pkg, "' is missing and R has no repository configured.")
    return(FALSE)
  }
  lib <- .libPaths()[1]
  if (file.access(lib, 2) != 0) {
    lib <- Sys.getenv("R_LIBS_USER")
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
  }
  message("Installing '", pkg, "' into ", lib)
  try(utils::install.packages(pkg, lib = lib, quiet = TRUE))
  requireNamespace(pkg, quietly = TRUE)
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

# CPU and elapsed seconds of one call of f, after a garbage collection so that
# the call pays only for the garbage it makes itself.
has_bench <- ensure_package("bench")
timer <- if (has_bench) {
  function(f) {
    invisible(gc())
    times <- bench::system_time(f())
    c(cpu = as.numeric(times[["process"]]), wall = as.numeric(times[["real"]]))
  }
} else {
  function(f) {
    times <- system.time(f(), gcFirst = TRUE)
    c(cpu = times[["user.self"]] + times[["sys.self"]], wall = times[["elapsed"]])
  }
}

load_average <- function() {
  if (!file.exists("/proc/loadavg")) {
    return("unknown")
  }
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
}

# ---- data ----------------------------------------------------------------------

# n subjects with a Poisson number of visits (4 on average) at uniform times
# during follow-up, plus an end record at death (status 2) or censoring
# (status 0). The value is a cost accumulated from entry, rising at every
# record. Records come grouped by subject, in time order, as registries
# export them; all times are distinct, so the grid has one time per record.
simulate_records <- function(n) {
  n_visits <- stats::rpois(n, 4)
  death <- stats::rexp(n, 0.15)
  censor <- stats::runif(n, 2, 12)
  end <- pmin(death, censor)
  visit_of <- rep(seq_len(n), n_visits)
  idx <- c(visit_of, seq_len(n))
  time <- c(stats::runif(length(visit_of)) * end[visit_of], end)
  status <- c(rep(1, length(visit_of)), ifelse(death <= censor, 2, 0))
  ord <- order(idx, time)
  counts <- n_visits + 1L
  cost <- cumsum(stats::rexp(length(idx)))
  cost_at_entry <- c(0, cost[cumsum(counts)])[seq_len(n)]
  d <- list(
    idx = as.double(idx[ord]), status = status[ord], time = time[ord],
    value = cost - rep(cost_at_entry, counts),
    tau = stats::quantile(end, 0.7, names = FALSE)
  )
  d$grid <- sort(unique(d$time))
  d$subjects <- data.frame(t = end, e = as.numeric(death <= censor))
  d
}

input_bytes <- function(d) {
  sum(vapply(d[c("idx", "status", "time", "value")], function(x) as.numeric(object.size(x)), 0))
}

# ---- routines and their references ----------------------------------------------

engine <- list(
  EstimatorR = function(d) {
    .Call("_VORNIX_EstimatorR", d$idx, d$status, d$time, d$value, NULL,
      "trapezoid", FALSE, TRUE, d$tau,
      PACKAGE = "VORNIX"
    )
  },
  InfluenceR = function(d) {
    .Call("_VORNIX_InfluenceR", d$idx, d$status, d$time, d$tau, d$value,
      "trapezoid",
      PACKAGE = "VORNIX"
    )
  },
  PerturbationR = function(d, resamples = n_perturbation) {
    .Call("_VORNIX_PerturbationR", d$idx, resamples, d$status, d$time,
      d$tau, d$value, "trapezoid",
      PACKAGE = "VORNIX"
    )
  },
  BootstrapSamplesR = function(d, resamples = n_bootstrap) {
    .Call("_VORNIX_BootstrapSamplesR", resamples, d$grid, d$idx, d$status,
      d$time, d$value, "trapezoid", FALSE, TRUE, d$tau,
      PACKAGE = "VORNIX"
    )
  }
)

# Expected number of uniforms that the normal weights of the perturbation
# resamples consume: the polar method draws two per attempt and accepts an
# attempt with probability pi/4; an odd last weight takes a pair of its own.
perturbation_uniforms <- function(n) {
  round(n_perturbation * (n + n %% 2) * 4 / pi)
}

# Draws `count` uniforms in blocks, so that memory stays small.
draw_uniforms <- function(count, block = 1e6) {
  while (count > 0) {
    stats::runif(min(count, block))
    count <- count - block
  }
}

full_resamples <- c(PerturbationR = n_perturbation, BootstrapSamplesR = n_bootstrap)

# The functions timed at one size, each without arguments; `resamples` gives
# the number of resamples of the two resampling routines.
timed_tasks <- function(d, with_survival, resamples = full_resamples) {
  n_uniforms <- perturbation_uniforms(length(d$subjects$t))
  tasks <- list(
    EstimatorR = function() engine$EstimatorR(d),
    InfluenceR = function() engine$InfluenceR(d),
    `InfluenceR+runif` = function() {
      engine$InfluenceR(d)
      draw_uniforms(n_uniforms)
    },
    PerturbationR = function() engine$PerturbationR(d, resamples[["PerturbationR"]]),
    BootstrapSamplesR = function() engine$BootstrapSamplesR(d, resamples[["BootstrapSamplesR"]])
  )
  if (!with_survival) {
    return(tasks)
  }
  subjects <- d$subjects
  surv <- survival::Surv(subjects$t, subjects$e)
  c(list(
    survfit = function() survival::survfit(survival::Surv(t, e) ~ 1, data = subjects),
    `survfit(Surv)` = function() survival::survfit(surv ~ 1)
  ), tasks)
}

# Elapsed time of one run of `task` at n subjects, extrapolated from the two
# largest sizes measured so far: the growth exponent of the CPU times (which
# vary less; kept between 1 and 2.5, and 1.5 after one size) applied to the
# elapsed time at the largest.
predict_time <- function(results, task, n) {
  done <- results[results$task == task & !is.na(results$wall), ]
  if (nrow(done) == 0L) {
    return(0)
  }
  done <- utils::tail(done[order(done$n), ], 2)
  last <- nrow(done)
  power <- if (last == 2L) growth_exponent(done$cpu[1], done$cpu[2], done$n[1], done$n[2]) else 1.5
  done$wall[last] * (n / done$n[last])^min(max(power, 1), 2.5)
}

# Runs the tasks in rounds: first one run each (whose elapsed time sets how
# many runs fit into the budget, and at least `min_runs`), then further
# rounds over the tasks that still need runs. Returns one row per task with
# the medians of the CPU and elapsed times and the number of runs.
measure <- function(tasks, min_runs = 1L) {
  times <- lapply(tasks, function(f) rbind(timer(f)))
  runs <- vapply(times, function(t) max(min_runs, min(max_runs, floor(run_budget / t[1, "wall"]))), 1)
  for (round in seq_len(max(runs))[-1]) {
    for (task in names(tasks)[runs >= round]) {
      times[[task]] <- rbind(times[[task]], timer(tasks[[task]]))
    }
  }
  data.frame(
    task = names(tasks),
    cpu = vapply(times, function(t) stats::median(t[, "cpu"]), 0),
    wall = vapply(times, function(t) stats::median(t[, "wall"]), 0),
    runs = vapply(times, nrow, 0L), row.names = NULL
  )
}

# Times the tasks at one size, after choosing from the earlier sizes what to
# skip and how many resamples the resampling routines can afford. Times of
# fewer resamples are scaled up to the full count; `resamples` keeps the
# count run.
measure_size <- function(d, results, with_survival) {
  n <- length(d$subjects$t)
  task_names <- names(timed_tasks(d, with_survival))
  predicted <- vapply(task_names, function(task) predict_time(results, task, n), 0)
  too_long <- task_names[predicted > max_single]
  resamples <- full_resamples
  for (task in intersect(too_long, names(full_resamples))) {
    resamples[[task]] <- max(1, floor(full_resamples[[task]] * max_single / (2 * predicted[[task]])))
    message(sprintf(
      "  %s at n = %s: %d resamples predicted to take %.0f s; timing %d and scaling up",
      task, format_n(n), full_resamples[[task]], predicted[[task]], resamples[[task]]
    ))
  }
  skip <- setdiff(too_long, names(full_resamples))
  for (task in skip) {
    message(sprintf("  skipping %s at n = %s (predicted %.0f s)", task, format_n(n), predicted[[task]]))
  }
  timed <- measure(timed_tasks(d, with_survival, resamples)[setdiff(task_names, skip)])
  scale <- ifelse(timed$task %in% names(resamples), (full_resamples / resamples)[timed$task], 1)
  timed$cpu <- timed$cpu * scale
  timed$wall <- timed$wall * scale
  timed$resamples <- resamples[timed$task]
  none <- rep(NA_real_, length(skip))
  skipped <- data.frame(task = skip, cpu = none, wall = none, runs = rep(0L, length(skip)), resamples = none)
  cbind(n = n, rbind(timed, skipped))
}

# ---- peak memory in a fresh process ----------------------------------------------

# Runs in the child: loads the data, resets the peak resident size where the
# kernel allows it, calls the routine and prints the growth of the peak over
# the resident size before the call, in bytes, and whether the reset worked
# (without it the peak may stem from loading the data).
peak_child <- function(data_file, routine) {
  memory_bytes <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    1024 * as.numeric(gsub("[^0-9]", "", line))
  }
  loadNamespace("VORNIX")
  d <- readRDS(data_file)
  invisible(gc())
  reset <- tryCatch(
    {
      writeLines("5", "/proc/self/clear_refs")
      TRUE
    },
    condition = function(e) FALSE
  )
  before <- memory_bytes("VmRSS")
  routine(d)
  cat(memory_bytes("VmHWM") - before, reset, "\n")
}

# Peak growth of routine(object) in a fresh R process (see peak_child()):
# list(peak = bytes, reset = whether the peak could be reset first).
child_peak <- function(object, routine, vornix_lib) {
  data_file <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(data_file, script)))
  saveRDS(object, data_file, compress = FALSE)
  writeLines(c(
    sprintf(".libPaths(%s)", deparse1(unique(c(vornix_lib, .libPaths())))),
    paste("peak_child <-", deparse1(peak_child, collapse = "\n")),
    sprintf("peak_child(%s, %s)", deparse1(data_file), deparse1(routine, collapse = "\n"))
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2(rscript, c("--vanilla", script), stdout = TRUE, stderr = FALSE))
  fields <- strsplit(trimws(utils::tail(c("", out), 1)), " ")[[1]]
  list(peak = suppressWarnings(as.numeric(fields[1])), reset = identical(fields[2], "TRUE"))
}

measure_peaks <- function(d, routines, vornix_lib) {
  if (length(routines) == 0L || !file.exists("/proc/self/status")) {
    return(NULL)
  }
  columns <- d[c("idx", "status", "time", "value", "tau")]
  peaks <- lapply(routines, function(routine) {
    peak <- child_peak(columns, engine[[routine]], vornix_lib)
    data.frame(routine = routine, peak = peak$peak, reset = peak$reset)
  })
  n <- length(d$subjects$t)
  cbind(n = n, input = input_bytes(d), matrix = 8 * n * sum(d$grid <= d$tau), do.call(rbind, peaks))
}

# ---- growth, timed in alternation --------------------------------------------------

# The larger size of the growth targets for a routine: 2 x 10^5 subjects, or
# the largest size below it at which the routine ran. NA when there is none.
growth_to <- function(results, task) {
  measured <- results$n[results$task == task & !is.na(results$cpu)]
  later <- measured[measured > growth_from & measured <= large_n]
  if (length(later) && growth_from %in% measured) max(later) else NA_real_
}

# Times each growth routine at the two sizes in alternating rounds (a few
# runs at the smaller size, then one at the larger), so that a drift of the
# machine's speed affects both alike. The resampling routines run as many
# resamples at both sizes as the main measurement ran at the larger one.
# Returns one row per routine with the medians at both sizes.
measure_growth <- function(results, clock) {
  rows <- lapply(growth_routines, function(task) {
    to <- growth_to(results, task)
    if (is.na(to)) {
      return(NULL)
    }
    resamples <- full_resamples
    used <- results$resamples[results$task == task & results$n == to]
    if (task %in% names(resamples) && !is.na(used)) resamples[[task]] <- used
    run <- lapply(c(growth_from, to), function(n) {
      set.seed(n)
      timed_tasks(simulate_records(n), FALSE, resamples)[[task]]
    })
    small <- large <- numeric()
    for (round in seq_len(growth_rounds)) {
      for (k in seq_len(growth_small_runs)) small <- c(small, timer(run[[1]])[[clock]])
      large <- c(large, timer(run[[2]])[[clock]])
    }
    data.frame(task = task, from = growth_from, to = to, small = stats::median(small), large = stats::median(large))
  })
  do.call(rbind, rows)
}

# ---- report ---------------------------------------------------------------------

format_n <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

format_number <- function(x, format) ifelse(is.na(x), "-", sprintf(format, x))

format_ratio <- function(x) format_number(x, "%.2f")

format_bytes <- function(bytes) {
  power <- pmin(pmax(floor(log(pmax(bytes, 1), 1024)), 2), 4)
  ifelse(is.na(bytes), "-", sprintf("%.1f %s", bytes / 1024^power, c("MB", "GB", "TB")[power - 1]))
}

format_time <- function(seconds, runs) {
  text <- ifelse(seconds < 1, sprintf("%.3g ms", 1e3 * seconds), sprintf("%.3g s", seconds))
  ifelse(is.na(runs), "-", ifelse(is.na(seconds), "skipped", sprintf("%s [%d]", text, runs)))
}

# A column of the results for one task at each of the sizes (NA where the
# task did not run).
lookup <- function(results, task, sizes, column = "median") {
  vapply(sizes, function(n) {
    hit <- results[[column]][results$task == task & results$n == n]
    if (length(hit) == 1L) as.numeric(hit) else NA_real_
  }, 0)
}

show_table <- function(title, rows, notes = character()) {
  cat("\n", title, "\n", sep = "")
  print(rows, row.names = FALSE, right = TRUE)
  if (length(notes)) cat(notes, sep = "\n")
}

timing_tables <- function(results, sizes) {
  med <- function(task) lookup(results, task, sizes)
  time_col <- function(task) {
    text <- format_time(med(task), lookup(results, task, sizes, "runs"))
    scaled <- lookup(results, task, sizes, "resamples") < full_resamples[task]
    ifelse(scaled %in% TRUE, paste0(text, "*"), text)
  }
  # Footnotes for the times of a resampling routine scaled up from fewer
  # resamples.
  scaled_notes <- function(task) {
    used <- lookup(results, task, sizes, "resamples")
    scaled <- which(used < full_resamples[[task]])
    sprintf(
      "* n = %s: %d resamples timed, scaled to %d", format_n(sizes[scaled]), used[scaled],
      full_resamples[[task]]
    )
  }
  n <- format_n(sizes)
  show_table(
    "EstimatorR (area) vs survival::survfit, Kaplan-Meier on one row per subject",
    data.frame(
      n = n, EstimatorR = time_col("EstimatorR"),
      `survfit(Surv(t, e) ~ 1)` = time_col("survfit"),
      ratio = format_ratio(med("EstimatorR") / med("survfit")),
      `survfit(s ~ 1), s prebuilt` = time_col("survfit(Surv)"), check.names = FALSE
    )
  )
  show_table(
    "InfluenceR vs EstimatorR",
    data.frame(
      n = n, InfluenceR = time_col("InfluenceR"), EstimatorR = time_col("EstimatorR"),
      ratio = format_ratio(med("InfluenceR") / med("EstimatorR"))
    )
  )
  show_table(
    sprintf("PerturbationR, %d resamples, vs InfluenceR + runif of as many uniforms", n_perturbation),
    data.frame(
      n = n, uniforms = sprintf("%.3g", perturbation_uniforms(sizes)),
      PerturbationR = time_col("PerturbationR"), `InfluenceR+runif` = time_col("InfluenceR+runif"),
      ratio = format_ratio(med("PerturbationR") / med("InfluenceR+runif")), check.names = FALSE
    ),
    scaled_notes("PerturbationR")
  )
  calls <- med("BootstrapSamplesR") / med("EstimatorR")
  show_table(
    sprintf(
      "BootstrapSamplesR, %d resamples, vs %d EstimatorR calls (%d x the median of the [k] EstimatorR runs)",
      n_bootstrap, n_bootstrap, n_bootstrap
    ),
    data.frame(
      n = n, BootstrapSamplesR = time_col("BootstrapSamplesR"),
      reference = format_time(n_bootstrap * med("EstimatorR"), lookup(results, "EstimatorR", sizes, "runs")),
      ratio = format_ratio(calls / n_bootstrap), `as many EstimatorR calls as` = format_number(calls, "%.1f"),
      check.names = FALSE
    ),
    scaled_notes("BootstrapSamplesR")
  )
}

memory_table <- function(peaks) {
  if (is.null(peaks)) {
    cat("\nPeak memory: not measured (needs Linux's /proc/self/status)\n")
    return(invisible())
  }
  show_table(
    "Peak memory above the input (VmHWM of a fresh R process; input = the four data columns)",
    data.frame(
      n = format_n(peaks$n), routine = peaks$routine, input = format_bytes(peaks$input),
      `peak above input` = format_bytes(peaks$peak), ratio = format_ratio(peaks$peak / peaks$input),
      `one n x m matrix` = format_bytes(peaks$matrix), check.names = FALSE
    )
  )
  if (!all(peaks$reset)) {
    cat("(the peak could not be reset before the call: figures may include loading the data)\n")
  }
}

growth_routines <- c("EstimatorR", "InfluenceR", "PerturbationR", "BootstrapSamplesR")

# Exponent p of time ~ n^p between two sizes, and that of n log n.
growth_exponent <- function(t1, t2, n1, n2) log(t2 / t1) / log(n2 / n1)
nlogn_exponent <- function(n1, n2) log(n2 * log(n2) / (n1 * log(n1))) / log(n2 / n1)

growth_table <- function(results, sizes) {
  if (length(sizes) < 2L) {
    return(invisible())
  }
  n1 <- utils::head(sizes, -1)
  n2 <- sizes[-1]
  rows <- do.call(rbind, lapply(growth_routines, function(task) {
    t1 <- lookup(results, task, n1)
    t2 <- lookup(results, task, n2)
    data.frame(
      routine = task, sizes = paste(format_n(n1), "->", format_n(n2)),
      `time ratio` = format_ratio(t2 / t1), exponent = format_ratio(growth_exponent(t1, t2, n1, n2)),
      `n log n exponent` = format_ratio(nlogn_exponent(n1, n2)), check.names = FALSE
    )
  }))
  show_table("Growth between consecutive sizes (exponent p of time ~ n^p)", rows)
}

paired_growth_table <- function(growth) {
  if (is.null(growth)) {
    return(invisible())
  }
  show_table(
    sprintf(
      "Growth timed in alternation (%d rounds of %d runs at the smaller size and one at the larger; medians)",
      growth_rounds, growth_small_runs
    ),
    data.frame(
      routine = growth$task, sizes = paste(format_n(growth$from), "->", format_n(growth$to)),
      smaller = format_time(growth$small, rep(growth_rounds * growth_small_runs, nrow(growth))),
      larger = format_time(growth$large, rep(growth_rounds, nrow(growth))),
      `time ratio` = format_ratio(growth$large / growth$small),
      exponent = format_ratio(growth_exponent(growth$small, growth$large, growth$from, growth$to)),
      `n log n exponent` = format_ratio(nlogn_exponent(growth$from, growth$to)), check.names = FALSE
    )
  )
}

target_line <- function(value, limit, label, shown) {
  verdict <- if (is.na(value)) "n/a " else if (value <= limit) "PASS" else "FAIL"
  cat(sprintf("%s  %s: %s\n", verdict, label, if (is.na(value)) "not measured" else shown))
}

report_targets <- function(results, peaks, growth) {
  med <- function(task, n) lookup(results, task, n)
  at_large <- sprintf("at n = %s", format_n(large_n))
  at_resample <- sprintf("at n = %s", format_n(resample_n))
  peak_of <- function(routine) {
    hit <- peaks[peaks$n == large_n & peaks$routine == routine, ]
    if (is.null(hit) || nrow(hit) != 1L) hit[NA_integer_, ] else hit
  }
  cat("\nTargets\n")

  ratio <- med("EstimatorR", large_n) / med("survfit", large_n)
  target_line(ratio, 3, paste("EstimatorR area vs survfit", at_large), sprintf("%.2fx (target <= 3x)", ratio))
  peak <- peak_of("EstimatorR")
  ratio <- peak$peak / peak$input
  target_line(
    ratio, 10, paste("EstimatorR peak memory above the input", at_large),
    sprintf("%s = %.1fx the input's %s (target <= 10x)", format_bytes(peak$peak), ratio, format_bytes(peak$input))
  )
  ratio <- med("InfluenceR", large_n) / med("EstimatorR", large_n)
  target_line(ratio, 3, paste("InfluenceR vs EstimatorR", at_large), sprintf("%.2fx (target <= 3x)", ratio))
  peak <- peak_of("InfluenceR")
  ratio <- peak$peak / peak$matrix
  target_line(
    ratio, 0.5, paste("InfluenceR without an n x m matrix", at_large),
    sprintf("peak above the input %s, one n x m matrix %s", format_bytes(peak$peak), format_bytes(peak$matrix))
  )
  ratio <- med("PerturbationR", resample_n) / med("InfluenceR+runif", resample_n)
  target_line(
    ratio, 1.5, sprintf("PerturbationR (%d resamples) vs InfluenceR + runif %s", n_perturbation, at_resample),
    sprintf("%.2fx (target <= 1.5x)", ratio)
  )
  calls <- med("BootstrapSamplesR", resample_n) / med("EstimatorR", resample_n)
  target_line(
    calls, 100, sprintf("BootstrapSamplesR (%d resamples) %s", n_bootstrap, at_resample),
    sprintf("as long as %.1f EstimatorR calls (target <= 100)", calls)
  )
  for (task in growth_routines) {
    hit <- if (is.null(growth)) NULL else growth[growth$task == task, ]
    paired <- !is.null(hit) && nrow(hit) == 1L
    from <- growth_from
    to <- if (paired) hit$to else large_n
    exponent <- if (paired) growth_exponent(hit$small, hit$large, from, to) else NA_real_
    target_line(
      exponent, nlogn_exponent(from, to),
      sprintf("Growth of %s, n = %s -> %s, timed in alternation", task, format_n(from), format_n(to)),
      sprintf(
        "exponent %.2f, time x %.1f (n log n: exponent %.2f, x %.1f)", exponent,
        hit$large / hit$small, nlogn_exponent(from, to), (to * log(to)) / (from * log(from))
      )
    )
  }
}

# ---- the analysis functions against the engine calls they make ------------------

# The analysis functions users call (vornix_auc(), vornix_curve()) next to
# the engine calls of the same work on the same records, one group of
# subjects (arm "all"), so that the analysis layer's own cost shows:
#   - vornix_auc(), influence inference, at 2 x 10^5 subjects next to
#     EstimatorR + InfluenceR; on prepared data (vornix_data()), and from the
#     data frame for information (which adds the checks and the sorting);
#     also next to the three engine calls the fit makes (with its compact
#     curve), which separates the layer's own cost from the curve's;
#   - vornix_auc() with 200 bootstrap / 1000 perturbation resamples at
#     2 x 10^4 subjects, progress bar on, next to EstimatorR plus one
#     BootstrapSamplesR / PerturbationR call of as many resamples;
#   - vornix_curve(bands = TRUE, n_samples = 200) at 2 x 10^5 subjects next
#     to one BootstrapSamplesR call of 200 curves on the display grid, and its
#     peak memory (fresh R process, from the data frame) against the input
#     columns, shown next to the peak of that BootstrapSamplesR call alone
#     (fresh R process, given the prepared records), the part of the peak
#     that the analysis layer does not hold;
#   - the size of a vornix_auc() fit against the input columns.

# Runs of each task at least, so that a median is read even of tasks that
# run for seconds.
api_min_runs <- 3L

api_tasks <- function(n, tasks) {
  set.seed(n)
  d <- simulate_records(n)
  df <- data.frame(id = d$idx, time = d$time, status = d$status, value = d$value)
  vd <- VORNIX::vornix_data(df)
  cols <- utils::getFromNamespace("arm_records", "VORNIX")(vd, "all")
  list(d = d, df = df, vd = vd, cols = cols, tasks = tasks(d, df, vd, cols))
}

# The fit's third engine call, besides the area and the influence values:
# its compact curve, on about 1,000 display times and the support times
# that make them exact.
influence_tasks <- function(d, df, vd, cols) {
  internal <- function(name) utils::getFromNamespace(name, "VORNIX")
  ends <- vd$subjects$end_time
  support <- internal("curve_support")(list(idx = seq_along(ends), time = ends),
                                       internal("display_times")(cols, d$tau), NULL)
  on_cols <- c(cols, tau = d$tau)
  list(
    `vornix_auc(prepared)` = function() VORNIX::vornix_auc(vd, tau = d$tau),
    `vornix_auc(data frame)` = function() VORNIX::vornix_auc(df, tau = d$tau),
    `EstimatorR+InfluenceR` = function() {
      engine$EstimatorR(on_cols)
      engine$InfluenceR(on_cols)
    },
    `EstimatorR+InfluenceR+curve` = function() {
      engine$EstimatorR(on_cols)
      engine$InfluenceR(on_cols)
      .Call("_VORNIX_EstimatorR", cols$idx, cols$status, cols$time, cols$value, support$grid,
        "trapezoid", FALSE, FALSE, NULL,
        PACKAGE = "VORNIX"
      )
    }
  )
}

resampling_tasks <- function(d, df, vd, cols) {
  on_cols <- c(cols, list(tau = d$tau, grid = sort(unique(cols$time))))
  list(
    `vornix_auc(bootstrap)` = function() {
      VORNIX::vornix_auc(vd, tau = d$tau, inference = "bootstrap", n_samples = n_bootstrap)
    },
    `EstimatorR+BootstrapSamplesR` = function() {
      engine$EstimatorR(on_cols)
      .Call("_VORNIX_BootstrapSamplesR", n_bootstrap, on_cols$grid, cols$idx, cols$status,
        cols$time, cols$value, "trapezoid", TRUE, TRUE, d$tau,
        PACKAGE = "VORNIX"
      )
    },
    `vornix_auc(perturbation)` = function() {
      VORNIX::vornix_auc(vd, tau = d$tau, inference = "perturbation", n_samples = n_perturbation)
    },
    `EstimatorR+PerturbationR` = function() {
      engine$EstimatorR(on_cols)
      engine$PerturbationR(on_cols)
    }
  )
}

band_tasks <- function(d, df, vd, cols) {
  display <- utils::getFromNamespace("display_times", "VORNIX")(cols)
  list(
    `vornix_curve(bands)` = function() {
      VORNIX::vornix_curve(vd, bands = TRUE, n_samples = n_bootstrap)
    },
    `BootstrapSamplesR(display grid)` = function() {
      .Call("_VORNIX_BootstrapSamplesR", n_bootstrap, display, cols$idx, cols$status,
        cols$time, cols$value, "trapezoid", FALSE, FALSE, NULL,
        PACKAGE = "VORNIX"
      )
    }
  )
}

api_ratio <- function(timed, task, reference, clock) {
  timed[[clock]][timed$task == task] / timed[[clock]][timed$task == reference]
}

run_api_benchmarks <- function(vornix_lib, clock) {
  options(cli.progress_show_after = 0) # the progress bar is drawn, as for a user
  cat("\nAnalysis functions against the engine calls of the same work (one group of subjects)\n")
  out <- list()

  message(sprintf("analysis: influence inference at n = %s", format_n(large_n)))
  big <- api_tasks(large_n, influence_tasks)
  out$influence <- measure(big$tasks, min_runs = api_min_runs)
  input <- input_bytes(big$d)
  fit <- VORNIX::vornix_auc(big$vd, tau = big$d$tau)
  out$fit_size <- as.numeric(utils::object.size(fit))
  out$fit_curve_rows <- nrow(fit$curves)
  out$input <- input
  rm(fit)

  message(sprintf("analysis: bootstrap bands at n = %s", format_n(large_n)))
  big$tasks <- band_tasks(big$d, big$df, big$vd, big$cols)
  out$bands <- measure(big$tasks, min_runs = api_min_runs)
  if (file.exists("/proc/self/status")) {
    out$band_peak <- child_peak(big$df, function(df) {
      VORNIX::vornix_curve(df, bands = TRUE, n_samples = 200L)
    }, vornix_lib)
    display <- utils::getFromNamespace("display_times", "VORNIX")(big$cols)
    out$band_engine_peak <- child_peak(c(big$cols, list(display = display)), function(d) {
      .Call("_VORNIX_BootstrapSamplesR", 200L, d$display, d$idx, d$status, d$time, d$value,
        "trapezoid", FALSE, FALSE, NULL,
        PACKAGE = "VORNIX"
      )
    }, vornix_lib)
  }
  rm(big)

  message(sprintf("analysis: resampling at n = %s", format_n(resample_n)))
  small <- api_tasks(resample_n, resampling_tasks)
  out$resampling <- measure(small$tasks, min_runs = api_min_runs)

  for (part in c("influence", "bands", "resampling")) {
    timed <- out[[part]]
    show_table(
      sprintf("%s (n = %s)", part, format_n(if (part == "resampling") resample_n else large_n)),
      data.frame(task = timed$task, time = format_time(timed[[clock]], timed$runs))
    )
  }
  out$clock <- clock
  out
}

report_api_targets <- function(api) {
  clock <- api$clock
  at_large <- sprintf("at n = %s", format_n(large_n))
  at_resample <- sprintf("at n = %s", format_n(resample_n))
  cat("\nTargets of the analysis functions\n")
  ratio <- api_ratio(api$influence, "vornix_auc(prepared)", "EstimatorR+InfluenceR", clock)
  frame <- api_ratio(api$influence, "vornix_auc(data frame)", "EstimatorR+InfluenceR", clock)
  calls <- api_ratio(api$influence, "vornix_auc(prepared)", "EstimatorR+InfluenceR+curve", clock)
  target_line(
    ratio, 1.5, paste("vornix_auc() influence inference on prepared data vs EstimatorR + InfluenceR", at_large),
    sprintf(
      "%.2fx (target <= 1.5x); %.2fx its three engine calls (area, influence, compact curve); from the data frame, with vornix_data(): %.2fx",
      ratio, calls, frame
    )
  )
  for (kind in c("bootstrap", "perturbation")) {
    count <- if (kind == "bootstrap") n_bootstrap else n_perturbation
    reference <- if (kind == "bootstrap") "EstimatorR+BootstrapSamplesR" else "EstimatorR+PerturbationR"
    ratio <- api_ratio(api$resampling, sprintf("vornix_auc(%s)", kind), reference, clock)
    target_line(
      ratio, 1.1, sprintf("vornix_auc() %s, %d resamples, progress bar on, vs the engine calls %s", kind, count, at_resample),
      sprintf("%.2fx (target <= 1.1x)", ratio)
    )
  }
  ratio <- api_ratio(api$bands, "vornix_curve(bands)", "BootstrapSamplesR(display grid)", clock)
  target_line(
    ratio, 1.5, sprintf("vornix_curve(bands = TRUE, n_samples = %d) vs BootstrapSamplesR on the display grid %s", n_bootstrap, at_large),
    sprintf("%.2fx (target <= 1.5x)", ratio)
  )
  peak <- if (is.null(api$band_peak)) NA_real_ else api$band_peak$peak
  engine_peak <- if (is.null(api$band_engine_peak)) NA_real_ else api$band_engine_peak$peak
  target_line(
    peak / api$input, 4, paste("vornix_curve(bands = TRUE) peak memory above the data frame", at_large),
    sprintf("%s = %.2fx the input columns' %s (target <= 4x); its BootstrapSamplesR call alone: %s = %.2fx%s",
            format_bytes(peak), peak / api$input, format_bytes(api$input), format_bytes(engine_peak),
            engine_peak / api$input,
            if (isTRUE(api$band_peak$reset) && isTRUE(api$band_engine_peak$reset)) "" else "; peak not reset before the call")
  )
  target_line(
    api$fit_size / api$input, 0.2, paste("Size of a vornix_auc() fit", at_large),
    sprintf("%s = %.3fx the input columns' %s (target <= 0.2x): estimates, %d curve rows, subjects' first and end times",
            format_bytes(api$fit_size), api$fit_size / api$input, format_bytes(api$input), api$fit_curve_rows)
  )
}

# ---- main -----------------------------------------------------------------------

main <- function(args) {
  sizes <- parse_sizes(args)
  clock <- if ("--wall" %in% args) "wall" else "cpu"
  vornix_lib <- load_vornix()
  with_survival <- ensure_package("survival")
  cat(sprintf(
    "VORNIX %s (%s), R %s, %d cores, load average %s at start\n",
    utils::packageVersion("VORNIX"), vornix_lib, getRversion(), parallel::detectCores(),
    load_average()
  ))
  cat(sprintf(
    "Times: median %s seconds (%s) of up to %d runs per routine, about %g s of runs each; runs in [ ]\n",
    if (clock == "cpu") "CPU" else "elapsed", if (has_bench) "bench::system_time" else "system.time",
    max_runs, run_budget
  ))
  cat(
    "Data: about 5 records per subject, distinct continuous times (one grid time per record),",
    "tau at the 70% quantile of follow-up, method \"trapezoid\"\n"
  )
  if (!with_survival) cat("survival is not available: the Kaplan-Meier comparison is left out\n")

  results <- if (!"--api" %in% args) run_engine_benchmarks(sizes, clock, vornix_lib, with_survival)
  if (!any(c("--engine", "--quick") %in% args)) {
    api <- run_api_benchmarks(vornix_lib, clock)
    report_api_targets(api)
    results <- rbind(results[c("cpu", "wall")], api$influence[c("cpu", "wall")],
                     api$bands[c("cpu", "wall")], api$resampling[c("cpu", "wall")])
  }
  cat(sprintf(
    "\nElapsed / CPU time, summed over the medians: %.2f (about 1 on an idle machine); load average at the end %s\n",
    sum(results$wall, na.rm = TRUE) / sum(results$cpu, na.rm = TRUE), load_average()
  ))
}

# The compiled routines at every size: timings, peak memory, growth.
run_engine_benchmarks <- function(sizes, clock, vornix_lib, with_survival) {
  results <- data.frame(
    n = numeric(), task = character(), cpu = numeric(), wall = numeric(), runs = integer(),
    resamples = numeric()
  )
  peaks <- NULL
  for (n in sizes) {
    set.seed(n) # the same data at a size whatever else runs
    d <- simulate_records(n)
    message(sprintf(
      "n = %s: %s records, %s grid times up to tau",
      format_n(n), format_n(length(d$idx)), format_n(sum(d$grid <= d$tau))
    ))
    results <- rbind(results, measure_size(d, results, with_survival))
    measured <- intersect(c("EstimatorR", "InfluenceR"), results$task[results$n == n & !is.na(results$wall)])
    peaks <- rbind(peaks, measure_peaks(d, measured, vornix_lib))
    rm(d)
  }
  results$median <- results[[clock]]
  message("growth: timing the two sizes in alternation")
  growth <- measure_growth(results, clock)

  timing_tables(results, sizes)
  memory_table(peaks)
  growth_table(results, sizes)
  paired_growth_table(growth)
  report_targets(results, peaks, growth)
  results
}

main(commandArgs(trailingOnly = TRUE))
