# Bootstrap resampling of whole subjects: one uniform draw per subject,
# every draw a subject of its own, and the area estimator run on each
# resample.

draw <- function(d) {
  engine("DrawBootstrapR", d$idx, d$status, d$time, d$value)
}

bootstrap <- function(d, n_samples, eval_times, method = "trapezoid",
                      replace_na = FALSE, area_only = TRUE, tau = NULL) {
  engine(
    "BootstrapSamplesR", n_samples, eval_times, d$idx, d$status, d$time,
    d$value, method, replace_na, area_only, tau
  )
}

state_after_uniforms <- function(seed, count) {
  set.seed(seed)
  runif(count)
  rng_state()
}

# Zero-based positions among the sorted distinct identifiers: the integer
# part of n / 32767 times a uniform on (0, 32767), at most n - 1.
draw_positions <- function(n) {
  pmin(floor(n / 32767 * runif(n, 0, 32767)), n - 1)
}

resample_by_hand <- function(d, positions) {
  ids <- sort(unique(d$idx))
  blocks <- lapply(seq_along(positions), function(i) {
    own <- d[d$idx == ids[positions[i] + 1], ]
    cbind(i - 1, own$status, own$time, own$value)
  })
  do.call(rbind, blocks)
}

bootstrap_by_hand <- function(d, n_samples, eval_times, method, replace_na,
                              area_only, tau) {
  n <- length(unique(d$idx))
  estimates <- lapply(seq_len(n_samples), function(b) {
    s <- resample_by_hand(d, draw_positions(n))
    res <- engine(
      "EstimatorR", s[, 1], s[, 2], s[, 3], s[, 4], eval_times, method,
      replace_na, area_only, tau
    )
    if (area_only) res else res$exp
  })
  if (area_only) {
    matrix(unlist(estimates), nrow = 1)
  } else {
    do.call(rbind, estimates)
  }
}

# Subjects are interleaved; subject 50 lists its records out of time order.
five <- data.frame(
  idx = c(20, 10, 50, 30, 20, 40, 10, 50, 30, 40, 50),
  status = c(1, 1, 2, 1, 2, 1, 0, 1, 2, 0, 1),
  time = c(1, 1, 5, 2, 2, 1.5, 3, 1, 4, 2.5, 2),
  value = c(2, 3, 1, 1, 5, 6, 4, 0, 2, 6, 3)
)

test_that("a resample copies drawn subjects' records under new identifiers", {
  set.seed(3)
  positions <- draw_positions(5)
  expect_gt(anyDuplicated(positions), 0)
  state_after <- rng_state()

  set.seed(3)
  got <- draw(five)
  expect_identical(got, resample_by_hand(five, positions))
  expect_identical(unique(got[, 1]), c(0, 1, 2, 3, 4))
  expect_identical(rng_state(), state_after)
})

test_that("one subject takes one uniform, no subject none", {
  one <- five[five$idx == 50, ]
  set.seed(4)
  got <- draw(one)
  expect_identical(got, cbind(0, one$status, one$time, one$value))
  expect_identical(rng_state(), state_after_uniforms(4, 1))

  set.seed(4)
  expect_identical(draw(five[0, ]), matrix(numeric(0), 0, 4))
  expect_identical(rng_state(), state_after_uniforms(4, 0))
})

test_that("records are selected by the exact identifier drawn", {
  d <- data.frame(
    idx = c(1, 1.5, 3e9, 1, 1.5, 3e9),
    status = c(1, 1, 1, 0, 2, 2),
    time = c(1, 2, 3, 4, 5, 6),
    value = c(10, 15, 30, 11, 16, 31)
  )
  drawn <- lapply(1:3, function(seed) {
    set.seed(seed)
    positions <- draw_positions(3)
    set.seed(seed)
    expect_identical(draw(d), resample_by_hand(d, positions))
    positions
  })
  expect_setequal(unlist(drawn), 0:2)
})

test_that("with 32768 subjects the last one can be drawn", {
  n <- 32768
  ids <- rev(seq_len(n) - 1)
  d <- data.frame(idx = ids, status = 0, time = 1, value = ids)
  set.seed(2)
  positions <- draw_positions(n)
  expect_true(any(positions == n - 1))

  set.seed(2)
  got <- draw(d)
  expect_identical(got[, 1], seq_len(n) - 1)
  expect_identical(got[, 4], positions)
  expect_identical(rng_state(), state_after_uniforms(2, n))
})

expect_bootstrap_by_hand <- function(d, case, n_samples = 12, seed = 31) {
  set.seed(seed)
  expected <- do.call(bootstrap_by_hand, c(list(d, n_samples), case))
  set.seed(seed)
  got <- do.call(bootstrap, c(list(d, n_samples), case))
  expect_equal(got, expected, tolerance = 1e-12)
  n <- length(unique(d$idx))
  expect_identical(rng_state(), state_after_uniforms(seed, n_samples * n))
}

bootstrap_case <- function(eval_times, method = "trapezoid", replace_na = FALSE,
                           area_only = TRUE, tau = NULL) {
  list(eval_times = eval_times, method = method, replace_na = replace_na,
       area_only = area_only, tau = tau)
}

