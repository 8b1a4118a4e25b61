# Converters from the layouts survival data come in, against records built
# by hand.

# Subject 1: two events, then a gap, then censored. Subject 2: an event at
# its last stop, then death (code 3 of the same column). Subject 3: two
# events at time 4 (a zero-length interval), death code 2. Rows shuffled.
cv_counting <- data.frame(
  pid = c(1, 1, 1, 2, 2, 3, 3, 3),
  t0 = c(0, 2, 6, 0, 3, 0, 4, 4),
  t1 = c(2, 5, 8, 3, 7, 4, 4, 9),
  code = c(1, 1, 0, 1, 3, 1, 1, 2),
  arm = c("x", "x", "x", "y", "y", "y", "y", "y"),
  dose = c(1, 1, 2, 5, 5, 3, 3, 3)
)[c(3, 1, 8, 5, 2, 4, 6, 7), ]

test_that("counting-process rows become baseline, event and end records", {
  out <- vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1",
                              event = "code", terminal = "code", terminal_codes = c(2, 3))
  expected <- data.frame(
    id = c(1, 1, 1, 1, 2, 2, 2, 3, 3, 3),
    time = c(0, 2, 5, 8, 0, 3, 7, 0, 4, 9),
    status = c(1, 1, 1, 0, 1, 1, 2, 1, 1, 2),
    value = c(0, 1, 2, 2, 0, 1, 1, 0, 2, 2),
    arm = c("x", "x", "x", "x", "y", "y", "y", "y", "y", "y")
  )
  # `dose` changes within subject 1, so it is dropped
  expect_identical(out, expected)

  # without a terminal column every follow-up ends censored; logical events
  logical_events <- transform(cv_counting, hit = code == 1)
  censored <- vornix_from_counting(logical_events, id = "pid", start = "t0", stop = "t1",
                                   event = "hit")
  expect_identical(censored$status, replace(expected$status, expected$status == 2, 0))
  expect_identical(censored$value, expected$value)

  # the records analyse as the same records given directly
  expect_equal(
    vornix_auc(Vx(id, time, status, value) ~ 1, data = out, tau = 6, method = "left")$estimates,
    vornix_auc(expected, tau = 6, method = "left")$estimates
  )
})

test_that("one row per subject becomes the restricted mean layout", {
  surv <- data.frame(
    pid = c("c", "a", "b"), futime = c(5, 3, 0), dead = c(9, 1, 1), sex = c("F", "M", "F")
  )
  out <- vornix_from_survival(surv, time = "futime", status = "dead", id = "pid",
                              censored_codes = c(0, 9))
  expect_identical(out, data.frame(
    id = rep(c("a", "b", "c"), each = 2), time = c(0, 3, 0, 0, 0, 5),
    status = c(1, 2, 1, 2, 1, 0), value = 1, sex = rep(c("M", "F", "F"), each = 2)
  ))
  numbered <- vornix_from_survival(surv, time = "futime", status = "dead",
                                   censored_codes = 9, origin = -1)
  expect_identical(numbered$id, rep(1:3, each = 2))
  expect_identical(numbered$time, c(-1, 5, -1, 3, -1, 0))
  expect_identical(names(numbered), c("id", "time", "status", "value", "pid", "sex"))
})

test_that("converters refuse malformed input with messages naming columns and subjects", {
  one_row <- data.frame(id = c(1, 2, 2), time = c(1, 2, 3), status = c(0, 1, 1))
  cases <- list(
    list(quote(vornix_from_counting(transform(cv_counting, t1 = replace(t1, 1, 5)),
                                    id = "pid", start = "t0", stop = "t1", event = "code")),
         "Column `t1` holds times before the interval's start \\(`t0`\\) for 1 subject: 1\\."),
    list(quote(vornix_from_counting(transform(cv_counting, t0 = replace(t0, 5, 1)),
                                    id = "pid", start = "t0", stop = "t1", event = "code")),
         "Column `t0` holds intervals that overlap the subject's previous interval for 1 subject: 1\\."),
    list(quote(vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1",
                                    event = "code", terminal = "code", terminal_codes = 1)),
         "Column `code` marks the terminal event before the subject's last interval for 3 subjects"),
    list(quote(vornix_from_counting(transform(cv_counting, code = replace(code, 2, NA)),
                                    id = "pid", start = "t0", stop = "t1", event = "code")),
         "Column `code` has missing values for 1 subject: 1\\."),
    list(quote(vornix_from_counting(transform(cv_counting, t0 = t0 - 1, t1 = t1 - 1),
                                    id = "pid", start = "t0", stop = "t1", event = "code")),
         "Column `t0` has negative times for 3 subjects"),
    list(quote(vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1",
                                    event = "code", terminal_code = 2)),
         "Unknown argument `terminal_code` \\(did you mean `terminal_codes`\\?\\)"),
    list(quote(vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1")),
         "`data` has no column `event` \\(argument `event`\\)"),
    list(quote(vornix_from_survival(one_row, id = "id")),
         "Column `id` holds more than one row for 1 subject: 2\\. vornix_from_survival\\(\\) takes one row per subject\\."),
    list(quote(vornix_from_survival(transform(one_row, status = c(0, 1, 2)))),
         "Column `status` holds codes that are in neither `terminal_codes` \\(1\\) nor `censored_codes` \\(0\\) for 1 subject: 3\\."),
    list(quote(vornix_from_survival(transform(one_row, time = c(1, NA, 3)))),
         "Column `time` has missing or infinite values for 1 subject: 2\\."),
    list(quote(vornix_from_survival(one_row, origin = 2)),
         "Column `time` holds times before the origin \\(2\\) for 1 subject: 1\\."),
    list(quote(vornix_from_survival(one_row, terminal_codes = NULL)),
         "`terminal_codes` must hold one or more codes")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
})

test_that("the area of survival data with the right rule is the restricted mean survival time", {
  skip_if_not_installed("survival")
  deaths <- survival::colon[survival::colon$etype == 2, ]
  records <- vornix_from_survival(deaths, time = "time", status = "status", id = "id")
  fit <- vornix_auc(Vx(id, time, status, value) ~ rx, data = records, tau = 1800,
                    method = "right")
  km <- survival::survfit(survival::Surv(time, status) ~ rx, data = deaths)
  rmean <- summary(km, rmean = 1800)$table[, "rmean"]
  expect_equal(fit$estimates$estimate, unname(rmean), tolerance = 1e-12)
})
