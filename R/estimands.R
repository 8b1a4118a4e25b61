# The while-alive mean: an arm's area under the mean curve divided by its
# restricted mean time alive and followed up to tau, the mean value per unit
# of time alive. The time alive is the area of the value 1 under the exact
# rule for the Kaplan-Meier step curve (the "right" rule, on which the mean
# curve of the value 1 is the survival just before each grid time), that is
# the restricted mean survival time of the terminal event from the origin.
# With no terminal event it is tau minus the origin.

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

# The estimands of an analysis: two of the curve's area (the area itself,
# and the while-alive mean, the area over the time alive), two of the curve
# at tau (the mean at tau, and the rate while alive, the curve at tau over
# the time alive, which needs the value frozen at the terminal event).
estimand_choices <- c("area", "while_alive", "mean_at_tau", "while_alive_rate")

# The estimand of a call, matched exactly, checked against the rule for the
# value after the terminal event (terminal_rule()).
resolve_estimand <- function(estimand, rule) {
  estimand <- check_choice(estimand, estimand_choices, "estimand")
  if (estimand == "while_alive_rate" && rule$after != "last") {
    vornix_abort(
      "`estimand = \"while_alive_rate\"` is the mean value at tau, frozen at the terminal ",
      "event, per unit of time alive: it needs `after_terminal = \"last\"` (the value counts ",
      "as ", if (rule$after == "zero") "0" else format(rule$value),
      " from the terminal event on otherwise)."
    )
  }
  estimand
}

# The estimand step: one arm's estimates at each tau and the subjects'
# influence values (subjects x taus; none when `influence = FALSE`, as
# the bootstrap needs), under `estimand` and the rule for the value after
# the terminal event (`rule`, from terminal_rule()). The area or the curve
# at tau comes from curve_quantity(); the while-alive estimands divide it by
# the time alive, the area of the value 1 under the exact rule for the
# Kaplan-Meier step curve, reported as `time.alive`.
estimand_step <- function(rec, taus, method, estimand, origin, rule, influence = TRUE) {
  at_tau <- estimand %in% c("mean_at_tau", "while_alive_rate")
  base <- curve_quantity(rec, taus, method, if (at_tau) "at_tau" else "area", rule, origin,
                         influence)
  if (estimand %in% c("area", "mean_at_tau")) {
    return(base)
  }
  alive <- arm_time_alive(rec, taus, origin, rule, influence)
  ratio <- if (influence) {
    while_alive_mean(base$estimate, base$psi, alive$estimate, alive$psi)
  } else {
    list(estimate = base$estimate / alive$estimate)
  }
  c(ratio, list(time.alive = alive$estimate))
}

# The arm's time alive at each tau (and its influence values unless
# `influence = FALSE`): the engine's area of the value 1 under the right
# rule, or, under "last", the same integral of the Kaplan-Meier survival
# from the pieces of the curve, which agrees with it to rounding.
arm_time_alive <- function(rec, taus, origin, rule, influence) {
  if (rule$after == "last") {
    return(pieces_time_alive(arm_pieces(rec), taus, origin, influence))
  }
  alive <- unit_value_records(rec, origin)
  out <- list(estimate = arm_estimates(alive, taus, "right"))
  if (influence) out$psi <- influence_matrix(alive, taus, "right")
  out
}

# Estimates, standard errors and resamples (one vector per tau) of one
# arm's estimand under perturbation or bootstrap inference, for the
# estimands and rules the engine's resampling routines do not compute (all
# but the area with the value 0 from the terminal event on). Perturbation
# draws from the estimand's influence values, as the engine does for the
# area: sum(g * psi) / n for standard normal g. The bootstrap draws whole
# subjects with replacement and re-estimates the estimand on each resample,
# every tau from the same resample.
arm_resampled_estimand <- function(rec, arm, taus, method, estimand, origin, rule, inference,
                                   n_samples, parallel) {
  fit <- estimand_step(rec, taus, method, estimand, origin, rule,
                       influence = inference == "perturbation")
  draw <- if (inference == "perturbation") {
    n <- nrow(fit$psi)
    function(k) matrix(stats::rnorm(k * n), nrow = k) %*% fit$psi / n
  } else {
    resample <- subject_resampler(rec)
    function(k) {
      estimates <- lapply(seq_len(k), function(b) {
        estimand_step(resample(), taus, method, estimand, origin, rule, influence = FALSE)$estimate
      })
      matrix(unlist(estimates, use.names = FALSE), nrow = k, byrow = TRUE)
    }
  }
  draws <- run_resamples(draw, n_samples, inference,
                         arm_label(paste("VORNIX", inference), arm), parallel)
  fit$psi <- NULL
  c(fit, list(
    std.error = apply(draws, 2, stats::sd),
    resamples = lapply(seq_along(taus), function(j) draws[, j])
  ))
}

# A function drawing one bootstrap resample of an arm's records: as many
# subjects as the arm holds, with replacement (sample.int() on R's stream),
# each with all of its records under a fresh subject number, so that a
# subject drawn twice counts twice.
subject_resampler <- function(rec) {
  runs <- subject_runs(rec)
  n <- length(runs$first)
  function() subjects_records(rec, runs, sample.int(n, n, replace = TRUE))
}
