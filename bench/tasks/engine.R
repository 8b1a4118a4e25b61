# The compiled routines at every size, next to reference computations on the
# same data:
#   - EstimatorR (area) next to survival's Kaplan-Meier fit on one row per
#     subject;
#   - InfluenceR next to EstimatorR;
#   - PerturbationR (1000 resamples) next to InfluenceR plus runif() of as
#     many uniforms as its normal weights consume on average;
#   - BootstrapSamplesR (200 resamples) next to 200 EstimatorR calls on the
#     original data (the median of one call, times 200).
# A routine whose run is predicted to take longer than a minute is skipped;
# the two resampling routines run with fewer resamples instead, and their
# times are scaled up to the full count. Peak memory of EstimatorR and
# InfluenceR is read in a fresh process. The growth targets compare 10^4
# with 2 x 10^5 subjects; since the sizes are measured minutes apart, and the
# speed of a shared machine drifts by tens of percent in that time, the two
# sizes are timed once more at the end, in alternating rounds, and the
# targets read those paired medians.

max_single <- 60 # seconds: a routine predicted to run longer is skipped
growth_rounds <- 7L # alternating rounds of the growth measurement
growth_small_runs <- 3L # runs at the smaller size per round
growth_routines <- c("EstimatorR", "InfluenceR", "PerturbationR", "BootstrapSamplesR")
full_resamples <- c(PerturbationR = n_perturbation, BootstrapSamplesR = n_bootstrap)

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

# The functions timed at one size, each without arguments; `resamples` gives
# the number of resamples of the two resampling routines.
timed_tasks <- function(d, with_survival, resamples = full_resamples) {
  n_uniforms <- perturbation_uniforms(length(d$subjects$t))
  tasks <- list(
    EstimatorR = function() routine_area(d, d$tau),
    InfluenceR = function() routine_influence(d, d$tau),
    `InfluenceR+runif` = function() {
      routine_influence(d, d$tau)
      draw_uniforms(n_uniforms)
    },
    PerturbationR = function() routine_perturbation(d, resamples[["PerturbationR"]], d$tau),
    BootstrapSamplesR = function() routine_bootstrap(d, resamples[["BootstrapSamplesR"]], d$grid, d$tau)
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

# Exponent p of time ~ n^p between two sizes, and that of n log n.
growth_exponent <- function(t1, t2, n1, n2) log(t2 / t1) / log(n2 / n1)
nlogn_exponent <- function(n1, n2) log(n2 * log(n2) / (n1 * log(n1))) / log(n2 / n1)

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
      task, count_text(n), full_resamples[[task]], predicted[[task]], resamples[[task]]
    ))
  }
  skip <- setdiff(too_long, names(full_resamples))
  for (task in skip) {
    message(sprintf("  skipping %s at n = %s (predicted %.0f s)", task, count_text(n), predicted[[task]]))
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

# The routines whose peak memory is read, as run in the fresh process.
peak_routines <- list(
  EstimatorR = function(d) routine_area(d, d$tau),
  InfluenceR = function(d) routine_influence(d, d$tau)
)

measure_peaks <- function(d, routines, vornix_lib) {
  if (length(routines) == 0L || !can_measure_peaks()) {
    return(NULL)
  }
  columns <- d[c("idx", "status", "time", "value", "tau")]
  peaks <- lapply(routines, function(routine) {
    peak <- child_peak(columns, peak_routines[[routine]], vornix_lib)
    data.frame(routine = routine, peak = peak$peak, reset = peak$reset)
  })
  n <- length(d$subjects$t)
  cbind(n = n, input = input_bytes(d), matrix = 8 * n * sum(d$grid <= d$tau), do.call(rbind, peaks))
}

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
  none <- data.frame(task = character(), from = numeric(), to = numeric(), small = numeric(), large = numeric())
  do.call(rbind, c(list(none), rows))
}

# ---- tables -----------------------------------------------------------------------

# A column of the results for one task at each of the sizes (NA where the
# task did not run).
lookup <- function(results, task, sizes, column = "median") {
  vapply(sizes, function(n) {
    hit <- results[[column]][results$task == task & results$n == n]
    if (length(hit) == 1L) as.numeric(hit) else NA_real_
  }, 0)
}

