# Timing a set of tasks in interleaved rounds.

run_budget <- 6 # seconds of repeated runs per task
max_runs <- 15L

# CPU and elapsed seconds of one call of f, after a garbage collection so that
# the call pays only for the garbage it makes itself. bench::system_time()
# when the bench package is installed (`make deps`), system.time() otherwise.
has_bench <- requireNamespace("bench", quietly = TRUE)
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

# Runs the tasks (functions without arguments) in rounds: first one run each
# (whose elapsed time sets how many runs fit into the budget, and at least
# `min_runs`), then further rounds over the tasks that still need runs.
# Returns one row per task with the medians of the CPU and elapsed times and
# the number of runs.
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

# Ratio of the median times of two measured tasks on `clock`; NA when either
# did not run.
median_ratio <- function(timed, task, reference, clock) {
  pick <- function(name) {
    hit <- timed[[clock]][timed$task == name]
    if (length(hit) == 1L) hit else NA_real_
  }
  pick(task) / pick(reference)
}

load_average <- function() {
  if (!file.exists("/proc/loadavg")) {
    return("unknown")
  }
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
}
