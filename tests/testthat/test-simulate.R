# The simulator's known truth: the estimator recovers it.

test_that("a large simulated trial's estimates lie within 4 standard errors of the true areas", {
  set.seed(31)
  sim <- simulate_vornix(n = 1000, rate = c(1.5, 0.8), death_rate = c(0.3, 0.1),
                         censor_rate = 0.2, follow_up = 4, tau = 3)
  fit <- vornix_auc(sim$data, arm = "arm", tau = 3)
  expect_equal(sim$truth$area, c(1.5, 0.8) * (1 - exp(-c(0.3, 0.1) * 3) * (1 + c(0.3, 0.1) * 3)) /
                 c(0.3, 0.1)^2)
  expect_true(all(abs(fit$estimates$estimate - sim$truth$area) < 4 * fit$estimates$std.error))
  true_difference <- diff(sim$truth$area)
  expect_lt(abs(fit$contrasts$estimate[1] - true_difference), 4 * fit$contrasts$std.error[1])
})

test_that("the true area is the integral of the true mean curve", {
  for (l in c(0, 0.2, 1)) {
    integral <- integrate(function(t) 1.3 * t * exp(-l * t), 0, 2.5)$value
    expect_equal(internal("true_area")(1.3, l, 2.5), integral, tolerance = 1e-8, info = l)
  }
})

test_that("simulated records are well formed and follow the parameters", {
  set.seed(32)
  sim <- simulate_vornix(n = c(5, 7), censor_rate = 0, death_rate = 0, follow_up = 2,
                         arms = c("x", "y"))
  data <- sim$data
  prepared <- vornix_data(data, arm = "arm")
  expect_equal(as.vector(table(prepared$subjects$arm)), c(5, 7))
  # no deaths and no censoring before follow-up: everyone is followed to 2
  expect_true(all(prepared$subjects$end_time == 2 & prepared$subjects$end_status == 0))
  # the value counts the events so far
  visits <- data[data$status == 1 & data$time > 0, ]
  expect_equal(visits$value, sequence(rle(visits$id)$lengths))
  expect_equal(sim$truth$area, rep(2, 2))
})

test_that("per-arm parameters of differing lengths and repeated arm labels are refused", {
  cases <- list(
    list(args = list(rate = c(1, 2, 3), arms = c("a", "b")), error = "`rate` has 3 values for 2 arms"),
    list(args = list(rate = c(1, 2), death_rate = c(0.1, 0.2, 0.3)), error = "`rate` has 2 values for 3 arms"),
    list(args = list(arms = c("a", "a")), error = "`arms` must hold distinct"),
    list(args = list(arms = c("a", NA)), error = "`arms` must hold distinct")
  )
  for (case in cases) {
    expect_error(do.call(simulate_vornix, case$args), case$error, class = "vornix_error",
                 info = case$error)
    expect_error(
      do.call(vornix_power, c(list(n = 10, tau = 1, n_sim = 2), case$args)),
      case$error, class = "vornix_error", info = case$error
    )
  }
  expect_identical(simulate_vornix(n = 3, rate = c(1, 2), arms = c("x", "y"))$truth$arm, c("x", "y"))
})

test_that("staggered entry adds each subject's entry and leaves the records as they were", {
  set.seed(5)
  plain <- simulate_vornix(n = 10000, rate = c(1, 0.6), follow_up = 2)
  set.seed(5)
  staggered <- simulate_vornix(n = 10000, rate = c(1, 0.6), follow_up = 2, accrual = 2,
                               ramp_up = 1)
  expect_identical(staggered$data[names(plain$data)], plain$data)
  entry <- staggered$data$entry[!duplicated(staggered$data$id)]
  expect_true(all(entry > 0 & entry < 2))
  # the rate of entry rises over the first year: a third of the subjects
  # enter in it, (1 / 2) / (2 - 1 / 2), and half of those in its last quarter
  expect_equal(mean(entry <= 1), 1 / 3, tolerance = 0.03)
  expect_equal(mean(entry > 0.75 & entry <= 1) / mean(entry <= 1), 1 - 0.75^2,
               tolerance = 0.03)
  expect_equal(mean(entry > 1.5), 0.5 / 1.5, tolerance = 0.03)
  at_one <- vornix_cut(staggered$data, 1, arm = "arm", time_zero = "entry")
  expect_equal(nrow(at_one$subjects), sum(entry <= 1))
})
