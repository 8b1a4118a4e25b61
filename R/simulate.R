#' Simulate a trial with recurrent events and a terminal event
#'
#' Simulates long-format records whose true mean curve and area are known,
#' for checking the estimators or planning a study. In each arm, subjects
#' experience recurrent events (for example hospitalisations) as a Poisson
#' process with rate `rate` until death, which occurs at an exponential time
#' with rate `death_rate`; follow-up is also ended by independent censoring
#' at an exponential time with rate `censor_rate`, and administratively at
#' `follow_up`. The value is the cumulative number of events.
#'
#' Every subject has a record at time 0 (status 1, value 0), one record at
#' each event (status 1, value the count so far) and an end record at the end
#' of follow-up (status 2 at death, 0 at censoring, value the final count).
#'
#' @section True curve and area:
#' The mean curve is `rate * t * exp(-death_rate * t)`, the expected number
#' of events up to t counted only for subjects alive at t, and its area up
#' to `tau` is
#' `rate * (1 - exp(-death_rate * tau) * (1 + death_rate * tau)) / death_rate^2`
#' (`rate * tau^2 / 2` when `death_rate` is 0).
#'
#' @section Baseline covariates:
#' When `rate_effects` or `death_effects` is given, every subject has two
#' baseline covariates: `binary`, 0 or 1 with probability 1/2 each, and
#' `continuous`, standard normal, independent of each other. They act
#' log-linearly on both rates, the same in every arm: a subject's event rate
#' is `rate * exp(rate_effects[1] * binary + rate_effects[2] * continuous)`
#' and its death rate
#' `death_rate * exp(death_effects[1] * binary + death_effects[2] * continuous)`;
#' censoring does not depend on them. The data then carry both covariates as
#' columns, constant within a subject.
#'
#' With `randomisation = "simple"` the arms hold `n` subjects each, whose
#' covariates are drawn independently of the arm. With `"stratified"`, the
#' `sum(n)` subjects arrive in turn and are allocated by permuted blocks
#' within the two strata of `binary`: each block of `block_size` subjects
#' holds the arms in the proportions of `n` in a random order, so the arms'
#' sizes are close to `n` but not fixed (the last block of each stratum may be
#' incomplete).
#'
#' The true area reported is then the marginal one, over the covariates'
#' distribution: the mean of the area above over the two values of `binary`,
#' each integrated over the normal distribution of `continuous` by numerical
#' integration ([stats::integrate()] over (-10, 10), relative tolerance
#' 1e-10). Because
#' censoring is independent of the covariates, this is what the unadjusted
#' and the covariate-adjusted estimators both estimate.
#'
#' @param n Number of subjects per arm.
#' @param rate Event rate per unit of time.
#' @param death_rate Rate of the terminal event.
#' @param censor_rate Rate of independent censoring (0 for none).
#' @param follow_up End of the study: subjects still followed are censored
#'   then.
#' @param tau Time up to which the true area is given.
#' @param arms Arm labels; by default `"A"`, `"B"`, ... as many as the
#'   longest of `n`, `rate`, `death_rate` and `censor_rate`. These four are
#'   recycled to one value per arm.
#' @param rate_effects,death_effects Log rate ratios of the covariates
#'   `binary` and `continuous` (two numbers, in that order) on the event rate
#'   and on the death rate. When both are `NULL` (the default), no covariates
#'   are simulated and no random numbers are drawn for them; when one is
#'   given, the other defaults to no effect.
#' @param randomisation `"simple"` (arms of the sizes `n`) or `"stratified"`
#'   (permuted blocks within the strata of `binary`; needs covariates).
#' @param block_size Size of the permuted blocks of stratified
#'   randomisation, a multiple of the smallest block that holds the arms in
#'   the proportions of `n`; by default twice that block.
#' @param accrual,ramp_up Staggered entry: `accrual`, the length of the
#'   period over which subjects enter, gives each subject a calendar time of
#'   entry, the column `entry` of the data, at a constant rate of entry, or
#'   one that rises linearly from 0 over the first `ramp_up` of it. The
#'   records' times stay times since entry, each subject followed up to
#'   `follow_up` after its entry; [vornix_cut()] with `time_zero = "entry"`
#'   gives the data as they stood at a calendar time, which is how a
#'   monitored trial ([vornix_monitor()]) is simulated. The entry times are
#'   drawn after everything else, so the records are those the same seed
#'   gives without staggered entry.
#'
#' @return A list with
#'   * `data`: a data frame with columns `id` (1, 2, ...), `arm`, `time`,
#'     `status` and `value` (and `binary` and `continuous` with covariates,
#'     `entry` with `accrual`), ready for [vornix_auc()] with `arm = "arm"`;
#'   * `truth`: one row per arm with the parameters (`n` the arm's number of
#'     subjects), `tau` and the true `area` up to `tau`.
#' @examples
#' set.seed(3)
#' sim <- simulate_vornix(n = 200, rate = c(1, 0.6), death_rate = 0.3,
#'                        follow_up = 3)
#' sim$truth
#' fit <- vornix_auc(sim$data, arm = "arm", tau = 3)
#' cbind(fit$estimates[c("arm", "estimate", "std.error")], truth = sim$truth$area)
#'
#' # a prognostic binary and continuous covariate, stratified randomisation
#' sim <- simulate_vornix(n = 100, rate = c(1, 0.6), death_rate = 0.3,
#'                        follow_up = 3, rate_effects = c(1, 0.5),
#'                        death_effects = c(0.5, 0.3),
#'                        randomisation = "stratified")
#' sim$truth
#'
#' # entry over two years, rising over the first half year; the data at the
#' # end of the second year
#' sim <- simulate_vornix(n = 200, rate = c(1, 0.6), follow_up = 3, accrual = 2,
#'                        ramp_up = 0.5)
#' vornix_cut(sim$data, 2, arm = "arm", time_zero = "entry")
#' @export
simulate_vornix <- function(n = 200, rate = 1, death_rate = 0.2,
                            censor_rate = 0.1, follow_up = 5, tau = follow_up,
                            arms = NULL, rate_effects = NULL, death_effects = NULL,
                            randomisation = c("simple", "stratified"),
                            block_size = NULL, accrual = NULL, ramp_up = NULL) {
  n <- vapply(n, check_count, integer(1), arg = "n")
  for (arg in c("rate", "death_rate", "censor_rate")) {
    x <- get(arg)
    if (!is.numeric(x) || length(x) == 0L || any(!is.finite(x) | x < 0)) {
      vornix_abort("`", arg, "` must hold finite rates of 0 or more; got ", describe_value(x), ".")
    }
  }
  if (!is.numeric(follow_up) || length(follow_up) != 1L || !is.finite(follow_up) ||
    follow_up <= 0) {
    vornix_abort(
      "`follow_up` must be a single positive number; got ", describe_value(follow_up), "."
    )
  }
  if (!is.numeric(tau) || length(tau) != 1L || !is.finite(tau) || tau <= 0 ||
    tau > follow_up) {
    vornix_abort("`tau` must be a single number in (0, follow_up]; got ", describe_value(tau), ".")
  }
  check_accrual(accrual, ramp_up)
  randomisation <- check_choice(randomisation, c("simple", "stratified"), "randomisation")
  with_covariates <- !is.null(rate_effects) || !is.null(death_effects)
  rate_effects <- check_effects(rate_effects, "rate_effects")
  death_effects <- check_effects(death_effects, "death_effects")
  if (randomisation == "stratified" && !with_covariates) {
    vornix_abort(
      "`randomisation = \"stratified\"` stratifies by the covariate `binary`: ",
      "give `rate_effects` or `death_effects`."
    )
  }
  if (randomisation == "simple" && !is.null(block_size)) {
    vornix_abort("`block_size` applies to `randomisation = \"stratified\"` only.")
  }
  arms <- check_arm_labels(arms, list(n = n, rate = rate, death_rate = death_rate,
                                      censor_rate = censor_rate))
  k <- length(arms)
  params <- data.frame(
    arm = arms, n = rep_len(n, k), rate = rep_len(rate, k),
    death_rate = rep_len(death_rate, k), censor_rate = rep_len(censor_rate, k)
  )
  check_simulation_size(params, follow_up, rate_effects)
  subjects <- NULL
  if (with_covariates) {
    subjects <- simulate_subjects(params, randomisation, block_size)
    params$n <- tabulate(subjects$arm, k)
  }
  first_id <- cumsum(c(0L, params$n[-k]))
  blocks <- lapply(seq_len(k), function(j) {
    covariates <- subjects[subjects$arm == j, c("binary", "continuous")]
    simulate_arm(params[j, ], follow_up, first_id[j], covariates, rate_effects, death_effects)
  })
  params$tau <- tau
  params$area <- if (with_covariates) {
    marginal_area(params$rate, params$death_rate, tau, rate_effects, death_effects)
  } else {
    true_area(params$rate, params$death_rate, tau)
  }
  data <- do.call(rbind, blocks)
  rownames(data) <- NULL
  if (!is.null(accrual)) {
    data$entry <- entry_times(sum(params$n), accrual, ramp_up)[data$id]
  }
  list(data = data, truth = params)
}

