interpolate <- function(eval_times, data) {
  engine("InterpolateR", eval_times, data$idx, data$status, data$time, data$value)
}

# One subject followed from time 1 to its terminal event at time 4.
followed <- data.frame(idx = 1, time = c(1, 3, 4), status = c(1, 1, 2), value = c(10, 30, 40))
grid <- c(0, 1, 2, 3.5, 4, 5)

long_table <- function(idx, status, time, value) {
  data.frame(idx = idx, status = status, time = time, value = value)
}

test_that("values are interpolated linearly and the end status marked from the end on", {
  expect_equal(
    interpolate(grid, followed),
    long_table(1, c(1, 1, 1, 1, 2, 2), grid, c(NaN, 10, 20, 35, 40, NaN))
  )
  censored <- transform(followed, status = c(1, 1, 0))
  expect_equal(
    interpolate(grid, censored),
    long_table(1, c(1, 1, 1, 1, 0, 0), grid, c(NaN, 10, 20, 35, 40, NaN))
  )
})

test_that("the result does not depend on the order of records or grid", {
  expect_equal(interpolate(grid, followed[3:1, ]), interpolate(grid, followed))
  expect_equal(
    interpolate(rev(grid), followed),
    long_table(1, c(2, 2, 1, 1, 1, 1), rev(grid), c(NaN, 40, 35, 20, 10, NaN))
  )
})

test_that("subjects come in ascending order under their own identifiers", {
  data <- rbind(
    transform(followed, idx = 7),
    data.frame(idx = 3, time = c(0, 2), status = c(1, 0), value = c(0, 1))
  )
  result <- interpolate(c(1, 4), data)
  expect_equal(
    result,
    long_table(c(3, 3, 7, 7), c(1, 0, 1, 2), c(1, 4, 1, 4), c(0.5, NaN, 10, 40))
  )
})

test_that("the end status is that of an end record at the largest time", {
  data <- data.frame(idx = 1, time = c(1, 4, 4), status = c(1, 1, 2), value = c(10, 40, 40))
  expect_equal(interpolate(c(2, 4), data)$status, c(1, 2))
})

test_that("non-finite values and grid times give NaN", {
  # The neighbouring value enters with weight 0 at a record time.
  data <- data.frame(idx = 1, time = 1:3, status = c(1, 1, 0), value = c(10, NaN, 30))
  expect_equal(interpolate(c(1, 2.5, 3), data)$value, c(NaN, NaN, 30))
  expect_equal(
    interpolate(c(2, NaN, 4), followed),
    long_table(1, c(1, 1, 2), c(2, NaN, 4), c(20, NaN, 40))
  )
})

test_that("no subjects give a table without rows", {
  empty <- data.frame(idx = numeric(0), time = numeric(0), status = numeric(0), value = numeric(0))
  expect_equal(
    interpolate(c(1, 2), empty),
    long_table(numeric(0), numeric(0), numeric(0), numeric(0))
  )
})

test_that("malformed subjects fail with the matrix library's errors", {
  with_followed <- function(...) modifyList(as.list(followed), list(...))
  cases <- list(
    list(
      what = "NaN identifier",
      data = with_followed(idx = c(1, NaN, 1)), grid = grid,
      message = "unique(): detected NaN"
    ),
    list(
      what = "no end record at the largest time",
      data = with_followed(status = c(1, 2, 1)), grid = grid,
      message = "as_scalar(): expression must evaluate to exactly one element"
    ),
    list(
      what = "a single record, even without an end record",
      data = list(idx = 1, time = 1, status = 1, value = 1), grid = grid,
      message = "as_scalar(): expression must evaluate to exactly one element"
    ),
    list(
      what = "a single record",
      data = list(idx = 1, time = 1, status = 2, value = 1), grid = grid,
      message = "interp1(): X must have at least two unique elements"
    ),
    list(
      what = "all records at one time",
      data = list(idx = c(1, 1), time = c(2, 2), status = c(1, 2), value = c(1, 2)), grid = grid,
      message = "interp1(): X must have at least two unique elements"
    ),
    list(
      what = "a NaN time",
      data = with_followed(time = c(1, NaN, 4)), grid = grid,
      message = "interp1(): X must have at least two unique elements"
    ),
    list(
      what = "status shorter than idx",
      data = with_followed(status = c(1, 2)), grid = grid,
      message = "Mat::elem(): index out of bounds"
    ),
    list(
      what = "an empty grid",
      data = followed, grid = numeric(0),
      message = "Col::subvec(): indices out of bounds or incorrectly used"
    ),
    list(
      what = "a descending grid with a NaN",
      data = followed, grid = c(3, 2, NaN),
      message = "sort_index(): detected NaN"
    )
  )
  for (case in cases) {
    expect_error(interpolate(case$grid, case$data), case$message, fixed = TRUE, label = case$what)
  }
})
