#' The subjects of an area fit, with their influence values and pseudo-values
#'
#' `augment()` gives one row per subject of a [vornix_auc()] fit, in the
#' order the subjects first appear in the data, so that its rows line up
#' with a table of one row per subject in that order (or join it on the
#' identifier column for any other order). Beside the identifier and the
#' arm it gives `.influence`, the subject's influence value of its arm's
#' estimate, on the scale where the estimate's standard error is
#' `sqrt(sum(.influence^2)) / n` over the arm's `n` subjects (the values
#' of [vornix_influence()] for the area; for the while-alive mean, those
#' of the ratio), and `.pseudo`, its first-order pseudo-value, the arm's
#' estimate plus `.influence` (as [vornix_pseudo()] gives them per arm). New
#' columns begin with a `.`, as in broom. With several `tau`, the rows run
#' over the subjects within each `tau`, marked by the column `.tau`.
#'
#' The values are kept in the fit under `inference = "influence"`, whose
#' standard errors they give; resampling fits do not compute them. An
#' adjusted estimate depends on the covariates of the subjects of every arm,
#' so a fit with `covariates` or `strata` has no per-subject values of its
#' own arm alone and is refused.
#'
#' @param x A fit from [vornix_auc()] with `inference = "influence"`.
#' @param ... Not used; any argument here is an error.
#' @return A data frame with the identifier column (under its name in the
#'   data), `arm` (when the data have arms), `.tau` (with several `tau`),
#'   `.influence` and `.pseudo`.
#' @seealso [vornix_pseudo()] for the pseudo-values of the pooled area.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
#' subjects <- augment(fit)
#' head(subjects)
#' # the standard errors of the fit, from the subjects' values
#' tapply(subjects$.influence, subjects$arm, function(psi) sqrt(sum(psi^2)) / length(psi))
#' @name augment.vornix_auc
#' @method augment vornix_auc
#' @export
augment.vornix_auc <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(augment.vornix_auc)), first = "x")
  if (is.null(x$subjects)) {
    vornix_abort(
      "augment() needs the subjects' influence values, which a fit keeps with ",
      "`inference = \"influence\"` only; this one used `inference = \"", x$inference, "\"`."
    )
  }
  if (!is.null(x$adjustment)) {
    vornix_abort(
      "augment() gives each subject's value of its own arm's estimate; an adjusted ",
      "estimate depends on the covariates of every arm's subjects, so an adjusted fit ",
      "has none. Use the unadjusted fit's values (leave `covariates` and `strata` out)."
    )
  }
  subjects <- x$subjects
  taus <- x$tau
  arm_of <- rep(seq_along(x$arm_levels), x$arms$subjects)
  in_data <- subjects$in_data
  n <- length(in_data)
  estimates <- matrix(x$estimates$estimate, nrow = length(x$arm_levels))
  out <- stats::setNames(data.frame(rep(subjects$id[in_data], times = length(taus))),
                         subjects$id_column)
  if (length(x$arm_levels) > 1L || !identical(x$arm_levels, "all")) {
    out$arm <- rep(factor(x$arm_levels, levels = x$arm_levels)[arm_of[in_data]],
                   times = length(taus))
  }
  if (length(taus) > 1L) {
    out$.tau <- rep(taus, each = n)
  }
  psi <- subjects$psi[in_data, , drop = FALSE]
  out$.influence <- as.vector(psi)
  out$.pseudo <- as.vector(psi + estimates[arm_of[in_data], , drop = FALSE])
  out
}

#' @importFrom generics augment
#' @export
generics::augment
