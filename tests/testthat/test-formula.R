# The formula front end gives what the column names give, with messages
# that name the expressions.

# four_subjects with its times in days and its columns under other names.
fm_records <- with(four_subjects, data.frame(
  pid = id, days = time * 365.25, code = status, qol = value, group = arm
))
fm_named <- transform(fm_records, years = days / 365.25)

test_that("every function gives the same result from the formula as from column names", {
  f <- Vx(pid, days / 365.25, code, qol) ~ group
  names_args <- list(id = "pid", time = "years", status = "code", value = "qol", arm = "group")
  calls <- list(
    vornix_auc = list(tau = 1.4),
    vornix_curve = list(times = c(0, 0.5, 1, 2)),
    vornix_influence = list(tau = 1.4, method = "left"),
    vornix_interpolate = list(times = c(0, 1, 2))
  )
  for (fn in names(calls)) {
    by_names <- do.call(fn, c(list(fm_named), names_args, calls[[fn]]))
    by_formula <- do.call(fn, c(list(f, data = fm_records), calls[[fn]]))
    if (is.list(by_names$curves)) {
      # the value column is labelled, and the call kept, as written
      expect_identical(by_formula$value_column, "qol")
      by_formula$value_column <- by_names$value_column <- NULL
      by_formula$call <- by_names$call <- NULL
    }
    expect_equal(by_formula, by_names, info = fn)
  }

  # `~ 1`, `formula =`, the formula first with the data after it, and
  # columns found in the formula's environment all give the same data
  one <- vornix_data(fm_named, id = "pid", time = "years", status = "code", value = "qol")
  pid <- fm_records$pid
  variants <- list(
    vornix_data(Vx(pid, days / 365.25, code, qol) ~ 1, data = fm_records),
    vornix_data(fm_records, formula = Vx(pid, days / 365.25, code, qol) ~ 1),
    vornix_data(Vx(pid, days / 365.25, code, qol) ~ 1, fm_records),
    vornix_data(Vx(pid, fm_records$days / 365.25, fm_records$code, fm_records$qol) ~ 1)
  )
  for (vd in variants) {
    expect_identical(vd[c("records", "subjects", "arms", "origin")], one[c("records", "subjects", "arms", "origin")])
    expect_null(vd$columns$arm)
  }
  expect_identical(variants[[1]]$columns$time, "days/365.25")
  # a single value serves every record: the area of value 1 from column 1
  # (nobody has died by 700, so the areas have no variance, which a message
  # says)
  suppressMessages(expect_equal(
    vornix_auc(Vx(pid, days, code, 1) ~ group, data = fm_records, tau = 700)$estimates,
    vornix_auc(transform(fm_records, one = 1), id = "pid", time = "days", status = "code",
               value = "one", arm = "group", tau = 700)$estimates
  ))
})

test_that("formula errors and record checks name the expressions", {
  bad_days <- transform(fm_records, days = replace(days, 4, NA))
  cases <- list(
    list(quote(vornix_auc(Vx(pid, days / 365.25, code, qol) ~ group, data = bad_days)),
         "Column `days/365.25` has missing or infinite values for 1 subject: s2\\."),
    list(quote(vornix_auc(Vx(pid, as.character(days), code, qol) ~ 1, data = fm_records)),
         "Column `as.character\\(days\\)` must be numeric; it is of class character"),
    list(quote(vornix_auc(Vx(pid, days, code + 1, qol) ~ 1, data = fm_records)),
         "Column `code \\+ 1` holds codes other than 0"),
    list(quote(vornix_auc(Vx(pid, days, code, qol) ~ group, data = fm_records, arm = "group")),
         "With a formula, `Vx\\(\\)` names the columns; drop `arm`\\."),
    list(quote(vornix_auc(Vx(pid, day, code, qol) ~ 1, data = fm_records)),
         "Cannot evaluate `Vx\\(pid, day, code, qol\\)` in `data`: object 'day' not found\\. Its columns are: `pid`, `days`"),
    list(quote(vornix_auc(Vx(pid, days, code) ~ 1, data = fm_records)),
         "`Vx\\(\\)` needs four columns, `Vx\\(id, time, status, value\\)`; `value` missing\\."),
    list(quote(vornix_auc(~ group, data = fm_records)), "The formula needs a left side"),
    list(quote(vornix_auc(cbind(pid, days) ~ group, data = fm_records)),
         "The left side of the formula must be `Vx\\(id, time, status, value\\)`; got `cbind\\(pid, days\\)`\\."),
    list(quote(vornix_auc(Vx(pid, days, code, qol) ~ group + code, data = fm_records)),
         "The right side of the formula must be `1` or one expression giving the arm; got `group \\+ code`"),
    list(quote(vornix_auc(Vx(pid, days, code, c(1, 2)) ~ 1, data = fm_records)),
         "`c\\(1, 2\\)` must give one entry per record \\(9\\) or a single value; it gives 2\\."),
    list(quote(vornix_auc(Vx(pid, days, code, qol) ~ group, data = fm_records, tua = 2)),
         "Unknown argument `tua` \\(did you mean `tau`\\?\\)"),
    list(quote(vornix_auc(fm_records, formula = "Vx(pid, days, code, qol) ~ 1")),
         "`formula` must be a formula such as"),
    list(quote(vornix_auc(Vx(pid, days, code, qol) ~ 1, data = as.list(fm_records))),
         "`data` must be a data frame")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
})
