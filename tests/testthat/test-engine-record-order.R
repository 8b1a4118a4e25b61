# The estimator walks the records in time order once per call (a bucket sort
# for large data, a comparison sort for small or unusual data). These checks
# compare its curve table with references written in R on data large enough
# for the bucket sort, with the times that can trip it.

# Kaplan-Meier curve at the distinct record times, from the definition:
# everyone is at risk until their records with status 0 or 2 are passed.
reference_km <- function(d) {
  grid <- sort(unique(d$time))
  n <- length(unique(d$idx))
  ended <- d$status %in% c(0, 2)
  nar <- n - vapply(grid, function(g) sum(ended & d$time < g), 0)
  events <- vapply(grid, function(g) sum(d$status == 2 & d$time == g), 0)
  haz <- events / nar
  list(time = grid, nar = nar, haz = haz, surv = cumprod(c(1, 1 - haz))[seq_along(grid)])
}

# n_subjects subjects with k records each at times drawn by `draw_times`,
# each subject's records in time order; the subjects appear in random order.
records_with_times <- function(n_subjects, k, draw_times) {
  idx <- rep(sample(n_subjects), each = k)
  time <- as.vector(apply(matrix(draw_times(n_subjects * k), k), 2, sort))
  status <- rep(c(rep(1, k - 1), NA), n_subjects)
  status[is.na(status)] <- sample(c(0, 2), n_subjects, replace = TRUE)
  data.frame(idx = idx, time = time, status = status, value = round(rnorm(n_subjects * k), 2))
}

time_draws <- list(
  continuous = function(n) runif(n, 0, 10),
  `ties and signed zeros` = function(n) sample(c(-0, 0, seq(-3, 3, by = 0.25)), n, TRUE),
  `clustered` = function(n) c(rep(5, n %/% 2), runif(n - n %/% 2, 4.999, 5.001)),
  `wide range` = function(n) sample(c(-1e300, 1e300, runif(50, -1, 1)), n, TRUE),
  `range beyond the doubles` = function(n) sample(c(-1.5e308, 1.5e308, runif(50, -1, 1)), n, TRUE),
  `infinite times` = function(n) sample(c(-Inf, Inf, runif(50)), n, TRUE),
  `one time` = function(n) rep(2, n)
)

test_that("the curve table on the record times matches its definition", {
  set.seed(42)
  for (case in names(time_draws)) {
    d <- records_with_times(700, 3, time_draws[[case]])
    table <- engine("EstimatorR", d$idx, d$status, d$time, d$value, NULL,
                    "trapezoid", FALSE, FALSE, NULL)
    km <- reference_km(d)
    values <- engine("ValueMatrixR", km$time, d$idx, d$time, d$value)
    expect_identical(table$time, km$time, label = case)
    expect_equal(table$nar, km$nar, label = case)
    expect_equal(table$haz, km$haz, label = case)
    expect_equal(table$surv, km$surv, label = case)
    expect_equal(table$d, colMeans(values), tolerance = 1e-12, label = case)
  }
})

test_that("records grouped by subject or not give the same estimate", {
  set.seed(7)
  scattered <- records_with_times(1500, 4, time_draws$continuous)
  grouped <- scattered[order(scattered$idx, seq_len(nrow(scattered))), ]
  area <- function(d) {
    engine("EstimatorR", d$idx, d$status, d$time, d$value, NULL, "trapezoid", FALSE, TRUE, 6)
  }
  influence <- function(d) engine("InfluenceR", d$idx, d$status, d$time, 6, d$value, "left")
  expect_equal(area(scattered), area(grouped), tolerance = 1e-12)
  expect_equal(influence(scattered), influence(grouped), tolerance = 1e-12)
})