check_accrual <- function(accrual, ramp_up) {
  if (is.null(accrual)) {
    if (!is.null(ramp_up)) vornix_abort("`ramp_up` needs `accrual`, the period of entry.")
    return(invisible())
  }
  if (!is.numeric(accrual) || length(accrual) != 1L || !is.finite(accrual) || accrual <= 0) {
    vornix_abort("`accrual` must be a single positive length of time; got ",
                 describe_value(accrual), ".")
  }
  if (!is.null(ramp_up) && (!is.numeric(ramp_up) || length(ramp_up) != 1L ||
                            !is.finite(ramp_up) || ramp_up <= 0 || ramp_up > accrual)) {
    vornix_abort("`ramp_up` must be a single number in (0, accrual]; got ",
                 describe_value(ramp_up), ".")
  }
}

# Times of entry of `n` subjects over (0, accrual): uniform, or with a rate
# of entry rising linearly over (0, ramp_up) and constant after it, drawn
# by inverting the distribution function: with the area s = u (accrual -
# ramp_up / 2) under the rate (1 once ramped up), the time is
# sqrt(2 ramp_up s) within the ramp and s + ramp_up / 2 after it.
entry_times <- function(n, accrual, ramp_up) {
  u <- stats::runif(n)
  if (is.null(ramp_up)) {
    return(accrual * u)
  }
  s <- u * (accrual - ramp_up / 2)
  ifelse(s <= ramp_up / 2, sqrt(2 * ramp_up * s), s + ramp_up / 2)
}

