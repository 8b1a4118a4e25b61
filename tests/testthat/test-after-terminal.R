# What the value does from the terminal event on: "zero" (the engine's
# curve), "last" (frozen, plus what the event adds) or a chosen value, and
# the estimands at tau and per unit of time alive.

km_ends <- function(data) data[!duplicated(data$id, fromLast = TRUE), ]

# Three subjects with hand-worked curves: A has events at 1 and 2 and is
# censored at 3; B an event at 1.5 and dies at 2.5; C is censored at 0.5.
# At risk: 3 at 0 and 0.5, then 2 until 2.5, 1 at 3; S(3-) = 1/2.
# "last": increments 1/2 at 1, 1.5 and 2, so the mean at 3 is 1.5, the
# left-rule area 0.5 * (2 + 1.5 + 1) = 2.25, and death adding 1 adds
# S(2.5-) / 2 = 1/2 at 2.5. Time alive up to 3: 2.5 + 0.5 / 2 = 2.75.
# "zero" at 3: S(3-) times A's value 2 = 1.
hand_fixture <- data.frame(
  id = c(1, 1, 1, 1, 2, 2, 2, 3, 3),
  time = c(0, 1, 2, 3, 0, 1.5, 2.5, 0, 0.5),
  status = c(1, 1, 1, 0, 1, 1, 2, 1, 0),
  value = c(0, 1, 2, 2, 0, 1, 1, 0, 0)
)

test_that("the hand-worked fixture gives each estimand under each rule", {
  cases <- list(
    list(estimand = "mean_at_tau", after = "last", adds = 0, method = "trapezoid", truth = 1.5),
    list(estimand = "mean_at_tau", after = "last", adds = 1, method = "trapezoid", truth = 2),
    list(estimand = "area", after = "last", adds = 0, method = "left", truth = 2.25),
    list(estimand = "area", after = "last", adds = 1, method = "left", truth = 2.25 + 0.25),
    list(estimand = "while_alive_rate", after = "last", adds = 0, method = "trapezoid",
         truth = 1.5 / 2.75),
    list(estimand = "mean_at_tau", after = "zero", adds = 0, method = "trapezoid", truth = 1),
    list(estimand = "mean_at_tau", after = 4, adds = 0, method = "trapezoid", truth = 1 + 4 / 2)
  )
  for (case in cases) {
    fit <- vornix_auc(hand_fixture, tau = 3, estimand = case$estimand, method = case$method,
                      after_terminal = case$after, terminal_adds = case$adds)
    expect_equal(fit$estimates$estimate, case$truth, tolerance = 1e-14,
                 label = paste(case$estimand, case$after, case$adds))
  }
})

test_that("value 0 frozen with death adding 1 is 1 - KM, its area tau minus the restricted mean", {
  skip_if_not_installed("survival")
  zero <- vornix_trial
  zero$value <- 0
  ends <- km_ends(zero)
  km <- survival::survfit(survival::Surv(time, status == 2) ~ arm, data = ends)
  tau <- 2.5
  rmst <- unname(summary(km, rmean = tau)$table[, "rmean"])
  fit <- vornix_auc(zero, arm = "arm", tau = tau, method = "left", after_terminal = "last",
                    terminal_adds = 1)
  expect_equal(fit$estimates$estimate, tau - rmst, tolerance = 1e-10)
  cv <- vornix_curve(zero, arm = "arm", after_terminal = "last", terminal_adds = 1)
  for (a in levels(cv$curves$arm)) {
    rows <- cv$curves[cv$curves$arm == a, ]
    km_a <- survival::survfit(survival::Surv(time, status == 2) ~ 1, data = ends[ends$arm == a, ])
    surv <- summary(km_a, times = rows$time, extend = TRUE)$surv
    expect_equal(rows$curve, 1 - surv, tolerance = 1e-10)
  }
  at_tau <- vornix_auc(zero, arm = "arm", tau = tau, estimand = "mean_at_tau",
                       after_terminal = "last", terminal_adds = 1)
  expect_equal(at_tau$estimates$estimate,
               1 - summary(km, times = tau)$surv, tolerance = 1e-10)
})

