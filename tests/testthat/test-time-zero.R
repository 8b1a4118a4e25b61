# Each subject's time zero: dates counted from it, its refusals, and the
# converters' clock.

# Two subjects randomised five days apart, visits and ends as dates; subject
# 2's baseline visit is missing, so its first record falls on day 30.
tz_records <- data.frame(
  id = c(1, 1, 1, 2, 2),
  status = c(1, 1, 0, 1, 2),
  value = c(10, 12, 12, 20, 20),
  randomised = as.Date("2024-03-01") + c(0, 0, 0, 5, 5),
  day = c(0, 30, 90, 30, 80)
)
tz_records$date <- tz_records$randomised + tz_records$day

test_that("dates are counted from each subject's time zero, not from its first record", {
  vd <- vornix_data(tz_records, time = "date", time_zero = "randomised",
                    fill_before_first = "first")
  # subject 2's value is carried back to the origin, day 0
  expect_equal(vd$records$time, c(0, 30, 90, 0, 30, 80))
  expect_identical(vd$time_unit, "days")
  expect_identical(vd$subjects$time_zero, as.Date("2024-03-01") + c(0, 5))
  # the first-record rule shifts subject 2 whole, its death included
  shifted <- vornix_data(tz_records, time = "date", time_zero = "first_record")
  expect_equal(shifted$subjects$end_time, c(90, 50))
  # date-times, and a time zero read from a table of subjects
  in_weeks <- vornix_data(
    transform(tz_records, date = as.POSIXct(date) + 3600, randomised = NULL),
    time = "date", time_zero = "randomised", time_unit = "weeks", fill_before_first = "first",
    baseline = data.frame(id = 2:1, randomised = as.POSIXct(as.Date("2024-03-01") + c(5, 0)) + 3600)
  )
  expect_equal(in_weeks$records$time, c(0, 30, 90, 0, 30, 80) / 7)
})

test_that("dates without a time zero, and bad time zeros, are refused naming the subjects", {
  cases <- list(
    list(quote(vornix_data(tz_records, time = "date")),
         "Column `date` holds dates \\(class Date\\), which are counted from each subject's time zero: give `time_zero`.*\"first_record\""),
    list(quote(vornix_data(transform(tz_records, randomised = randomised + c(0, 0, 0, 31, 31)),
                           time = "date", time_zero = "randomised")),
         "Column `date` has records before the subject's time zero \\(`randomised`\\) for 1 subject: 2\\."),
    list(quote(vornix_data(transform(tz_records, randomised = replace(randomised, 4, NA)),
                           time = "date", time_zero = "randomised")),
         "Column `randomised` is missing for 1 subject: 2\\. Every subject needs its time zero\\."),
    list(quote(vornix_data(transform(tz_records, randomised = randomised + c(0, 1, 0, 0, 0)),
                           time = "date", time_zero = "randomised")),
         "Column `randomised` changes within a subject for 1 subject: 1\\."),
    list(quote(vornix_data(tz_records, time = "date", time_zero = "id")),
         "Column `id` \\(`time_zero`\\) holds numbers, but the records' times are dates"),
    list(quote(vornix_data(tz_records, time = "day", time_zero = "first_record")),
         "`time_zero = \"first_record\"` counts dates .* the times are numbers"),
    list(quote(vornix_data(tz_records, time = "date", time_zero = "rand")),
         "`time_zero` names column `rand`, which neither the records have")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse1(case[[1]]))
  }
})

test_that("numbers with a time zero stay times since it and keep the time zeros", {
  vd <- vornix_data(tz_records, time = "day", time_zero = "randomised",
                    fill_before_first = "first")
  expect_equal(vd$records$time, c(0, 30, 90, 0, 30, 80))
  expect_identical(vd$subjects$time_zero, as.Date("2024-03-01") + c(0, 5))
  expect_null(vornix_data(tz_records, time = "day", fill_before_first = "first")$time_zero)
})

test_that("the converters count dates from the time zero and pass it on", {
  subjects <- data.frame(pid = 1:2, randomised = as.Date("2024-03-01") + c(0, 5),
                         last = as.Date("2024-03-01") + c(90, 85), died = c(0, 1))
  expect_error(vornix_from_survival(subjects, time = "last", status = "died", id = "pid"),
               "Column `last` holds dates \\(class Date\\): give `time_zero`.*`time_unit`",
               class = "vornix_error")
  surv <- vornix_from_survival(subjects, time = "last", status = "died", id = "pid",
                               time_zero = "randomised", time_unit = "weeks")
  expect_equal(surv$time, c(0, 90, 0, 80) / 7)
  vd <- vornix_data(surv)
  expect_identical(vd$time_unit, "weeks")
  expect_identical(vd$subjects$time_zero, subjects$randomised)

  intervals <- data.frame(id = c(1, 1, 2), start = as.Date("2024-03-01") + c(0, 30, 5),
                          stop = as.Date("2024-03-01") + c(30, 90, 85), event = c(1, 0, 1),
                          randomised = as.Date("2024-03-01") + c(0, 0, 5))
  expect_error(vornix_from_counting(intervals), "Column `start` holds dates",
               class = "vornix_error")
  counts <- vornix_from_counting(intervals, time_zero = "randomised")
  expect_equal(counts$time, c(0, 30, 90, 0, 80))

  visits <- tz_records[tz_records$status == 1, c("id", "date", "value")]
  ends <- data.frame(id = 1:2, end = as.Date("2024-03-01") + c(90, 85), status = c(0, 1),
                     randomised = as.Date("2024-03-01") + c(0, 5))
  from_visits <- vornix_from_visits(visits, time = "date", subjects = ends, follow_up = "end",
                                    time_zero = "randomised", fill_before_first = "first")
  expect_equal(from_visits$time, c(0, 30, 90, 30, 80))
  expect_identical(attr(from_visits, "time_zero"), "randomised")
})
