# What a subject's value is from its terminal event on, and the mean curves
# and estimands that follow from it. The engine's curve counts the value as
# 0 from the terminal event on ("zero"). Two other choices are built here,
# in vectorised R over one arm's records, O(N log N) for N records and
# without a subjects-by-times matrix (vignettes/methods.Rmd, "What the value
# does at the terminal event"):
#
# * "last": the value stays at its level at the terminal event, plus
#   `adds` (death counted as one more event when 1). The curve is
#   mu(t) = sum over record times u <= t of S(u-) * dV(u) / Y(u): the
#   Kaplan-Meier survival just before u times the at-risk subjects' summed
#   increments of the value at u over their number.
# * a number c: the value every subject takes from its terminal event on;
#   the curve is the engine's plus c (1 - S), S the engine's survival just
#   before each grid time, so that areas come from two engine areas.
#
# Every quantity here is a linear functional sum_k W_k dmu_k of the "last"
# curve's increments, or the engine's curve at one time, and comes with its
# subjects' influence values on the package's scale (standard error
# sqrt(sum(psi^2)) / n).

# The rule for the value after the terminal event, from the arguments of an
# analysis: `after_terminal` NULL takes what the data carry (the converters
# of counts attach "last"), and otherwise "zero". Returns
# list(after = "zero", "last" or "value", value = c, adds = w).
terminal_rule <- function(after_terminal, terminal_adds, vd) {
  if (is.null(after_terminal)) after_terminal <- vd$after_terminal
  if (is.null(after_terminal)) after_terminal <- "zero"
  numeric_rule <- is.numeric(after_terminal) && length(after_terminal) == 1L &&
    is.finite(after_terminal)
  if (!numeric_rule && !(is.character(after_terminal) && length(after_terminal) == 1L &&
    after_terminal %in% c("zero", "last"))) {
    vornix_abort(
      "`after_terminal` must be \"zero\", \"last\" or a single finite number (the value ",
      "from the terminal event on); got ", format_argument(after_terminal), "."
    )
  }
  ok_adds <- is.numeric(terminal_adds) && length(terminal_adds) == 1L && is.finite(terminal_adds)
  if (!ok_adds) {
    vornix_abort("`terminal_adds` must be a single finite number; got ",
                 format_argument(terminal_adds), ".")
  }
  after <- if (numeric_rule) {
    if (after_terminal == 0) "zero" else "value"
  } else {
    after_terminal
  }
  if (terminal_adds != 0 && after != "last") {
    vornix_abort(
      "`terminal_adds` is what the terminal event adds to the value it freezes and ",
      "needs `after_terminal = \"last\"`; got `after_terminal = ",
      format_argument(after_terminal), "`."
    )
  }
  list(after = after, value = if (numeric_rule) after_terminal else 0, adds = terminal_adds)
}

format_argument <- function(x) {
  if (is.character(x)) paste0("\"", x, "\"", collapse = ", ") else paste(format(x), collapse = ", ")
}

# The default rule, under which every analysis gives the engine's numbers.
today_rule <- function(rule) identical(rule$after, "zero")

