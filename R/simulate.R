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
#'
#' @return A list with
#'   * `data`: a data frame with columns `id` (1, 2, ...), `arm`, `time`,
#'     `status` and `value`, ready for [vornix_auc()] with `arm = "arm"`;
#'   * `truth`: one row per arm with the parameters, `tau` and the true
#'     `area` up to `tau`.
#' @examples
#' set.seed(3)
#' sim <- simulate_vornix(n = 200, rate = c(1, 0.6), death_rate = 0.3,
#'                        follow_up = 3)
#' sim$truth
#' fit <- vornix_auc(sim$data, arm = "arm", tau = 3)
#' cbind(fit$estimates[c("arm", "estimate", "std.error")], truth = sim$truth$area)
#' @export
simulate_vornix <- function(n = 200, rate = 1, death_rate = 0.2,
                            censor_rate = 0.1, follow_up = 5, tau = follow_up,
                            arms = NULL) {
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
  arms <- check_arm_labels(arms, list(n = n, rate = rate, death_rate = death_rate,
                                      censor_rate = censor_rate))
  k <- length(arms)
  params <- data.frame(
    arm = arms, n = rep_len(n, k), rate = rep_len(rate, k),
    death_rate = rep_len(death_rate, k), censor_rate = rep_len(censor_rate, k)
  )
  check_simulation_size(params, follow_up)
  first_id <- cumsum(c(0L, params$n[-k]))
  blocks <- lapply(seq_len(k), function(j) {
    simulate_arm(params[j, ], follow_up, first_id[j])
  })
  params$tau <- tau
  params$area <- true_area(params$rate, params$death_rate, tau)
  data <- do.call(rbind, blocks)
  rownames(data) <- NULL
  list(data = data, truth = params)
}

simulate_arm <- function(p, follow_up, first_id) {
  death <- exponential_times(p$n, p$death_rate)
  censor <- pmin(exponential_times(p$n, p$censor_rate), follow_up)
  end <- pmin(death, censor)
  n_events <- stats::rpois(p$n, p$rate * end)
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
  out <- out[order(out$id, out$time, out$status != 1), ]
  rownames(out) <- NULL
  out
}

# Exponential times; a rate of 0 means the event never happens.
exponential_times <- function(n, rate) {
  if (rate > 0) stats::rexp(n, rate) else rep(Inf, n)
}

true_area <- function(rate, death_rate, tau) {
  ifelse(
    death_rate > 0,
    rate * (1 - exp(-death_rate * tau) * (1 + death_rate * tau)) / death_rate^2,
    rate * tau^2 / 2
  )
}

# Refuses parameters whose expected number of records (a record at 0, one
# per event and one at the end, for every subject) the engine cannot hold or
# the machine's memory cannot: the data frame, its sorting and the
# simulation's working vectors take about 150 bytes per record.
check_simulation_size <- function(params, follow_up) {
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