test_that("the value 1 frozen stays 1, and a chosen value adds c (1 - S) to the curve", {
  one <- vornix_trial
  one$value <- 1
  cv <- vornix_curve(one, arm = "arm", after_terminal = "last")
  expect_equal(cv$curves$curve, rep(1, nrow(cv$curves)), tolerance = 1e-14)
  expect_equal(vornix_auc(one, arm = "arm", tau = 2, after_terminal = "last")$estimates$estimate,
               c(2, 2), tolerance = 1e-13)

  today <- vornix_curve(vornix_trial, arm = "arm")$curves
  worst <- vornix_curve(vornix_trial, arm = "arm", after_terminal = -3)$curves
  expect_equal(worst$curve, today$curve - 3 * (1 - today$surv), tolerance = 1e-14)
  # the area of c (1 - S) is c times tau less the time alive under the same rule
  tau <- 2
  area <- function(...) vornix_auc(vornix_trial, arm = "arm", tau = tau, ...)$estimates$estimate
  alive <- area(estimand = "while_alive", method = "right") # area / time alive
  base <- area(method = "right")
  expect_equal(area(method = "right", after_terminal = -3),
               base - 3 * (tau - base / alive), tolerance = 1e-12)
})

test_that("under \"last\" the time alive and its influence values are the engine's", {
  # subject 2 is first recorded at 0.5; deaths at 1.5 and 2 tie with other
  # subjects' records
  rec <- internal("engine_records")(
    idx = c(1, 1, 1, 2, 2, 3, 3, 4, 4, 4), status = c(1, 1, 0, 1, 2, 1, 2, 1, 1, 0),
    time = c(0, 1.5, 3, 0.5, 2, 0, 1.5, 0, 2, 2.5), value = c(0, 1, 1, 0, 2, 0, 1, 1, 3, 3)
  )
  last <- list(after = "last", value = 0, adds = 0)
  taus <- c(1.75, 2.5)
  step <- internal("estimand_step")
  # an origin before every record counts every subject as alive from it
  for (origin in c(0, -0.5)) {
    area <- step(rec, taus, "right", "area", origin, last)
    ratio <- step(rec, taus, "right", "while_alive", origin, last)
    unit <- internal("unit_value_records")(rec, origin = origin)
    for (j in seq_along(taus)) {
      expect_equal(ratio$time.alive[j], area_of(unit, taus[j], "right"), tolerance = 1e-14)
      # the ratio's influence values are (psi_area - m psi_alive) / alive
      psi_alive <- (area$psi[, j] - ratio$time.alive[j] * ratio$psi[, j]) / ratio$estimate[j]
      expect_equal(psi_alive, influence_of(unit, taus[j], "right")$psi, tolerance = 1e-12,
                   label = paste("origin", origin, "tau", taus[j]))
    }
  }
})

test_that("the frozen count matches mets::recurrentMarginal() on data without ties", {
  skip_if_not_installed("mets")
  suppressPackageStartupMessages(requireNamespace("mets"))
  base <- get(utils::data("base1cumhaz", package = "mets", envir = environment()))
  death <- get(utils::data("drcumhaz", package = "mets", envir = environment()))
  set.seed(5)
  rr <- mets::simRecurrent(300, base, death.cumhaz = death, cens = 1 / 3000)
  cluster <- survival::cluster
  out <- mets::recurrentMarginal(
    mets::phreg(survival::Surv(entry, time, status) ~ cluster(id), data = rr),
    mets::phreg(survival::Surv(entry, time, death) ~ cluster(id), data = rr)
  )
  recs <- suppressMessages(vornix_from_counting(rr, id = "id", start = "entry", stop = "time",
                                                event = "status", terminal = "death"))
  taus <- c(1000, 3000)
  fit <- vornix_auc(recs, tau = taus, estimand = "mean_at_tau")
  at <- vapply(taus, function(tau) max(which(out$times <= tau)), integer(1))
  expect_equal(fit$estimates$estimate, out$mu[at], tolerance = 1e-8)
  expect_equal(fit$estimates$std.error, out$se.mu[at], tolerance = 0.02)
})

