# Thin wrappers around the compiled routines. Each passes one arm's records
# (`rec`, from arm_records()) in the positional order its routine expects.
# The exported functions validate everything first; should a routine still
# fail, the error is reported as a failure of the package, not passed on raw.

with_engine <- function(expr, what) {
  tryCatch(expr, error = function(e) {
    vornix_abort(
      "Computing ", what, " failed unexpectedly (", conditionMessage(e), "). ",
      "This is a bug in VORNIX; please report it with the data that caused it."
    )
  })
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
