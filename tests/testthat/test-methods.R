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
  expect_error(confint(fit, level = 2), "`level` must be", class = "vornix_error")

  ct <- fit$contrasts
  both <- confint(fit, c("treatment / control", "treatment - control"))
  expect_equal(rownames(both), c("treatment / control", "treatment - control"))
  expect_equal(unname(both), unname(cbind(ct$conf.low, ct$conf.high)[2:1, ]))
  expect_identical(confint(fit, 3:4), confint(fit, ct$contrast))
  wide <- confint(fit, 3:4, level = 0.99)
  z <- qnorm(0.995)
  expect_equal(unname(wide[1, ]), ct$estimate[1] + c(-1, 1) * z * ct$std.error[1])
  log_se <- ct$std.error[2] / ct$estimate[2]
  expect_equal(unname(wide[2, ]), ct$estimate[2] * exp(c(-1, 1) * z * log_se))
  expect_error(
    confint(fit, c("treatment", "treatment-control")),
    paste0('Unknown `parm`: "treatment-control". The terms are "control", "treatment", ',
           '"treatment - control", "treatment / control".'),
    fixed = TRUE
  )
  expect_error(confint(fit, c(1, 5)), "from 1 to 4; got 5", class = "vornix_error")

  set.seed(9)
  boot <- vornix_auc(vornix_trial, arm = "arm", tau = 2, inference = "bootstrap", n_samples = 30)
  expect_equal(unname(confint(boot, level = 0.8)[2, ]),
               quantile(boot$resamples[, "treatment"], c(0.1, 0.9), names = FALSE))
  draws <- boot$resamples[, "treatment"] - boot$resamples[, "control"]
  expect_equal(unname(confint(boot, "treatment - control", level = 0.8)[1, ]),
               quantile(draws, c(0.1, 0.9), names = FALSE))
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
  expect_identical(nobs(fit), 600L)
})

test_that("with several tau, tidy and confint carry a tau column and names reach every tau", {
  fit <- vornix_auc(vornix_trial, arm = "arm", tau = c(1, 2))
  tab <- tidy(fit)
  expect_named(tab, c("term", "type", "tau", "estimate", "std.error", "conf.low", "conf.high",
                      "statistic", "p.value"))
  one <- tidy(vornix_auc(vornix_trial, arm = "arm", tau = 1))
  expect_equal(tab[tab$tau == 1, names(one)], one, ignore_attr = TRUE)
  ci <- confint(fit, c("treatment / control", "control"), level = 0.9)
  expect_equal(rownames(ci), rep(c("treatment / control", "control"), each = 2))
  expect_equal(unname(ci[, "tau"]), c(1, 2, 1, 2))
  expect_equal(unname(ci[4, 2:3]), unname(confint(vornix_auc(vornix_trial, arm = "arm", tau = 2),
                                                 "control", level = 0.9)[1, ]))
  expect_equal(names(coef(fit))[1:2], c("control (tau = 1)", "treatment (tau = 1)"))
  expect_error(vcov(fit), "single `tau`", class = "vornix_error")
  expect_equal(glance(fit)$tau[[1]], c(1, 2))
  expect_equal(glance(fit)$nobs, 600L)
})

test_that("curves have a tidy table with the curve as estimate, and a count of subjects", {
  cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2, bands = TRUE, n_samples = 5)
  tab <- tidy(cv)
  expect_identical(tab$estimate, cv$curves$curve)
  expect_identical(tab[setdiff(names(tab), "estimate")],
                   cv$curves[setdiff(names(cv$curves), "curve")])
  expect_true(all(c("arm", "time", "estimate", "conf.low", "conf.high") %in% names(tab)))
  expect_identical(nobs(cv), 600L)
})

an_three_arms <- simulate_vornix(n = 15, rate = c(1, 0.8, 0.6), follow_up = 3)$data

