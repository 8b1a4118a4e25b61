calc_mu <- function(method, d = c(2, 2, 2), surv = c(1, 0.5, 0.5),
                    eval_times = c(0, 1, 3), y = c(1, 1, 0.5)) {
  engine("CalcMuR", d, surv, eval_times, y, method)
}

test_that("mu is the weighted area of the mean curve strictly after each time", {
  # The mean curve is 2, 1, 2 on the grid 0, 1, 3.
  expect_equal(calc_mu("trapezoid"), matrix(c(3.5, 2, 0)))
  expect_equal(calc_mu("left"), matrix(c(2, 0, 0)))
  expect_equal(calc_mu("right"), matrix(c(5, 4, 0)))
})

test_that("no guard against zero values", {
  expect_equal(calc_mu("trapezoid", d = c(0, 0, 0)), matrix(c(0, 0, 0)))
  # A zero proportion at risk makes every earlier element non-finite.
  expect_equal(calc_mu("trapezoid", y = c(1, 0, 0.5)), matrix(c(Inf, 2, 0)))
  expect_equal(calc_mu("trapezoid", d = c(0, 0, 0), y = c(1, 0, 1)), matrix(c(NaN, 0, 0)))
})

test_that("the grid and method are checked before the lengths", {
  expect_error(
    calc_mu("left", eval_times = 1),
    "At least two distinct time points are required",
    fixed = TRUE
  )
  expect_error(
    calc_mu("left", d = 1, surv = 1, eval_times = 1, y = 1),
    "At least two distinct time points are required",
    fixed = TRUE
  )
  expect_error(
    calc_mu("Left", eval_times = c(0, 1, 1)),
    "Evaluation times must be strictly increasing",
    fixed = TRUE
  )
  expect_error(calc_mu("Left", d = 1), "Invalid integration method", fixed = TRUE)
})

test_that("lengths that disagree fail with the matrix library's size errors", {
  expect_error(
    calc_mu("left", d = c(2, 2), surv = 1),
    "element-wise division: incompatible matrix dimensions: 2x1 and 3x1",
    fixed = TRUE
  )
  expect_error(
    calc_mu("left", surv = c(1, 1)),
    "element-wise multiplication: incompatible matrix dimensions: 3x1 and 2x1",
    fixed = TRUE
  )
  expect_error(
    calc_mu("left", eval_times = c(0, 1, 3, 4)),
    "element-wise multiplication: incompatible matrix dimensions:",
    fixed = TRUE
  )
})
