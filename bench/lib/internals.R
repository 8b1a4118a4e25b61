# Everything the benchmark reaches inside VORNIX beyond its exported
# functions: the compiled routines, called with the arguments the package
# passes, and the internal helpers that prepare their inputs. When internal
# names move, only this file changes. `rec` is a list of engine columns
# (idx, status, time, value), as the simulated data and prepared arms hold
# them.

internal <- function(name) utils::getFromNamespace(name, "VORNIX")

# The registered routine `_VORNIX_<name>`.
registered <- function(name) internal(paste0("_VORNIX_", name))

# EstimatorR's area up to tau.
routine_area <- function(rec, tau) {
  .Call(registered("EstimatorR"), rec$idx, rec$status, rec$time, rec$value, NULL,
        "trapezoid", FALSE, TRUE, tau)
}

# EstimatorR's curve table on `grid`, cut at `tau` unless it is NULL.
routine_curve <- function(rec, grid, tau = NULL) {
  .Call(registered("EstimatorR"), rec$idx, rec$status, rec$time, rec$value, grid,
        "trapezoid", FALSE, FALSE, tau)
}

routine_influence <- function(rec, tau) {
  .Call(registered("InfluenceR"), rec$idx, rec$status, rec$time, tau, rec$value, "trapezoid")
}

routine_perturbation <- function(rec, resamples, tau) {
  .Call(registered("PerturbationR"), rec$idx, resamples, rec$status, rec$time, tau, rec$value,
        "trapezoid")
}

# BootstrapSamplesR: areas up to `tau` (area_only) or curves on `grid`;
# `replace_na` as vornix_auc() sets it for areas.
routine_bootstrap <- function(rec, resamples, grid, tau, replace_na = FALSE, area_only = TRUE) {
  .Call(registered("BootstrapSamplesR"), resamples, grid, rec$idx, rec$status, rec$time,
        rec$value, "trapezoid", replace_na, area_only, tau)
}

# Each arm's engine columns of data prepared by vornix_data(), named by arm.
prepared_arms <- function(vd) {
  arm_records <- internal("arm_records")
  stats::setNames(lapply(vd$arms, function(arm) arm_records(vd, arm)), vd$arms)
}

# The default tau of data prepared by vornix_data(): the upper end of the
# range where it is admissible.
default_tau <- function(vd) internal("tau_bounds")(vd)[["upper"]]

# The display grid of an arm's curve, as vornix_curve() and vornix_auc()
# choose it (with `tau` among its times unless NULL).
display_grid <- function(rec, tau = NULL) internal("display_times")(rec, tau)

# The grid of the compact curve that vornix_auc() keeps for plots of a
# single-arm fit: the display grid plus the subjects' ends of follow-up that
# make the curve exact there.
compact_curve_grid <- function(vd, rec, tau) {
  internal("ends_support")(vd$subjects$end_time, display_grid(rec, tau))$grid
}
