# Requests the engine cannot hold, and resampling settings that cannot give
# a standard error, are refused before any computation.

test_that("sizes beyond the engine's 32-bit indices are refused with the size and a remedy", {
  many <- data.frame(id = seq_len(32769), time = 1, status = 0, value = 1)
  expect_error(
    vornix_interpolate(many, times = seq_len(65536)),
    "2,147,549,184 rows \\(32,769 subjects x 65,536 times\\), more than the 2,147,483,647 the engine can hold; interpolate onto fewer times",
    class = "vornix_error"
  )
  expect_error(
    vornix_curve(vornix_trial, arm = "arm", times = 0:9, bands = TRUE, n_samples = 2e8),
    "cells \\(200,000,000 resamples x 20 times\\).*use fewer resamples",
    class = "vornix_error"
  )
  expect_error(simulate_vornix(rate = 1e9), "records \\(expected.*lower `rate`, `n` or `follow_up`",
               class = "vornix_error")
})

test_that("a request beyond the machine's memory is refused, naming both sizes", {
  expect_error(
    internal("check_engine_size")(1e6, 5e9, "rows", "use fewer", memory = 4 * 1024^3),
    "needs about 4.66 GB for 1,000,000 rows, more than the 4 GB of memory available; use fewer\\.",
    class = "vornix_error"
  )
  expect_silent(internal("check_engine_size")(1e6, 5e9, "rows", "use fewer", memory = NA))
})

test_that("each size guard refuses a request one byte beyond the memory available, and not at it", {
  # The memory a request needs, worked out from the sizes of what it holds;
  # each is above the size that is never refused.
  guards <- list(
    interpolation = list(check = function(memory) internal("check_interpolation_size")(1000, 5000, memory),
                         bytes = 1000 * 5000 * 128, what = "5,000,000 rows \\(1,000 subjects x 5,000 times\\)"),
    resamples = list(check = function(memory) internal("check_resample_count_size")(1e7, 2, 3, memory),
                     bytes = 8 * 1e7 * (2 * 2 * 3 + 3), what = "10,000,000 resamples \\(`n_samples`\\) for 2 arms and 3 tau"),
    multiplier = list(check = function(memory) internal("check_multiplier_size")(1e5, 100, 3, memory),
                      bytes = 8 * 1e7 * (2 * 3 - 1 + 3), what = "10,000,000 cells \\(100,000 multiplier draws x 100 taus\\)"),
    power = list(check = function(memory) internal("check_power_size")(1e6, 3, memory),
                 bytes = 3e6 * (464 + 8 + 24), what = "3,000,000 trials \\(`n_sim` = 1,000,000 for each of 3 sample sizes\\)")
  )
  for (name in names(guards)) {
    guard <- guards[[name]]
    expect_silent(guard$check(guard$bytes))
    expect_error(guard$check(guard$bytes - 1), paste0("needs about .* for ", guard$what, ", more than"),
                 class = "vornix_error", info = name)
  }
})

test_that("a small request is never refused for memory, even when none reads as available", {
  # A 2,000-trial power run needs about 1 MB; the system's figure can read 0
  # for a moment.
  expect_silent(internal("check_power_size")(2000, 1, memory = 0))
  floor <- 256 * 1024^2
  expect_silent(internal("check_engine_size")(1, floor, "rows", "use fewer", memory = 0))
  expect_error(internal("check_engine_size")(1, floor + 1, "rows", "use fewer", memory = 0),
               "needs about 256 MB for 1 rows, more than the 0 bytes of memory available",
               class = "vornix_error")
  # above the floor, a request within the memory available passes
  expect_silent(internal("check_engine_size")(1, 2 * floor, "rows", "use fewer", memory = 2 * floor))
})

test_that("resampling, multiplier and power runs beyond any machine's memory are refused at once", {
  calls <- list(
    n_samples = function() vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 2e9),
    n_multiplier = function() vornix_area_curve(vornix_trial, arm = "arm", n_multiplier = 2e9),
    n_sim = function() vornix_power(n = c(20, 40), tau = 1, rate = c(1, 2), follow_up = 2, n_sim = 2e9),
    power_samples = function() {
      vornix_power(n = 20, tau = 1, rate = c(1, 2), follow_up = 2, inference = "bootstrap", n_samples = 2e9)
    }
  )
  remedies <- c(n_samples = "use fewer resamples \\(`n_samples`\\)",
                n_multiplier = "use fewer draws \\(`n_multiplier`\\)",
                n_sim = "use fewer trials \\(`n_sim`\\)",
                power_samples = "use fewer resamples \\(`n_samples`\\)")
  for (name in names(calls)) {
    expect_error(calls[[name]](), paste0("of memory available; ", remedies[[name]]),
                 class = "vornix_error", info = name)
  }
})

test_that("resampling with fewer than 2 resamples is an error; influence inference ignores n_samples", {
  calls <- list(
    bootstrap = function() vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 1),
    perturbation = function() vornix_auc(vornix_trial, arm = "arm", inference = "perturbation", n_samples = 1),
    bands = function() vornix_curve(vornix_trial, arm = "arm", bands = TRUE, n_samples = 1)
  )
  for (name in names(calls)) {
    expect_error(calls[[name]](), "`n_samples` must be at least 2 with .*got 1\\.",
                 class = "vornix_error", info = name)
  }
  expect_s3_class(vornix_auc(vornix_trial, arm = "arm", tau = 2, n_samples = 1), "vornix_auc")
})
