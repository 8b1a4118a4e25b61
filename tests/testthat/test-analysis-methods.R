# Extractors, tidy tables and plots of the results.

an_methods_fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2)

test_that("coef, vcov and confint concern the arms' areas", {
  fit <- an_methods_fit
  est <- fit$estimates
  expect_equal(coef(fit), c(control = est$estimate[1], treatment = est$estimate[2]))
  expect_equal(vcov(fit), diag(est$std.error^2, 2), ignore_attr = TRUE)
  expect_equal(dimnames(vcov(fit)), list(est$arm, est$arm))
  ci <- confint(fit)
  expect_equal(unname(ci), unname(cbind(est$conf.low, est$conf.high)))
  expect_equal(colnames(ci), c("2.5 %", "97.5 %"))
  narrow <- confint(fit, "treatment", level = 0.5)
  expect_equal(unname(narrow[1, ]), est$estimate[2] + c(-1, 1) * qnorm(0.75) * est$std.error[2])
  expect_error(confint(fit, level = 2), "`conf.level` must be", class = "vornix_error")

  set.seed(9)
  boot <- vornix_auc(vornix_trial, arm = "arm", tau = 2, inference = "bootstrap", n_samples = 30)
  expect_equal(unname(confint(boot, level = 0.8)[2, ]),
               quantile(boot$resamples[, "treatment"], c(0.1, 0.9), names = FALSE))
})

test_that("tidy, glance and as.data.frame give the documented columns", {
  fit <- an_methods_fit
  tab <- tidy(fit)
  expect_named(tab, c("term", "type", "estimate", "std.error", "conf.low", "conf.high",
                      "statistic", "p.value"))
  expect_equal(tab$term, c("control", "treatment", "treatment - control", "treatment / control"))
  expect_equal(tab$type, c("area", "area", "difference", "ratio"))
  expect_equal(tab$p.value[3:4], fit$contrasts$p.value)
  expect_identical(as.data.frame(fit), tab)
  expect_identical(generics::tidy(fit), tab)
  g <- glance(fit)
  expect_equal(nrow(g), 1L)
  expect_equal(g$tau, 2)
  expect_false(g$tau.defaulted)
  expect_equal(g$nobs, 600)
  expect_identical(as.data.frame(vornix_curve(vornix_trial, tau = 1))$time[1], 0)
})

test_that("plots draw without changing the graphical parameters", {
  pdf(NULL)
  on.exit(dev.off())
  before <- par("mar")
  expect_invisible(plot(an_methods_fit, risk.table = TRUE))
  expect_equal(par("mar"), before)
  cv <- vornix_curve(vornix_trial, arm = "arm", bands = TRUE, n_samples = 10)
  plot(cv, risk.table = TRUE, shade = TRUE)
  expect_equal(par("mar"), before)
  plot(vornix_auc(vornix_trial, method = "right", tau = 1))
  expect_error(plot(vornix_curve(vornix_trial), bands = TRUE), "No bootstrap bands",
               class = "vornix_error")
  expect_error(plot(an_methods_fit, risktable = TRUE),
               "Unknown argument `risktable` \\(did you mean `risk.table`\\?\\)",
               class = "vornix_error")
})

test_that("autoplot returns a ggplot of the curves", {
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(an_methods_fit, risk.table = TRUE)
  expect_s3_class(p, "ggplot")
  expect_no_error(ggplot2::ggplot_build(p))
  cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2, bands = TRUE, n_samples = 10)
  expect_s3_class(ggplot2::autoplot(cv), "ggplot")
  expect_no_error(ggplot2::ggplot_build(ggplot2::autoplot(cv)))
})
