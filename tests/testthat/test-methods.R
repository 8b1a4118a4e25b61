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
  expect_named(tab, c("term", "type", "estimate", "std.error", "statistic", "p.value",
                      "conf.low", "conf.high", "estimand"))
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

test_that("with several tau, tidy has a tau column, confint names each tau, and names reach every tau", {
  fit <- vornix_auc(vornix_trial, arm = "arm", tau = c(1, 2))
  tab <- tidy(fit)
  expect_named(tab, c("term", "type", "tau", "estimate", "std.error", "statistic", "p.value",
                      "conf.low", "conf.high", "estimand"))
  one <- tidy(vornix_auc(vornix_trial, arm = "arm", tau = 1))
  expect_equal(tab[tab$tau == 1, names(one)], one, ignore_attr = TRUE)
  ci <- confint(fit, c("treatment / control", "control"), level = 0.9)
  expect_equal(rownames(ci), c("treatment / control (tau = 1)", "treatment / control (tau = 2)",
                               "control (tau = 1)", "control (tau = 2)"))
  expect_equal(colnames(ci), c("5 %", "95 %"))
  expect_equal(unname(ci[4, ]), unname(confint(vornix_auc(vornix_trial, arm = "arm", tau = 2),
                                              "control", level = 0.9)[1, ]))
  expect_equal(names(coef(fit))[1:2], c("control (tau = 1)", "treatment (tau = 1)"))
  # confint()'s rows are named as coef() names the areas, and a row is
  # asked for by that name
  expect_identical(rownames(confint(fit)), names(coef(fit)))
  expect_identical(confint(fit, "control (tau = 2)"), confint(fit)[3, , drop = FALSE])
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

# A small fit of every class, for the methods they all have.
an_fit_of_each_class <- local({
  set.seed(3)
  trial <- simulate_vornix(n = 40, rate = c(1, 0.7), follow_up = 2)$data
  trial$sex <- ifelse(as.integer(factor(trial$id)) %% 2 == 0, "f", "m")
  pilot <- vornix_auc(trial, arm = "arm", tau = 1.5)
  list(
    vornix_auc = pilot,
    vornix_curve = vornix_curve(trial, arm = "arm", tau = 1.5, bands = TRUE, n_samples = 5),
    vornix_area_curve = vornix_area_curve(trial, arm = "arm", tau = c(1, 1.5),
                                          n_multiplier = 20),
    vornix_subgroups = vornix_subgroups(trial, arm = "arm", by = ~ sex, tau = 1.5),
    vornix_power = vornix_power(n = c(10, 20), tau = 1, rate = c(1, 0.7), follow_up = 2,
                                n_sim = 3),
    vornix_sample_size = vornix_sample_size(pilot, difference = 0.2)
  )
})

test_that("glance() describes a fit of every class in one row, in broom's words", {
  fits <- an_fit_of_each_class
  expected <- list(
    vornix_auc = list(tau = 1.5, nobs = 80L, n.arms = 2L, inference = "influence"),
    vornix_curve = list(tau = 1.5, nobs = 80L, n.arms = 2L, bands = TRUE, n.samples = 5),
    vornix_area_curve = list(tau = I(list(c(1, 1.5))), nobs = 80L, n.arms = 2L,
                             n.multiplier = 20),
    vornix_subgroups = list(tau = 1.5, nobs = 80L, n.arms = 2L, n.factors = 1L,
                            n.subgroups = 2L),
    vornix_power = list(tau = 1, n.sizes = 2L, n.sim = 3L, inference = "influence"),
    vornix_sample_size = list(tau = 1.5, type = "difference", target.power = 0.8,
                              n.compared = 1L)
  )
  for (cls in names(fits)) {
    g <- glance(fits[[cls]])
    expect_identical(nrow(g), 1L, info = cls)
    expect_equal(as.list(g[names(expected[[cls]])]), expected[[cls]], ignore_attr = TRUE,
                 info = cls)
    if (cls != "vornix_curve") expect_identical(g$conf.level, 0.95, info = cls)
    expect_error(glance(fits[[cls]], digits = 2), "Unknown argument `digits`",
                 class = "vornix_error", info = cls)
  }
  # a curve without bands has no level, and a fit cut nowhere no tau
  expect_identical(glance(vornix_curve(vornix_trial))[c("tau", "conf.level")],
                   data.frame(tau = NA_real_, conf.level = NA_real_))
})

test_that("every tidy table orders its columns as broom does", {
  broom_order <- c("estimate", "std.error", "statistic", "p.value", "conf.low", "conf.high")
  fits <- an_fit_of_each_class
  tables <- list(
    tidy(fits$vornix_auc), tidy(fits$vornix_curve), tidy(fits$vornix_area_curve),
    tidy(fits$vornix_area_curve, component = "test"), tidy(fits$vornix_subgroups),
    tidy(fits$vornix_subgroups, component = "areas"),
    tidy(fits$vornix_subgroups, component = "heterogeneity")
  )
  for (tab in tables) {
    expect_identical(intersect(names(tab), broom_order), intersect(broom_order, names(tab)))
  }
  expect_identical(tidy(fits$vornix_subgroups)[names(fits$vornix_subgroups$subgroups)],
                   fits$vornix_subgroups$subgroups)
})

test_that("print() of every class takes digits and refuses unknown arguments, as tidy() does", {
  fits <- an_fit_of_each_class
  printed <- c(fits, list(summary(fits$vornix_auc), summary(fits$vornix_area_curve)))
  for (x in printed) {
    cls <- class(x)[1]
    expect_error(print(x, digits = 0), "`digits` must be a whole number",
                 class = "vornix_error", info = cls)
    expect_error(print(x, digts = 3), "Unknown argument `digts` \\(did you mean `digits`\\?\\)",
                 class = "vornix_error", info = cls)
    expect_false(identical(capture.output(print(x, digits = 2)),
                           capture.output(print(x, digits = 7))), info = cls)
  }
  for (cls in c("vornix_auc", "vornix_curve", "vornix_area_curve", "vornix_subgroups")) {
    expect_error(tidy(fits[[cls]], digits = 3), "Unknown argument `digits`",
                 class = "vornix_error", info = cls)
  }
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
    layout <- internal("plot_layout")(fit, TRUE, FALSE, FALSE, FALSE, FALSE, NULL)
    expect_equal(unname(internal("area_sizes")(layout$areas, layout$arms)), fit$estimates$estimate,
                 info = rule)
    expect_equal(layout$xlim, c(0, 1.7), info = rule)
    whole <- internal("plot_layout")(fit, TRUE, FALSE, FALSE, TRUE, FALSE, NULL)
    expect_gt(whole$xlim[2], 1.7)
    expect_identical(whole$areas, layout$areas)
  }
  # Steps: each interval held at its left or right end's value.
  expect_equal(internal("curve_path")(c(0, 1, 3), c(1, 2, 4), "left")$curve, c(1, 1, 2, 2))
  expect_equal(internal("curve_path")(c(0, 1, 3), c(1, 2, 4), "right")$curve, c(2, 2, 4, 4))
  expect_equal(internal("curve_path")(c(0, 1, 3), c(1, 2, 4), "right")$time, c(0, 1, 1, 3))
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

test_that("tidy() and summary() honour conf.level and conf.int, or refuse them", {
  fit <- an_methods_fit
  set.seed(3)
  boot <- vornix_auc(vornix_trial, arm = "arm", tau = 2, inference = "bootstrap", n_samples = 40)
  # The intervals at 50% are those confint() recomputes: Wald from the
  # standard errors, percentiles from the resamples (before, 95% came back).
  for (f in list(fit, boot)) {
    half <- tidy(f, conf.int = TRUE, conf.level = 0.5)
    ci <- confint(f, seq_len(nrow(half)), level = 0.5)
    expect_equal(unname(cbind(half$conf.low, half$conf.high)), unname(ci), info = f$inference)
    expect_true(all(half$conf.high - half$conf.low < tidy(f)$conf.high - tidy(f)$conf.low))
    expect_identical(half[c("estimate", "std.error", "p.value")],
                     tidy(f)[c("estimate", "std.error", "p.value")])
  }
  expect_equal(fit$estimates$estimate[1] - tidy(fit, conf.level = 0.5)$conf.low[1],
               qnorm(0.75) * fit$estimates$std.error[1])
  expect_named(tidy(fit, conf.int = FALSE),
               c("term", "type", "estimate", "std.error", "statistic", "p.value", "estimand"))
  expect_identical(tidy(fit, conf.level = fit$conf.level), tidy(fit))

  s <- summary(fit, conf.level = 0.8)
  expect_equal(s$estimates$conf.low, unname(confint(fit, level = 0.8)[, 1]))
  expect_match(capture.output(print(s)), "80% confidence level", all = FALSE)

  ac <- vornix_area_curve(vornix_trial, arm = "arm", tau = c(1, 2), n_multiplier = 50)
  cv <- vornix_curve(vornix_trial, arm = "arm", tau = 1)
  refusals <- list(
    list(quote(tidy(fit, conf.levl = 0.5)),
         "Unknown argument `conf.levl` \\(did you mean `conf.level`"),
    list(quote(summary(fit, level = 0.5)), "Unknown argument `level`"),
    list(quote(tidy(fit, conf.int = NA)), "`conf.int` must be TRUE or FALSE"),
    list(quote(tidy(ac, conf.level = 0.5)),
         "draws are not kept. Call vornix_area_curve\\(\\) again"),
    list(quote(summary(ac, conf.level = 0.9)), "simultaneous bands were computed at 0.95"),
    list(quote(tidy(cv, conf.level = 0.5)), "these curves have none")
  )
  for (case in refusals) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
  expect_identical(tidy(ac, conf.level = 0.95), tidy(ac))
})

# Two arms whose curves cross at time 1: arm A starts at 2 and falls to 0,
# arm B starts at 0 and rises to 2; nobody dies, follow-up ends at 2.
an_crossing <- data.frame(
  id = rep(1:4, each = 3), time = rep(c(0, 1, 2), 4), status = rep(c(1, 1, 0), 4),
  value = c(2, 0, 0, 2, 0, 0, 0, 2, 2, 0, 2, 2), arm = rep(c("A", "B"), each = 6)
)

test_that("base plots take graphical parameters and still catch misspelled arguments", {
  pdf(NULL)
  on.exit(dev.off())
  before <- par("mar", "mfrow", "las", "cex")
  fit <- an_methods_fit
  plot(fit, ylim = c(0, 10), xlim = c(0, 3), las = 1, lty = 2:3, cex = 0.8, sub = "common axis")
  # The plot window is the one asked for (widened by 4% as base plots do),
  # and the parameters held while drawing are restored.
  expect_equal(par("usr"), c(-0.12, 3.12, -0.4, 10.4))
  expect_equal(par("mar", "mfrow", "las", "cex"), before)
  ac <- vornix_area_curve(vornix_trial, arm = "arm", tau = c(1, 2), n_multiplier = 20)
  plot(ac, which = "area", ylim = c(0, 8), las = 1)
  expect_equal(par("usr")[3:4], c(-0.32, 8.32))
  plot(vornix_curve(vornix_trial, arm = "arm", tau = 2), ylim = c(0, 5), cex.axis = 0.7)
  expect_equal(par("usr")[3:4], c(-0.2, 5.2))

  legend_refused <- paste0('`legend` must be one of "auto", "bottomright", .*, "center", ',
                           'or NULL for none; got ')
  cases <- list(
    list(quote(plot(fit, risktable = TRUE)), "`risktable` \\(did you mean `risk_table`\\?\\)"),
    list(quote(plot(fit, shde = FALSE)), "`shde` \\(did you mean `shade`\\?\\)"),
    list(quote(plot(fit, ltyp = 2)), "`ltyp` \\(did you mean `lty`\\?\\)"),
    list(quote(plot(fit, colour = "red")), "Unknown argument `colour`"),
    list(quote(plot(fit, mfrow = c(1, 2))), "`mfrow` cannot be passed: the plot lays out"),
    list(quote(plot(fit, ylim = c(0, NA))), "`ylim` must be two finite numbers"),
    list(quote(plot(ac, whihc = "area")), "`whihc` \\(did you mean `which`\\?\\)"),
    list(quote(plot(ac, fig = c(0, 1, 0, 1))), "`fig` cannot be passed"),
    list(quote(plot(fit, legend = "nowhere")), legend_refused),
    list(quote(plot(fit, legend = "bottomr")), legend_refused),
    list(quote(plot(fit, components = TRUE, legend = "nowhere")), legend_refused),
    list(quote(plot(ac, legend = c("top", "left"))), legend_refused)
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse(case[[1]]))
  }
})

test_that("the legend goes to the emptiest corner, or above the curves when none is empty", {
  pdf(NULL)
  on.exit(dev.off())
  place <- function(data, tau, ylim = NULL) {
    fit <- suppressMessages(vornix_auc(data, arm = "arm", tau = tau))
    layout <- internal("plot_layout")(fit, TRUE, FALSE, FALSE, FALSE, FALSE, NULL, ylim = ylim)
    plot.new()
    plot.window(layout$xlim, layout$ylim)
    internal("legend_place")(internal("curve_ink")(layout), layout$ylim, layout$ylim_given,
                             list(legend = layout$arms, lwd = 2, bty = "n"))
  }
  # Counts rise from 0: the top left is empty (the old fixed place). Values
  # of 1 ended by deaths fall from 1: the top left is on the curves, the
  # top right is empty.
  expect_identical(place(vornix_trial, 2)$corner, "topleft")
  survival_like <- transform(vornix_trial, value = 1)
  expect_identical(place(survival_like, 3)$corner, "topright")
  # Values held at 2 with their areas shaded fill every corner: the y axis
  # is raised so that the box at the top left lies above the curves...
  flat <- transform(an_crossing, value = 2)
  raised <- place(flat, 2)
  expect_identical(raised$corner, "topleft")
  expect_gt(raised$ylim[2], 2)
  plot.window(c(0, 2), raised$ylim)
  box <- legend("topleft", legend = c("A", "B"), lwd = 2, bty = "n", plot = FALSE)$rect
  expect_gt(box$top - box$h, 2)
  # ... unless the user gave ylim.
  expect_null(place(flat, 2, ylim = c(0, 2))$ylim)

  expect_identical(
    internal("corner_cover")(c(0.1, 0.9, 0.95), c(0.95, 0.1, 0.05), 0.2, 0.2),
    c(topleft = 1L, topright = 0L, bottomright = 2L, bottomleft = 0L)
  )
})

# What a base plot drew: the arguments of each call of the named graphics
# routine ("C_polygon", "C_plot_window", "C_text", ...), in drawing order,
# each with its place among all the calls as `at`.
drawn_calls <- function(draw, routine) {
  pdf(NULL)
  on.exit(dev.off())
  dev.control("enable")
  force(draw)
  calls <- lapply(recordPlot()[[1]], function(entry) as.list(entry[[2]]))
  at <- which(vapply(calls, function(a) identical(a[[1]]$name, routine), logical(1)))
  lapply(at, function(i) c(calls[[i]][-1], at = i))
}

test_that("where curves cross, every shaded area stays in view", {
  crossing <- suppressMessages(vornix_auc(an_crossing, arm = "arm", tau = 2))
  layout <- internal("plot_layout")(crossing, TRUE, FALSE, FALSE, FALSE, FALSE, NULL)
  expect_true(layout$crossing)
  expect_false(internal("plot_layout")(an_methods_fit, TRUE, FALSE, FALSE, FALSE, FALSE,
                                       NULL)$crossing)
  # Base plots fill crossing areas translucent, one fill per arm (no
  # hatches, whose angles interfere), and others with opaque tints.
  fill_alpha <- function(fit) {
    polygons <- drawn_calls(plot(fit), "C_polygon")
    vapply(polygons, function(a) grDevices::col2rgb(a[[3]], alpha = TRUE)[4, 1], numeric(1))
  }
  expect_identical(fill_alpha(crossing), c(51, 51))
  expect_identical(fill_alpha(an_methods_fit), c(255, 255))
  skip_if_not_installed("ggplot2")
  fills <- function(p) {
    polygons <- ggplot2::ggplot_build(p)$data[vapply(p$layers, function(l) {
      inherits(l$geom, "GeomPolygon")
    }, logical(1))]
    vapply(polygons, function(d) d$alpha[1], numeric(1))
  }
  # Translucent areas where the curves cross, opaque tints where they do not.
  expect_identical(fills(ggplot2::autoplot(crossing)), c(0.2, 0.2))
  expect_identical(fills(ggplot2::autoplot(an_methods_fit)), c(1, 1))
})

test_that("areas across tau: bands under every line, and a key to band and intervals", {
  set.seed(2)
  ac <- vornix_area_curve(vornix_trial, arm = "arm", tau = c(1, 2), n_multiplier = 20)
  at <- function(routine) vapply(drawn_calls(plot(ac), routine), `[[`, numeric(1), "at")
  # Each panel draws both arms' bands before any line, so that no band
  # covers the other arm's estimate or interval.
  panels <- at("C_plot_new")
  bands <- at("C_polygon")
  lines <- at("C_plotXY")
  for (k in 1:2) {
    inside <- function(i) i > panels[k] & i < panels[k + 1]
    expect_lt(max(bands[inside(bands)]), min(lines[inside(lines)]))
  }
  keyed <- function(...) {
    texts <- drawn_calls(plot(ac, ...), "C_text")
    unlist(lapply(texts, `[[`, 2))
  }
  expect_identical(keyed(), c("control", "treatment", "95% simultaneous band",
                              "95% pointwise intervals"))
  expect_identical(keyed(which = "area", legend = "topleft"), keyed())
  skip_if_not_installed("ggplot2")
  scales <- ggplot2::ggplot_build(ggplot2::autoplot(ac))$plot$scales
  expect_identical(scales$get_scales("alpha")$get_labels(), "95% simultaneous band")
  expect_identical(scales$get_scales("linetype")$get_labels(), "95% pointwise intervals")
})

test_that("the sample-size plot and the forest plot of three arms say what they show", {
  pilot <- vornix_auc(vornix_trial, arm = "arm", tau = c(2, 3))
  ss <- vornix_sample_size(pilot, difference = -0.6)
  colours <- vapply(drawn_calls(plot(ss), "C_plotXY"), function(a) a[[5]][1], character(1))
  expect_identical(unique(colours), internal("arm_colours")(2, NULL))

  ids <- unique(vornix_trial$id)
  arms <- setNames(rep_len(c("A", "B", "C"), length(ids)), ids)
  sexes <- setNames(rep_len(c("f", "f", "m", "m"), length(ids)), ids)
  three <- transform(vornix_trial, arm = arms[id], sex = sexes[id])
  sg <- vornix_subgroups(three, arm = "arm", by = ~ sex, tau = 2)
  pdf(NULL)
  on.exit(dev.off())
  expect_message(plot(sg), paste0("shows B against A, the first of 2 contrasts; ",
                                  "`arm = \"C\"` draws C against A"))
  expect_no_message(plot(sg, arm = "C"))
})

test_that("autoplot takes limits and labels through ggplot2's own means", {
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(an_methods_fit, ylim = c(0, 10), xlim = c(0, 3), main = "Trial",
                         ylab = "Hospitalisations")
  params <- ggplot2::ggplot_build(p)$layout$panel_params[[1]]
  expect_equal(params$y.range, c(0, 10) + c(-0.5, 0.5))
  expect_equal(params$x.range, c(0, 3) + c(-0.15, 0.15))
  expect_identical(p$labels$title, "Trial")
  expect_identical(p$labels$y, "Hospitalisations")
  # The numbers at risk, below 0, stay in view.
  risk <- ggplot2::autoplot(an_methods_fit, ylim = c(0, 10), risk_table = TRUE)
  expect_lt(ggplot2::ggplot_build(risk)$layout$panel_params[[1]]$y.range[1], -2.1)
  ac <- vornix_area_curve(vornix_trial, arm = "arm", tau = c(1, 2), n_multiplier = 20)
  q <- ggplot2::autoplot(ac, ylim = c(-5, 5))
  expect_equal(ggplot2::ggplot_build(q)$layout$panel_params[[2]]$y.range, c(-5.5, 5.5))
  expect_error(ggplot2::autoplot(an_methods_fit, las = 1), "Unknown argument `las`",
               class = "vornix_error")
})

test_that("components = TRUE draws survival, the mean among the followed and their product", {
  fit <- an_methods_fit
  layout <- internal("components_layout")(fit, FALSE, NULL, NULL)
  parts <- split(layout$paths, layout$paths$component)
  expect_identical(names(parts), c("Free of the terminal event",
                                   "Mean value among those followed",
                                   "Mean curve of value (the product)"))
  # Same arms and times in every panel; the third is the product of the
  # first two, and is the curve the areas integrate.
  expect_identical(parts[[1]][c("arm", "time")], parts[[3]][c("arm", "time")],
                   ignore_attr = TRUE)
  expect_equal(parts[[1]]$curve * parts[[2]]$curve, parts[[3]]$curve)
  expect_identical(parts[[3]][c("arm", "time", "curve")],
                   internal("plot_layout")(fit, TRUE, FALSE, FALSE, FALSE, FALSE, NULL)$paths,
                   ignore_attr = TRUE)
  expect_identical(max(layout$paths$time), 2)
  # Deaths pull the curve below the mean among the followed.
  expect_true(all(parts[[3]]$curve <= parts[[2]]$curve))
  expect_lt(min(parts[[3]]$curve / parts[[2]]$curve, na.rm = TRUE), 0.8)

  # The survival panel's axis ends at 1; by default the key lies below the
  # panels, in a region of its own drawn after them, and a keyword puts it
  # in the first panel.
  windows <- drawn_calls(plot(fit, components = TRUE), "C_plot_window")
  expect_identical(windows[[1]][[2]], c(0, 1))
  regions_before_key <- function(...) {
    news <- vapply(drawn_calls(plot(fit, components = TRUE, ...), "C_plot_new"), `[[`,
                   numeric(1), "at")
    texts <- drawn_calls(plot(fit, components = TRUE, ...), "C_text")
    key <- Filter(function(a) "treatment" %in% a[[2]], texts)[[1]]$at
    sum(news < key)
  }
  expect_identical(regions_before_key(), 4L)
  expect_identical(regions_before_key(legend = "bottomright"), 1L)

  pdf(NULL)
  on.exit(dev.off())
  before <- par("mfrow", "oma")
  expect_invisible(plot(fit, components = TRUE, main = "Components", las = 1))
  plot(vornix_curve(vornix_trial, arm = "arm", tau = 2), components = TRUE)
  expect_equal(par("mfrow", "oma"), before)
  for (arg in list(list(panels = TRUE), list(risk_table = TRUE), list(ylim = c(0, 2)),
                   list(shade = FALSE))) {
    expect_error(do.call(plot, c(list(fit, components = TRUE), arg)),
                 paste0("`", names(arg), "` does not apply with `components = TRUE`"),
                 class = "vornix_error")
  }
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(fit, components = TRUE)
  built <- ggplot2::ggplot_build(p)
  expect_identical(levels(built$layout$layout$component), names(parts))
  expect_equal(built$data[[1]]$y, layout$paths$curve)
  expect_error(ggplot2::autoplot(fit, components = TRUE, ylim = c(0, 1)), "does not apply",
               class = "vornix_error")
})

test_that("a key below the panels takes as many rows as its widest entry needs", {
  labels <- c("control", "treatment", "95% simultaneous band", "95% pointwise intervals")
  for (width in c(4, 7, 14)) {
    grDevices::pdf(NULL, width = width, height = 4)
    rows <- internal("key_rows")(labels)
    column <- max(graphics::strwidth(labels, units = "inches")) +
      4.5 * graphics::par("cin")[1] * graphics::par("cex")
    grDevices::dev.off()
    expect_lte(ceiling(length(labels) / rows) * column, 0.95 * width)
    expect_true(rows == 1L || ceiling(length(labels) / (rows - 1L)) * column > 0.95 * width)
  }
})