# One arm's records (sorted by subject and time, as arm_records() gives
# them) as the pieces every quantity here is built from: the grid of
# distinct record times, for each grid time the number at risk (followed at
# or beyond it), the terminal events, their hazard, the Kaplan-Meier
# survival just before it and the records' summed increments of the value
# (the value of a subject's first record counting from 0, the estimator's
# value before a first record); for each record its grid column and its
# increment, and for each subject its last record, its end column and
# whether it ended by the terminal event. A fit computes them once per arm
# (with_terminal_pieces()), for its estimates and its plotted curve alike.
#
# The records are put in time order once (a radix order); the grid and the
# sums by grid time come from that order by running sums read at the last
# record of each time, and the sums by subject from the records' own order,
# in which each subject's records are contiguous. A running sum's rounding
# error is that of its total; for counts, whose increments are whole
# numbers, the sums by grid time are exact.
arm_pieces <- function(rec) {
  if (!is.null(rec$pieces)) {
    return(rec$pieces)
  }
  n_rec <- length(rec$idx)
  last <- c(rec$idx[-1L] != rec$idx[-n_rec], n_rec > 0L)
  first <- c(TRUE, last[-n_rec])
  by_time <- order(rec$time, method = "radix")
  sorted <- rec$time[by_time]
  opens <- c(TRUE, sorted[-1L] != sorted[-n_rec])
  times <- sorted[opens]
  m <- length(times)
  column <- integer(n_rec)
  column[by_time] <- cumsum(opens)
  subject_end <- which(last)
  end_column <- column[subject_end]
  died <- rec$status[subject_end] == 2
  n <- length(end_column)
  ended_before <- c(0, cumsum(tabulate(end_column, m)))[seq_len(m)]
  at_risk <- n - ended_before
  deaths <- tabulate(end_column[died], m)
  hazard <- deaths / at_risk
  increment <- rec$value - c(0, rec$value[-n_rec])
  increment[first] <- rec$value[first]
  list(
    n = n, times = times, at_risk = at_risk, deaths = deaths, hazard = hazard,
    surv = c(1, cumprod(1 - hazard))[seq_len(m)],
    gain = run_sums(increment[by_time], which(c(opens[-1L], TRUE))),
    column = column, increment = increment, subject_end = subject_end,
    end_column = end_column, died = died
  )
}

# Sums of `x` over runs of consecutive elements, the runs ending at
# `ends` (increasing, the last one at length(x)).
run_sums <- function(x, ends) diff(c(0, cumsum(x)[ends]))

# An arm's records with the pieces of the "last" curve attached under that
# rule, so that the estimates and the plotted curve of one fit share them.
with_terminal_pieces <- function(rec, rule) {
  if (rule$after == "last") rec$pieces <- arm_pieces(rec)
  rec
}

# The "last" curve's increments at the grid times: the survival just
# before each time times the increments of those at risk over their
# number, with `adds` for each terminal event at its time.
last_increments <- function(pieces, adds) {
  pieces$surv * (pieces$gain + adds * pieces$deaths) / pieces$at_risk
}

# The linear functional sum_k W_k dmu_k of the "last" curve (`weights` W on
# the grid) and its influence values. With y the proportion at risk and
# dM_il the martingale increments of subject i's terminal event,
#   psi_i = sum_k W_k S_k a_ik / y_k - sum_{k <= c_i} W_k dmu_k / y_k
#           - sum_l dM_il R_l / y_l,   R_l = sum_{k > l} W_k dmu_k,
# a_ik the subject's increment at t_k and c_i its end column: the mean
# increments, the proportion at risk and the survival in turn.
last_functional <- function(pieces, dmu, weights, adds, influence = TRUE) {
  contribution <- weights * dmu
  estimate <- sum(contribution)
  if (!influence) {
    return(list(estimate = estimate))
  }
  y <- pieces$at_risk / pieces$n
  scaled_weight <- weights * pieces$surv / y
  per_record <- scaled_weight[pieces$column] * pieces$increment
  mean_part <- run_sums(per_record, pieces$subject_end)
  end <- pieces$end_column
  mean_part <- mean_part + adds * pieces$died * scaled_weight[end]
  risk_part <- cumsum(contribution / y)[end]
  still_to_come <- estimate - cumsum(contribution)
  survival_part <- pieces$died * still_to_come[end] / y[end] -
    cumsum(pieces$hazard * still_to_come / y)[end]
  list(estimate = estimate, psi = mean_part - risk_part - survival_part)
}

# Weights W_k of the "last" curve's increments for the area up to `tau`
# under `method`, or for the curve at `tau` itself. The curve steps at
# grid times, so an increment at t_k counts from t_k to tau under the left
# rule (the exact area); the right rule holds each interval at its right
# end, so it counts from the grid time before t_k; the trapezoid is their
# mean. The grid is cut at tau as the engine cuts it.
last_weights <- function(times, tau, method) {
  within <- times <= tau
  before <- c(times[1L], times[-length(times)])
  left <- tau - times
  right <- tau - before
  w <- switch(method,
    left = left,
    right = right,
    trapezoid = (left + right) / 2,
    at_tau = rep(1, length(times))
  )
  w * within
}

