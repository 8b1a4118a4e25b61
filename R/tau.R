# The truncation time tau. Every arm must be followed beyond its first
# record time and up to tau, so the admissible range is
#   latest first record time of the arms < tau <= earliest last follow-up time
# of the arms; the default is the upper end, the time up to which every arm
# is still followed.

tau_bounds <- function(vd) {
  subj <- vd$subjects
  c(
    lower = max(tapply(subj$first_time, subj$arm, min)),
    upper = min(tapply(subj$end_time, subj$arm, max))
  )
}

resolve_tau <- function(tau, vd) {
  bounds <- tau_bounds(vd)
  if (bounds[["lower"]] >= bounds[["upper"]]) {
    vornix_abort(
      "No admissible `tau`: follow-up must extend beyond the first record time ",
      "in every arm, but the latest first record time is ", format(bounds[["lower"]]),
      " and the earliest end of an arm's follow-up is ", format(bounds[["upper"]]), "."
    )
  }
  if (is.null(tau)) {
    return(list(value = bounds[["upper"]], defaulted = TRUE, bounds = bounds))
  }
  if (!is.numeric(tau) || length(tau) != 1L || !is.finite(tau)) {
    vornix_abort("`tau` must be a single finite number; got ", describe_value(tau), ".")
  }
  if (tau <= bounds[["lower"]] || tau > bounds[["upper"]]) {
    vornix_abort(
      "`tau` = ", format(tau), " is not inside the follow-up of every arm: it ",
      "must be greater than ", format(bounds[["lower"]]), " and at most ",
      format(bounds[["upper"]]), "."
    )
  }
  list(value = as.double(tau), defaulted = FALSE, bounds = bounds)
}

describe_tau <- function(tau, defaulted) {
  paste0(
    "tau = ", format(tau, digits = 4),
    if (defaulted) " (default: end of the shortest follow-up among the arms)" else " (given)"
  )
}