test_that("on tied times mets::recurrentMarginal() differs by breaking the ties one event at a time", {
  skip_if_not_installed("mets")
  suppressPackageStartupMessages(requireNamespace("mets"))
  # Its intervals need start < stop: subjects 1 (dead at 0) and 49 (censored
  # at 0) are left out of both fits.
  bladder <- survival::bladder1
  bladder <- bladder[!bladder$id %in% bladder$id[bladder$start == bladder$stop], ]
  bladder$death <- as.integer(bladder$status %in% c(2, 3))
  bladder$recurrence <- as.integer(bladder$status == 1)
  cluster <- survival::cluster
  out <- mets::recurrentMarginal(
    mets::phreg(survival::Surv(start, stop, recurrence) ~ cluster(id), data = bladder),
    mets::phreg(survival::Surv(start, stop, death) ~ cluster(id), data = bladder)
  )
  recs <- suppressMessages(vornix_from_counting(bladder, id = "id", start = "start",
                                                stop = "stop", event = "recurrence",
                                                terminal = "death"))
  taus <- c(10, 30, 50)
  fit <- vornix_auc(recs, tau = taus, estimand = "mean_at_tau")
  peer <- out$mu[vapply(taus, function(tau) max(which(out$times <= tau)), integer(1))]

  # At each time t: y subjects at risk, d recurrences, e deaths, S(t-).
  times <- sort(unique(bladder$stop[bladder$recurrence + bladder$death > 0]))
  at_risk <- vapply(times, function(t) sum(bladder$start < t & bladder$stop >= t), numeric(1))
  events <- tabulate(match(bladder$stop[bladder$recurrence == 1], times), length(times))
  deaths <- tabulate(match(bladder$stop[bladder$death == 1], times), length(times))
  before <- c(1, cumprod(1 - deaths / at_risk))[seq_along(times)]
  # Ties kept: S(t-) d / y. Ties broken: the k-th recurrence at t counts
  # 1 / (y - k + 1), the subjects of the earlier ones having left the risk
  # set, weighted by the survival after the first k - 1 deaths at t, each
  # death breaking its own tie the same way.
  broken <- function(y, d, e) {
    k <- seq_len(d)
    sum(cumprod(c(1, 1 - 1 / (y - seq_len(e) + 1)))[pmin(k, e + 1)] / (y - k + 1))
  }
  up_to <- function(steps) vapply(taus, function(tau) sum(steps[times <= tau]), numeric(1))
  expect_equal(fit$estimates$estimate, up_to(before * events / at_risk), tolerance = 1e-10)
  expect_equal(peer, up_to(before * mapply(broken, at_risk, events, deaths)), tolerance = 1e-8)
})

test_that("adding a copy of a subject moves each estimate by about psi / (n + 1)", {
  set.seed(8)
  sim <- simulate_vornix(n = 150, rate = 1.2, death_rate = 0.4, follow_up = 3)$data
  tau <- 2.5
  cases <- list(
    list(estimand = "area", after = "last", adds = 0),
    list(estimand = "mean_at_tau", after = "last", adds = 1),
    list(estimand = "while_alive_rate", after = "last", adds = 0),
    list(estimand = "mean_at_tau", after = "zero", adds = 0),
    list(estimand = "area", after = 2, adds = 0)
  )
  subjects <- c(3, 40, 77)
  for (case in cases) {
    pseudo <- vornix_pseudo(sim, tau = tau, estimand = case$estimand,
                            after_terminal = case$after, terminal_adds = case$adds)
    estimate <- function(d) {
      vornix_auc(d, tau = tau, estimand = case$estimand, after_terminal = case$after,
                 terminal_adds = case$adds)$estimates$estimate
    }
    full <- estimate(sim)
    psi <- pseudo$pseudo - full
    n <- nrow(pseudo)
    for (i in subjects) {
      copy <- sim[sim$id == pseudo$id[i], ]
      copy$id <- -1
      change <- estimate(rbind(sim, copy)) - full
      expect_equal(change, psi[i] / (n + 1), tolerance = 0.05,
                   label = paste(case$estimand, case$after, "subject", i))
    }
  }
})