check_effects <- function(x, arg) {
  if (is.null(x)) {
    return(c(0, 0))
  }
  if (!is.numeric(x) || length(x) != 2L || any(!is.finite(x))) {
    vornix_abort(
      "`", arg, "` must be two finite log rate ratios (of `binary` and `continuous`); got ",
      describe_value(x), "."
    )
  }
  as.double(x)
}

# Covariates of all subjects, in order of arrival, and their arms (as
# integers, sorted so that each arm's subjects are consecutive).
simulate_subjects <- function(params, randomisation, block_size) {
  total <- sum(params$n)
  subjects <- data.frame(
    binary = stats::rbinom(total, 1L, 0.5),
    continuous = stats::rnorm(total)
  )
  subjects$arm <- if (randomisation == "simple") {
    rep(seq_len(nrow(params)), params$n)
  } else {
    unit <- rep(seq_len(nrow(params)), params$n / Reduce(gcd, params$n))
    block_size <- check_block_size(block_size, length(unit))
    arm <- integer(total)
    for (stratum in split(seq_len(total), subjects$binary)) {
      blocks <- ceiling(length(stratum) / block_size)
      allocation <- unlist(lapply(seq_len(blocks), function(b) {
        sample(rep(unit, block_size / length(unit)))
      }))
      arm[stratum] <- allocation[seq_along(stratum)]
    }
    arm
  }
  subjects[order(subjects$arm), ]
}

