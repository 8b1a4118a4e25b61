# Data cuts at a calendar time: who is kept, where follow-up ends, and
# what a cut leaves unchanged.

# Time zeros in study days, times in days since each subject's time zero.
# With the cut at day 100: subject 1 (entered day 0) is followed past it
# and censored at its day 100 carrying its last value; 2 (entered day 20)
# died at its day 50, before the cut; 3 (entered day 40) has a visit at its
# day 60, the cut, which becomes its end record; 4 entered after the cut.
cut_records <- data.frame(
  id = c(1, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4),
  time = c(0, 30, 120, 200, 0, 50, 0, 60, 90, 0, 10),
  status = c(1, 1, 1, 0, 1, 2, 1, 1, 0, 1, 0),
  value = c(1, 2, 3, 3, 5, 5, 7, 8, 8, 9, 9),
  day = rep(c(0, 20, 40, 150), c(4, 2, 3, 2)),
  arm = rep(c("a", "b", "a", "b"), c(4, 2, 3, 2))
)

test_that("a cut drops later subjects and records and censors follow-up at the cut", {
  vd <- vornix_data(cut_records, arm = "arm", time_zero = "day")
  at_cut <- vornix_cut(vd, 100)
  expect_identical(at_cut$subjects$id, c(1, 3, 2))
  expect_equal(at_cut$subjects$end_time, c(100, 60, 50))
  expect_equal(at_cut$subjects$end_status, c(0, 0, 2))
  expect_equal(at_cut$subjects$n_records, c(3L, 2L, 2L))
  expect_equal(at_cut$records$time, c(0, 30, 100, 0, 60, 0, 50))
  expect_equal(at_cut$records$status, c(1, 1, 0, 1, 0, 1, 2))
  expect_equal(at_cut$records$value, c(1, 2, 2, 7, 8, 5, 5))
  # the same records given as dates from dated time zeros
  dated <- transform(cut_records, day = as.Date("2024-01-01") + day)
  dated$date <- dated$day + dated$time
  from_dates <- vornix_cut(dated, as.Date("2024-01-01") + 100, time = "date", arm = "arm",
                           time_zero = "day")
  expect_equal(from_dates$records, at_cut$records)
  # the cut data analyse as the same records prepared afresh
  fresh <- data.frame(id = c(1, 1, 1, 3, 3, 2, 2), time = at_cut$records$time,
                      status = at_cut$records$status, value = at_cut$records$value,
                      arm = c("a", "a", "a", "a", "a", "b", "b"))
  expect_equal(vornix_curve(at_cut, times = c(20, 40, 60))$curves,
               vornix_curve(fresh, arm = "arm", times = c(20, 40, 60))$curves)
})

test_that("a cut after every record changes nothing, and cutting again changes nothing", {
  vd <- vornix_data(cut_records, arm = "arm", time_zero = "day")
  expect_identical(vornix_cut(vd, 1000), vd)
  for (at in c(60, 100, 170)) {
    once <- vornix_cut(vd, at)
    expect_identical(vornix_cut(once, at), once, info = at)
  }
})

test_that("cuts without time zeros, of the wrong kind or emptying an arm are refused", {
  vd <- vornix_data(cut_records, arm = "arm", time_zero = "day")
  in_days <- vornix_data(transform(cut_records, day = as.Date("2024-01-01") + day), arm = "arm",
                         time_zero = "day")
  cases <- list(
    list(quote(vornix_cut(vornix_data(cut_records, arm = "arm"), 100)),
         "A data cut needs each subject's time zero: give `time_zero`"),
    list(quote(vornix_cut(vd, as.Date("2024-05-01"))),
         "`at` must be a number, as the subjects' time zeros \\(`day`\\) are"),
    list(quote(vornix_cut(in_days, as.Date("2024-05-01"))),
         "The times are numbers and the time zeros dates: give `time_unit`"),
    list(quote(vornix_cut(vd, 15)),
         "At the cut \\(15\\) no subject of arm `b` has entered"),
    list(quote(vornix_cut(vd, c(50, 100))), "`at` must be a single date, date-time or number")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse1(case[[1]]))
  }
})
