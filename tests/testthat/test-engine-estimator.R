estimate <- function(data = two_subjects, eval_times = NULL, method = "trapezoid",
                     replace_na = FALSE, area_only = TRUE, tau = NULL) {
  engine(
    "EstimatorR", data$idx, data$status, data$time, data$value,
    eval_times, method, replace_na, area_only, tau
  )
}

curve_table <- function(...) {
  estimate(..., area_only = FALSE)
}

two_subjects_curve <- data.frame(
  time = c(1, 2, 3),
  nar = c(2, 2, 1),
  y = c(1, 1, 0.5),
  haz = c(0, 0.5, 0),
  surv = c(1, 1, 0.5),
  d = c(3, 3, 2),
  exp = c(3, 3, 2)
)

test_that("the curve table on the distinct record times", {
  expect_equal(curve_table(), two_subjects_curve)
})

test_that("the area is a plain number, by the method's weights", {
  area <- estimate()
  expect_null(dim(area))
  expect_type(area, "double")
  expect_equal(area, 5.5)
  expect_equal(estimate(method = "left"), 6)
  expect_equal(estimate(method = "right"), 5)
})

test_that("a given grid is sorted and made distinct", {
  expect_equal(curve_table(eval_times = c(3, 1, 2, 1)), two_subjects_curve)
  expect_equal(curve_table(eval_times = 1:3), two_subjects_curve)
})

test_that("tau cuts the grid, and only when it is given", {
  truncated <- data.frame(
    time = c(1, 2, 2.5), nar = c(2, 2, 1), y = c(1, 1, 0.5), haz = c(0, 0.5, 0),
    surv = c(1, 1, 0.5), d = c(3, 3, 2), exp = c(3, 3, 2)
  )
  expect_equal(curve_table(tau = 2.5), truncated)
  expect_equal(estimate(tau = 2.5), 4.25)
  expect_equal(estimate(tau = 2), 3)
  # A tau beyond the grid leaves it whole: the area stops at the last time.
  expect_equal(estimate(tau = 10), 5.5)
  expect_equal(curve_table(eval_times = 1:4, tau = 10)$time, 1:4)
})

test_that("nobody at risk gives NaN, which replace_na turns to 0", {
  for (method in c("left", "right", "trapezoid")) {
    expect_identical(estimate(eval_times = 1:4, method = method), NaN, label = method)
  }
  expect_equal(estimate(eval_times = 1:4, replace_na = TRUE), 6.5)

  last_row <- function(table) unlist(table[4, ])
  expect_equal(
    last_row(curve_table(eval_times = 1:4)),
    c(time = 4, nar = 0, y = 0, haz = NaN, surv = 0.5, d = 0, exp = NaN)
  )
  expect_equal(
    last_row(curve_table(eval_times = 1:4, replace_na = TRUE)),
    c(time = 4, nar = 0, y = 0, haz = 0, surv = 0.5, d = 0, exp = 0)
  )
})

test_that("replace_na leaves infinite values alone", {
  # At time 4 subject 2 still carries its value but nobody is at risk.
  table <- curve_table(eval_times = c(1, 2, 4), replace_na = TRUE)
  expect_equal(table$haz, c(0, 0.5, 0))
  expect_equal(table$d, c(3, 3, 2))
  expect_equal(table$exp, c(3, 3, Inf))
  expect_identical(estimate(eval_times = c(1, 2, 4), replace_na = TRUE), Inf)
})

test_that("the method is read only for the area", {
  expect_equal(curve_table(method = "Trapezoid"), two_subjects_curve)
  expect_error(estimate(method = "Trapezoid"), "Invalid integration method", fixed = TRUE)

  one_time <- data.frame(
    time = 2, nar = 2, y = 1, haz = 0.5, surv = 1, d = 3, exp = 3
  )
  expect_equal(curve_table(eval_times = 2), one_time)
  expect_error(estimate(eval_times = 2), "At least two distinct time points are required", fixed = TRUE)
})

test_that("errors arise in the order of the computation", {
  with_data <- function(...) modifyList(as.list(two_subjects), list(...))
  cases <- list(
    list(
      args = list(data = with_data(idx = c(1, NaN, 2, 2)), eval_times = "1"),
      message = "unique(): detected NaN"
    ),
    list(
      args = list(eval_times = list(1), tau = 1:2),
      message = "Not compatible with requested type: [type=list; target=double]."
    ),
    list(
      args = list(eval_times = c(1, NaN), tau = 1:2),
      message = "unique(): detected NaN"
    ),
    list(
      args = list(data = with_data(time = c(1, NaN, 1, 3)), tau = 1:2),
      message = "unique(): detected NaN"
    ),
    list(
      args = list(tau = 1:2, method = "none"),
      message = "Expecting a single value: [extent=2]."
    ),
    list(
      args = list(tau = "2", method = "none"),
      message = "Not compatible with requested type: [type=character; target=double]."
    ),
    list(
      args = list(data = with_data(value = c(2, 2)), eval_times = 2, method = "none"),
      message = "Mat::elem(): index out of bounds"
    ),
    list(
      args = list(data = with_data(status = c(1, 2)), eval_times = 2, method = "none"),
      message = "Mat::elem(): index out of bounds"
    ),
    list(
      args = list(eval_times = 2, method = "none"),
      message = "At least two distinct time points are required"
    ),
    list(
      args = list(method = "none"),
      message = "Invalid integration method"
    )
  )
  for (case in cases) {
    expect_identical(error_message(do.call(estimate, case$args)), case$message)
  }
})

test_that("with unit values the area is the restricted mean survival time", {
  skip_if_not_installed("survival")
  set.seed(20240611)
  data <- simulate_unit_values(300)

  ends <- data[data$status %in% c(0, 2), ]
  fit <- survival::survfit(survival::Surv(time, status == 2) ~ 1, data = ends)
  rmst <- function(tau) summary(fit, rmean = tau)$table[["rmean"]]

  for (tau in c(max(data$time), median(ends$time), 1.234)) {
    expect_equal(
      estimate(data, method = "right", tau = tau),
      rmst(tau),
      tolerance = 1e-12,
      label = paste("area up to", tau)
    )
  }
})
