martingale <- function(haz, data, eval_times) {
  engine("CalcMartingaleR", haz, data$idx, data$status, data$time, eval_times)
}

one_subject <- function(time, status) {
  data.frame(idx = 1, time = time, status = status)
}

haz <- c(0.1, 0.2, 0.3, 0.4, 0.5, 0.6)

test_that("a subject's row is -haz while followed, with a jump at its event", {
  cases <- list(
    list(
      what = "terminal event on the grid",
      data = one_subject(c(1, 3, 5), c(1, 1, 2)), grid = 1:6,
      row = c(-0.1, -0.2, -0.3, -0.4, 0.5, 0)
    ),
    list(
      what = "censored on the grid",
      data = one_subject(c(1, 3, 5), c(1, 1, 0)), grid = 1:6,
      row = c(-0.1, -0.2, -0.3, -0.4, -0.5, 0)
    ),
    list(
      what = "terminal event between grid times: no jump",
      data = one_subject(c(1, 4.5), c(1, 2)), grid = 1:6,
      row = c(-0.1, -0.2, -0.3, -0.4, 0, 0)
    ),
    list(
      what = "two end records: the first in data order decides (event first)",
      data = one_subject(c(1, 5, 5), c(1, 2, 0)), grid = 1:6,
      row = c(-0.1, -0.2, -0.3, -0.4, 0.5, 0)
    ),
    list(
      what = "two end records: the first in data order decides (censoring first)",
      data = one_subject(c(5, 1, 5), c(0, 1, 2)), grid = 1:6,
      row = c(-0.1, -0.2, -0.3, -0.4, -0.5, 0)
    ),
    list(
      what = "the scan stops at the first grid time beyond the end",
      data = one_subject(c(1, 3, 5), c(1, 1, 2)), grid = c(2, 6, 3, 1, 5, 4),
      row = c(-0.1, 0, 0, 0, 0, 0)
    ),
    list(
      what = "the scan stops at a NaN grid time",
      data = one_subject(c(1, 3, 5), c(1, 1, 2)), grid = c(1, 2, NaN, 4, 5, 6),
      row = c(-0.1, -0.2, 0, 0, 0, 0)
    )
  )
  for (case in cases) {
    expect_equal(
      martingale(haz, case$data, case$grid),
      matrix(case$row, nrow = 1),
      label = case$what
    )
  }
})

test_that("non-finite hazard increments pass into the cells", {
  expect_identical(
    martingale(c(NaN, Inf, 1), one_subject(c(1, 3), c(1, 2)), c(1, 2, 3)),
    matrix(c(NaN, -Inf, 0), nrow = 1)
  )
})

test_that("rows are subjects in ascending identifier order", {
  data <- data.frame(idx = c(7, 2, 7, 5), time = c(1, 2, 3, 1), status = c(1, 2, 2, 0))
  expect_equal(
    martingale(c(0.1, 0.2, 0.3), data, c(1, 2, 3)),
    rbind(c(-0.1, 0.8, 0), c(-0.1, 0, 0), c(-0.1, -0.2, 0.7))
  )
})

test_that("an empty grid still needs every subject's end record", {
  expect_identical(dim(martingale(numeric(0), two_subjects, numeric(0))), c(2L, 0L))
  expect_error(
    martingale(numeric(0), one_subject(c(1, 2), c(1, 1)), numeric(0)),
    "as_scalar(): expression must evaluate to exactly one element",
    fixed = TRUE
  )
})

test_that("malformed input fails with the matrix library's errors", {
  no_end <- "as_scalar(): expression must evaluate to exactly one element"
  expect_error(martingale(haz, one_subject(c(1, 3), c(2, 1)), 1:6), no_end, fixed = TRUE)
  expect_error(martingale(haz, one_subject(c(NaN, NaN), c(1, 2)), 1:6), no_end, fixed = TRUE)
  expect_error(
    martingale(haz, transform(two_subjects, idx = c(1, NaN, 2, 2)), 1:3),
    "unique(): detected NaN",
    fixed = TRUE
  )

  # haz must cover every grid time a scan reads, including the one where
  # the scan stops.
  index_message <- "Mat::operator(): index out of bounds"
  expect_error(martingale(haz[1:3], one_subject(c(1, 5), c(1, 2)), 1:6), index_message, fixed = TRUE)
  expect_error(martingale(haz[1:2], one_subject(c(1, 2), c(1, 2)), 1:3), index_message, fixed = TRUE)

  elem_message <- "Mat::elem(): index out of bounds"
  expect_error(engine("CalcMartingaleR", haz, c(1, 2), c(2, 2), 1, 1:6), elem_message, fixed = TRUE)
  expect_error(engine("CalcMartingaleR", haz, c(1, 2), 2, c(1, 2), 1:6), elem_message, fixed = TRUE)
})
