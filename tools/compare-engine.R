# Compares the eleven compiled routines of two builds of VORNIX, bit for bit.
#
#   Rscript tools/compare-engine.R OLD_LIBRARY NEW_LIBRARY
#
# Each build is loaded in its own Rscript process, which runs the same table
# of calls (data with ties, NaN times and identifiers, several arms, every
# integration method, replace_na, area_only, given and NULL grids, seeded
# resampling, malformed arguments) and saves, per call, the result or the
# error's message and class, and R's random-number state after the call.
# The two files are then compared with identical(). Prints the number of
# calls and of differences (and the first differences); exits non-zero when
# there are any.

routine_names <- c(
  "ValueMatrixR", "AtRiskMatrixR", "KaplanMeierR", "EstimatorR", "DrawBootstrapR",
  "BootstrapSamplesR", "CalcMuR", "CalcMartingaleR", "InfluenceR", "PerturbationR",
  "InterpolateR"
)

# ---- data --------------------------------------------------------------------

# Long-format records of n subjects in `arms` arms: a few value records per
# subject, then one end record (status 0 or 2) at the largest time. Times are
# rounded so that ties occur; rows are shuffled unless `sorted`.
simulate_records <- function(n, arms = 1, per_subject = 3, digits = 1, sorted = FALSE) {
  rows <- lapply(seq_len(n), function(i) {
    k <- sample.int(per_subject, 1)
    end <- round(stats::rexp(1, 0.3) + 0.1, digits)
    t <- sort(round(stats::runif(k, 0, end), digits))
    data.frame(
      idx = i, arm = (i - 1) %% arms + 1,
      time = c(t, end), status = c(rep(1, k), sample(c(0, 2), 1)),
      value = c(round(stats::rnorm(k, 5, 2), 2), round(stats::rnorm(1, 5, 2), 2))
    )
  })
  d <- do.call(rbind, rows)
  if (!sorted) d <- d[sample.int(nrow(d)), ]
  rownames(d) <- NULL
  d
}

make_datasets <- function() {
  set.seed(20261216)
  hand <- data.frame(
    idx = c(3, 1, 2, 1, 3, 2, 1, 4, 4),
    time = c(1, 0, 1, 2, 3, 2, 2, 0.5, 2),
    status = c(1, 1, 1, 1, 2, 0, 2, 1, 0),
    value = c(4, 1, 2, 5, 6, 3, 7, 2, 2)
  )
  small <- simulate_records(12, arms = 2)
  medium <- simulate_records(150, arms = 3, per_subject = 5)
  # Large enough for the bucket sort of the time order and the lean
  # influence path (more than 2^20 subject-by-time cells).
  large <- simulate_records(1500, arms = 2, per_subject = 3, digits = 3)
  grouped <- simulate_records(40, sorted = TRUE)
  nan_time <- small
  nan_time$time[3] <- NaN
  nan_idx <- small
  nan_idx$idx[5] <- NaN
  na_value <- small
  na_value$value[c(2, 7)] <- NA
  inf_value <- small
  inf_value$value[4] <- Inf
  all_censored <- small
  all_censored$status[all_censored$status == 2] <- 0
  one <- data.frame(idx = 1, time = 2, status = 2, value = 3)
  empty <- data.frame(idx = numeric(), time = numeric(), status = numeric(), value = numeric())
  no_end <- hand[hand$status == 1, ]
  list(
    hand = hand, small = small, medium = medium, large = large, grouped = grouped,
    nan_time = nan_time, nan_idx = nan_idx, na_value = na_value, inf_value = inf_value,
    all_censored = all_censored, one = one, empty = empty, no_end = no_end,
    arm1 = medium[medium$arm == 1, ], arm2 = medium[medium$arm == 2, ],
    arm3 = medium[medium$arm == 3, ],
    large_arm1 = large[large$arm == 1, ], large_arm2 = large[large$arm == 2, ]
  )
}

# ---- the table of calls ------------------------------------------------------

