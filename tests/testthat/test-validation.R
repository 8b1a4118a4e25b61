# Malformed input meets a clear message before any engine call.

an_modify <- function(column, values) {
  out <- four_subjects
  out[[column]] <- values
  out
}

# Eight subjects ("a" to "h") that each lack an end record.
an_no_ends <- data.frame(id = letters[1:8], time = 1, status = 1, value = 0)

test_that("each malformed input is refused with a message naming column and subjects", {
  cases <- list(
    list(quote(vornix_auc(list(a = 1))), "`data` must be a data frame"),
    list(quote(vornix_auc(four_subjects[0, ])), "`data` has no records"),
    list(quote(vornix_auc(four_subjects, time = "t")),
         "`data` has no column `t` \\(argument `time`\\)\\. Its columns are: `id`, `time`"),
    list(quote(vornix_auc(four_subjects, id = 1)), "`id` must be the name of a column"),
    list(quote(vornix_auc(an_modify("time", as.character(four_subjects$time)))),
         "Column `time` must be numeric; it is of class character"),
    list(quote(vornix_auc(an_modify("id", as.Date("2020-01-01") + c(1, 1, 1, 2, 2, 3, 3, 4, 4)))),
         "Column `id` must be numbers, strings or a factor"),
    list(quote(vornix_auc(an_modify("id", replace(four_subjects$id, 2, NA)))),
         "Column `id` has missing subject identifiers in 1 record \\(row 2\\)"),
    list(quote(vornix_auc(an_modify("time", replace(four_subjects$time, 2, NA)))),
         "Column `time` has missing or infinite values for 1 subject: s1\\."),
    list(quote(vornix_auc(an_modify("time", replace(four_subjects$time, 7, Inf)))),
         "Column `time` has missing or infinite values for 1 subject: s3\\."),
    list(quote(vornix_auc(an_modify("status", replace(four_subjects$status, 4, NA)))),
         "Column `status` has missing values for 1 subject: s2\\."),
    list(quote(vornix_auc(an_modify("status", replace(four_subjects$status, 6, 3)))),
         "Column `status` holds codes other than 0 \\(censored\\), 1 \\(visit\\) and 2 \\(terminal event\\) for 1 subject: s3\\."),
    list(quote(vornix_auc(four_subjects[-3, ])),
         "Column `status` does not hold exactly one end record \\(status 0 or 2\\) for 1 subject: s1\\."),
    list(quote(vornix_auc(an_modify("status", replace(four_subjects$status, 2, 0)))),
         "does not hold exactly one end record \\(status 0 or 2\\) for 1 subject: s1\\."),
    list(quote(vornix_auc(an_no_ends)),
         "for 8 subjects: a, b, c, d, e and 3 more\\."),
    list(quote(vornix_auc(an_modify("time", replace(four_subjects$time, 4, 1.8)))),
         "Column `time` has records after the end record \\(status 0 or 2\\) for 1 subject: s2\\."),
    list(quote(vornix_auc(an_modify("arm", replace(four_subjects$arm, 2, "B")), arm = "arm")),
         "Column `arm` changes within a subject for 1 subject: s1\\."),
    list(quote(vornix_auc(an_modify("arm", replace(four_subjects$arm, 8, NA)), arm = "arm")),
         "Column `arm` has missing values for 1 subject: s4\\."),
    list(quote(vornix_auc(an_modify("value", replace(four_subjects$value, 5, -Inf)))),
         "Column `value` has infinite values for 1 subject: s2\\."),
    list(quote(vornix_auc(four_subjects, arm = "arm", tau = 2.5)),
         "`tau` = 2.5 is not inside the follow-up of every arm: it must be greater than 0 and at most 2\\."),
    list(quote(vornix_auc(four_subjects, arm = "arm", tau = 0)),
         "must be greater than 0 and at most 2\\."),
    list(quote(vornix_auc(four_subjects, tau = "2")), "`tau` must be .*finite number"),
    list(quote(vornix_auc(four_subjects[four_subjects$id != "s2", ], arm = "arm")),
         "Every arm needs at least 2 subjects for a standard error; arm `A` has 1\\."),
    list(quote(vornix_auc(data.frame(id = 1:2, time = 1, status = 0, value = 1))),
         "No admissible `tau`: .* latest first record time is 1 and the earliest end of an arm's follow-up is 1\\."),
    list(quote(vornix_auc(four_subjects, arm = "arm", method = "trap")),
         "`method` must be one of \"trapezoid\", \"left\", \"right\"; got \"trap\""),
    list(quote(vornix_auc(four_subjects, method = "Left")), "`method` must be one of"),
    list(quote(vornix_auc(four_subjects, inference = "boot")), "`inference` must be one of"),
    list(quote(vornix_auc(four_subjects, conf.level = 95)),
         "`conf.level` must be a single number strictly between 0 and 1; got 95"),
    list(quote(vornix_auc(four_subjects, conf.level = c(0.9, 0.95))), "`conf.level` must be a single"),
    list(quote(vornix_auc(four_subjects, inference = "bootstrap", n_samples = 0)),
         "`n_samples` must be a positive whole number; got 0"),
    list(quote(vornix_auc(four_subjects, n_samples = 2.5)), "`n_samples` must be a positive whole number"),
    list(quote(vornix_auc(four_subjects, arm = "arm", reference = "C")),
         "`reference` must be one of the arms \\(A, B\\); got \"C\""),
    list(quote(vornix_auc(four_subjects, conf_level = 0.9)),
         "Unknown argument `conf_level` \\(did you mean `conf.level`\\?\\)"),
    list(quote(vornix_auc(four_subjects, arms = "arm")), "Unknown argument `arms` \\(did you mean `arm`\\?\\)"),
    list(quote(vornix_auc(four_subjects, ref = "A")), "Unknown argument `ref` \\(did you mean `reference`\\?\\)"),
    list(quote(vornix_auc(four_subjects, 2)), "Arguments after `data` must be named"),
    list(quote(vornix_auc(vornix_data(four_subjects), arm = "arm")),
         "Arguments of vornix_data\\(\\) \\(`arm`\\) apply only when `data` is a data frame"),
    list(quote(vornix_curve(four_subjects, times = c(0, NA))), "`times` must be a non-empty numeric vector of finite times"),
    list(quote(vornix_curve(four_subjects, bands = "yes")), "`bands` must be TRUE or FALSE"),
    list(quote(vornix_interpolate(four_subjects)), "`times` is missing"),
    list(quote(vornix_influence(four_subjects, method = "simpson")), "`method` must be one of"),
    list(quote(vornix_data(four_subjects, values = "value")), "Unknown argument `values` \\(did you mean `value`\\?\\)"),
    list(quote(simulate_vornix(n = 10, follow_up = 2, tau = 3)), "`tau` must be a single number in \\(0, follow_up\\]"),
    list(quote(simulate_vornix(n = 10, rate = -1)), "`rate` must hold finite rates of 0 or more")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
})

test_that("finite times whose sum overflows are accepted, and a bad one among them named", {
  huge <- data.frame(id = c(1, 1, 2, 2), time = c(0, 1e308, 0, 1e308), status = c(1, 0, 1, 0),
                     value = c(1e308, 1e308, 0, 1))
  expect_identical(vornix_data(huge)$records$time, huge$time)
  huge$time[3] <- NaN
  expect_error(vornix_data(huge), "Column `time` has missing or infinite values for 1 subject: 2\\.",
               class = "vornix_error")
})

test_that("missing values are carried forward after the first value and filled before it only on request", {
  with_na <- an_modify("value", c(0, 1, NA, NA, 2, 1, NaN, 0, 2))
  expect_error(
    vornix_data(with_na),
    "Column `value` has missing values before the subject's first non-missing value for 1 subject: s2\\. There is nothing to carry forward; give `fill_before_first`",
    class = "vornix_error"
  )
  expect_message(
    prepared <- vornix_data(with_na, fill_before_first = 0),
    "Column `value` has 3 missing values \\(subjects s1, s2, s3\\); 2 are replaced by the subject's last non-missing value; 1 before the subject's first value and is set to `fill_before_first` = 0\\."
  )
  expect_equal(prepared$records$value, c(0, 1, 1, 0, 2, 1, 1, 0, 2))
  expect_equal(prepared$n_filled, 3L)
  expect_message(vornix_data(an_modify("value", c(0, 1, NA, 0, 2, 1, 3, 0, 2))),
                 "has 1 missing value \\(subject s1\\); each is replaced by the subject's last")

  # the estimator, given the missing values themselves, carries forward alike
  # and counts 0 before a subject's first value
  fit <- suppressMessages(vornix_auc(with_na, tau = 2, fill_before_first = 0))
  expect_equal(fit$estimates$estimate, area_of(arm_columns(with_na), 2))
})

test_that("input rules: each silent case is refused naming the subjects, or accepted by rule", {
  shifted <- an_modify("time", four_subjects$time - 1)
  refused <- list(
    list(shifted, list(), "Column `time` has negative times for 4 subjects: s1, s2, s3, s4\\. Give `origin`"),
    list(four_subjects, list(origin = 0.5),
         "Column `time` has records before the origin \\(0\\.5\\) for 4 subjects"),
    list(an_modify("time", replace(four_subjects$time, 8, 0.5)), list(origin = 0.5),
         "records before the origin \\(0\\.5\\) for 3 subjects: s1, s2, s3\\."),
    list(an_modify("value", replace(four_subjects$value, 1, NA)), list(),
         "Column `value` has missing values before the subject's first non-missing value for 1 subject: s1"),
    list(rbind(four_subjects, transform(four_subjects[c(2, 7), ], status = 1, value = c(5, 3))), list(),
         "Column `value` holds different values at the same time for 1 subject: s1\\. Keep one record per subject and time"),
    list(an_modify("time", replace(four_subjects$time, c(6, 8), 0.5)), list(arm = "arm"),
         "Every arm is integrated from the origin, time 0, but arm `B` \\(first record at 0\\.5\\) has no record there\\. Add a baseline record at 0"),
    list(four_subjects, list(arm = "arm", origin = -1),
         "but arms `A` \\(first record at 0\\), `B` \\(first record at 0\\) have no record there"),
    list(four_subjects, list(origin = NA), "`origin` must be a single finite time; got NA"),
    list(four_subjects, list(fill_before_first = "0"), "`fill_before_first` must be NULL, a single finite value or \"first\"")
  )
  for (case in refused) {
    call <- c(list(case[[1]]), case[[2]])
    expect_error(do.call(vornix_data, call), case[[3]], class = "vornix_error",
                 info = case[[3]])
  }

  # accepted: times from a given negative origin, a record repeated with its
  # value (a visit and the end record at one time, NA beside a value), and a
  # subject entering after the origin
  expect_identical(vornix_data(shifted, origin = -1)$origin, -1)
  expect_identical(vornix_data(four_subjects)$origin, 0)
  repeated <- rbind(four_subjects, transform(four_subjects[c(2, 7), ], status = 1, value = c(1, NA)))
  expect_message(prepared <- vornix_data(repeated, arm = "arm"), "has 1 missing value")
  expect_equal(nrow(prepared$records), 11L)
  # a missing value ahead of the subject's first value, at the same time,
  # takes that value
  ahead <- rbind(transform(four_subjects[4, ], value = NA), four_subjects)
  expect_message(prepared <- vornix_data(ahead), "has 1 missing value \\(subject s2\\)")
  expect_equal(prepared$records$value[prepared$records$code == 2], c(0, 0, 2))
  late <- vornix_data(an_modify("time", replace(four_subjects$time, 4, 0.5)), arm = "arm",
                      fill_before_first = 0)
  expect_equal(late$subjects$first_time, c(0, 0.5, 0, 0))
})

test_that("records grouped by whole-number identifiers meet every check of other records", {
  # identifiers 1 to 4 in ascending order take the path that counts them
  # and reads each subject's run of records; each fault must still be found
  grouped <- an_modify("id", match(four_subjects$id, c("s1", "s2", "s3", "s4")))
  modified <- function(column, rows, values) {
    out <- grouped
    out[[column]][rows] <- values
    out
  }
  cases <- list(
    list(modified("arm", 2, "B"), "Column `arm` changes within a subject for 1 subject: 1\\."),
    list(modified("status", c(2, 3), c(2, 1)),
         "Column `time` has records after the end record \\(status 0 or 2\\) for 1 subject: 1\\."),
    list(modified("time", 2, 2.5),
         "Column `time` has records after the end record \\(status 0 or 2\\) for 1 subject: 1\\."),
    list(modified("time", 2, 0), "Column `value` holds different values at the same time for 1 subject: 1\\."),
    list(modified("status", 7, 3), "Column `status` holds codes other than 0 .* for 1 subject: 3\\."),
    list(modified("status", 9, 1),
         "Column `status` does not hold exactly one end record \\(status 0 or 2\\) for 1 subject: 4\\.")
  )
  for (case in cases) {
    expect_error(vornix_data(case[[1]], arm = "arm"), case[[2]], class = "vornix_error")
  }
  # in order but for one subject, which the general sort puts right
  swapped <- grouped[c(1, 3, 2, 4:9), ]
  expect_identical(vornix_data(swapped, arm = "arm")$records, vornix_data(grouped, arm = "arm")$records)
  # arms mixed along the identifiers: the subjects' runs are moved whole,
  # to the order the general sort gives rows in any order
  mixed <- grouped
  mixed$arm <- rep(c("A", "B", "A", "B"), c(3, 2, 2, 2))
  expect_identical(vornix_data(mixed, arm = "arm")[c("records", "subjects")],
                   vornix_data(mixed[9:1, ], arm = "arm")[c("records", "subjects")])
})

test_that("records are sorted by arm, subject and time, and each arm is a slice of them", {
  # s1 and s3 swap arms so that arm order differs from subject order;
  # subjects are numbered by arm, then identifier: s2, s3, s1, s4
  data <- an_modify("arm", rep(c("B", "A", "A", "B"), c(3, 2, 2, 2)))[sample(nrow(four_subjects)), ]
  vd <- vornix_data(data, arm = "arm")
  expect_equal(vd$records$code, c(1, 1, 2, 2, 3, 3, 3, 4, 4))
  for (arm in c("A", "B")) {
    rows <- vd$records[vd$records$arm == match(arm, vd$arms), ]
    expect_identical(
      arm_records(vd, arm),
      list(idx = as.double(rows$code), status = rows$status, time = rows$time, value = rows$value)
    )
  }
  expect_identical(vd$subjects$id, c("s2", "s3", "s1", "s4"))
  expect_identical(as.character(vd$subjects$arm), c("A", "A", "B", "B"))
  expect_equal(vd$subjects$end_time, c(1.5, 2.5, 2, 3))
  expect_equal(vd$subjects$end_status, c(0, 0, 2, 2))
  expect_equal(unname(vd$subject_rows), cbind(c(1, 3), c(2, 4)))
})

test_that("subject identifiers of any type give the same results, reported as given", {
  codes <- match(four_subjects$id, c("s1", "s2", "s3", "s4"))
  shuffled <- sample(nrow(four_subjects))
  variants <- list(
    character = four_subjects,
    numeric = an_modify("id", c(10, 20, 30, 40)[codes]),
    integer = an_modify("id", codes),
    factor = an_modify("id", factor(four_subjects$id, levels = c("s1", "s2", "s3", "s4"))),
    unsorted = four_subjects[shuffled, ]
  )
  fits <- lapply(variants, vornix_auc, arm = "arm", tau = 2)
  for (fit in fits[-1]) {
    expect_equal(fit$estimates, fits$character$estimates)
  }
  infl <- vornix_influence(variants$numeric, arm = "arm", tau = 2)
  expect_identical(infl$id, c(10, 20, 30, 40))
  infl <- vornix_influence(variants$factor, tau = 2)
  expect_identical(infl$id, factor(c("s1", "s2", "s3", "s4")))
  prepared <- vornix_data(variants$unsorted)
  expect_equal(prepared$records$time, four_subjects$time)
})

test_that("the value before a subject's first record is refused unless given, as a missing value is", {
  # two subjects of value 50; subject 2's first record comes after the origin
  late <- data.frame(id = c(1, 1, 2, 2), time = c(0, 2, 1, 2), status = c(1, 0, 1, 0),
                     value = 50)
  as_na <- rbind(data.frame(id = 2, time = 0, status = 1, value = NA), late)
  for (records in list(late, as_na)) {
    expect_error(vornix_curve(records, times = 0),
                 "Column `(time|value)` .* for 1 subject: 2\\..*`fill_before_first`",
                 class = "vornix_error")
  }
  at_origin <- function(records, fill) {
    fit <- suppressMessages(vornix_curve(records, times = c(0, 1.5), fill_before_first = fill))
    fit$curves$curve
  }
  cases <- list(list(0, c(25, 50)), list("first", c(50, 50)), list(40, c(45, 50)))
  for (case in cases) {
    expect_equal(at_origin(late, case[[1]]), case[[2]], info = format(case[[1]]))
    expect_equal(at_origin(as_na, case[[1]]), case[[2]], info = format(case[[1]]))
  }
  # a fill of 0 is the estimator's own rule: the records are left as given
  expect_identical(vornix_data(late, fill_before_first = 0)$records$time, c(0, 2, 1, 2))
  first <- vornix_data(late, fill_before_first = "first")
  expect_identical(first$records$time, c(0, 2, 0, 1, 2))
  expect_identical(first$subjects$n_records, c(2L, 3L))

  no_value <- transform(as_na, value = c(NA, 50, 50, NA, NA))
  expect_error(vornix_data(no_value, fill_before_first = "first"),
               "Column `value` has no non-missing value to carry back for 1 subject: 2\\.",
               class = "vornix_error")

  # converters of counts say the value is 0 before the first interval; a
  # call can still override it
  delayed <- data.frame(id = c(1, 2), start = c(0, 3), stop = c(4, 5), event = c(1, 1))
  counts <- vornix_from_counting(delayed)
  expect_identical(attr(counts, "fill_before_first"), 0)
  expect_equal(vornix_curve(counts, times = 2)$curves$curve, 0)
  expect_error(vornix_curve(counts, times = 2, fill_before_first = NULL),
               "starts after the origin \\(0\\) for 1 subject: 2", class = "vornix_error")
})

test_that("dates and durations are times in the unit given, and fits print the unit", {
  days <- c(0, 61, 0, 30.5, 91.3125)
  base <- data.frame(id = c(1, 1, 2, 2, 2), status = c(1, 0, 1, 1, 2), value = c(1, 2, 3, 4, 5))
  start <- c(1, 1, 2, 2, 2) * 100
  held <- list(
    Date = as.Date("2024-01-01") + start + days,
    POSIXct = as.POSIXct("2024-01-01 08:00", tz = "UTC") + (start + days) * 86400,
    difftime = as.difftime(days * 24, units = "hours")
  )
  units <- c(days = 1, weeks = 7, months = 30.4375, years = 365.25)
  for (class_name in names(held)) {
    # dates are counted from each subject's first record only when asked for
    zero <- if (class_name != "difftime") "first_record"
    for (unit in names(units)) {
      vd <- vornix_data(transform(base, time = held[[class_name]]), time_unit = unit,
                        time_zero = zero)
      expect_equal(vd$records$time, days / units[[unit]], info = paste(class_name, unit))
    }
  }
  expect_error(vornix_data(transform(base, time = held$difftime)),
               "Column `time` holds durations \\(class difftime\\); give `time_unit`",
               class = "vornix_error")
  expect_error(vornix_data(transform(base, time = days), time_unit = "month"),
               "`time_unit` must be one of", class = "vornix_error")

  in_months <- transform(base, time = held$Date)
  fit <- vornix_auc(in_months, time_unit = "months", time_zero = "first_record", tau = 2)
  expect_equal(fit$estimates$estimate,
               vornix_auc(transform(base, time = days / 30.4375), tau = 2)$estimates$estimate)
  expect_match(capture.output(print(fit)), "up to tau = 2 \\(given\\); time in months",
               all = FALSE)
  expect_match(capture.output(print(vornix_curve(in_months, time_unit = "months",
                                                time_zero = "first_record"))),
               "Mean curve of `value`; time in months", all = FALSE)
  expect_match(capture.output(print(vornix_data(transform(base, time = days),
                                                time_unit = "days"))),
               "Follow-up from 0 to 91.31 days", all = FALSE)
})

test_that("a constant value in the formula is named as such in printed output", {
  one_per_subject <- data.frame(id = c(1, 1, 2, 2), time = c(0, 2, 0, 3),
                                status = c(1, 2, 1, 0))
  # the note on the sparse default tau is beside the point here
  printed <- function(fit) suppressMessages(capture.output(print(fit)))
  expect_match(printed(vornix_auc(Vx(id, time, status, 1) ~ 1, data = one_per_subject)),
               "Area under the mean curve of survival \\(value 1 while followed\\) up to",
               all = FALSE)
  expect_match(printed(vornix_curve(Vx(id, time, status, 2) ~ 1, data = one_per_subject)),
               "Mean curve of the constant value 2$", all = FALSE)
})
