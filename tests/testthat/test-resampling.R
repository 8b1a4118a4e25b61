# Resampling: reproducible under set.seed, equal to direct engine calls, and
# chunked calls give exactly the resamples of one call.

an_resample_data <- local({
  set.seed(21)
  simulate_vornix(n = c(25, 20), rate = c(1, 0.6), death_rate = 0.4, follow_up = 2)$data
})

test_that("bootstrap areas equal direct engine calls, arm after arm, and are reproducible", {
  set.seed(5)
  fit <- vornix_auc(an_resample_data, arm = "arm", tau = 1.5, inference = "bootstrap",
                    n_samples = 40)
  set.seed(5)
  direct <- lapply(c("A", "B"), function(arm) {
    cols <- arm_columns(an_resample_data, arm)
    engine("BootstrapSamplesR", 40L, sort(unique(cols$time)), cols$idx,
           cols$status, cols$time, cols$value, "trapezoid", TRUE, TRUE, 1.5)[1, ]
  })
  expect_equal(unname(fit$resamples), cbind(direct[[1]], direct[[2]]))
  expect_equal(fit$estimates$std.error, c(sd(direct[[1]]), sd(direct[[2]])))
  expect_equal(fit$estimates$conf.low,
               c(quantile(direct[[1]], 0.025, names = FALSE),
                 quantile(direct[[2]], 0.025, names = FALSE)))
  diff_draws <- direct[[2]] - direct[[1]]
  expect_equal(fit$contrasts$std.error[1], sd(diff_draws))
  expect_equal(fit$contrasts$conf.high[1], quantile(diff_draws, 0.975, names = FALSE))

  set.seed(5)
  again <- vornix_auc(an_resample_data, arm = "arm", tau = 1.5, inference = "bootstrap",
                      n_samples = 40)
  expect_identical(again$resamples, fit$resamples)
  next_run <- vornix_auc(an_resample_data, arm = "arm", tau = 1.5, inference = "bootstrap",
                         n_samples = 40)
  expect_false(identical(next_run$resamples, fit$resamples))
})

test_that("perturbation standard errors come from direct engine calls", {
  set.seed(6)
  fit <- vornix_auc(an_resample_data, arm = "arm", tau = 1.5, inference = "perturbation",
                    n_samples = 200, method = "right")
  set.seed(6)
  direct <- lapply(c("A", "B"), function(arm) {
    cols <- arm_columns(an_resample_data, arm)
    engine("PerturbationR", cols$idx, 200L, cols$status, cols$time, 1.5,
           cols$value, "right")[, 1]
  })
  expect_equal(fit$estimates$std.error, vapply(direct, sd, numeric(1)))
  z <- qnorm(0.975)
  expect_equal(fit$estimates$conf.high, fit$estimates$estimate + z * fit$estimates$std.error)
})

test_that("resampling in chunks gives exactly the resamples of one call", {
  cols <- arm_columns(an_resample_data, "A")
  grid <- sort(unique(cols$time))
  calls <- list(
    perturbation = function(k) {
      engine("PerturbationR", cols$idx, k, cols$status, cols$time, 1.5,
             cols$value, "trapezoid")[, 1]
    },
    bootstrap_areas = function(k) {
      engine("BootstrapSamplesR", k, grid, cols$idx, cols$status,
             cols$time, cols$value, "trapezoid", TRUE, TRUE, 1.5)[1, ]
    },
    bootstrap_curves = function(k) {
      engine("BootstrapSamplesR", k, grid, cols$idx, cols$status,
             cols$time, cols$value, "trapezoid", FALSE, FALSE, NULL)
    }
  )
  for (name in names(calls)) {
    set.seed(7)
    one_call <- calls[[name]](23L)
    set.seed(7)
    chunked <- internal("resample_chunked")(calls[[name]], 23L, "test", chunk_size = 5L)
    expect_identical(chunked, one_call, info = name)
  }
})

