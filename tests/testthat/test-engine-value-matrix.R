value_matrix <- function(eval_times, data) {
  engine("ValueMatrixR", eval_times, data$idx, data$time, data$value)
}

one_subject_row <- function(eval_times, time, value) {
  value_matrix(eval_times, data.frame(idx = 1, time = time, value = value))
}

test_that("carries each subject's last value forward up to its end", {
  expect_identical(
    value_matrix(c(1, 2, 3), two_subjects),
    rbind(c(2, 2, 0), c(4, 4, 4))
  )
})

test_that("rows follow the steps of the scan for a single subject", {
  cases <- list(
    list(
      what = "records out of time order: the last qualifying in data order",
      time = c(3, 1), value = c(30, 10), grid = 1:4, row = c(10, 10, 10, 0)
    ),
    list(
      what = "two records at one time: the later one",
      time = c(1, 1, 2), value = c(5, 7, 9), grid = 1:3, row = c(7, 9, 0)
    ),
    list(
      what = "grid times before the first record",
      time = c(2, 3), value = c(5, 7), grid = 1:4, row = c(0, 5, 7, 0)
    ),
    list(
      what = "NaN and infinite values repeat the previous cell",
      time = 1:4, value = c(5, NaN, Inf, 8), grid = 1:5, row = c(5, 5, 5, 8, 0)
    ),
    list(
      what = "a non-finite first value gives 0",
      time = 1:2, value = c(NaN, 3), grid = 1:3, row = c(0, 3, 0)
    ),
    list(
      what = "no grid time at the last record: the next one gets its value",
      time = c(1, 2.5), value = c(2, 6), grid = 1:4, row = c(2, 2, 6, 0)
    ),
    list(
      what = "a NaN record time never passes, so the row is never cut",
      time = c(1, NaN, 3), value = c(2, 9, 6), grid = 1:4, row = c(2, 2, 6, 6)
    ),
    list(
      what = "a NaN grid time repeats the previous cell",
      time = 1:3, value = c(2, 4, 6), grid = c(1, 2, NaN, 3), row = c(2, 4, 4, 6)
    ),
    list(
      what = "a grid that is not ascending",
      time = c(2, 3), value = c(5, 7), grid = c(2.5, 1, 3, 2), row = c(5, 5, 7, 0)
    )
  )
  for (case in cases) {
    expect_identical(
      one_subject_row(case$grid, case$time, case$value),
      matrix(case$row, nrow = 1),
      label = case$what
    )
  }
})

test_that("rows are subjects in ascending identifier order", {
  data <- data.frame(idx = c(7, 2, 7, 5), time = c(1, 1, 2, 1), value = c(70, 20, 71, 50))
  expect_identical(
    value_matrix(c(1, 2), data),
    rbind(c(20, 0), c(50, 0), c(70, 71))
  )
})

test_that("an empty grid gives one row per subject and no columns", {
  expect_identical(dim(value_matrix(numeric(0), two_subjects)), c(2L, 0L))
})

test_that("NaN identifiers fail unless there is a single record", {
  expect_error(
    value_matrix(1, transform(two_subjects, idx = c(1, 1, NaN, 2))),
    "unique(): detected NaN",
    fixed = TRUE
  )
  expect_identical(
    value_matrix(c(1, 2), data.frame(idx = NaN, time = 1, value = 3)),
    matrix(0, nrow = 1, ncol = 2)
  )
})

test_that("time and value must cover every record of idx; extras are ignored", {
  message <- "Mat::elem(): index out of bounds"
  expect_error(engine("ValueMatrixR", 1, c(1, 2), 1, c(1, 2)), message, fixed = TRUE)
  expect_error(engine("ValueMatrixR", 1, c(1, 2), c(1, 2), 1), message, fixed = TRUE)
  expect_identical(
    engine("ValueMatrixR", c(1, 2), 1, c(1, 5), c(3, 4)),
    matrix(c(3, 0), nrow = 1)
  )
})