gcd <- function(a, b) if (b == 0L) a else gcd(b, a %% b)

check_block_size <- function(block_size, unit) {
  if (is.null(block_size)) {
    return(2L * unit)
  }
  if (!is.numeric(block_size) || length(block_size) != 1L || !is.finite(block_size) ||
    block_size < unit || block_size %% unit != 0) {
    vornix_abort(
      "`block_size` must be a multiple of ", unit, " (the smallest block holding ",
      "the arms in the proportions of `n`); got ", describe_value(block_size), "."
    )
  }
  as.integer(block_size)
}

# Records of one arm. With covariates (a data frame of `binary` and
# `continuous`, one row per subject), each subject's rates carry their
# effects and the covariates become columns of the records.
simulate_arm <- function(p, follow_up, first_id, covariates = NULL,
                         rate_effects = c(0, 0), death_effects = c(0, 0)) {
  rate <- p$rate
  death_rate <- p$death_rate
  if (!is.null(covariates)) {
    rate <- rate * exp(drop(as.matrix(covariates) %*% rate_effects))
    death_rate <- death_rate * exp(drop(as.matrix(covariates) %*% death_effects))
  }
  death <- exponential_times(p$n, death_rate)
  censor <- pmin(exponential_times(p$n, p$censor_rate), follow_up)
  end <- pmin(death, censor)
  n_events <- stats::rpois(p$n, rate * end)
  subject <- rep(seq_len(p$n), n_events)
  event_time <- stats::runif(sum(n_events), 0, rep(end, n_events))
  event_time <- event_time[order(subject, event_time)]
  ids <- first_id + seq_len(p$n)
  out <- data.frame(
    id = c(ids, ids[subject], ids),
    arm = p$arm,
    time = c(numeric(p$n), event_time, end),
    status = c(rep(1, p$n + length(subject)), ifelse(death <= censor, 2, 0)),
    value = c(numeric(p$n), sequence(n_events), n_events)
  )
  if (!is.null(covariates)) {
    rows <- c(seq_len(p$n), subject, seq_len(p$n))
    out$binary <- covariates$binary[rows]
    out$continuous <- covariates$continuous[rows]
  }
  out <- out[order(out$id, out$time, out$status != 1), ]
  rownames(out) <- NULL
  out
}

# Exponential times, one per rate (recycled to n); a rate of 0 means the
# event never happens.
exponential_times <- function(n, rate) {
  rate <- rep_len(rate, n)
  times <- rep(Inf, n)
  drawn <- rate > 0
  times[drawn] <- stats::rexp(sum(drawn), rate[drawn])
  times
}

# Area over the covariates' distribution: the mean over binary = 0, 1 of the
# area integrated against the standard normal density of `continuous`, over
# [-10, 10] (beyond, the density is below 1e-22 and the rates can overflow).
marginal_area <- function(rate, death_rate, tau, rate_effects, death_effects) {
  mapply(function(r, d) {
    by_binary <- vapply(0:1, function(b) {
      integrand <- function(z) {
        stats::dnorm(z) * true_area(
          r * exp(rate_effects[1] * b + rate_effects[2] * z),
          d * exp(death_effects[1] * b + death_effects[2] * z), tau
        )
      }
      stats::integrate(integrand, -10, 10, rel.tol = 1e-10)$value
    }, numeric(1))
    mean(by_binary)
  }, rate, death_rate)
}

true_area <- function(rate, death_rate, tau) {
  ifelse(
    death_rate > 0,
    rate * (1 - exp(-death_rate * tau) * (1 + death_rate * tau)) / death_rate^2,
    rate * tau^2 / 2
  )
}