test_that("bootstrap bands of the curves are reproducible percentile bands", {
  set.seed(8)
  cv <- vornix_curve(an_resample_data, arm = "arm", tau = 1.5, bands = TRUE, n_samples = 30,
                     conf.level = 0.8)
  set.seed(8)
  cols <- arm_columns(an_resample_data, "A")
  draws <- engine("BootstrapSamplesR", 30L, sort(unique(cols$time)),
                  cols$idx, cols$status, cols$time, cols$value, "trapezoid", FALSE, FALSE, 1.5)
  band_a <- cv$curves[cv$curves$arm == "A", ]
  expect_equal(band_a$conf.low,
               apply(draws, 2, quantile, probs = 0.1, names = FALSE, na.rm = TRUE))
  expect_equal(band_a$conf.high,
               apply(draws, 2, quantile, probs = 0.9, names = FALSE, na.rm = TRUE))
  set.seed(8)
  again <- vornix_curve(an_resample_data, arm = "arm", tau = 1.5, bands = TRUE, n_samples = 30,
                        conf.level = 0.8)
  expect_identical(again$curves, cv$curves)
})

test_that("bands at a coarse display grid are the bands of curves on all record times", {
  times <- c(0.1, 0.45, 0.8, 1.3, 1.9)
  set.seed(9)
  cv <- vornix_curve(an_resample_data, arm = "arm", times = times, tau = 1.5, bands = TRUE,
                     n_samples = 25)
  set.seed(9)
  for (arm in c("A", "B")) {
    cols <- arm_columns(an_resample_data, arm)
    grid <- sort(unique(c(cols$time, times)))
    draws <- engine("BootstrapSamplesR", 25L, grid, cols$idx, cols$status,
                    cols$time, cols$value, "trapezoid", FALSE, FALSE, 1.5)
    shown <- c(times[times < 1.5], 1.5)
    at <- match(shown, c(grid[grid < 1.5], 1.5))
    rows <- cv$curves[cv$curves$arm == arm, ]
    expect_identical(rows$time, shown)
    expect_identical(cbind(rows$conf.low, rows$conf.high),
                     t(apply(draws[, at], 2, internal("percentile_interval"), level = 0.95)))
  }
  # the band surrounds the point estimate it belongs to
  expect_true(all(cv$curves$conf.low <= cv$curves$curve & cv$curves$curve <= cv$curves$conf.high))
})

test_that("a bootstrap ratio with resamples of area 0 has no standard error, interval or p-value", {
  # A control arm of 12 subjects of which only one has a value other than 0:
  # about a third of the resamples leave it out and have a reference area
  # of 0, where the ratio has no logarithm.
  ids <- unique(vornix_trial$id[vornix_trial$arm == "control"])[1:12]
  d <- vornix_trial[vornix_trial$arm == "treatment" | vornix_trial$id %in% ids, ]
  d$value[d$arm == "control" & d$id != ids[1]] <- 0
  set.seed(2)
  expect_message(
    fit <- vornix_auc(d, arm = "arm", tau = 1.5, inference = "bootstrap", n_samples = 200),
    "in 69 of 200 bootstrap resamples an area is not positive"
  )
  ratio <- fit$contrasts[fit$contrasts$type == "ratio", ]
  difference <- fit$contrasts[fit$contrasts$type == "difference", ]
  expect_true(all(is.na(ratio[c("std.error", "conf.low", "conf.high", "statistic", "p.value")])))
  expect_equal(ratio$estimate, fit$estimates$estimate[2] / fit$estimates$estimate[1])
  draws <- fit$resamples[, "treatment"] - fit$resamples[, "control"]
  expect_equal(difference$std.error, sd(draws))
  expect_false(is.na(difference$p.value))
})

test_that("curve bands default to 1,000 resamples", {
  # 200 resamples cost close to a point of coverage (curve-band-coverage.R)
  set.seed(4)
  cv <- vornix_curve(an_resample_data, arm = "arm", times = c(0.5, 1), bands = TRUE)
  expect_identical(cv$n_samples, 1000L)
  expect_output(print(cv), "1000 resamples")
})
