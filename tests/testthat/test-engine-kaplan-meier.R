kaplan_meier <- function(eval_times, data = two_subjects) {
  engine("KaplanMeierR", eval_times, data$idx, data$status, data$time)
}

km_table <- function(time, nar, surv, haz) {
  data.frame(time = time, nar = nar, surv = surv, haz = haz)
}

test_that("reports risk count, survival just before and hazard at each time", {
  expect_equal(
    kaplan_meier(c(1, 2, 3)),
    km_table(c(1, 2, 3), nar = c(2, 2, 1), surv = c(1, 1, 0.5), haz = c(0, 0.5, 0))
  )
  # Between and before observed times: the risk set of the interval, no
  # hazard, and the survival left after the last earlier event.
  expect_equal(
    kaplan_meier(c(0.5, 1.5, 2.5)),
    km_table(c(0.5, 1.5, 2.5), nar = c(2, 2, 1), surv = c(1, 1, 0.5), haz = c(0, 0, 0))
  )
})

test_that("subjects ending at a time count as at risk there and leave after it", {
  # Subject 1 has the terminal event at 1, subject 2 is censored at 2,
  # subject 3 has the terminal event at 2 and subject 4 is censored at 4.
  data <- data.frame(
    idx = c(1, 2, 2, 3, 4),
    time = c(1, 1, 2, 2, 4),
    status = c(2, 1, 0, 2, 0)
  )
  expect_equal(
    kaplan_meier(c(1, 2, 3), data),
    km_table(
      c(1, 2, 3),
      nar = c(4, 3, 1),
      surv = c(1, 3 / 4, 3 / 4 * 2 / 3),
      haz = c(1 / 4, 1 / 3, 0)
    )
  )
})

test_that("status codes other than 0 and 2 change nothing", {
  data <- rbind(
    transform(two_subjects, status = c(7, 2, -1, 0)),
    data.frame(idx = c(1, 2), time = c(2, 2), status = c(1, 3), value = 0)
  )
  expect_equal(kaplan_meier(c(1, 2, 3), data), kaplan_meier(c(1, 2, 3)))
})

test_that("records, not subjects, leave the risk set", {
  # Subject 1 never ends: it stays at risk to the end of the grid.
  no_end <- data.frame(idx = c(1, 2), time = c(1, 2), status = c(1, 2))
  expect_equal(
    kaplan_meier(c(1, 2, 3), no_end),
    km_table(c(1, 2, 3), nar = c(2, 2, 1), surv = c(1, 1, 0.5), haz = c(0, 0.5, 0))
  )
  # One subject with two end records leaves twice: the count turns negative
  # and the hazard of an event at a zero count is infinite.
  twice <- data.frame(idx = c(1, 1), time = c(1, 2), status = c(0, 2))
  expect_equal(
    kaplan_meier(c(1, 2, 3), twice),
    km_table(c(1, 2, 3), nar = c(1, 0, -1), surv = c(1, 1, -Inf), haz = c(0, Inf, 0))
  )
})

test_that("after the last end of follow-up the table turns NaN", {
  expect_equal(
    kaplan_meier(1:5),
    km_table(
      1:5,
      nar = c(2, 2, 1, 0, 0),
      surv = c(1, 1, 0.5, 0.5, NaN),
      haz = c(0, 0.5, 0, NaN, NaN)
    )
  )
})

test_that("rows are filled in ascending time order, one per distinct time", {
  # A repeated time fills one row only; the last row keeps 0.
  expect_equal(
    kaplan_meier(c(1, 1, 2)),
    km_table(c(1, 1, 2), nar = c(2, 2, 0), surv = c(1, 1, 0), haz = c(0, 0.5, 0))
  )
  # The time column keeps the order passed, the others follow ascending time.
  expect_equal(
    kaplan_meier(c(3, 1)),
    km_table(c(3, 1), nar = c(2, 1), surv = c(1, 0.5), haz = c(0, 0))
  )
  expect_equal(kaplan_meier(numeric(0)), km_table(numeric(0), numeric(0), numeric(0), numeric(0)))
})

test_that("NaN in identifiers, times or the grid is refused", {
  message <- "unique(): detected NaN"
  expect_error(kaplan_meier(1, transform(two_subjects, idx = c(1, NaN, 2, 2))), message, fixed = TRUE)
  expect_error(kaplan_meier(1, transform(two_subjects, time = c(1, NaN, 1, 3))), message, fixed = TRUE)
  expect_error(kaplan_meier(c(1, NaN)), message, fixed = TRUE)
})

test_that("single-element columns are not checked for NaN", {
  expect_equal(
    kaplan_meier(1, data.frame(idx = NaN, time = 1, status = 2)),
    km_table(1, nar = 1, surv = 1, haz = 1)
  )
  expect_equal(
    kaplan_meier(numeric(0), data.frame(idx = 1, time = NaN, status = 2)),
    km_table(numeric(0), numeric(0), numeric(0), numeric(0))
  )
})

test_that("column lengths: status must cover the matching records, idx only counts", {
  expect_error(
    engine("KaplanMeierR", c(1, 2), c(1, 2), 2, c(1, 2)),
    "Mat::elem(): index out of bounds",
    fixed = TRUE
  )
  # Extra status codes are ignored; idx only sets the number of subjects.
  expect_equal(
    engine("KaplanMeierR", c(1, 2), c(1, 2), c(2, 0, 2, 2), c(1, 2)),
    km_table(c(1, 2), nar = c(2, 1), surv = c(1, 0.5), haz = c(0.5, 0))
  )
  expect_equal(
    engine("KaplanMeierR", c(1, 2), 1, c(2, 0), c(1, 2)),
    km_table(c(1, 2), nar = c(1, 0), surv = c(1, 0), haz = c(1, NaN))
  )
})
