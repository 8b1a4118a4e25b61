at_risk <- function(eval_times, idx, time) {
  engine("AtRiskMatrixR", eval_times, idx, time)
}

test_that("a subject is at risk up to and including its largest time", {
  expect_identical(
    at_risk(c(1, 2, 3), two_subjects$idx, two_subjects$time),
    rbind(c(1, 1, 0), c(1, 1, 1))
  )
})

test_that("rows are subjects in ascending order, whatever the record order", {
  expect_identical(
    at_risk(c(2, 3, 5, 6), idx = c(9, 4, 9, 9), time = c(5, 3, 2, 3)),
    rbind(c(1, 1, 0, 0), c(1, 1, 1, 0))
  )
})

test_that("the scan of a row stops at the first grid time beyond the end", {
  cases <- list(
    list(what = "a grid that is not ascending", grid = c(1, 3, 2), time = 2, row = c(1, 0, 0)),
    list(what = "a NaN grid time", grid = c(1, NaN, 2), time = 5, row = c(1, 0, 0)),
    list(what = "NaN times are passed over", grid = c(1, 2, 3), time = c(2, NaN), row = c(1, 1, 0)),
    list(what = "all times NaN", grid = c(0, 1), time = c(NaN, NaN), row = c(0, 0))
  )
  for (case in cases) {
    expect_identical(
      at_risk(case$grid, rep(1, length(case$time)), case$time),
      matrix(case$row, nrow = 1),
      label = case$what
    )
  }
})

test_that("an empty grid gives one row per subject and no columns", {
  expect_identical(dim(at_risk(numeric(0), c(3, 1, 3), c(1, 2, 3))), c(2L, 0L))
})

test_that("malformed identifiers and times fail with the matrix library's errors", {
  expect_error(at_risk(1, c(1, NaN), c(1, 2)), "unique(): detected NaN", fixed = TRUE)
  # A single NaN identifier is a subject without records.
  expect_error(at_risk(1, NaN, 1), "Mat::max(): object has no elements", fixed = TRUE)
  expect_error(at_risk(1, c(1, 2), 1), "Mat::elem(): index out of bounds", fixed = TRUE)
  expect_identical(at_risk(c(1, 2), 1, c(1, 5)), matrix(c(1, 0), nrow = 1))
})