# Estimates (and influence values, subjects x taus) of the "last" curve's
# area up to each tau under `method`, or of the curve at each tau
# (`method = "at_tau"`).
last_quantity <- function(rec, taus, method, adds, influence = TRUE) {
  pieces <- arm_pieces(rec)
  dmu <- last_increments(pieces, adds)
  fits <- lapply(taus, function(tau) {
    last_functional(pieces, dmu, last_weights(pieces$times, tau, method), adds, influence)
  })
  by_tau(fits, influence)
}

by_tau <- function(fits, influence) {
  out <- list(estimate = vapply(fits, `[[`, numeric(1), "estimate"))
  if (influence) {
    out$psi <- matrix(unlist(lapply(fits, `[[`, "psi"), use.names = FALSE), ncol = length(fits))
  }
  out
}

# The restricted mean time alive up to each tau, from the origin (or the
# arm's first record time, when earlier), and its influence values, from an
# arm's pieces: the integral of the Kaplan-Meier survival, which is the
# engine's area of the value 1 under the right rule (estimand_step()). Of
# that area's three influence terms the mean value's and the proportion at
# risk's cancel for the value 1, leaving the survival's,
#   psi_i = -sum_l dM_il R_l / y_l,   R_l = integral of S from t_l to tau.
# Under "last" the pieces are at hand, and this spares two engine calls on
# records of the value 1.
pieces_time_alive <- function(pieces, taus, origin, influence = TRUE) {
  times <- pieces$times
  before_first <- times[1L] - min(times[1L], origin)
  surv_after <- pieces$surv * (1 - pieces$hazard)
  next_time <- c(times[-1L], Inf)
  y <- pieces$at_risk / pieces$n
  end <- pieces$end_column
  fits <- lapply(taus, function(tau) {
    # the survival from each grid time to the next one, or to tau
    segment <- pmax(pmin(next_time, tau) - times, 0) * surv_after
    alive_after <- sum(segment)
    estimate <- before_first + alive_after
    if (!influence) {
      return(list(estimate = estimate))
    }
    rest <- (alive_after - c(0, cumsum(segment))[seq_along(times)]) * (times < tau)
    psi <- cumsum(pieces$hazard * rest / y)[end] - pieces$died * rest[end] / y[end]
    list(estimate = estimate, psi = psi)
  })
  by_tau(fits, influence)
}

# Sum over grid times l before tau of subject i's martingale increments of
# the terminal event over y_l: minus the influence value of log S(tau-)
# (the Kaplan-Meier survival just before tau).
terminal_martingale_before <- function(pieces, tau) {
  y <- pieces$at_risk / pieces$n
  before <- pieces$times < tau
  ends_before <- before[pieces$end_column]
  hazard_sum <- cumsum(pieces$hazard * before / y)[pieces$end_column]
  pieces$died * ends_before / y[pieces$end_column] - hazard_sum
}

# The engine's curve at each tau, e = S(tau-) d(tau) / y(tau), and the
# influence values of its three parts, as in the area's influence function
# with all weight on tau: the survival, the mean value over all subjects
# (the value carried to tau, 0 once follow-up ended before tau) and the
# proportion at risk. With `value` c, c (1 - S(tau-)) is added.
zero_curve_at <- function(rec, taus, value = 0, influence = TRUE) {
  pieces <- arm_pieces(rec)
  end_time <- pieces$times[pieces$end_column]
  subject_start <- c(1L, pieces$subject_end[-pieces$n] + 1L)
  fits <- lapply(taus, function(tau) {
    k <- findInterval(tau, pieces$times)
    surv <- if (k == 0L) 1 else pieces$surv[k] * if (pieces$times[k] < tau) 1 - pieces$hazard[k] else 1
    followed <- end_time >= tau
    # records are sorted by subject and time, so a subject's records at or
    # before tau come first and the latest of them is the one carried to tau
    upto <- run_sums(rec$time <= tau, pieces$subject_end)
    has_record <- upto > 0L
    carried <- numeric(pieces$n)
    carried[has_record] <- rec$value[(subject_start + upto - 1L)[has_record]]
    carried <- carried * followed
    y <- mean(followed)
    d <- mean(carried)
    curve <- surv * d / y
    estimate <- curve + value * (1 - surv)
    if (!influence) {
      return(list(estimate = estimate))
    }
    martingale <- terminal_martingale_before(pieces, tau)
    psi <- -martingale * curve + (carried - d) * surv / y - (followed - y) * d * surv / y^2 +
      value * surv * martingale
    list(estimate = estimate, psi = psi)
  })
  by_tau(fits, influence)
}

