# The simulated records the engine's rows and most analysis rows are timed on.

# n subjects with a Poisson number of visits (4 on average) at uniform times
# during follow-up, plus an end record at death (status 2) or censoring
# (status 0). The value is a cost accumulated from entry, rising at every
# record. Records come grouped by subject, in time order, as registries
# export them; all times are distinct, so the grid has one time per record.
# Returns the engine columns (idx, status, time, value), tau at the 70%
# quantile of follow-up, the grid of distinct times and one row per subject
# (t, e) for survival's Kaplan-Meier fit.
simulate_records <- function(n) {
  n_visits <- stats::rpois(n, 4)
  death <- stats::rexp(n, 0.15)
  censor <- stats::runif(n, 2, 12)
  end <- pmin(death, censor)
  visit_of <- rep(seq_len(n), n_visits)
  idx <- c(visit_of, seq_len(n))
  time <- c(stats::runif(length(visit_of)) * end[visit_of], end)
  status <- c(rep(1, length(visit_of)), ifelse(death <= censor, 2, 0))
  ord <- order(idx, time)
  counts <- n_visits + 1L
  cost <- cumsum(stats::rexp(length(idx)))
  cost_at_entry <- c(0, cost[cumsum(counts)])[seq_len(n)]
  d <- list(
    idx = as.double(idx[ord]), status = status[ord], time = time[ord],
    value = cost - rep(cost_at_entry, counts),
    tau = stats::quantile(end, 0.7, names = FALSE)
  )
  d$grid <- sort(unique(d$time))
  d$subjects <- data.frame(t = end, e = as.numeric(death <= censor))
  d
}

# Size of the four engine columns, the yardstick of the memory targets.
input_bytes <- function(d) {
  sum(vapply(d[c("idx", "status", "time", "value")], function(x) as.numeric(object.size(x)), 0))
}
