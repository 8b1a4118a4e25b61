#' Mean curves by arm
#'
#' Computes, for every arm, the mean curve of the value in the presence of
#' the terminal event together with the quantities it is built from, on the
#' arm's distinct record times or on a grid of your choice, optionally cut
#' at `tau` and with pointwise bootstrap bands.
#'
#' The curve is `surv * mean.value / prop.risk` (see [vornix_auc()]). It is
#' always computed on all of an arm's record times, so its values at the
#' times of a grid you give do not depend on how coarse that grid is. At
#' times after an arm's last follow-up nobody is at risk and the curve is
#' `NaN`.
#'
#' Bands are pointwise percentile intervals of the curve over `n_samples`
#' bootstrap resamples of whole subjects drawn within each arm; a resample
#' in which nobody is followed at a time does not count at that time.
#' Resampling draws from R's random-number generator, so [set.seed()] makes
#' the bands reproducible.
#'
#' @inheritParams vornix_auc
#' @param times Grid of times at which to evaluate the curves; by default
#'   each arm's distinct record times. Sorted, and repeats dropped.
#' @param tau Optional truncation time: the grid is cut at `tau`, which
#'   becomes its last time. It must lie inside the follow-up of every arm (as
#'   in [vornix_auc()]). By default the curves are not cut.
#' @param bands Whether to add pointwise bootstrap bands.
#' @param n_samples Number of bootstrap resamples for the bands.
#' @param conf.level Confidence level of the bands.
#'
#' @return An object of class `vornix_curve`, whose element `curves` is a
#'   data frame with one row per arm and grid time and the columns `arm`,
#'   `time`, `n.risk` (number at risk), `prop.risk` (proportion at risk),
#'   `hazard` (hazard increment of the terminal event), `surv` (survival
#'   just before the time), `mean.value` (mean carried-forward value over
#'   all subjects, 0 for those no longer followed), `curve` (the mean curve)
#'   and, with bands, `conf.low` and `conf.high`. It has
#'   [print()][print.vornix_curve], [plot()][plot.vornix_curve],
#'   [autoplot()][autoplot.vornix_curve] and [as.data.frame()] methods.
#' @examples
#' cv <- vornix_curve(vornix_trial, arm = "arm", times = seq(0, 3, by = 0.5))
#' cv
#'
#' set.seed(2)
#' cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2.5, bands = TRUE,
#'                    n_samples = 50)
#' plot(cv)
#' @export
vornix_curve <- function(data, ..., times = NULL, tau = NULL, bands = FALSE,
                         n_samples = 200, conf.level = 0.95) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_curve)))
  if (!is.null(times)) {
    times <- sort(unique(check_times(times, "times")))
  }
  bands <- check_flag(bands, "bands")
  n_samples <- check_count(n_samples, "n_samples")
  conf.level <- check_conf_level(conf.level)
  tau_value <- if (is.null(tau)) NULL else resolve_tau(tau, vd)$value

  curves <- curve_table(vd, times, tau_value)
  if (bands) {
    curves <- add_bands(curves, vd, times, tau_value, n_samples, conf.level)
  }
  structure(
    list(
      curves = curves,
      tau = tau_value,
      bands = bands,
      n_samples = if (bands) n_samples else NA_integer_,
      conf.level = conf.level,
      end_times = split(vd$subjects$end_time, vd$subjects$arm),
      value_column = vd$columns$value
    ),
    class = "vornix_curve"
  )
}

# The estimator's curve table of every arm, stacked, with readable names.
# A curve is always computed on all of the arm's record times (joined with
# `times`) and then read at `times`: on a coarser grid alone, subjects whose
# follow-up ends between two grid times would still count in the mean value
# at the later one but no longer among those at risk.
curve_table <- function(vd, times, tau) {
  tables <- lapply(vd$arms, function(a) {
    rec <- arm_records(vd, a)
    tab <- engine_curve(rec, curve_grid(rec, times), tau)
    tab <- tab[read_at(tab$time, times, tau), ]
    data.frame(
      arm = factor(rep(a, nrow(tab)), levels = vd$arms),
      time = tab$time,
      n.risk = tab$nar,
      prop.risk = tab$y,
      hazard = tab$haz,
      surv = tab$surv,
      mean.value = tab$d,
      curve = tab$exp
    )
  })
  out <- do.call(rbind, tables)
  rownames(out) <- NULL
  out
}

curve_grid <- function(rec, times) sort(unique(c(rec$time, times)))

# Rows of a curve computed on curve_grid() that belong to the requested grid:
# `times` cut at `tau` as the estimator cuts a grid (times beyond `tau`
# become `tau`).
read_at <- function(grid, times, tau) {
  if (is.null(times)) {
    return(rep(TRUE, length(grid)))
  }
  if (!is.null(tau) && any(times > tau)) {
    times <- c(times[times <= tau], tau)
  }
  grid %in% times
}

add_bands <- function(curves, vd, times, tau, n_samples, level) {
  bands <- lapply(vd$arms, function(a) {
    rec <- arm_records(vd, a)
    grid <- curve_grid(rec, times)
    draws <- resample_chunked(
      function(k) engine_bootstrap(rec, k, grid, tau, "trapezoid", area_only = FALSE),
      n_samples, arm_label("VORNIX curve bands", a)
    )
    cut_grid <- if (is.null(tau) || !any(grid > tau)) grid else c(grid[grid < tau], tau)
    draws <- draws[, read_at(cut_grid, times, tau), drop = FALSE]
    t(apply(draws, 2, percentile_interval, level = level))
  })
  bands <- do.call(rbind, bands)
  curves$conf.low <- bands[, 1]
  curves$conf.high <- bands[, 2]
  curves
}

#' Per-subject influence values of the area
#'
#' Returns every subject's value of the influence function of its arm's
#' area under the mean curve up to `tau` (see [vornix_auc()]): three terms,
#' from the survival (`i1`), the mean value (`i2`) and the proportion at
#' risk (`i3`), and their sum `psi`. The standard error of an arm's area is
#' `sqrt(sum(psi^2)) / n`.
#'
#' @inheritParams vornix_auc
#' @return A data frame with one row per subject, in the order of the sorted
#'   subject identifiers, with the columns `id` (as given), `arm` (when the
#'   data have an arm column), `i1`, `i2`, `i3` and `psi`. The attributes
#'   `tau`, `tau_defaulted` and `method` record how it was computed.
#' @examples
#' infl <- vornix_influence(vornix_trial, arm = "arm", tau = 2)
#' head(infl)
#' # standard errors of the two areas
#' tapply(infl$psi, infl$arm, function(psi) sqrt(sum(psi^2)) / length(psi))
#' @export
vornix_influence <- function(data, ..., tau = NULL,
                             method = c("trapezoid", "left", "right")) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_influence)))
  method <- check_choice(method, c("trapezoid", "left", "right"), "method")
  tau_info <- resolve_tau(tau, vd)
  tables <- lapply(vd$arms, function(a) {
    engine_influence(arm_records(vd, a), tau_info$value, method)
  })
  tab <- do.call(rbind, tables)
  tab <- tab[order(tab$idx), ]
  out <- data.frame(id = vd$subjects$id[tab$idx])
  if (!is.null(vd$columns$arm)) {
    out$arm <- vd$subjects$arm[tab$idx]
  }
  out <- cbind(out, tab[c("i1", "i2", "i3", "psi")])
  rownames(out) <- NULL
  attr(out, "tau") <- tau_info$value
  attr(out, "tau_defaulted") <- tau_info$defaulted
  attr(out, "method") <- method
  out
}
