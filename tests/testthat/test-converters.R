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
  out <- suppressMessages(vornix_from_counting(cv_counting, id = "pid", start = "t0",
                                               stop = "t1", event = "code", terminal = "code",
                                               terminal_codes = c(2, 3)))
  expected <- data.frame(
    id = c(1, 1, 1, 1, 2, 2, 2, 3, 3, 3),
    time = c(0, 2, 5, 8, 0, 3, 7, 0, 4, 9),
    status = c(1, 1, 1, 0, 1, 1, 2, 1, 1, 2),
    value = c(0, 1, 2, 2, 0, 1, 1, 0, 2, 2),
    arm = c("x", "x", "x", "x", "y", "y", "y", "y", "y", "y")
  )
  # `dose` changes within subject 1, so it is dropped; a count is 0 before
  # a subject's first interval
  expect_identical(out, structure(expected, fill_before_first = 0, after_terminal = "last",
                                  dropped = c(dose = "changes within a subject")))

  # without a terminal column every follow-up ends censored; logical events
  logical_events <- transform(cv_counting, hit = code == 1)
  censored <- suppressMessages(vornix_from_counting(logical_events, id = "pid", start = "t0",
                                                    stop = "t1", event = "hit"))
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
  expect_identical(out, structure(data.frame(
    id = rep(c("a", "b", "c"), each = 2), time = c(0, 3, 0, 0, 0, 5),
    status = c(1, 2, 1, 2, 1, 0), value = 1, sex = rep(c("M", "F", "F"), each = 2)
  ), fill_before_first = "first"))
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
                                    id = "pid", start = "t0", stop = "t1", event = "code",
                                    censored_codes = c(0, 2, 3))),
         "Column `t1` holds times before the interval's start \\(`t0`\\) for 1 subject: 1\\."),
    list(quote(vornix_from_counting(transform(cv_counting, t0 = replace(t0, 5, 1)),
                                    id = "pid", start = "t0", stop = "t1", event = "code",
                                    censored_codes = c(0, 2, 3))),
         "Column `t0` holds intervals that overlap the subject's previous interval for 1 subject: 1\\."),
    list(quote(vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1",
                                    event = "code", terminal = "code", event_codes = 2,
                                    terminal_codes = 1, censored_codes = c(0, 3))),
         "Column `code` marks the terminal event before the subject's last interval for 3 subjects"),
    list(quote(vornix_from_counting(transform(cv_counting, code = replace(code, 2, NA)),
                                    id = "pid", start = "t0", stop = "t1", event = "code",
                                    censored_codes = c(0, 2, 3))),
         "Column `code` has missing values for 1 subject: 1\\."),
    list(quote(vornix_from_counting(transform(cv_counting, t0 = t0 - 1, t1 = t1 - 1),
                                    id = "pid", start = "t0", stop = "t1", event = "code",
                                    censored_codes = c(0, 2, 3))),
         "Column `t0` has negative times for 3 subjects"),
    list(quote(vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1",
                                    event = "code", terminal_code = 2)),
         "Unknown argument `terminal_code` \\(did you mean `terminal_codes`\\?\\)"),
    list(quote(vornix_from_counting(cv_counting, id = "pid", start = "t0", stop = "t1")),
         "`data` has no column `event` \\(argument `event`\\)"),
    list(quote(vornix_from_survival(one_row, id = "id")),
         "Column `id` holds more than one row for 1 subject: 2\\. vornix_from_survival\\(\\) takes one row per subject\\."),
    list(quote(vornix_from_survival(transform(one_row, status = c(0, 1, 2)), id = NULL)),
         "Column `status` holds codes \\(2\\) that are in none of `terminal_codes` \\(1\\), `censored_codes` \\(0\\) for 1 subject: 3\\."),
    list(quote(vornix_from_survival(transform(one_row, time = c(Inf, NA, 3)), id = NULL)),
         "Column `time` has missing or infinite values for 2 subjects: 1, 2\\."),
    list(quote(vornix_from_survival(one_row, id = NULL, origin = 2)),
         "Column `time` holds times before the origin \\(2\\) for 1 subject: 1\\."),
    list(quote(vornix_from_survival(one_row, terminal_codes = NULL)),
         "`terminal_codes` must hold one or more codes")
  )
  for (case in cases) {
    expect_error(suppressMessages(eval(case[[1]])), case[[2]], class = "vornix_error",
                 info = deparse(case[[1]]))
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

test_that("converters refuse what they used to take silently", {
  bladder_like <- data.frame(id = c(1, 1, 2), start = c(0, 2, 0), stop = c(2, 6, 4),
                             status = c(1, 2, 3))
  colon_like <- data.frame(id = c(1, 1, 2, 2), time = c(5, 3, 4, 4), status = c(1, 1, 0, 0),
                           etype = c(2, 1, 2, 1))
  repeated_zero <- data.frame(id = 1, start = c(0, 2, 5, 5, 5), stop = c(2, 5, 5, 5, 8),
                              event = c(1, 1, 1, 1, 0))
  cases <- list(
    # deaths (2, 3) without `terminal` used to count as "no event"
    list(quote(vornix_from_counting(bladder_like, event = "status")),
         "Column `status` holds codes \\(2, 3\\) that are in none of `event_codes` \\(1\\), `censored_codes` \\(0\\) for 2 subjects: 1, 2\\."),
    # two rows per patient used to be numbered as two subjects
    list(quote(vornix_from_survival(colon_like)),
         "Column `id` holds more than one row for 2 subjects: 1, 2\\. Without `id` .* or `id = NULL` if the rows are subjects\\."),
    list(quote(vornix_from_survival(transform(colon_like[c(1, 3), ], status = c(NA, 0)), id = "id")),
         "Column `status` has missing values for 1 subject: 1\\."),
    list(quote(vornix_from_survival(colon_like[c(1, 3), ], id = "id", censored_codes = c(0, 1))),
         "The code 1 is listed in `terminal_codes` and `censored_codes`"),
    list(quote(vornix_from_counting(bladder_like, event = "status", terminal = "status",
                                    terminal_codes = c(1, 2, 3))),
         "The code 1 is listed in `event_codes` and `terminal_codes`"),
    # the repeated zero-length interval used to count its event twice
    list(quote(vornix_from_counting(repeated_zero)),
         "Column `start` holds the same interval twice for 1 subject: 1\\.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
  # separate event and terminal columns may share a code; the rows of a
  # data set with a repeated `id` are subjects when `id = NULL` says so
  both <- transform(bladder_like, died = c(0, 1, 1), status = c(1, 0, 0))
  expect_identical(vornix_from_counting(both, event = "status", terminal = "died")$status,
                   c(1, 1, 2, 1, 2))
  expect_identical(unique(suppressMessages(vornix_from_survival(colon_like, id = NULL))$id), 1:4)
})

test_that("converters say what they drop, rename and take", {
  zero_length <- data.frame(id = 1, start = c(0, 2, 5, 5), stop = c(2, 5, 5, 8),
                            event = c(1, 1, 1, 0), dose = c(1, 1, 2, 2), value = 7,
                            time = c(1, 1, 1, 2))
  shown <- capture_messages(out <- vornix_from_counting(zero_length))
  expect_match(shown, "Took 1 zero-length interval \\(`start` equal to `stop`\\)", all = FALSE)
  expect_identical(out$value, c(0, 1, 3, 3))
  expect_match(shown,
               "Dropped columns that change within a subject: `dose` \\(subjects 1\\); `time` \\(subjects 1\\)\\.",
               all = FALSE)
  expect_match(shown, "Kept column `value` of `data` as `value_data`: the records use the name\\.",
               all = FALSE)
  expect_identical(names(out), c("id", "time", "status", "value", "value_data"))
  kept_id <- data.frame(pid = 1:2, id = c("a", "b"), time = c(3, 4), status = c(0, 1))
  expect_message(out <- vornix_from_survival(kept_id, id = "pid"), "`id` of `data` as `id_data`")
  expect_identical(out$id_data, rep(c("a", "b"), each = 2))

  # what was renamed and dropped stays with the records, for later messages
  # about those columns; the attributes change no column
  expect_identical(attr(out, "renamed"), c(id = "id_data"))
  out <- suppressMessages(vornix_from_counting(zero_length))
  expect_identical(attr(out, "renamed"), c(value = "value_data"))
  expect_identical(attr(out, "dropped"),
                   c(dose = "changes within a subject", time = "changes within a subject"))
  with_matrix <- transform(zero_length[c("id", "start", "stop", "event")], arm = "x")
  with_matrix$scores <- matrix(1, 4, 2)
  expect_message(out <- vornix_from_counting(with_matrix),
                 "Dropped column `scores`: only vectors, one value per row, are kept\\.")
  expect_identical(attr(out, "dropped"), c(scores = "is not a vector"))
  expect_identical(names(out), c("id", "time", "status", "value", "arm"))
  visits <- data.frame(pid = c(1, 1, 2), day = c(0, 1, 0), score = 1:3, id = 7)
  ends <- data.frame(pid = 1:2, futime = 2, status = 0, time = 5:6)
  out <- suppressMessages(vornix_from_visits(visits, id = "pid", time = "day", value = "score",
                                             subjects = ends))
  expect_identical(attr(out, "renamed"), c(id = "id_data", time = "time_data"))
  expect_identical(out$time_data, rep(5:6, c(3, 2)))
})

test_that("a column the converter dropped is named as dropped, and why, where a call names it", {
  # two copies of each subject; `dose` changes within subject 1 and `site`
  # within subject 3
  rows <- transform(cv_counting, site = pid + (pid == 3 & t0 > 0))
  rows <- rbind(rows, transform(rows, pid = pid + 10))
  out <- suppressMessages(vornix_from_counting(rows, id = "pid", start = "t0", stop = "t1",
                                               event = "code", terminal = "code",
                                               terminal_codes = c(2, 3)))
  dropped <- function(column) {
    paste0(" The converter dropped `", column, "` (it changes within a subject).")
  }
  columns <- "Its columns are: `id`, `time`, `status`, `value`, `arm`."
  expect_named(attr(out, "dropped"), c("dose", "site"))
  expect_equal(
    c(error_message(vornix_auc(out, arm = "dose")),
      error_message(vornix_auc(Vx(id, time, status, value) ~ dose, data = out)),
      error_message(vornix_auc(out, arm = "arm", covariates = ~ dose)),
      error_message(vornix_data(out, arm = "arm", strata = ~ dose)),
      error_message(vornix_auc(out, arm = "arm", cluster = "site")),
      error_message(vornix_subgroups(out, arm = "arm", by = ~ dose))),
    c(paste0("`data` has no column `dose` (argument `arm`). ", columns, dropped("dose")),
      paste0("Cannot evaluate `dose` in `data`: object 'dose' not found. ", columns,
             dropped("dose")),
      paste0("`covariates` names `dose`, not among the data's columns.", dropped("dose")),
      paste0("`strata` names `dose`, not among the data's columns.", dropped("dose")),
      paste0("`cluster` names column `site`, which the data do not have.", dropped("site")),
      paste0("`by` names `dose`, not among the data's columns.", dropped("dose")))
  )
  # a column the data never had is reported as before
  expect_equal(error_message(vornix_auc(out, arm = "arm", covariates = ~ weight)),
               "`covariates` names `weight`, not among the data's columns.")
})

test_that("kept columns repeat each subject's row whatever their type", {
  surv <- data.frame(pid = c(2, 1), futime = c(3, 4), dead = c(1, 0),
                     grp = factor(c("b", "a"), levels = c("b", "a", "c")),
                     day = as.Date(c("2020-01-02", "2020-01-01")))
  surv$scores <- matrix(1:4, 2, dimnames = list(c("p", "q"), c("u", "v")))
  surv$parts <- list(1, "x")
  out <- vornix_from_survival(surv, time = "futime", status = "dead", id = "pid")
  rows <- c(2, 2, 1, 1)
  expect_identical(out[5:8], `rownames<-`(surv[rows, c("grp", "day", "scores", "parts")], NULL))
  expect_identical(out$scores, surv$scores[rows, , drop = FALSE])
})

# Visits of three subjects: 1 dies at 5 after a missing last value; 2 is
# censored at 6, the day of its last visit; 3 is censored at 4 (code 9).
cv_visits <- data.frame(
  pid = c(2, 1, 1, 3, 2, 1),
  day = c(0, 0, 2, 0, 6, 4),
  score = c(70, 50, 40, 60, 65, NA),
  futime = c(6, 5, 5, 4, 6, 5),
  died = c(0, 1, 1, 9, 0, 1),
  arm = c("b", "a", "a", "b", "b", "a"),
  week = c(0, 0, 1, 0, 1, 2)
)

test_that("visit rows become visit records and an end record carrying the last value", {
  expected <- structure(data.frame(
    id = c(1, 1, 1, 1, 2, 2, 2, 3, 3),
    time = c(0, 2, 4, 5, 0, 6, 6, 0, 4),
    status = c(1, 1, 1, 2, 1, 1, 0, 1, 0),
    value = c(50, 40, NA, 40, 70, 65, 65, 60, 60),
    arm = c("a", "a", "a", "a", "b", "b", "b", "b", "b")
  ), dropped = c(week = "changes within a subject"))
  shown <- capture_messages(
    repeated <- vornix_from_visits(cv_visits, id = "pid", time = "day", value = "score",
                                   status = "died", censored_codes = c(0, 9))
  )
  expect_match(shown, "Dropped column that changes within a subject: `week`", all = FALSE)
  expect_identical(repeated, expected)

  subjects <- data.frame(pid = c(3, 1, 2), end = c(4, 5, 6), code = c(9, 1, 0),
                         site = c("x", "y", "z"))
  in_table <- suppressMessages(vornix_from_visits(
    cv_visits[c("pid", "day", "score", "arm")], id = "pid", time = "day", value = "score",
    subjects = subjects, follow_up = "end", status = "code", censored_codes = c(0, 9)
  ))
  expect_identical(in_table, data.frame(expected, site = rep(c("y", "z", "x"), c(4, 3, 2))))

  # a value at the end record of 0 would pull the mean down: the last value
  # is carried to the end, so the curve of one subject stays at its score
  one <- data.frame(id = 1, time = c(0, 1), value = c(8, 6), futime = 3, status = 0)
  curve <- vornix_curve(vornix_from_visits(one), times = c(0, 2, 3))$curves$curve
  expect_equal(curve, c(8, 6, 6))
})

test_that("visit tables are refused with the subjects named", {
  visits <- function(..., data = cv_visits) {
    suppressMessages(vornix_from_visits(data, id = "pid", time = "day", value = "score",
                                        status = "died", ...))
  }
  subjects <- data.frame(pid = c(1, 2, 4), futime = 9, died = 0)
  cases <- list(
    list(quote(visits(censored_codes = c(0, 9), follow_up = "day")),
         "Column `day` changes between the visits of a subject for 2 subjects: 1, 2\\."),
    list(quote(visits()),
         "Column `died` holds codes \\(9\\) that are in none of `terminal_codes` \\(1\\), `censored_codes` \\(0\\) for 1 subject: 3\\."),
    list(quote(visits(censored_codes = c(0, 9), terminal_codes = 9)),
         "The code 9 is listed in `terminal_codes` and `censored_codes`"),
    list(quote(vornix_from_visits(transform(cv_visits, futime = 3), id = "pid", time = "day",
                                  value = "score", status = "died", censored_codes = c(0, 9))),
         "Column `day` holds visits after the follow-up time \\(`futime`\\) for 2 subjects: 1, 2\\."),
    list(quote(visits(censored_codes = c(0, 9), data = transform(cv_visits, day = c(0, NA, 2, 0, 6, 4)))),
         "Column `day` has missing or infinite values for 1 subject: 1\\."),
    list(quote(visits(subjects = subjects)),
         "Column `pid` has no row in `subjects` for 1 subject: 3\\."),
    list(quote(visits(subjects = subjects[-3, ], follow_up = "end")),
         "`subjects` has no column `end` \\(argument `follow_up`\\)"),
    list(quote(visits(subjects = rbind(subjects, data.frame(pid = 3, futime = 9, died = 0)))),
         "Column `pid` has no visit in `data` for 1 subject: 4\\."),
    list(quote(visits(censored_codes = c(0, 9), subject = subjects)),
         "Unknown argument `subject` \\(did you mean `subjects`\\?\\)"),
    # subject 3 enters later than the others: its score before is unknown
    list(quote(visits(censored_codes = c(0, 9), data = transform(cv_visits, day = day + (pid == 3)))),
         "Column `day` starts after the origin \\(0\\) for 1 subject: 3\\.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
  # long-format records without end records point to the converter
  expect_error(vornix_data(cv_visits[cv_visits$pid != 3, ], id = "pid", time = "day",
                           value = "score", status = "died"),
               "does not hold exactly one end record .* vornix_from_visits\\(\\)",
               class = "vornix_error")
})
