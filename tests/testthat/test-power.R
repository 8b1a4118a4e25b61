# Simulation-based power: every trial is the analysis vornix_auc() would
# make of it, drawn on R's own stream; the level holds under the null.

power_scenario <- list(tau = 1.5, rate = c(1, 0.6), death_rate = 0.3, follow_up = 2)

test_that("each simulated trial is tested exactly as vornix_auc() tests it, on R's own stream", {
  for (inference in c("influence", "perturbation", "bootstrap")) {
    set.seed(9)
    pw <- vornix_power(n = c(12, 20), tau = 1.5, rate = c(1, 0.6), death_rate = 0.3,
                       follow_up = 2, n_sim = 3, inference = inference, n_samples = 30,
                       conf.level = 0.8)
    set.seed(9)
    by_fit <- lapply(c(12, 20), function(n) {
      t(vapply(1:3, function(i) {
        sim <- simulate_vornix(n = n, rate = c(1, 0.6), death_rate = 0.3, follow_up = 2,
                               tau = 1.5)
        fit <- vornix_auc(sim$data, arm = "arm", tau = 1.5, inference = inference,
                          n_samples = 30)
        unlist(fit$contrasts[1, c("estimate", "std.error", "p.value")])
      }, numeric(3)))
    })
    expect_equal(pw$n, c(12L, 20L))
    expect_equal(pw$estimate, vapply(by_fit, function(x) mean(x[, 1]), numeric(1)),
                 info = inference)
    expect_equal(pw$sd.estimate, vapply(by_fit, function(x) sd(x[, 1]), numeric(1)),
                 info = inference)
    expect_equal(pw$std.error, vapply(by_fit, function(x) mean(x[, 2]), numeric(1)),
                 info = inference)
    expect_equal(pw$power, vapply(by_fit, function(x) mean(x[, 3] < 0.2), numeric(1)),
                 info = inference)
  }
  truth <- attr(pw, "truth")
  expect_equal(pw$truth, rep(truth$area[2] - truth$area[1], 2))
  expect_equal(pw$mc.se, sqrt(pw$power * (1 - pw$power) / 3))
})

test_that("under another estimand or rule each trial is tested as vornix_auc() tests it", {
  cases <- list(
    list(estimand = "mean_at_tau", after = "last", adds = 0, inference = "influence"),
    list(estimand = "while_alive_rate", after = "last", adds = 1, inference = "bootstrap"),
    list(estimand = "area", after = -2, adds = 0, inference = "perturbation")
  )
  for (case in cases) {
    label <- paste(case$estimand, case$after, case$inference)
    set.seed(11)
    pw <- vornix_power(n = 15, tau = 1.5, rate = c(1, 0.6), death_rate = 0.3, follow_up = 2,
                       n_sim = 2, inference = case$inference, n_samples = 30,
                       estimand = case$estimand, after_terminal = case$after,
                       terminal_adds = case$adds)
    set.seed(11)
    by_fit <- vapply(1:2, function(i) {
      sim <- simulate_vornix(n = 15, rate = c(1, 0.6), death_rate = 0.3, follow_up = 2, tau = 1.5)
      fit <- vornix_auc(sim$data, arm = "arm", tau = 1.5, inference = case$inference,
                        n_samples = 30, estimand = case$estimand,
                        after_terminal = case$after, terminal_adds = case$adds)
      unlist(fit$contrasts[1, c("estimate", "std.error")])
    }, numeric(2))
    expect_equal(pw$estimate, mean(by_fit[1, ]), label = label)
    expect_equal(pw$std.error, mean(by_fit[2, ]), label = label)
    truth <- attr(pw, "truth")
    expect_equal(pw$truth, truth$value[2] - truth$value[1], label = label)
    expect_identical(attr(pw, "estimand"), case$estimand, label = label)
  }
  expect_output(print(pw), "between the areas up to tau = 1.5, counted as -2 from the terminal event on")
  expect_error(vornix_power(n = 10, tau = 1, rate = c(1, 2), follow_up = 2,
                            estimand = "while_alive_rate"),
               "needs `after_terminal = \"last\"`", fixed = TRUE, class = "vornix_error")
})

