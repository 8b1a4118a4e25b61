# The while-alive mean: an arm's area under the mean curve divided by its
# restricted mean time alive and followed up to tau, the mean value per unit
# of time alive. The time alive is the area of the value 1 under the exact
# rule for the Kaplan-Meier step curve (the "right" rule, on which the mean
# curve of the value 1 is the survival just before each grid time), that is
# the restricted mean survival time of the terminal event from the origin.
# With no terminal event it is tau minus the origin.

# Records of one arm (as arm_records() gives them, sorted by subject and
# time) with the value 1 on every record, and a record at `origin` for each
# subject whose first record comes later: the estimator counts a subject as
# 0 before its first record, and the time alive counts it from the origin.
unit_value_records <- function(rec, origin) {
  before <- seq_len(length(rec$idx) - 1L)
  first <- c(TRUE, rec$idx[before + 1L] != rec$idx[before])
  late <- first & rec$time > origin
  # each added record goes just before its subject's first one: the records
  # move down by the number of records added up to theirs, and stay sorted
  shift <- cumsum(late)
  kept <- seq_along(rec$idx) + shift
  added <- which(late) + shift[late] - 1L
  place <- function(old, new) {
    out <- vector(typeof(old), length(old) + length(added))
    out[kept] <- old
    out[added] <- new
    out
  }
  list(
    idx = place(rec$idx, rec$idx[late]),
    status = place(rec$status, 1),
    time = place(rec$time, origin),
    value = rep(1, length(rec$idx) + length(added))
  )
}

# While-alive mean of one arm at each tau from the area of the value
# (`area`, one per tau), the time alive (`time_alive`, one per tau) and
# their influence values (`psi` and `psi_time_alive`, subjects x taus, on
# the scale where the standard error is sqrt(sum(psi^2)) / n). The
# influence values of the ratio m = A / R follow by the delta method:
# (psi_A - m * psi_R) / R. Returns the estimates and their influence values,
# on the same scale, so that every standard error, band and contrast of the
# areas applies to them unchanged.
while_alive_mean <- function(area, psi, time_alive, psi_time_alive) {
  psi <- as.matrix(psi)
  psi_time_alive <- as.matrix(psi_time_alive)
  if (!identical(dim(psi), dim(psi_time_alive)) || length(area) != ncol(psi) ||
    length(time_alive) != ncol(psi)) {
    vornix_abort(
      "The areas, times alive and their influence values must have one entry ",
      "per tau and the same subjects; got influence matrices of ",
      paste(dim(psi), collapse = " x "), " and ", paste(dim(psi_time_alive), collapse = " x "),
      " for ", length(area), " and ", length(time_alive), " estimates."
    )
  }
  estimate <- area / time_alive
  deviation <- psi - psi_time_alive * rep(estimate, each = nrow(psi))
  list(
    estimate = estimate,
    psi = deviation / rep(time_alive, each = nrow(psi))
  )
}

# The estimand step: one arm's areas and their influence values (`area`,
# from arm_influence()) become those of `estimand`: unchanged for the area;
# for the while-alive mean, the ratio of the area to the time alive, whose
# records (`rec` with the value 1) give its areas and influence values, and
# the time alive itself (`time.alive`).
estimand_step <- function(area, rec, taus, method, estimand, origin) {
  if (estimand == "area") {
    return(area)
  }
  alive <- unit_value_records(rec, origin)
  time_alive <- arm_estimates(alive, taus, "right")
  c(
    while_alive_mean(area$estimate, area$psi, time_alive, influence_matrix(alive, taus, "right")),
    list(time.alive = time_alive)
  )
}
