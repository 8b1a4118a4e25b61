# Long engine calls stop at a user interrupt. An elapsed time limit reaches
# the engine's checks as an interrupt does, so the calls here run under one:
# each would take seconds (or far longer) to finish, and must end with R's
# "interrupt" condition, leave R's random-number state where the draws made
# so far put it, and give back the memory they took.

# The condition that ends `call` under an elapsed time limit. The time limit
# also reports itself as an error message on the way; that is kept out of
# the test output.
condition_at_time_limit <- function(call, limit = 0.3) {
  cond <- NULL
  utils::capture.output(type = "message", {
    setTimeLimit(elapsed = limit, transient = TRUE)
    cond <- tryCatch(
      {
        call()
        NULL
      },
      interrupt = identity, error = identity
    )
    setTimeLimit()
  })
  cond
}

set_rng_state <- function(state) assign(".Random.seed", state, envir = globalenv())

# Memory in use by the process (kB), or NA where the kernel does not say or
# where a sanitizer holds freed memory back.
resident_kb <- function() {
  status <- "/proc/self/status"
  if (!file.exists(status) || grepl("asan", Sys.getenv("LD_PRELOAD"))) return(NA_real_)
  line <- grep("^VmRSS:", readLines(status), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

# Memory of R's vectors (MB) after a collection.
r_vector_mb <- function() gc()["Vcells", 2]

# n subjects with three records each, the last a terminal event or censoring.
three_records <- function(n) {
  idx <- rep(seq_len(n), each = 3)
  data.frame(
    idx = idx,
    time = ave(rexp(3 * n), idx, FUN = cumsum),
    status = rep(c(1, 1, 0), n) + rep(c(0, 0, 2), n) * rbinom(3 * n, 1, 0.5),
    value = rnorm(3 * n)
  )
}

test_that("the bootstrap stops between resamples and returns its memory", {
  set.seed(61)
  d <- three_records(5000)
  grid <- seq(0, 4, length.out = 200)
  # 10^5 curves of 200 times: 160 MB of result, allocated before the first
  # resample, and some seconds of work.
  bootstrap <- function() {
    engine(
      "BootstrapSamplesR", 100000L, grid, d$idx, d$status,
      d$time, d$value, "trapezoid", FALSE, FALSE, NULL
    )
  }
  r_before <- r_vector_mb()
  rss_before <- resident_kb()
  set.seed(62)
  cond <- condition_at_time_limit(bootstrap)
  expect_s3_class(cond, "interrupt")

  # Every resample draws one uniform per subject, and the call stops only
  # between resamples: the stream stands after a whole number of them.
  stopped_at <- rng_state()
  set.seed(62)
  whole <- 0
  while (!identical(rng_state(), stopped_at) && whole < 1e5) {
    runif(nrow(d) / 3)
    whole <- whole + 1
  }
  expect_identical(rng_state(), stopped_at)
  expect_gt(whole, 0)

  expect_lt(r_vector_mb() - r_before, 20)
  if (!is.na(rss_before)) expect_lt(resident_kb() - rss_before, 60 * 1024)
})

test_that("perturbation stops, and the next call continues the stream", {
  set.seed(63)
  d <- three_records(3000)
  perturb <- function(n_samples, data = d) {
    engine(
      "PerturbationR", data$idx, n_samples, data$status,
      data$time, 3, data$value, "trapezoid"
    )
  }
  set.seed(64)
  before <- rng_state()
  cond <- condition_at_time_limit(function() perturb(1000000L))
  expect_s3_class(cond, "interrupt")
  stopped_at <- rng_state()
  expect_false(identical(stopped_at, before))

  # The state stored back is the live one: a call from it draws the same
  # numbers however it is reached.
  small <- d[d$idx <= 40, ]
  first <- perturb(5L, small)
  set_rng_state(stopped_at)
  expect_identical(perturb(5L, small), first)
})

test_that("the influence function stops within its subject-by-subject walk", {
  set.seed(65)
  d <- three_records(12000)
  # A subject that ends twice leaves nobody at risk at the last times, so
  # the terms are formed subject by subject along the whole grid.
  last <- d[d$idx == 1 & d$status != 1, ]
  d <- rbind(d, last)
  tau <- max(d$time) + 1
  small <- d[d$idx <= 30, ]
  expected <- influence_of(small, tau)

  cond <- condition_at_time_limit(function() influence_of(d, tau))
  expect_s3_class(cond, "interrupt")
  expect_identical(influence_of(small, tau), expected)
})