test_that("the true estimands of the simulated counts hold on a large trial", {
  # arm B has no deaths: its frozen count is the plain count, rate * t
  set.seed(12)
  sim <- simulate_vornix(n = 20000, rate = c(1, 0.6), death_rate = c(0.4, 0), follow_up = 3)
  true_estimand <- internal("true_estimand")
  cases <- list(
    list(estimand = "area", after = "last", adds = 0),
    list(estimand = "area", after = "last", adds = 1),
    list(estimand = "area", after = 3, adds = 0),
    list(estimand = "mean_at_tau", after = "zero", adds = 0),
    list(estimand = "mean_at_tau", after = "last", adds = 1),
    list(estimand = "mean_at_tau", after = -2, adds = 0),
    list(estimand = "while_alive", after = -2, adds = 0),
    list(estimand = "while_alive_rate", after = "last", adds = 0),
    list(estimand = "while_alive_rate", after = "last", adds = 1)
  )
  rule <- function(after, adds = 0) {
    list(after = if (is.numeric(after)) "value" else after,
         value = if (is.numeric(after)) after else 0, adds = adds)
  }
  for (case in cases) {
    fit <- vornix_auc(sim$data, arm = "arm", tau = 2, estimand = case$estimand,
                      after_terminal = case$after, terminal_adds = case$adds)$estimates
    truth <- true_estimand(c(1, 0.6), c(0.4, 0), 2, case$estimand, rule(case$after, case$adds))
    expect_true(all(abs(fit$estimate - truth) < 4 * fit$std.error),
                label = paste(case$estimand, case$after, case$adds))
  }
  # without deaths the rate while alive is the event rate, with or without death added
  expect_equal(true_estimand(0.6, 0, 2, "while_alive_rate", rule("last", 1)), 0.6)
})

test_that("with no difference between the arms, the power is near the nominal level", {
  # a run this long shows a progress bar, which is kept out of the test log
  old <- options(cli.progress_show_after = Inf)
  on.exit(options(old), add = TRUE)
  set.seed(2024)
  pw <- vornix_power(n = 20, tau = 2, rate = 1, death_rate = c(0.3, 0.3), follow_up = 2,
                     n_sim = 200)
  expect_equal(pw$truth, 0)
  expect_lt(pw$power, 0.15)
})

test_that("trials that cannot be analysed at tau count as not significant, with a warning", {
  set.seed(3)
  expect_warning(
    pw <- vornix_power(n = 2, tau = 2, rate = 1, death_rate = c(20, 0.1), censor_rate = 0,
                       follow_up = 2, n_sim = 5),
    "In 5 trials at n = 2, an arm's follow-up ended before tau = 2"
  )
  expect_equal(pw$power, 0)
  expect_true(is.nan(pw$estimate))
})

test_that("bad scenarios and arguments are refused with a clear message", {
  cases <- list(
    list(args = list(n = 1, tau = 1), error = "`n` must hold whole numbers"),
    list(args = list(n = c(10, NA), tau = 1), error = "`n` must hold whole numbers"),
    list(args = list(n = 10, tau = 1, rate = 1), error = "must have two arms"),
    list(args = list(n = 10, tau = 1, rate = c(1, 2, 3)), error = "describe 3"),
    list(args = list(n = 10, tau = 1, rate = c(1, 2), folow_up = 2),
         error = "Unknown argument `folow_up` \\(did you mean `follow_up`\\?\\)"),
    list(args = list(n = 10, tau = 1, c(1, 2)), error = "must be named"),
    list(args = list(n = 10, tau = 3, rate = c(1, 2), follow_up = 2), error = "`tau`"),
    list(args = list(n = 10, tau = 1, rate = c(1, 2), n_sim = 0), error = "`n_sim`"),
    list(args = list(n = 10, tau = 1, rate = c(1, 2), inference = "boot"), error = "`inference`")
  )
  for (case in cases) {
    expect_error(do.call(vornix_power, case$args), case$error, class = "vornix_error")
  }
  # refusing a scenario draws nothing from the random-number stream
  set.seed(1)
  try(vornix_power(n = 10, tau = 1, rate = 1), silent = TRUE)
  expect_identical(runif(1), {
    set.seed(1)
    runif(1)
  })
})

test_that("print, plot and autoplot show the power curve", {
  set.seed(4)
  pw <- vornix_power(n = c(10, 20), tau = 1.5, rate = c(1, 0.3), death_rate = 0.3,
                     follow_up = 2, n_sim = 10)
  expect_output(print(pw), "areas up to tau = 1.5 \\(B - A\\)")
  expect_output(print(pw), "influence inference, level 0.05, 10 simulated trials")
  expect_output(print(pw), "mc.se")

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(pw), pw)
  expect_error(plot(pw, colour = "red"), "Unknown argument `colour`")
  # Graphical parameters pass through, replacing the plot's own defaults.
  plot(pw, ylim = c(0.2, 0.6), las = 0, cex = 1.5)
  expect_equal(par("usr")[3:4], c(0.184, 0.616))
  expect_error(plot(pw, ylab_ = "p"), "did you mean `ylab`", class = "vornix_error")

  skip_if_not_installed("ggplot2")
  gg <- ggplot2::autoplot(pw)
  expect_s3_class(gg, "ggplot")
  built <- ggplot2::ggplot_build(gg)
  bars <- built$data[[2]]
  expect_equal(bars$ymin, pmax(0, pw$power - qnorm(0.975) * pw$mc.se))
})

