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
    VORNIX:::check_engine_size(1e6, 5e9, "rows", "use fewer", memory = 4 * 1024^3),
    "needs about 4.66 GB for 1,000,000 rows, more than this machine's 4 GB of memory; use fewer\\.",
    class = "vornix_error"
  )
  expect_silent(VORNIX:::check_engine_size(1e6, 5e9, "rows", "use fewer", memory = NA))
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