test_that("resampling re-estimates the estimand, near its influence standard error", {
  set.seed(9)
  sim <- simulate_vornix(n = 200, rate = 1, death_rate = 0.4, follow_up = 3)$data
  se <- function(inference, estimand, after) {
    set.seed(1)
    vornix_auc(sim, tau = c(1.5, 2.5), estimand = estimand, after_terminal = after,
               inference = inference, n_samples = 400)$estimates$std.error
  }
  for (estimand in c("while_alive_rate", "mean_at_tau")) {
    reference <- se("influence", estimand, "last")
    expect_equal(se("bootstrap", estimand, "last"), reference, tolerance = 0.15)
    expect_equal(se("perturbation", estimand, "last"), reference, tolerance = 0.1)
  }
  expect_equal(se("bootstrap", "while_alive", "zero"), se("influence", "while_alive", "zero"),
               tolerance = 0.15)
})

test_that("the rule and the estimand are checked, naming the arguments", {
  cases <- list(
    list(args = list(estimand = "while_alive_rate"), msg = "needs `after_terminal = \"last\"`"),
    list(args = list(after_terminal = "first"), msg = "`after_terminal` must be"),
    list(args = list(after_terminal = c(1, 2)), msg = "`after_terminal` must be"),
    list(args = list(terminal_adds = 1), msg = "`terminal_adds` is what the terminal event adds"),
    list(args = list(after_terminal = "last", terminal_adds = NA), msg = "`terminal_adds` must be")
  )
  for (case in cases) {
    expect_error(do.call(vornix_auc, c(list(vornix_trial, arm = "arm"), case$args)),
                 case$msg, fixed = TRUE, class = "vornix_error")
  }
})

test_that("counting-process records freeze the count unless told otherwise", {
  skip_if_not_installed("survival")
  recs <- suppressMessages(vornix_from_counting(survival::cgd, id = "id", start = "tstart",
                                                stop = "tstop", event = "status"))
  expect_identical(attr(recs, "after_terminal"), "last")
  frozen <- vornix_auc(recs, arm = "treat", tau = 300)
  zero <- vornix_auc(recs, arm = "treat", tau = 300, after_terminal = "zero")
  plain <- recs
  attr(plain, "after_terminal") <- NULL
  expect_identical(zero$estimates, vornix_auc(plain, arm = "treat", tau = 300)$estimates)
  expect_identical(frozen$after_terminal, "last")
  # prepared data and the formula front end carry the rule too
  expect_identical(vornix_auc(vornix_data(recs, arm = "treat"), tau = 300)$estimates,
                   frozen$estimates)
  expect_identical(vornix_auc(Vx(id, time, status, value) ~ treat, data = recs,
                              tau = 300)$estimates$estimate, frozen$estimates$estimate)
  # without deaths the frozen count is Nelson's mean cumulative function,
  # which differs from the mean among those followed once censoring begins
  expect_false(isTRUE(all.equal(frozen$estimates$estimate, zero$estimates$estimate)))
})

test_that("areas across tau, bands and words follow the estimand", {
  set.seed(4)
  sim <- simulate_vornix(n = c(80, 80), rate = c(1, 0.7), death_rate = 0.3, follow_up = 3)$data
  taus <- c(1, 2, 2.5)
  ac <- vornix_area_curve(sim, arm = "arm", tau = taus, estimand = "while_alive_rate",
                          after_terminal = "last", n_multiplier = 200)
  fit <- vornix_auc(sim, arm = "arm", tau = taus, estimand = "while_alive_rate",
                    after_terminal = "last")
  ordered <- fit$estimates[order(fit$estimates$arm, fit$estimates$tau), ]
  expect_equal(ac$estimates$estimate, ordered$estimate)
  expect_equal(ac$estimates$std.error, ordered$std.error)
  expect_true(all(ac$estimates$band.low <= ac$estimates$conf.low))
  expect_identical(unique(tidy(fit)$estimand), "while_alive_rate")
  expect_identical(unique(tidy(ac)$estimand), "while_alive_rate")
  out <- capture.output(print(fit))
  expect_true(any(startsWith(out, "Rate while alive")))
  expect_true(any(grepl("frozen at the terminal event", out)))

  set.seed(2)
  cv <- vornix_curve(sim, arm = "arm", tau = 2.5, bands = TRUE, n_samples = 50,
                     after_terminal = "last")
  expect_true(all(cv$curves$conf.low <= cv$curves$curve & cv$curves$curve <= cv$curves$conf.high))
  expect_error(vornix_curve(sim, arm = "arm", bands = TRUE, cluster = "id",
                            after_terminal = "last"), class = "vornix_error")
})
