# The records as the engine takes them, and thin wrappers around the
# compiled routines. Each wrapper passes engine records (`rec`, from
# engine_records()) in the positional order its routine expects: one arm's
# (arm_records()) for the estimates and resamples, every subject's at once
# for the interpolation. The exported functions validate everything first;
# should a routine still fail, the error is reported as a failure of the
# package, not passed on raw.

# Engine records: the subject numbers (doubles), status codes, times and
# values of records sorted by subject and time.
engine_records <- function(idx, status, time, value) {
  list(idx = idx, status = status, time = time, value = value)
}

# One arm's records: a contiguous slice of the sorted records, taken whole
# (without a copy) when the data have one arm.
arm_records <- function(vd, arm) {
  j <- match(arm, vd$arms)
  rec <- vd$records
  slice <- row_slicer(vd$arm_rows[j, ], nrow(rec))
  engine_records(slice(rec$code), slice(rec$status), slice(rec$time), slice(rec$value))
}

# One column of the subjects' table by arm.
subjects_by_arm <- function(vd, column) {
  arm_slices(vd$subjects[[column]], vd$subject_rows, vd$arms)
}

# Evaluates `expr`, a call of a compiled routine. Besides errors, which
# are reported as failures of the package, the routine can stop at an
# interrupt: its checks for Ctrl-C also meet an expired time limit of
# setTimeLimit(), but from inside a routine R reports that limit only by
# printing its error and then signalling an interrupt, which neither try()
# nor tryCatch(error = ) catches. The error R printed is also what
# geterrmessage() gives afterwards: when it says a time limit was reached,
# the interrupt is raised again as the error R raises for a time limit in R
# code, and its printing is held back while the routine runs, as the error
# raised here is printed, or handled, in its place. A Ctrl-C goes on as the
# interrupt it is.
with_engine <- function(expr, what) {
  forget_time_limit_message()
  shown <- options(show.error.messages = FALSE)
  on.exit(options(shown), add = TRUE)
  withCallingHandlers(
    tryCatch(expr, error = function(e) {
      options(shown)
      if (is_time_limit_error(e)) {
        stop(e)
      }
      vornix_abort(
        "Computing ", what, " failed unexpectedly (", conditionMessage(e), "). ",
        "This is a bug in VORNIX; please report it with the data that caused it."
      )
    }),
    interrupt = function(cond) {
      options(shown)
      limit <- time_limit_in(geterrmessage())
      if (!is.na(limit)) {
        stop(simpleError(limit))
      }
    }
  )
}

# geterrmessage() keeps the last error R printed (or try() caught). One of an
# earlier time limit is replaced before a routine runs, so that a Ctrl-C in
# the routine is not taken for that time limit.
forget_time_limit_message <- function() {
  if (!is.na(time_limit_in(geterrmessage()))) {
    try(stop("no time limit reached since", call. = FALSE), silent = TRUE)
  }
}

engine_area <- function(rec, tau, method) {
  with_engine(
    .Call(`_VORNIX_EstimatorR`, rec$idx, rec$status, rec$time, rec$value,
          NULL, method, FALSE, TRUE, tau),
    "the area under the mean curve"
  )
}

# Mean curve table on `times` (NULL: the records' distinct times), cut at
# `tau` unless it is NULL.
engine_curve <- function(rec, times, tau) {
  with_engine(
    .Call(`_VORNIX_EstimatorR`, rec$idx, rec$status, rec$time, rec$value,
          times, "trapezoid", FALSE, FALSE, tau),
    "the mean curve"
  )
}

engine_influence <- function(rec, tau, method) {
  with_engine(
    .Call(`_VORNIX_InfluenceR`, rec$idx, rec$status, rec$time, tau, rec$value, method),
    "the influence function"
  )
}

engine_perturbation <- function(rec, n_samples, tau, method) {
  with_engine(
    .Call(`_VORNIX_PerturbationR`, rec$idx, n_samples, rec$status, rec$time, tau,
          rec$value, method)[, 1],
    "perturbation resamples"
  )
}

# Bootstrap areas (area_only = TRUE: a vector of n_samples) or curves
# (a matrix, one row per resample and one column per grid time). For areas,
# a grid time at which nobody of a resample is left at risk adds nothing
# (replace_na); a curve keeps NaN there, as the curve is undefined.
engine_bootstrap <- function(rec, n_samples, times, tau, method, area_only) {
  replace_na <- area_only
  out <- with_engine(
    .Call(`_VORNIX_BootstrapSamplesR`, n_samples, times, rec$idx, rec$status,
          rec$time, rec$value, method, replace_na, area_only, tau),
    "bootstrap resamples"
  )
  if (area_only) out[1, ] else out
}

engine_interpolate <- function(rec, times) {
  with_engine(
    .Call(`_VORNIX_InterpolateR`, times, rec$idx, rec$status, rec$time, rec$value),
    "the interpolated values"
  )
}

# The arm's area at every tau: one engine call each.
arm_estimates <- function(rec, taus, method) {
  vapply(taus, function(tau) engine_area(rec, tau, method), numeric(1))
}

# The subjects' influence values of the arm's area: one row per subject and
# one column per tau.
influence_matrix <- function(rec, taus, method) {
  psi <- lapply(taus, function(tau) engine_influence(rec, tau, method)$psi)
  matrix(unlist(psi, use.names = FALSE), ncol = length(taus))
}