make_calls <- function(data) {
  calls <- list()
  add <- function(routine, args, seed = NA) {
    calls[[length(calls) + 1]] <<- list(routine = routine, args = args, seed = seed)
  }
  methods <- c("trapezoid", "left", "right")
  for (name in names(data)) {
    d <- data[[name]]
    times <- sort(unique(d$time[!is.nan(d$time)]))
    last <- if (length(times)) max(times) else 1
    mid <- if (length(times)) times[ceiling(length(times) / 2)] else 1
    grids <- list(
      NULL, times, times[seq_along(times) %% 2 == 1],
      c(0, mid / 2, mid, last + 1), rev(times), c(mid, mid, last), c(1, NaN, 2)
    )
    taus <- list(NULL, mid, mid + 1e-3, last, last + 5, NaN)
    for (g in grids[1:4]) {
      if (is.null(g)) next
      add("ValueMatrixR", list(g, d$idx, d$time, d$value))
      add("AtRiskMatrixR", list(g, d$idx, d$time))
      add("KaplanMeierR", list(g, d$idx, d$status, d$time))
      add("InterpolateR", list(g, d$idx, d$status, d$time, d$value))
    }
    for (g in grids[5:7]) {
      add("ValueMatrixR", list(g, d$idx, d$time, d$value))
      add("KaplanMeierR", list(g, d$idx, d$status, d$time))
      add("InterpolateR", list(g, d$idx, d$status, d$time, d$value))
    }
    for (g in grids) {
      for (tau in taus) {
        for (method in methods) {
          for (flags in list(c(FALSE, TRUE), c(TRUE, TRUE), c(FALSE, FALSE), c(TRUE, FALSE))) {
            add("EstimatorR", list(d$idx, d$status, d$time, d$value, g, method,
                                   flags[1], flags[2], tau))
          }
        }
      }
    }
    for (tau in list(mid, last, last + 5, times[1], NaN)) {
      for (method in methods) {
        add("InfluenceR", list(d$idx, d$status, d$time, tau, d$value, method))
        add("PerturbationR", list(d$idx, 25L, d$status, d$time, tau, d$value, method), seed = 1)
      }
    }
    curve <- tryCatch(
      .Call(routine("EstimatorR"), d$idx, d$status, d$time, d$value, NULL, "trapezoid",
            FALSE, FALSE, NULL),
      error = function(e) NULL
    )
    if (!is.null(curve) && nrow(curve) >= 2) {
      for (method in methods) {
        add("CalcMuR", list(curve$d, curve$surv, curve$time, curve$y, method))
      }
      add("CalcMartingaleR", list(curve$haz, d$idx, d$status, d$time, curve$time))
    }
    add("DrawBootstrapR", list(d$idx, d$status, d$time, d$value), seed = 2)
    for (g in list(times, grids[[4]], grids[[5]])) {
      for (tau in list(NULL, mid, last + 5)) {
        for (area_only in c(TRUE, FALSE)) {
          add("BootstrapSamplesR", list(12L, g, d$idx, d$status, d$time, d$value, "trapezoid",
                                        area_only, area_only, tau), seed = 3)
        }
      }
    }
    add("BootstrapSamplesR", list(5L, times, d$idx, d$status, d$time, d$value, "left",
                                  FALSE, TRUE, mid), seed = 4)
  }
  # Grid operations and their errors, through the routines that use them.
  h <- data$hand
  for (g in list(c(0, 1, 2), c(0), numeric(), c(2, 1, 3), c(0, 0, 1))) {
    for (method in c(methods, "bogus", "Trapezoid")) {
      add("CalcMuR", list(rep(1, length(g)), rep(1, length(g)), g, rep(1, length(g)), method))
    }
  }
  # Malformed arguments: types, lengths, counts.
  add("EstimatorR", list(as.character(h$idx), h$status, h$time, h$value, NULL, "trapezoid",
                         FALSE, TRUE, NULL))
  add("EstimatorR", list(as.integer(h$idx), h$status, h$time, h$value, NULL, "trapezoid",
                         FALSE, TRUE, NULL))
  add("EstimatorR", list(h$idx > 2, h$status, h$time, h$value, NULL, "trapezoid",
                         FALSE, TRUE, NULL))
  add("EstimatorR", list(h$idx, h$status, h$time, h$value, NULL, "trapezoid", FALSE, TRUE,
                         c(1, 2)))
  add("EstimatorR", list(c(h$idx[1:8], NaN), h$status, h$time, h$value, NULL, "trapezoid",
                         FALSE, TRUE, c(1, 2)))
  add("EstimatorR", list(h$idx, h$status, h$time, h$value, "a", "trapezoid", FALSE, TRUE, 2))
  add("EstimatorR", list(h$idx, h$status, h$time, h$value, list(1, 2), "trapezoid",
                         FALSE, TRUE, 2))
  add("EstimatorR", list(h$idx, h$status, h$time, h$value, NULL, c("left", "right"),
                         FALSE, TRUE, 2))
  add("EstimatorR", list(h$idx, h$status, h$time, h$value, NULL, "trapezoid", NA, NA, "2"))
  add("EstimatorR", list(h$idx, h$status[-1], h$time, h$value, NULL, "trapezoid",
                         FALSE, FALSE, NULL))
  add("EstimatorR", list(h$idx, h$status, h$time[-9], h$value, NULL, "trapezoid",
                         FALSE, TRUE, NULL))
  add("EstimatorR", list(h$idx, h$status, h$time, h$value[-1], NULL, "trapezoid",
                         FALSE, TRUE, NULL))
  add("EstimatorR", list(NULL, h$status, h$time, h$value, NULL, "trapezoid", FALSE, TRUE, NULL))
  add("InfluenceR", list(h$idx, h$status[-1], h$time, 2, h$value, "trapezoid"))
  add("InfluenceR", list(h$idx, h$status, h$time, c(1, 2), h$value, "trapezoid"))
  add("InfluenceR", list(h$idx, h$status, h$time, 2, h$value, "bogus"))
  add("InterpolateR", list(c(0, 1), h$idx, h$status[-9], h$time, h$value))
  add("InterpolateR", list(c(0, 1), h$idx, h$status, h$time, h$value[-9]))
  add("AtRiskMatrixR", list(c(0, 1), h$idx, h$time[-9]))
  add("ValueMatrixR", list(c(0, 1), h$idx, h$time, h$value[1:3]))
  add("CalcMartingaleR", list(c(0.1), h$idx, h$status, h$time, c(0, 1, 2)))
  add("CalcMuR", list(c(1, 2), c(1, 1, 1), c(0, 1, 2), c(1, 1, 1), "trapezoid"))
  for (n_samples in list(-1L, NA_integer_, 0L, 1L, "a", 2.7, c(1L, 2L))) {
    add("PerturbationR", list(h$idx, n_samples, h$status, h$time, 2, h$value, "trapezoid"),
        seed = 5)
    add("BootstrapSamplesR", list(n_samples, c(0, 1, 2), h$idx, h$status, h$time, h$value,
                                  "trapezoid", FALSE, TRUE, 2), seed = 5)
  }
  add("BootstrapSamplesR", list(3L, numeric(), h$idx, h$status, h$time, h$value, "trapezoid",
                                FALSE, TRUE, NULL), seed = 6)
  add("BootstrapSamplesR", list(3L, c(0, 1, 2), h$idx, h$status, h$time, h$value, "trapezoid",
                                FALSE, TRUE, "x"), seed = 6)
  add("DrawBootstrapR", list(h$idx, h$status[1:2], h$time, h$value), seed = 7)
  calls
}

