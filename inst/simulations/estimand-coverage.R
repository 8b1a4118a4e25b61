#!/usr/bin/env Rscript
# Bias and coverage of the estimands of a count frozen at death, by
# simulation, against their closed form.
#
#   Rscript inst/simulations/estimand-coverage.R [trials [cores [n_per_arm]]]
#
# Each trial has two arms of n_per_arm subjects (200 by default). Subject i has a frailty Z, gamma
# with mean 1 and variance 1 / k, shared by its events, a Poisson process of
# rate lambda Z, and its death, of hazard gamma Z; censoring is exponential
# and follow-up ends at 3. With S(t) = (1 + gamma t / k)^-k and
# E[Z exp(-s Z)] = (1 + s / k)^-(k + 1), the mean number of events with
# death competing is
#   mu(t) = lambda int_0^t E[Z exp(-gamma Z u)] du = (lambda / gamma) (1 - S(t)),
# its area up to tau (lambda / gamma) (tau - R(tau)), with the restricted
# mean time alive R(tau) = k / (gamma (k - 1)) (1 - (1 + gamma tau / k)^-(k - 1)),
# and the rate while alive mu(tau) / R(tau). Each trial fits, under
# after_terminal = "last", the area (left rule, exact for the step curve),
# the mean at tau and the rate while alive at tau = 2, and the areas across
# a grid of taus with their simultaneous bands. The script prints the
# relative bias of each arm's estimate, the coverage of the 95% intervals
# of each arm and of the difference, and of the bands over the grid; the
# figures go to results.csv beside the script (see results.R), under the
# setting "frailty counts with death", followed by ", 400 per arm" for arms
# of another size. 2,000 trials by default, spread over `cores` processes by
# parallel::mclapply().

args <- commandArgs(trailingOnly = TRUE)
n_trials <- if (length(args) >= 1L) as.integer(args[1]) else 2000L
n_cores <- if (length(args) >= 2L) as.integer(args[2]) else 6L
n_per_arm <- if (length(args) >= 3L) as.integer(args[3]) else 200L
setting <- paste0("frailty counts with death",
                  if (n_per_arm != 200L) paste0(", ", n_per_arm, " per arm") else "")
lambda <- c(A = 1.2, B = 0.8)
gamma <- c(A = 0.3, B = 0.2)
shape <- 2
censor_rate <- 0.1
follow_up <- 3
tau <- 2
taus <- seq(0.5, 2.5, by = 0.25)

if (requireNamespace("VORNIX", quietly = TRUE)) {
  library(VORNIX)
} else {
  pkgload::load_all(".", quiet = TRUE)
}
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "results.R"))

survival_at <- function(t, g) (1 + g * t / shape)^-shape
time_alive <- function(t, g) shape / (g * (shape - 1)) * (1 - (1 + g * t / shape)^-(shape - 1))
truth <- function(estimand, arm, t = tau) {
  l <- lambda[[arm]]
  g <- gamma[[arm]]
  switch(estimand,
    area = l / g * (t - time_alive(t, g)),
    mean_at_tau = l / g * (1 - survival_at(t, g)),
    while_alive_rate = l / g * (1 - survival_at(t, g)) / time_alive(t, g)
  )
}

simulate_arm <- function(n, arm, first_id) {
  z <- stats::rgamma(n, shape = shape, rate = shape)
  death <- stats::rexp(n, gamma[[arm]] * z)
  censor <- pmin(stats::rexp(n, censor_rate), follow_up)
  end <- pmin(death, censor)
  counts <- stats::rpois(n, lambda[[arm]] * z * end)
  id <- first_id + seq_len(n) - 1L
  event_id <- rep(id, counts)
  event_time <- stats::runif(sum(counts)) * rep(end, counts)
  order_events <- order(event_id, event_time)
  event_id <- event_id[order_events]
  event_time <- event_time[order_events]
  event_value <- sequence(counts)
  data.frame(
    id = c(id, event_id, id),
    arm = arm,
    time = c(rep(0, n), event_time, end),
    status = c(rep(1, n), rep(1, length(event_id)), ifelse(death <= censor, 2, 0)),
    value = c(rep(0, n), event_value, counts)
  )
}

estimands <- c("area", "mean_at_tau", "while_alive_rate")
terms <- c("A", "B", "B - A")

run_trial <- function(i) {
  data <- rbind(simulate_arm(n_per_arm, "A", 1L), simulate_arm(n_per_arm, "B", n_per_arm + 1L))
  rows <- lapply(estimands, function(estimand) {
    fit <- vornix_auc(data, arm = "arm", tau = tau, estimand = estimand, method = "left",
                      after_terminal = "last")
    est <- fit$estimates
    difference <- fit$contrasts[fit$contrasts$type == "difference", ]
    true <- c(truth(estimand, "A"), truth(estimand, "B"))
    true <- c(true, true[2] - true[1])
    data.frame(
      analysis = estimand, term = terms,
      estimate = c(est$estimate, difference$estimate),
      covered = c(est$conf.low, difference$conf.low) <= true &
        true <= c(est$conf.high, difference$conf.high)
    )
  })
  bands <- vornix_area_curve(data, arm = "arm", tau = taus, method = "left",
                             after_terminal = "last", n_multiplier = 500)
  true_a <- truth("area", "A", taus)
  true_b <- truth("area", "B", taus)
  inside <- function(tab, true) all(tab$band.low <= true & true <= tab$band.high)
  est <- bands$estimates
  band_rows <- data.frame(
    analysis = "area bands", term = terms, estimate = NA_real_,
    covered = c(inside(est[est$arm == "A", ], true_a), inside(est[est$arm == "B", ], true_b),
                inside(bands$contrasts, true_b - true_a))
  )
  rbind(do.call(rbind, rows), band_rows)
}

set.seed(20240530, kind = "L'Ecuyer-CMRG")
trials <- do.call(rbind, parallel::mclapply(seq_len(n_trials), run_trial, mc.cores = n_cores,
                                            mc.set.seed = TRUE))

summary_rows <- do.call(rbind, lapply(split(trials, list(trials$analysis, trials$term),
                                            drop = TRUE), function(part) {
  analysis <- part$analysis[1]
  term <- part$term[1]
  rows <- data.frame(analysis = analysis, term = term, statistic = "coverage",
                     value = round(mean(part$covered), 4))
  if (analysis != "area bands" && term != "B - A") {
    bias <- mean(part$estimate) / truth(analysis, term) - 1
    rows <- rbind(rows, data.frame(analysis = analysis, term = term,
                                   statistic = "relative.bias", value = round(bias, 4)))
  }
  rows
}))
rownames(summary_rows) <- NULL
print(summary_rows)
record_results(file.path(script_dir, "results.csv"), summary_rows, "estimand-coverage",
               setting, n_trials)