test_that("estimates equal the estimator on resamples drawn by hand", {
  data_times <- sort(unique(five$time))
  beyond <- c(0.5, 1, 2, 3, 6)
  cases <- list(
    bootstrap_case(data_times),
    bootstrap_case(data_times, "left", tau = 2.7),
    bootstrap_case(beyond, "right", replace_na = TRUE),
    bootstrap_case(beyond, replace_na = TRUE, area_only = FALSE),
    bootstrap_case(data_times, area_only = FALSE),
    bootstrap_case(data_times, "bogus", area_only = FALSE, tau = 2.7)
  )
  for (case in cases) expect_bootstrap_by_hand(five, case)
})

test_that("estimates agree on records with shared and repeated times", {
  set.seed(40)
  n <- 25
  n_records <- sample(1:4, n, replace = TRUE)
  idx <- rep(seq_len(n) * 3, n_records)
  last <- !duplicated(idx, fromLast = TRUE)
  d <- data.frame(
    idx = idx,
    status = ifelse(last, sample(c(0, 2), length(idx), replace = TRUE), 1),
    time = ave(sample(0:2, length(idx), replace = TRUE), idx, FUN = cumsum) + 1,
    value = replace(round(rnorm(length(idx), 4), 1), c(3, 17), NaN)
  )
  d <- d[sample(nrow(d)), ]
  data_times <- sort(unique(d$time))
  mixed <- sort(c(data_times, 0.5, 2.5, max(data_times) + 2))
  cases <- list(
    bootstrap_case(data_times),
    bootstrap_case(mixed, "left", tau = median(data_times) + 0.5),
    bootstrap_case(mixed, area_only = FALSE),
    bootstrap_case(mixed, replace_na = TRUE, area_only = FALSE, tau = 2.5)
  )
  for (case in cases) {
    expect_bootstrap_by_hand(d, case, n_samples = 10, seed = 41)
  }
})

test_that("consecutive calls continue the stream", {
  set.seed(35)
  expected <- bootstrap_by_hand(five, 6, c(1, 2, 3), "trapezoid", FALSE, TRUE,
                                NULL)
  set.seed(35)
  first <- bootstrap(five, 3, c(1, 2, 3))
  second <- bootstrap(five, 3, c(1, 2, 3))
  expect_equal(cbind(first, second), expected, tolerance = 1e-12)
})

test_that("result shapes follow the mode and the truncated grid", {
  eval_times <- c(0.5, 1, 2, 3, 6)
  set.seed(32)
  expect_identical(dim(bootstrap(five, 4, eval_times)), c(1L, 4L))
  expect_identical(
    dim(bootstrap(five, 4, eval_times, area_only = FALSE)), c(4L, 5L)
  )
  expect_identical(
    dim(bootstrap(five, 4, eval_times, area_only = FALSE, tau = 2.5)),
    c(4L, 4L)
  )

  state_before <- rng_state()
  expect_identical(dim(bootstrap(five, 0, eval_times)), c(1L, 0L))
  expect_identical(
    dim(bootstrap(five, 0, eval_times, area_only = FALSE, tau = 2.5)),
    c(0L, 4L)
  )
  expect_identical(rng_state(), state_before)
})

test_that("a negative number of resamples fails before any draw", {
  set.seed(33)
  state_before <- rng_state()
  nan_idx <- transform(five, idx = replace(idx, 1, NaN))
  for (n_samples in c(-1L, -3L, NA_integer_)) {
    expect_error(bootstrap(five, n_samples, c(1, 2, 3)), "n_samples")
    expect_error(bootstrap(nan_idx, n_samples, c(1, 2, 3)), "n_samples")
  }
  expect_identical(rng_state(), state_before)
})

test_that("an error after drawing still stores the stream state back", {
  set.seed(34)
  expect_error(
    bootstrap(five, 3, c(1, 2, 3), method = "bogus"),
    "Invalid integration method"
  )
  expect_identical(rng_state(), state_after_uniforms(34, 5))
})

# The mean curve on a grid taken as it is given (the estimator's own grid
# step sorts it), from the value matrix and the Kaplan-Meier table.
curve_on_grid <- function(s, eval_times) {
  n <- length(unique(s[, 1]))
  v <- engine("ValueMatrixR", eval_times, s[, 1], s[, 3], s[, 4])
  km <- engine("KaplanMeierR", eval_times, s[, 1], s[, 2], s[, 3])
  (colSums(v) / n) / (km$nar / n) * km$surv
}

test_that("grids out of order or with repeats: the copied records' curves", {
  # Such grids leave the counts of draws aside: each resample's records are
  # copied and the estimator runs on the copies, on the grid as given.
  n <- length(unique(five$idx))
  for (grid in list(c(3, 1, 2, 5), c(1, 2, 2, 4.5), c(0.5, 2, 1.5))) {
    set.seed(36)
    expected <- t(vapply(seq_len(8), function(b) {
      curve_on_grid(resample_by_hand(five, draw_positions(n)), grid)
    }, numeric(length(grid))))
    set.seed(36)
    got <- bootstrap(five, 8, grid, area_only = FALSE)
    expect_equal(got, expected, tolerance = 1e-12)
    expect_identical(rng_state(), state_after_uniforms(36, 8 * n))
  }
  # The area needs an ascending grid; the first resample's draws are made.
  set.seed(37)
  expect_error(
    bootstrap(five, 8, c(3, 1, 2, 5)),
    "Evaluation times must be strictly increasing"
  )
  expect_identical(rng_state(), state_after_uniforms(37, n))
})