# The true value of an estimand (estimand_choices) under the rule after
# death (terminal_rule()) in arms of simulate_vornix() without covariates:
# events of rate `rate` until death of rate `death_rate`, independent of
# each other. With R(t) = E min(D, t) = (1 - exp(-g t)) / g the time alive
# and P(D <= t) = 1 - exp(-g t): the mean curve counted as 0 from death on
# is r t exp(-g t), a value c adds c P(D <= t), and the count frozen at
# death plus w has the mean E N(t ^ D) + w P(D <= t) = r R(t) + w P(D <= t),
# whose area up to tau is (r / g + w) (tau - R(tau)), the area of P(D <= t)
# being tau - R(tau).
true_estimand <- function(rate, death_rate, tau, estimand, rule) {
  died <- -expm1(-death_rate * tau)
  time_alive <- ifelse(death_rate > 0, died / death_rate, tau)
  died_area <- tau - time_alive
  zero_at_tau <- rate * tau * exp(-death_rate * tau)
  at_tau <- switch(rule$after,
    zero = zero_at_tau,
    value = zero_at_tau + rule$value * died,
    last = rate * time_alive + rule$adds * died
  )
  area <- switch(rule$after,
    zero = true_area(rate, death_rate, tau),
    value = true_area(rate, death_rate, tau) + rule$value * died_area,
    last = ifelse(death_rate > 0, rate * died_area / death_rate, rate * tau^2 / 2) +
      rule$adds * died_area
  )
  switch(estimand,
    area = area,
    while_alive = area / time_alive,
    mean_at_tau = at_tau,
    while_alive_rate = at_tau / time_alive
  )
}

# Refuses parameters whose expected number of records (a record at 0, one
# per event and one at the end, for every subject, at the covariates' mean
# event rate) the engine cannot hold or
# the machine's memory cannot: the data frame, its sorting and the
# simulation's working vectors take about 150 bytes per record.
check_simulation_size <- function(params, follow_up, rate_effects = c(0, 0)) {
  # mean of the covariates' multiplier of the event rate
  params$rate <- params$rate * (1 + exp(rate_effects[1])) / 2 * exp(rate_effects[2]^2 / 2)
  exit_rate <- params$death_rate + params$censor_rate
  mean_follow_up <- ifelse(exit_rate > 0, -expm1(-exit_rate * follow_up) / exit_rate, follow_up)
  records <- round(sum(params$n * (2 + params$rate * mean_follow_up)))
  check_engine_size(
    records, 150 * records, "records (expected, from `n`, `rate` and the follow-up)",
    "lower `rate`, `n` or `follow_up`"
  )
}

# The arm labels: `arms`, or "A", "B", ... as many as the longest of the
# per-arm parameters in `per_arm`. Every parameter has one value or one per
# arm, so that none is silently cut short or recycled unevenly, and the labels
# are distinct, so that two populations are never merged into one arm.
check_arm_labels <- function(arms, per_arm) {
  k <- if (is.null(arms)) max(lengths(per_arm)) else length(arms)
  if (!is.null(arms) && (!is_key_type(arms) || k == 0L || anyNA(arms) ||
    anyDuplicated(as.character(arms)) > 0L)) {
    vornix_abort(
      "`arms` must hold distinct, non-missing labels, one per arm; got ",
      if (is.atomic(arms) && length(arms) <= 10L) {
        paste0("`", deparse1(arms), "`")
      } else {
        describe_value(arms)
      },
      "."
    )
  }
  uneven <- lengths(per_arm) != 1L & lengths(per_arm) != k
  if (any(uneven)) {
    vornix_abort(
      paste0("`", names(per_arm)[uneven], "` has ", lengths(per_arm)[uneven], " values",
             collapse = ", "),
      " for ", k, " arms", if (!is.null(arms)) " (`arms`)",
      ": give one value for every arm, or one for all."
    )
  }
  if (is.null(arms)) LETTERS[seq_len(k)] else as.character(arms)
}
