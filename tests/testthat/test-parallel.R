# Parallel resampling and power simulation under future plans: the numbers
# depend on the seed only, never on the plan, and errors on workers come back
# as they would in the session.

skip_if_not_installed("future")
skip_if_not_installed("future.apply")
skip_if_not_installed("progressr")

parallel_trial <- local({
  set.seed(21)
  simulate_vornix(n = c(30, 25), rate = c(1, 0.6), death_rate = 0.4, follow_up = 2)$data
})

parallel_records <- local({
  sim <- parallel_trial[parallel_trial$arm == "A", ]
  list(idx = as.double(sim$id), status = sim$status, time = sim$time, value = sim$value)
})

# Everything parallel mode computes here, drawn after one seed: bootstrap
# areas over several chunks, perturbation areas, bootstrap curves, a power
# simulation, and the same through the analysis functions.
parallel_results <- function() {
  rec <- parallel_records
  set.seed(11)
  list(
    auc = vornix_auc(parallel_trial, arm = "arm", tau = 1.5, inference = "bootstrap",
                     n_samples = 260, parallel = TRUE)$resamples,
    bands = vornix_curve(parallel_trial, arm = "arm", tau = 1.5, times = c(0.5, 1),
                         bands = TRUE, n_samples = 260, parallel = TRUE)$curves,
    cluster_bands = vornix_curve(parallel_trial, arm = "arm", tau = 1.5, times = c(0.5, 1),
                                 bands = TRUE, n_samples = 260, parallel = TRUE,
                                 cluster = ~ id %% 7)$curves,
    bootstrap = internal("resample_areas")(rec, "all", "bootstrap", 520L, 1.5, "trapezoid",
                                           parallel = TRUE),
    perturbation = internal("resample_areas")(rec, "all", "perturbation", 1100L, 1.5, "left",
                                              parallel = TRUE),
    curves = internal("resample_curves")(rec, "all", 260L, c(0.5, 1, 1.5), NULL, parallel = TRUE),
    power = vornix_power(n = c(10, 20), tau = 1.5, rate = c(1, 0.5), death_rate = 0.3,
                         follow_up = 2, n_sim = 6, parallel = TRUE)
  )
}

# An engine failure inside a worker (an integration rule the engine refuses).
worker_error <- function() {
  tryCatch(
    internal("resample_areas")(parallel_records, "all", "bootstrap", 300L, 1.5, "none",
                               parallel = TRUE),
    error = identity
  )
}

old_plan <- future::plan(future::sequential)
reference <- parallel_results()
reference_error <- worker_error()

test_that("parallel mode is reproducible, differs from the sequential stream and keeps its shapes", {
  expect_identical(parallel_results(), reference)
  expect_length(reference$bootstrap, 520L)
  expect_length(reference$perturbation, 1100L)
  expect_identical(dim(reference$curves), c(260L, 3L))
  expect_false(anyNA(reference$bootstrap))

  set.seed(11)
  sequential <- internal("resample_areas")(parallel_records, "all", "bootstrap", 520L, 1.5,
                                           "trapezoid")
  expect_false(isTRUE(all.equal(sequential, reference$bootstrap)))
  # the same distribution all the same
  expect_lt(abs(mean(sequential) - mean(reference$bootstrap)), 4 * sd(sequential) / sqrt(520))
  # the caller's stream moves on, so a second run differs
  set.seed(11)
  first <- internal("resample_areas")(parallel_records, "all", "bootstrap", 520L, 1.5,
                                      "trapezoid", parallel = TRUE)
  second <- internal("resample_areas")(parallel_records, "all", "bootstrap", 520L, 1.5,
                                       "trapezoid", parallel = TRUE)
  expect_false(isTRUE(all.equal(first, second)))
})

test_that("an error on a worker comes back as the error of a sequential run", {
  set.seed(1)
  sequential <- tryCatch(
    internal("resample_areas")(parallel_records, "all", "bootstrap", 300L, 1.5, "none"),
    error = identity
  )
  expect_s3_class(reference_error, "vornix_error")
  expect_identical(conditionMessage(reference_error), conditionMessage(sequential))
  expect_match(conditionMessage(reference_error), "Invalid integration method")
})

test_that("parallel mode names the missing package and how to install it", {
  ns <- asNamespace("VORNIX")
  real <- internal("is_installed")
  unlockBinding("is_installed", ns)
  assign("is_installed", function(package) package != "future.apply", envir = ns)
  on.exit({
    assign("is_installed", real, envir = ns)
    lockBinding("is_installed", ns)
  })
  expect_error(
    internal("resample_areas")(parallel_records, "all", "bootstrap", 10L, 1.5, "trapezoid",
                               parallel = TRUE),
    "needs the package future.apply; install it with install.packages\\(\"future.apply\"\\)",
    class = "vornix_error"
  )
})

test_that("two multisession workers give the numbers of a sequential plan", {
  skip_unless_installed_for_workers()
  future::plan(future::multisession, workers = 2)
  on.exit(future::plan(future::sequential))
  expect_identical(parallel_results(), reference)
  err <- worker_error()
  expect_s3_class(err, "vornix_error")
  expect_identical(conditionMessage(err), conditionMessage(reference_error))
})

test_that("a cluster of two local workers gives the numbers of a sequential plan", {
  skip_unless_installed_for_workers()
  future::plan(future::cluster, workers = c("localhost", "localhost"))
  on.exit(future::plan(future::sequential))
  expect_identical(parallel_results(), reference)
})

future::plan(old_plan)
