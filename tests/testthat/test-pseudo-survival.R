# First-order pseudo-values against survival's exact infinitesimal jackknife
# of the restricted mean survival time, on the deaths of the colon trial.

test_that("first-order pseudo-values agree with the exact ones while many are at risk", {
  skip_if_not_installed("survival")
  deaths <- subset(survival::colon, etype == 2)
  records <- suppressMessages(
    vornix_from_survival(deaths, time = "time", status = "status", id = "id")
  )
  # pseudo() evaluates the data named in the fit's call again, outside this
  # test's frame: the call holds the data frame itself
  km <- eval(bquote(survival::survfit(survival::Surv(time, status) ~ 1, data = .(deaths))))
  exact <- survival::pseudo(km, times = c(1000, 3000), type = "rmst")
  first_order <- vornix_pseudo(records, tau = c(1000, 3000), method = "right")
  first_order <- split(first_order, first_order$tau)
  patient <- lapply(first_order, function(p) match(p$id, deaths$id))
  # 641 at risk at day 1000: within 2 days, against a spread of 250
  early <- first_order[["1000"]]$pseudo - exact[patient[["1000"]], 1]
  expect_lt(max(abs(early)), 2)
  expect_equal(mean(early), 0, tolerance = 1e-8)
  # 17 at risk at day 3000: single values apart by up to 36 days, the
  # regression on the arm within a day
  late <- data.frame(first_order = first_order[["3000"]]$pseudo,
                     exact = exact[patient[["3000"]], 2], rx = deaths$rx[patient[["3000"]]])
  expect_equal(coef(glm(first_order ~ rx, data = late)), coef(glm(exact ~ rx, data = late)),
               tolerance = 1 / 300, ignore_attr = TRUE)
})
