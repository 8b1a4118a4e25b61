# The truncation time tau. Every arm must be followed beyond its first
# record time and up to tau, so the admissible range is
#   latest first record time of the arms < tau <= earliest last follow-up time
# of the arms; the default is the upper end, the time up to which every arm
# is still followed.

# `first_times`, `end_times`: the subjects' times split by arm.
tau_bounds <- function(vd, first_times = subjects_by_arm(vd, "first_time"),
                       end_times = subjects_by_arm(vd, "end_time")) {
  c(
    lower = max(vapply(first_times, min, numeric(1))),
    upper = min(vapply(end_times, max, numeric(1)))
  )
}

# `several`: whether a vector of truncation times is accepted; they are
# returned sorted, each once.
resolve_tau <- function(tau, vd, several = FALSE, bounds = tau_bounds(vd)) {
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
  length_ok <- if (several) length(tau) >= 1L else length(tau) == 1L
  if (!is.numeric(tau) || !length_ok || any(!is.finite(tau))) {
    vornix_abort(
      "`tau` must be ", if (several) "one or more finite numbers" else "a single finite number",
      "; got ", describe_value(tau), "."
    )
  }
  outside <- tau <= bounds[["lower"]] | tau > bounds[["upper"]]
  if (any(outside)) {
    one <- sum(outside) == 1L
    vornix_abort(
      "`tau` = ", format_taus(tau[outside]), if (one) " is" else " are",
      " not inside the follow-up of every arm: ", if (one) "it" else "each",
      " must be greater than ", format(bounds[["lower"]]), " and at most ",
      format(bounds[["upper"]]), "."
    )
  }
  list(value = sort(unique(as.double(tau))), defaulted = FALSE, bounds = bounds)
}

format_taus <- function(tau, digits = 7) {
  paste(vapply(tau, format, character(1), digits = digits), collapse = ", ")
}

describe_tau <- function(tau, defaulted) {
  paste0(
    "tau = ", format_taus(tau, digits = 4),
    if (defaulted) " (default: end of the shortest follow-up among the arms)" else " (given)"
  )
}

# Fewest subjects an arm should have followed at a defaulted tau: 10, and
# 5% of the arm.
min_followed <- function(n) pmax(10, ceiling(0.05 * n))

# A tau chosen by default is the end of the shortest follow-up among the
# arms, where often only one or two subjects of that arm are left. Says so
# when an arm has fewer than min_followed() subjects followed there, and
# suggests the latest tau at which every arm still has that many.
note_sparse_tau <- function(vd, ends, tau) {
  sparse <- sparse_arms(ends, tau)
  if (sparse == "") {
    return(invisible())
  }
  suggested <- well_followed_until(ends)
  message(
    "Few subjects are followed at the default tau = ", format(tau, digits = 6), ": ", sparse,
    ". The areas up to tau rest on them. ",
    if (is.na(suggested) || suggested <= tau_bounds(vd)[["lower"]]) {
      "Consider a smaller `tau`."
    } else {
      paste0("Consider a smaller `tau`, such as tau = ", format(round_down(suggested)), ", ",
             well_followed_rule, ".")
    }
  )
}

# A default grid of truncation times follows the same rule: it ends at the
# default tau unless an arm has fewer than min_followed() subjects followed
# there, and then at the latest time at which every arm still has that many
# (rounded down), with a message saying where and why. `cut` tells whether
# it ends before the default tau.
default_grid_end <- function(ends, bounds) {
  upper <- bounds[["upper"]]
  sparse <- sparse_arms(ends, upper)
  if (sparse == "") {
    return(list(tau = upper, cut = FALSE))
  }
  well <- well_followed_until(ends)
  end <- if (is.na(well)) NA_real_ else round_down(well)
  if (is.na(end) || end <= bounds[["lower"]]) {
    message(
      "Few subjects are followed at the end of the default grid of `tau`, ",
      format(upper, digits = 6), ": ", sparse, ". No earlier time has every arm with at ",
      "least 10 subjects and 5% of its subjects followed; consider a shorter grid."
    )
    return(list(tau = upper, cut = FALSE))
  }
  message(
    "The default grid of `tau` ends at ", format(end), ", ", well_followed_rule,
    "; at the end of the shortest follow-up, ", format(upper, digits = 6), ", fewer are: ",
    sparse, ". Give `tau` to choose the grid."
  )
  list(tau = end, cut = TRUE)
}

well_followed_rule <- paste(
  "the latest time at which every arm has at least 10 subjects and 5% of its subjects",
  "followed"
)

# The arms with fewer than min_followed() subjects followed at `tau`, as
# "arm B 3 of 85, arm C 4 of 90"; "" when there are none.
sparse_arms <- function(ends, tau) {
  followed <- as.vector(followed_at(tau, ends))
  sparse <- followed < min_followed(lengths(ends))
  if (!any(sparse)) {
    return("")
  }
  paste0("arm ", names(ends)[sparse], " ", followed[sparse], " of ", lengths(ends)[sparse],
         collapse = ", ")
}

# The latest time at which every arm has min_followed() subjects followed
# (the needed-th largest end time of each arm, the smallest of these over
# the arms); NA when an arm has fewer subjects than that.
well_followed_until <- function(ends) {
  needed <- min_followed(lengths(ends))
  min(mapply(function(e, k) if (k > length(e)) NA_real_ else -sort(-e, partial = k)[k],
             ends, needed))
}

# x rounded down to four significant digits, for a suggestion that stays
# on the safe side.
round_down <- function(x) {
  if (x == 0) {
    return(x)
  }
  unit <- 10^(floor(log10(abs(x))) - 3)
  signif(floor(signif(x / unit, 12)) * unit, 4)
}

# Number of subjects of each arm still followed at each tau (their follow-up
# ends at or after it): a matrix of arms by taus. `end_times`: the subjects'
# end times by arm.
followed_at <- function(taus, end_times) {
  vapply(taus, function(t) vapply(end_times, function(e) sum(e >= t), integer(1)),
         integer(length(end_times)))
}

print_tau_bounds <- function(bounds, digits) {
  cat("Admissible tau: greater than ", format_number(bounds[["lower"]], digits),
      " and at most ", format_number(bounds[["upper"]], digits), "\n", sep = "")
}

# The grid of truncation times: given (sorted, repeats dropped) or the
# default, 100 equal steps from the start of the areas to the default tau,
# or to where every arm still has enough subjects followed
# (default_grid_end()).
resolve_taus <- function(taus, vd) {
  default <- resolve_tau(NULL, vd)
  bounds <- default$bounds
  if (is.null(taus)) {
    end <- default_grid_end(subjects_by_arm(vd, "end_time"), bounds)
    taus <- seq(bounds[["lower"]], end$tau, length.out = 101L)[-1L]
    taus[100L] <- end$tau
    return(list(taus = taus, defaulted = TRUE, bounds = bounds, cut = end$cut))
  }
  taus <- sort(unique(check_times(taus, "tau")))
  outside <- taus[taus <= bounds[["lower"]] | taus > bounds[["upper"]]]
  if (length(outside) > 0L) {
    vornix_abort(
      "`tau` must lie inside the follow-up of every arm: greater than ",
      format(bounds[["lower"]]), " and at most ", format(bounds[["upper"]]), "; ",
      if (length(outside) == 1L) "this one is not: " else "these are not: ",
      list_subjects(format(outside)), "."
    )
  }
  list(taus = taus, defaulted = FALSE, bounds = bounds, cut = FALSE)
}
