# What users read: printed results, summaries and the prepared data.

an_print_data <- data.frame(
  id = rep(c("p1", "p2", "p3", "p4", "p5", "p6"), each = 3),
  arm = rep(c("control", "treated"), each = 9),
  time = c(0, 1, 2, 0, 1.5, 3, 0, 0.5, 2.5, 0, 1, 3, 0, 2, 2.5, 0, 0.5, 1.5),
  status = rep(c(1, 1, 0), 6) + c(0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0),
  value = c(0, 1, 2, 0, 1, 1, 0, 2, 3, 0, 1, 1, 0, 1, 2, 0, 0, 1)
)

test_that("printed results state tau, rule, inference and arms", {
  fit <- suppressMessages(vornix_auc(an_print_data, arm = "arm"))
  expect_snapshot({
    print(vornix_data(an_print_data, arm = "arm"))
    fit
    summary(fit)
    vornix_auc(an_print_data, arm = "arm", tau = 2, method = "left", conf.level = 0.9)
    vornix_auc(an_print_data, arm = "arm", tau = c(1, 2))
    print(vornix_curve(an_print_data, arm = "arm", tau = 2), n = 3)
  })
  # print() returns the fit invisibly; its output is caught, not logged
  expect_output(printed <- withVisible(print(fit)), "tau")
  expect_false(printed$visible)
  expect_identical(printed$value, fit)
})

test_that("prepared data print the value by its label and the follow-up in its unit", {
  labelled <- an_print_data
  attr(labelled$value, "label") <- "Hospital admissions"
  labelled$time <- labelled$time * 1.23456
  cases <- list(
    list(vornix_data(labelled, arm = "arm", time_unit = "years"), 4,
         c("Value: Hospital admissions (`value`)", "Follow-up from 0 to 3.704 years")),
    list(vornix_data(labelled, arm = "arm", time_unit = "years"), 2,
         c("Value: Hospital admissions (`value`)", "Follow-up from 0 to 3.7 years")),
    list(vornix_data(Vx(id, time, status, 1) ~ arm, data = an_print_data), 4,
         c("Value: survival (value 1 while followed)", "Follow-up from 0 to 3"))
  )
  for (case in cases) {
    printed <- capture.output(shown <- print(case[[1]], digits = case[[2]]))
    expect_identical(printed[2:3], case[[3]])
    expect_identical(shown, case[[1]])
  }
  expect_error(print(cases[[1]][[1]], digts = 2), "did you mean `digits`", class = "vornix_error")
})

test_that("resampling results name the method and the number of resamples", {
  set.seed(1)
  fit <- suppressMessages(
    vornix_auc(an_print_data, arm = "arm", inference = "bootstrap", n_samples = 20)
  )
  expect_output(print(fit), "inference: bootstrap \\(20 resamples\\), percentile intervals")
  fit <- suppressMessages(
    vornix_auc(an_print_data, arm = "arm", inference = "perturbation", n_samples = 20)
  )
  expect_output(print(fit), "inference: perturbation \\(20 resamples\\), Wald intervals")
})

test_that("printed numbers keep their own significant digits, without padded zeros", {
  cases <- data.frame(
    number = c(-1.28738, 97.46, -107.9, 0.6081, 3.39026, 2, 0, 1234567.8, 100000,
               -0.00020284, 1.234e-10, NA, NaN, Inf),
    printed = c("-1.287", "97.46", "-107.9", "0.6081", "3.39", "2", "0", "1234568", "100000",
                "-0.0002028", "1.234e-10", "NA", "NaN", "Inf")
  )
  tab <- data.frame(arm = "a", n = 3L, estimate = cases$number, p.value = 0.5)
  shown <- internal("format_table")(tab, digits = 4)
  expect_identical(shown$estimate, cases$printed)
  expect_identical(shown$n, tab$n)
  expect_identical(shown$arm, tab$arm)

  p <- c(0.22, 0.12345, 0.0071, 0.00002, NA)
  expect_identical(internal("format_table")(data.frame(p.value = p), 4)$p.value,
                   c("0.22", "0.12", "0.0071", "<1e-04", "NA"))
  expect_identical(internal("format_table")(data.frame(x = -1.28738), 6)$x, "-1.28738")
})

test_that("the demo's table of all estimates fits in 80 columns", {
  demo <- system.file("scripts", "demo.R", package = "VORNIX")
  skip_if(demo == "", "the demo script is not installed")
  picture <- tempfile(fileext = ".png")
  on.exit(unlink(picture))
  # The script runs in a fresh R that finds VORNIX where this session does.
  libraries <- paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  out <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(demo), shQuote(picture)),
                 stdout = TRUE, stderr = TRUE, env = libraries)
  start <- grep("All estimates as one table", out, fixed = TRUE)
  table <- out[seq(start + 1L, start + 5L)]
  expect_match(table[1], "^ +term estimate std.error statistic +p.value conf.low conf.high$")
  expect_true(all(nchar(table) <= 80), info = paste(table, collapse = "\n"))
})
