#' VORNIX: mean value curves in the presence of a terminal event
#'
#' The package estimates, for subjects followed until censoring or a terminal
#' event such as death, the mean curve of a repeatedly recorded value (a
#' score, a cumulative count of events, a cost) and the area under it up to a
#' truncation time `tau`, with influence-function, perturbation and bootstrap
#' inference, and compares the arms of a trial by the difference and the
#' ratio of their areas.
#'
#' @section Data:
#' * [vornix_data()] checks long-format records (one row per record of a
#'   subject) and prepares them; every analysis function also takes the data
#'   frame with its column names, or a formula with [Vx()].
#' * [vornix_from_counting()], [vornix_from_visits()] and
#'   [vornix_from_survival()] convert counting-process data, visit rows and
#'   one row per subject.
#' * [vornix_trial] is an example trial; [simulate_vornix()] simulates trials
#'   whose true areas are known.
#'
#' @section Analysis:
#' * [vornix_auc()]: the area of each arm up to one or several `tau`, with
#'   contrasts; see [vornix_auc-methods] for printing, `tidy()`, `confint()`
#'   and the other extractors, and [vornix-plots] for the pictures.
#' * [vornix_area_curve()]: the area as a function of `tau`, with
#'   simultaneous bands.
#' * [vornix_curve()]: the mean curves and what they are built from, with
#'   optional bootstrap bands.
#' * [vornix_influence()] and [vornix_interpolate()]: subject-level
#'   influence values and values on a common grid.
#' * [vornix_power()]: power by simulation; [vornix-parallel] on spreading
#'   resamples over several workers.
#'
#' @section Vignettes:
#' `browseVignettes("VORNIX")` lists them; `vignette("vornix", package =
#' "VORNIX")` walks through a full analysis and `vignette("your-data",
#' package = "VORNIX")` through getting data in.
#'
#' @keywords internal
#' @useDynLib VORNIX, .registration = TRUE
#' @importFrom Rcpp sourceCpp
#' @importFrom stats nobs
"_PACKAGE"

# Columns named in ggplot2's aes() by the autoplot() methods.
utils::globalVariables(c(
  "arm", "band.high", "band.low", "component", "conf.high", "conf.low", "curve",
  "estimate", "high", "kind", "label", "limit", "low", "n", "other", "power", "side",
  "tau", "term", "time", "y"
))