test_that("a group-sequential trial stops where vornix_monitor() of its data stops", {
  skip_if_not_installed("mvtnorm")
  cuts <- c(0.95, 1.45, 2.3)
  scenario <- list(rate = c(1, 0.6), death_rate = 0.2, censor_rate = 0.1, follow_up = 3,
                   accrual = 1.5)
  for (seed in 1:4) {
    set.seed(seed)
    pw <- do.call(vornix_power, c(list(n = 120, tau = 0.75, n_sim = 1, looks = cuts), scenario))
    set.seed(seed)
    sim <- do.call(simulate_vornix, c(list(n = 120, tau = 0.75), scenario))
    monitored <- vornix_monitor(sim$data, cuts = cuts, tau = 0.75, arm = "arm",
                                time_zero = "entry", alternative = "less")
    stopped <- monitored$final$look
    expect_equal(pw$power, as.numeric(monitored$looks$decision[stopped] == "efficacy"),
                 info = seed)
    expect_equal(unlist(pw[paste0("stop.", 1:3)]), as.numeric(1:3 == stopped),
                 ignore_attr = TRUE, info = seed)
    expect_equal(pw$expected.n, monitored$looks$n[stopped], info = seed)
    expect_equal(pw$expected.duration, cuts[stopped], info = seed)
  }
})

test_that("looks by information stop where vornix_monitor() at their cuts stops, futility included", {
  skip_if_not_installed("mvtnorm")
  scenario <- list(rate = c(1, 0.6), death_rate = 0.2, censor_rate = 0.1, follow_up = 3,
                   accrual = 2)
  planned <- c(0.6, 0.8, 1)
  for (seed in 1:4) {
    set.seed(seed)
    pw <- do.call(vornix_power, c(list(n = 150, tau = 1.5, n_sim = 1, looks = planned,
                                       look_by = "information", futility = "pocock"),
                                  scenario))
    fractions <- unlist(pw[paste0("fraction.", 1:3)])
    times <- unlist(pw[paste0("time.", 1:3)])
    # each interim look lies where the information comes to its target (in
    # steps at entries and events, and never below its value at the earliest
    # cut), the last where it stops growing
    expect_equal(fractions, planned, tolerance = 0.02, ignore_attr = TRUE, info = seed)
    expect_false(is.unsorted(times, strictly = TRUE), info = seed)

    set.seed(seed)
    sim <- do.call(simulate_vornix, c(list(n = 150, tau = 1.5), scenario))
    monitored <- vornix_monitor(sim$data, cuts = times, tau = 1.5, arm = "arm",
                                time_zero = "entry", alternative = "less",
                                futility = "pocock", effect = pw$truth)
    looks <- monitored$looks
    expect_equal(looks$fraction, fractions, ignore_attr = TRUE, info = seed)
    stopped <- monitored$final$look
    expect_equal(pw$power, as.numeric(looks$decision[stopped] == "efficacy"), info = seed)
    expect_equal(unlist(pw[c("futility.1", "futility.2")]),
                 as.numeric(looks$decision[1:2] == "futility"), ignore_attr = TRUE, info = seed)
    expect_equal(pw$power.ignoring.futility,
                 as.numeric(any(looks$statistic >= looks$efficacy)), info = seed)
    expect_equal(pw$expected.duration, times[[stopped]], info = seed)
  }
})

test_that("looks by information are reproducible and end where the information stops growing", {
  skip_if_not_installed("mvtnorm")
  scenario <- list(n = c(40, 80), tau = 1.5, rate = c(1, 0.6), death_rate = 0.2,
                   follow_up = 3, accrual = 2, looks = 3, look_by = "information", n_sim = 3)
  set.seed(11)
  first <- do.call(vornix_power, scenario)
  set.seed(11)
  expect_identical(do.call(vornix_power, scenario), first)
  expect_output(print(first), "looks at information fractions 0.333, 0.667, 1")

  # A maximum no trial reaches: every trial ends at the first look whose
  # target lies beyond its information, where the information stops
  # growing (every subject followed to tau, 2 + 1.5 years at the latest).
  set.seed(11)
  unreached <- do.call(vornix_power, modifyList(scenario, list(max_information = 1e6)))
  expect_equal(unreached$stop.1, c(1, 1))
  expect_true(all(unreached$expected.duration <= 3.5))
  expect_true(all(unreached$fraction.1 == 1))
})
