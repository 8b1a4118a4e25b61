# Perturbation resampling: averages of influence values times standard normal
# weights drawn by the polar method from R's uniform stream.

perturb <- function(d, n_samples, tau = 4.5, method = "trapezoid") {
  engine(
    "PerturbationR", d$idx, n_samples, d$status, d$time, tau, d$value, method
  )
}

# Polar method: pairs from uniforms on (0, 32767) scaled by 1 / 32767, then,
# for an odd count, the last weight from uniforms on (0, 1).
polar_weights <- function(n) {
  scale <- 1 / 32767
  w <- numeric(n)
  for (i in seq_len(n %/% 2)) {
    repeat {
      x <- 2 * runif(1, 0, 32767) * scale - 1
      y <- 2 * runif(1, 0, 32767) * scale - 1
      s <- x * x + y * y
      if (s < 1) break
    }
    k <- sqrt((-2 * log(s)) / s)
    w[2 * i - c(1, 0)] <- c(x * k, y * k)
  }
  if (n %% 2 == 1) {
    repeat {
      x <- 2 * runif(1, 0, 1) - 1
      y <- 2 * runif(1, 0, 1) - 1
      s <- x * x + y * y
      if (s < 1) break
    }
    w[n] <- x * sqrt((-2 * log(s)) / s)
  }
  w
}

perturb_by_hand <- function(psi, n_samples) {
  means <- vapply(
    seq_len(n_samples),
    function(r) mean(psi * polar_weights(length(psi))),
    numeric(1)
  )
  matrix(means, ncol = 1)
}

three <- data.frame(
  idx = c(1, 2, 3, 1, 2, 3),
  time = c(1, 1.5, 2, 3, 4, 5),
  status = c(1, 1, 1, 2, 0, 2),
  value = c(2, 1, 5, 4, 3, 6)
)
first_subjects <- function(k) three[three$idx <= k, ]

test_that("1, 2 and 3 subjects draw their weights by the polar method", {
  for (k in 1:3) {
    d <- first_subjects(k)
    psi <- influence_of(d, 4.5)$psi
    expect_identical(all(psi != 0), k > 1)
    set.seed(100 + k)
    expected <- perturb_by_hand(psi, 40)
    state_after <- rng_state()

    set.seed(100 + k)
    got <- perturb(d, 40)
    expect_equal(got, expected, tolerance = 1e-12)
    expect_identical(rng_state(), state_after)
  }
})

test_that("weights are pinned for a larger odd number of subjects", {
  set.seed(5)
  n <- 31
  d <- data.frame(
    idx = rep(seq_len(n), each = 2),
    time = as.vector(rbind(runif(n, 0, 1), runif(n, 1, 3))),
    status = rep(c(1, 2), n),
    value = rnorm(2 * n)
  )
  d$status[seq(2, 2 * n, by = 4)] <- 0
  psi <- influence_of(d, 2.5)$psi

  set.seed(6)
  expected <- perturb_by_hand(psi, 30)
  state_after <- rng_state()
  set.seed(6)
  expect_equal(perturb(d, 30, tau = 2.5), expected, tolerance = 1e-12)
  expect_identical(rng_state(), state_after)
})

test_that("calls continue the stream and a seed repeats the numbers", {
  psi <- influence_of(three, 4.5)$psi
  set.seed(7)
  expected <- perturb_by_hand(psi, 2 * 15)

  set.seed(7)
  first <- perturb(three, 15)
  second <- perturb(three, 15)
  expect_equal(rbind(first, second), expected, tolerance = 1e-12)
  expect_false(isTRUE(all.equal(first, second)))

  set.seed(7)
  expect_identical(perturb(three, 15), first)
})

test_that("zero resamples give a 0 x 1 matrix without drawing", {
  set.seed(8)
  state_before <- rng_state()
  res <- perturb(three, 0)
  expect_identical(dim(res), c(0L, 1L))
  expect_identical(rng_state(), state_before)

  # The influence values are still computed, so their errors still show.
  expect_error(
    perturb(three, 0, method = "bogus"), "Invalid integration method"
  )
})

test_that("a negative number of resamples fails before anything is computed", {
  nan_idx <- transform(three, idx = c(1, NaN, 3, 1, NaN, 3))
  set.seed(9)
  state_before <- rng_state()
  for (n_samples in c(-1L, -5L, NA_integer_)) {
    expect_error(perturb(three, n_samples), "n_samples")
    expect_error(perturb(three, n_samples, method = "bogus"), "n_samples")
    expect_error(perturb(nan_idx, n_samples), "n_samples")
  }
  expect_identical(rng_state(), state_before)
})

test_that("the spread of the resamples matches the influence values", {
  set.seed(10)
  n <- 400
  first_time <- runif(n, 0, 2)
  end_time <- first_time + rexp(n)
  d <- data.frame(
    idx = rep(seq_len(n), 2),
    time = c(first_time, end_time),
    status = c(rep(1, n), sample(c(0, 2), n, replace = TRUE)),
    value = c(rnorm(n, 3), rnorm(n, 4))
  )
  tau <- quantile(end_time, 0.8, names = FALSE)
  psi <- influence_of(d, tau)$psi

  res <- perturb(d, 2000, tau = tau)
  expect_equal(sd(res), sqrt(sum(psi^2)) / n, tolerance = 0.1)
  expect_lt(abs(mean(res)), 4 * sqrt(sum(psi^2)) / n / sqrt(2000))
})