# The arm's quantity `what` ("area" under `method`, or "at_tau") of the
# curve under `rule` at each tau, with influence values unless
# `influence = FALSE`: the engine's area for the default rule; for a value
# c from the terminal event on, the engine's area plus c times the area of
# 1 - S, from the unit-value records' area on the same rule.
curve_quantity <- function(rec, taus, method, what, rule, origin, influence = TRUE) {
  if (rule$after == "last") {
    return(last_quantity(rec, taus, if (what == "at_tau") "at_tau" else method, rule$adds,
                         influence))
  }
  if (what == "at_tau") {
    return(zero_curve_at(rec, taus, rule$value, influence))
  }
  area <- list(estimate = arm_estimates(rec, taus, method))
  if (influence) area$psi <- influence_matrix(rec, taus, method)
  if (rule$after == "zero") {
    return(area)
  }
  alive <- unit_value_records(rec, origin)
  span <- taus - min(alive$time)
  area$estimate <- area$estimate + rule$value * (span - arm_estimates(alive, taus, method))
  if (influence) {
    area$psi <- area$psi - rule$value * influence_matrix(alive, taus, method)
  }
  area
}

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

# The "last" curve (or, for a value c, the engine's curve plus c (1 - S))
# on the rows of a curve table from curve_rows(), whose `surv` is the
# survival just before each time. The "last" curve at a time is its sum of
# increments up to that time.
curve_after_terminal <- function(tab, rec, rule) {
  if (rule$after == "value") {
    tab$curve <- tab$curve + rule$value * (1 - tab$surv)
  } else if (rule$after == "last") {
    pieces <- arm_pieces(rec)
    mu <- cumsum(last_increments(pieces, rule$adds))
    k <- findInterval(tab$time, pieces$times)
    # after the arm's follow-up the curve is not estimated, as the engine's
    tab$curve <- ifelse(tab$time > pieces$times[length(pieces$times)], NaN, c(0, mu)[k + 1L])
  }
  tab
}

# The rule as a fit keeps it: "zero", "last" or the number.
rule_label <- function(rule) if (rule$after == "value") rule$value else rule$after

# Words for what a fit estimated, as print, tidy() and the plots say it.
# The default rule adds nothing, so that fits under it read as before.
after_terminal_words <- function(after_terminal, terminal_adds = 0) {
  if (is.null(after_terminal) || identical(after_terminal, "zero")) {
    return("")
  }
  if (is.numeric(after_terminal)) {
    return(paste0(", counted as ", format(after_terminal), " from the terminal event on"))
  }
  if (terminal_adds == 0) {
    return(paste0(", frozen at the terminal event (for a count: the mean number of events, ",
                  "death as a competing event)"))
  }
  paste0(", frozen at the terminal event, which adds ", format(terminal_adds),
         if (terminal_adds == 1) " (for a count: death counted as one more event)")
}

# The estimand in the words of a table heading and of a header line.
estimand_heading <- function(estimand) {
  switch(estimand,
    area = "Areas by arm",
    while_alive = "While-alive means by arm",
    mean_at_tau = "Means at tau by arm",
    while_alive_rate = "Rates while alive by arm"
  )
}

estimand_title <- function(estimand) {
  switch(estimand,
    area = "Area under the mean curve",
    while_alive = "While-alive mean (area / time alive)",
    mean_at_tau = "Mean curve at tau",
    while_alive_rate = "Rate while alive (mean at tau / time alive, per unit of time alive)"
  )
}

# The y axis of a plot of curves under the rule.
curve_axis_label <- function(value_column, after_terminal, terminal_adds = 0) {
  if (is.null(after_terminal) || identical(after_terminal, "zero")) {
    return(paste("Mean curve of", value_column))
  }
  if (is.numeric(after_terminal)) {
    return(paste0("Mean curve of ", value_column, ", ", format(after_terminal),
                  " from the terminal event on"))
  }
  paste0("Mean of ", value_column, " frozen at the terminal event",
         if (terminal_adds != 0) paste0(", plus ", format(terminal_adds), " at it"))
}
