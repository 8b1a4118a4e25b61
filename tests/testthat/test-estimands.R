# The while-alive mean: an area divided by the time alive and followed, the
# area of the value 1 under the right rule (the Kaplan-Meier restricted mean).

with_value <- function(data, value) {
  data$value <- value
  data
}

# Area and influence values of every arm at `tau` under the right rule.
right_rule_parts <- function(data, tau) {
  fit <- vornix_auc(data, arm = "arm", tau = tau, method = "right")
  infl <- vornix_influence(data, arm = "arm", tau = tau, method = "right")
  list(area = fit$estimates$estimate, psi = split(infl$psi, infl$arm))
}

test_that("the while-alive mean of a constant value is that value, without spread", {
  tau <- 2.5
  numerator <- right_rule_parts(with_value(vornix_trial, 2.5), tau)
  time_alive <- right_rule_parts(with_value(vornix_trial, 1), tau)
  for (a in 1:2) {
    wa <- internal("while_alive_mean")(numerator$area[a], numerator$psi[[a]],
                                       time_alive$area[a], time_alive$psi[[a]])
    expect_equal(wa$estimate, 2.5, tolerance = 1e-14)
    expect_lt(max(abs(wa$psi)), 1e-12)
  }
})

test_that("the time alive is the restricted mean survival time, and tau without deaths", {
  skip_if_not_installed("survival")
  tau <- 2
  ends <- vornix_trial[vornix_trial$status != 1, ]
  km <- survival::survfit(survival::Surv(time, status == 2) ~ arm, data = ends)
  rmst <- unname(summary(km, rmean = tau)$table[, "rmean"])
  expect_equal(right_rule_parts(with_value(vornix_trial, 1), tau)$area, rmst, tolerance = 1e-12)

  # no terminal event: the time alive is tau (the origin is 0) and has no
  # spread, so the while-alive mean is the area over tau with its se over tau
  censored <- vornix_trial
  censored$status[censored$status == 2] <- 0
  time_alive <- right_rule_parts(with_value(censored, 1), tau)
  numerator <- right_rule_parts(censored, tau)
  expect_equal(time_alive$area, c(tau, tau))
  wa <- internal("while_alive_mean")(numerator$area[1], numerator$psi[[1]],
                                     time_alive$area[1], time_alive$psi[[1]])
  expect_equal(wa$estimate, numerator$area[1] / tau)
  expect_equal(wa$psi[, 1], numerator$psi[[1]] / tau, tolerance = 1e-12)
})

test_that("the ratio's influence values follow the delta method, tau by tau", {
  psi <- cbind(c(1, -1, 0), c(2, 0, -2))
  psi_time <- cbind(c(0.5, 0, -0.5), c(0, 1, -1))
  wa <- internal("while_alive_mean")(c(6, 8), psi, c(2, 4), psi_time)
  expect_equal(wa$estimate, c(3, 2))
  # (psi - m * psi_time) / time alive, by hand
  expect_equal(wa$psi, cbind(c(-0.25, -0.5, 0.75), c(0.5, -0.5, 0)))
  expect_error(internal("while_alive_mean")(6, psi, 2, psi_time), class = "vornix_error")
})

test_that("a subject first recorded after the origin counts as alive from the origin", {
  skip_if_not_installed("survival")
  # subject 2 has its first record at 0.5; subject 3 dies at 1.5
  rec <- list(
    idx = c(1, 1, 2, 2, 3, 3), status = c(1, 0, 1, 0, 1, 2),
    time = c(0, 3, 0.5, 2, 0, 1.5), value = c(4, 4, 7, 7, 1, 1)
  )
  unit <- internal("unit_value_records")(rec, origin = 0)
  expect_equal(unit$idx, c(1, 1, 2, 2, 2, 3, 3))
  expect_equal(unit$time, c(0, 3, 0, 0.5, 2, 0, 1.5))
  expect_equal(unit$value, rep(1, 7))
  # followed from 0: everyone up to 1.5, then two of the three survivors
  # (1 of 3 died at 1.5, subject 2 censored at 2) -> 1.5 + 0.5 * 2/3 + 0.5 * 2/3
  expect_equal(internal("engine_area")(unit, 2.5, "right"), 1.5 + 2 / 3)
  ends <- data.frame(time = c(3, 2, 1.5), status = c(0, 0, 2))
  km <- survival::survfit(survival::Surv(time, status == 2) ~ 1, data = ends)
  expect_equal(internal("engine_area")(unit, 2.5, "right"),
               summary(km, rmean = 2.5)$table[["rmean"]])
})

test_that("vornix_auc() gives the while-alive mean beside the time alive, areas by default", {
  taus <- c(1, 2.5)
  area <- vornix_auc(vornix_trial, arm = "arm", tau = taus)
  explicit <- vornix_auc(vornix_trial, arm = "arm", tau = taus, estimand = "area")
  expect_identical(explicit[names(explicit) != "call"], area[names(area) != "call"])
  expect_identical(area$estimand, "area")

  constant <- vornix_auc(with_value(vornix_trial, 2.5), arm = "arm", tau = taus,
                         method = "right", estimand = "while_alive")
  expect_equal(constant$estimates$estimate, rep(2.5, 4), tolerance = 1e-14)
  expect_lt(max(constant$estimates$std.error), 1e-12)

  fit <- vornix_auc(vornix_trial, arm = "arm", tau = taus, estimand = "while_alive")
  time_alive <- vornix_auc(with_value(vornix_trial, 1), arm = "arm", tau = taus, method = "right")
  expect_identical(fit$estimates$time.alive, time_alive$estimates$estimate)
  expect_equal(fit$estimates$estimate, area$estimates$estimate / fit$estimates$time.alive)
  # the delta method's standard error, from the two areas' influence values
  infl <- vornix_influence(vornix_trial, arm = "arm", tau = 2.5)
  alive <- vornix_influence(with_value(vornix_trial, 1), arm = "arm", tau = 2.5, method = "right")
  m <- fit$estimates$estimate[3]
  psi <- (infl$psi - m * alive$psi)[infl$arm == "control"] / fit$estimates$time.alive[3]
  expect_equal(fit$estimates$std.error[3], sqrt(sum(psi^2)) / length(psi))
  ratio <- fit$contrasts[fit$contrasts$type == "ratio" & fit$contrasts$tau == 2.5, ]
  expect_equal(ratio$estimate, fit$estimates$estimate[4] / m)

  out <- capture.output(print(fit))
  expect_true(any(startsWith(out, "While-alive mean (area / time alive) of")))
  expect_identical(glance(fit)$estimand, "while_alive")
})

test_that("an unknown estimand is refused", {
  expect_error(vornix_auc(vornix_trial, estimand = "while"), "estimand", class = "vornix_error")
})