test_that("plots draw without changing the graphical parameters", {
  pdf(NULL)
  on.exit(dev.off())
  before <- par("mar", "mfrow")
  expect_invisible(plot(an_methods_fit, risk_table = TRUE))
  three <- vornix_auc(an_three_arms, arm = "arm", tau = 2)
  plot(three, risk_table = TRUE, panels = TRUE, beyond_tau = TRUE)
  expect_equal(par("mar", "mfrow"), before)
  cv <- vornix_curve(vornix_trial, arm = "arm", bands = TRUE, n_samples = 10)
  plot(cv, risk_table = TRUE, shade = TRUE)
  expect_equal(par("mar", "mfrow"), before)
  plot(vornix_auc(vornix_trial, method = "right", tau = 1))
  expect_error(plot(vornix_curve(vornix_trial), bands = TRUE), "No bootstrap bands",
               class = "vornix_error")
  expect_error(plot(an_methods_fit, risktable = TRUE),
               "Unknown argument `risktable` \\(did you mean `risk_table`\\?\\)",
               class = "vornix_error")
})

test_that("the shaded area is the estimated area and curves stop at tau unless asked", {
  for (rule in c("trapezoid", "left", "right")) {
    fit <- vornix_auc(an_three_arms, arm = "arm", tau = 1.7, method = rule)
    layout <- VORNIX:::plot_layout(fit, TRUE, FALSE, FALSE, FALSE, FALSE, NULL)
    expect_equal(unname(VORNIX:::area_sizes(layout$areas, layout$arms)), fit$estimates$estimate,
                 info = rule)
    expect_equal(layout$xlim, c(0, 1.7), info = rule)
    whole <- VORNIX:::plot_layout(fit, TRUE, FALSE, FALSE, TRUE, FALSE, NULL)
    expect_gt(whole$xlim[2], 1.7)
    expect_identical(whole$areas, layout$areas)
  }
  # Steps: each interval held at its left or right end's value.
  expect_equal(VORNIX:::curve_path(c(0, 1, 3), c(1, 2, 4), "left")$curve, c(1, 1, 2, 2))
  expect_equal(VORNIX:::curve_path(c(0, 1, 3), c(1, 2, 4), "right")$curve, c(2, 2, 4, 4))
  expect_equal(VORNIX:::curve_path(c(0, 1, 3), c(1, 2, 4), "right")$time, c(0, 1, 1, 3))
})

test_that("autoplot returns a ggplot with an area per arm, the band and panels on request", {
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(an_methods_fit, risk_table = TRUE)
  expect_s3_class(p, "ggplot")
  geoms <- function(p) vapply(p$layers, function(l) class(l$geom)[1], "")
  # The built polygons enclose the estimated areas (shoelace formula); the
  # larger ones are drawn first, and each is named by the arm of its panel.
  shaded_areas <- function(p) {
    built <- ggplot2::ggplot_build(p)
    polygons <- built$data[geoms(p) == "GeomPolygon"]
    areas <- vapply(polygons, function(poly) {
      x <- poly$x
      y <- poly$y
      abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2
    }, numeric(1))
    panel <- vapply(polygons, function(poly) as.integer(poly$PANEL[1]), 1L)
    stats::setNames(areas, as.character(built$layout$layout$arm[panel]))
  }
  expect_equal(sort(unname(shaded_areas(p))), sort(an_methods_fit$estimates$estimate),
               tolerance = 1e-10)
  expect_equal(p$labels$y, "Mean curve of value")

  three <- vornix_auc(an_three_arms, arm = "arm", tau = 2)
  panels <- ggplot2::autoplot(three, panels = TRUE, beyond_tau = TRUE)
  expect_s3_class(panels$facet, "FacetWrap")
  expect_equal(shaded_areas(panels)[c("A", "B", "C")], three$estimates$estimate,
               tolerance = 1e-10, ignore_attr = TRUE)

  cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2, bands = TRUE, n_samples = 10)
  banded <- ggplot2::autoplot(cv)
  expect_true("GeomLine" %in% geoms(banded))
  expect_false("GeomPolygon" %in% geoms(banded))
  # the dashed lines are the band's limits, the solid path the curve
  built <- ggplot2::ggplot_build(banded)$data
  expect_equal(sort(built[[which(geoms(banded) == "GeomLine")]]$y),
               sort(c(cv$curves$conf.low, cv$curves$conf.high)))
  expect_equal(built[[which(geoms(banded) == "GeomPath")]]$y, cv$curves$curve)

  # Past the end of follow-up the curve is NaN and is left out.
  long <- vornix_curve(vornix_trial, arm = "arm", times = seq(0, 4, 0.5))
  expect_no_warning(ggplot2::ggplot_build(ggplot2::autoplot(long)))
})
