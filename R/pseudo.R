# Infinitesimal-jackknife pseudo-values of the area. With psi the subjects'
# influence values on the scale where the standard error of the area A is
# sqrt(sum(psi^2)) / n (so that A - truth is about mean(psi)), subject i's
# pseudo-value is A + psi_i: the first-order approximation of the jackknife
# pseudo-value n * A - (n - 1) * A(without i). The influence values sum to
# 0, so the pseudo-values average to A, and sum((pseudo - A)^2) / n^2 is the
# area's variance. Regressing them on covariates (glm() with robust
# standard errors) models the area given the covariates.

# Long table of pseudo-values: one row per subject and tau (subjects within
# tau), with the columns id, arm (when `arm` is given), tau and pseudo.
# `area`: one area per tau; `psi`: subjects x taus influence values; `id`
# and `arm`: one entry per subject, in the rows' order.
pseudo_value_table <- function(area, psi, taus, id, arm = NULL) {
  psi <- as.matrix(psi)
  if (nrow(psi) != length(id) || ncol(psi) != length(taus) || length(area) != length(taus) ||
    (!is.null(arm) && length(arm) != length(id))) {
    vornix_abort(
      "Pseudo-values need one area and one column of influence values per tau and ",
      "one row per subject; got ", length(area), " areas, ", length(taus), " taus, ",
      paste(dim(psi), collapse = " x "), " influence values and ", length(id), " subjects."
    )
  }
  n <- length(id)
  out <- data.frame(id = rep(id, times = length(taus)))
  if (!is.null(arm)) {
    out$arm <- rep(arm, times = length(taus))
  }
  out$tau <- rep(taus, each = n)
  out$pseudo <- as.vector(psi + rep(area, each = n))
  out
}