timing_tables <- function(results, sizes) {
  med <- function(task) lookup(results, task, sizes)
  time_col <- function(task) {
    text <- time_text(med(task), lookup(results, task, sizes, "runs"))
    scaled <- lookup(results, task, sizes, "resamples") < full_resamples[task]
    ifelse(scaled %in% TRUE, paste0(text, "*"), text)
  }
  # Footnotes for the times of a resampling routine scaled up from fewer
  # resamples.
  scaled_notes <- function(task) {
    used <- lookup(results, task, sizes, "resamples")
    scaled <- which(used < full_resamples[[task]])
    sprintf(
      "* n = %s: %d resamples timed, scaled to %d", count_text(sizes[scaled]), used[scaled],
      full_resamples[[task]]
    )
  }
  n <- count_text(sizes)
  show_table(
    "EstimatorR (area) vs survival::survfit, Kaplan-Meier on one row per subject",
    data.frame(
      n = n, EstimatorR = time_col("EstimatorR"),
      `survfit(Surv(t, e) ~ 1)` = time_col("survfit"),
      ratio = ratio_text(med("EstimatorR") / med("survfit")),
      `survfit(s ~ 1), s prebuilt` = time_col("survfit(Surv)"), check.names = FALSE
    )
  )
  show_table(
    "InfluenceR vs EstimatorR",
    data.frame(
      n = n, InfluenceR = time_col("InfluenceR"), EstimatorR = time_col("EstimatorR"),
      ratio = ratio_text(med("InfluenceR") / med("EstimatorR"))
    )
  )
  show_table(
    sprintf("PerturbationR, %d resamples, vs InfluenceR + runif of as many uniforms", n_perturbation),
    data.frame(
      n = n, uniforms = sprintf("%.3g", perturbation_uniforms(sizes)),
      PerturbationR = time_col("PerturbationR"), `InfluenceR+runif` = time_col("InfluenceR+runif"),
      ratio = ratio_text(med("PerturbationR") / med("InfluenceR+runif")), check.names = FALSE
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
      reference = time_text(n_bootstrap * med("EstimatorR"), lookup(results, "EstimatorR", sizes, "runs")),
      ratio = ratio_text(calls / n_bootstrap), `as many EstimatorR calls as` = number_text(calls, "%.1f"),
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
      n = count_text(peaks$n), routine = peaks$routine, input = bytes_text(peaks$input),
      `peak above input` = bytes_text(peaks$peak), ratio = ratio_text(peaks$peak / peaks$input),
      `one n x m matrix` = bytes_text(peaks$matrix), check.names = FALSE
    )
  )
  if (!all(peaks$reset)) {
    cat("(the peak could not be reset before the call: figures may include loading the data)\n")
  }
}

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
      routine = task, sizes = paste(count_text(n1), "->", count_text(n2)),
      `time ratio` = ratio_text(t2 / t1), exponent = ratio_text(growth_exponent(t1, t2, n1, n2)),
      `n log n exponent` = ratio_text(nlogn_exponent(n1, n2)), check.names = FALSE
    )
  }))
  show_table("Growth between consecutive sizes (exponent p of time ~ n^p)", rows)
}

paired_growth_table <- function(growth) {
  if (nrow(growth) == 0L) {
    return(invisible())
  }
  show_table(
    sprintf(
      "Growth timed in alternation (%d rounds of %d runs at the smaller size and one at the larger; medians)",
      growth_rounds, growth_small_runs
    ),
    data.frame(
      routine = growth$task, sizes = paste(count_text(growth$from), "->", count_text(growth$to)),
      smaller = time_text(growth$small, rep(growth_rounds * growth_small_runs, nrow(growth))),
      larger = time_text(growth$large, rep(growth_rounds, nrow(growth))),
      `time ratio` = ratio_text(growth$large / growth$small),
      exponent = ratio_text(growth_exponent(growth$small, growth$large, growth$from, growth$to)),
      `n log n exponent` = ratio_text(nlogn_exponent(growth$from, growth$to)), check.names = FALSE
    )
  )
}

# ---- targets ----------------------------------------------------------------------

# One row per routine: its growth from 10^4 subjects to the larger size timed
# in alternation, against that of n log n.
growth_targets <- function(growth) {
  paired <- growth[match(growth_routines, growth$task), ]
  to <- ifelse(is.na(paired$to), large_n, paired$to)
  target_rows(
    sprintf("Growth of %s, n = %s -> %s, timed in alternation", growth_routines, count_text(growth_from),
            count_text(to)),
    growth_exponent(paired$small, paired$large, growth_from, to),
    nlogn_exponent(growth_from, to),
    unit = "", format = "%.3f",
    note = sprintf("the exponent p of time ~ n^p; time x %.1f (n log n: x %.1f)", paired$large / paired$small,
                   (to * log(to)) / (growth_from * log(growth_from)))
  )
}

engine_targets <- function(results, peaks, growth, clock) {
  ratio <- function(task, reference, n) median_ratio(results[results$n == n, ], task, reference, clock)
  peak_of <- function(routine) {
    hit <- peaks[peaks$n == large_n & peaks$routine == routine, ]
    if (is.null(hit) || nrow(hit) != 1L) data.frame(peak = NA_real_, input = NA_real_, matrix = NA_real_) else hit
  }
  estimator <- peak_of("EstimatorR")
  influence <- peak_of("InfluenceR")
  at_large <- sprintf("at n = %s", count_text(large_n))
  at_resample <- sprintf("at n = %s", count_text(resample_n))
  rbind(
    target_rows(paste("EstimatorR area vs survfit", at_large), ratio("EstimatorR", "survfit", large_n), 3),
    target_rows(
      paste("EstimatorR peak memory above the input", at_large), estimator$peak / estimator$input, 10,
      note = sprintf("%s above the input's %s", bytes_text(estimator$peak), bytes_text(estimator$input))
    ),
    target_rows(paste("InfluenceR vs EstimatorR", at_large), ratio("InfluenceR", "EstimatorR", large_n), 3),
    target_rows(
      paste("InfluenceR without an n x m matrix", at_large), influence$peak / influence$matrix, 0.5,
      note = sprintf("peak above the input %s, one n x m matrix %s", bytes_text(influence$peak),
                     bytes_text(influence$matrix))
    ),
    target_rows(
      sprintf("PerturbationR (%d resamples) vs InfluenceR + runif %s", n_perturbation, at_resample),
      ratio("PerturbationR", "InfluenceR+runif", resample_n), 1.5
    ),
    target_rows(
      sprintf("BootstrapSamplesR (%d resamples) %s", n_bootstrap, at_resample),
      ratio("BootstrapSamplesR", "EstimatorR", resample_n), 100, unit = " EstimatorR calls"
    ),
    growth_targets(growth)
  )
}

# ---- the engine part --------------------------------------------------------------

# Timings, peak memory and growth of the compiled routines at every size,
# their tables and targets. Returns the timings.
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
      count_text(n), count_text(length(d$idx)), count_text(sum(d$grid <= d$tau))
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
  report_targets("Targets", engine_targets(results, peaks, growth, clock))
  results
}