routine <- function(name) get(paste0("_VORNIX_", name), envir = asNamespace("VORNIX"))

# Runs one call; a seeded call starts from its own seed and reports the
# generator's state after it.
run_call <- function(call) {
  if (!is.na(call$seed)) set.seed(call$seed)
  result <- tryCatch(
    do.call(.Call, c(list(routine(call$routine)), call$args)),
    error = function(e) list(error = conditionMessage(e), class = class(e))
  )
  list(
    result = result,
    seed = if (!is.na(call$seed)) get(".Random.seed", envir = globalenv())
  )
}

# ---- the two modes -----------------------------------------------------------

run_build <- function(library, out) {
  suppressPackageStartupMessages(library(VORNIX, lib.loc = library))
  calls <- make_calls(make_datasets())
  saveRDS(
    list(routines = vapply(calls, `[[`, "", "routine"), results = lapply(calls, run_call)),
    out
  )
}

compare_builds <- function(old_library, new_library) {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  files <- c(old = tempfile(fileext = ".rds"), new = tempfile(fileext = ".rds"))
  libraries <- c(old = old_library, new = new_library)
  for (build in names(files)) {
    status <- system2("Rscript", c(shQuote(script), "--run", shQuote(libraries[[build]]),
                                   shQuote(files[[build]])))
    if (status != 0) stop("the ", build, " build failed to run the calls")
  }
  old <- readRDS(files[["old"]])
  new <- readRDS(files[["new"]])
  stopifnot(identical(old$routines, new$routines))
  differs <- which(!mapply(identical, old$results, new$results))
  cat("calls:", length(old$results), "\n")
  per_routine <- table(factor(old$routines, routine_names))
  cat("calls per routine:", paste(names(per_routine), per_routine, sep = " ", collapse = ", "),
      "\n")
  errors <- sum(vapply(old$results, function(r) is.list(r$result) && !is.null(r$result$error) &&
                         !is.data.frame(r$result), TRUE))
  cat("calls ending in an error:", errors, "\n")
  cat("differences:", length(differs), "\n")
  for (k in utils::head(differs, 10)) {
    cat("  call", k, "(", old$routines[k], ")\n")
    utils::str(list(old = old$results[[k]]$result, new = new$results[[k]]$result),
               max.level = 2, vec.len = 3)
  }
  length(differs) == 0
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3 && args[1] == "--run") {
  run_build(args[2], args[3])
} else if (length(args) == 2) {
  if (!compare_builds(args[1], args[2])) quit(status = 1)
} else {
  stop("usage: Rscript tools/compare-engine.R OLD_LIBRARY NEW_LIBRARY")
}
