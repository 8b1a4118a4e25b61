# Areas across tau: pointwise results agree with vornix_auc(), the bands are
# built from the multiplier draws as documented, and the draws follow R's seed.

ac_trial <- local({
  set.seed(21)
  simulate_vornix(n = c(30, 25), rate = c(1, 0.5), death_rate = 0.3, follow_up = 3)$data
})
ac_taus <- c(0.5, 1, 1.7, 2.5, 3)

ac_fit <- function(..., seed = 1, data = ac_trial, tau = ac_taus) {
  set.seed(seed)
  vornix_area_curve(data, arm = "arm", tau = tau, n_multiplier = 200, ...)
}

test_that("at every tau the estimates and pointwise intervals are vornix_auc()'s", {
  cols <- c("estimate", "std.error", "conf.low", "conf.high")
  for (method in c("trapezoid", "left", "right")) {
    fit <- ac_fit(method = method, conf.level = 0.9)
    for (tau in ac_taus[c(2, 5)]) {
      auc <- vornix_auc(ac_trial, arm = "arm", tau = tau, method = method, conf.level = 0.9)
      expect_identical(unlist(fit$estimates[fit$estimates$tau == tau, cols]),
                       unlist(auc$estimates[cols]), info = paste(method, tau))
      difference <- auc$contrasts[auc$contrasts$type == "difference", cols]
      expect_equal(fit$contrasts[fit$contrasts$tau == tau, cols], difference,
                   ignore_attr = TRUE, info = paste(method, tau))
    }
  }
})

test_that("bands are the critical value times the standard error and contain the intervals", {
  for (taus in list(ac_taus, 2)) {
    fit <- ac_fit(tau = taus)
    crit <- stats::setNames(fit$critical_values$critical.value, fit$critical_values$term)
    rows <- tidy(fit)
    half_width <- crit[rows$term] * rows$std.error
    expect_equal(rows$band.high - rows$estimate, half_width, ignore_attr = TRUE)
    expect_equal(rows$estimate - rows$band.low, half_width, ignore_attr = TRUE)
    expect_true(all(rows$band.low <= rows$conf.low & rows$band.high >= rows$conf.high))
  }
  # over several taus the band is wider than the pointwise intervals
  expect_true(all(ac_fit()$critical_values$critical.value > qnorm(0.975)))
})

test_that("the same seed gives the same bands; another seed changes only the bands", {
  first <- ac_fit(seed = 5)
  expect_identical(ac_fit(seed = 5), first)
  other <- ac_fit(seed = 6)
  pointwise <- c("tau", "estimate", "std.error", "conf.low", "conf.high")
  expect_identical(other$estimates[pointwise], first$estimates[pointwise])
  expect_identical(other$contrasts[pointwise], first$contrasts[pointwise])
  expect_identical(other$tests$statistic, first$tests$statistic)
  expect_false(any(other$critical_values$critical.value == first$critical_values$critical.value))
  expect_false(any(other$estimates$band.low == first$estimates$band.low))
})

test_that("the formula front end gives the fit of the column names", {
  set.seed(1)
  by_formula <- vornix_area_curve(Vx(id, time, status, value) ~ arm, data = ac_trial,
                                  tau = ac_taus, n_multiplier = 200)
  by_names <- ac_fit()
  # the calls differ as written
  by_formula$call <- by_names$call <- NULL
  expect_identical(by_formula, by_names)
})

test_that("the symmetric root reproduces a covariance matrix, singular ones included", {
  psi <- cbind(c(1, -2, 0.5, 0), c(2, -4, 1, 0), c(0, 1, 1, -3))
  for (covariance in list(crossprod(psi), tcrossprod(1:3), matrix(0, 2, 2))) {
    root <- symmetric_root(covariance)
    expect_false(anyNA(root))
    expect_equal(root %*% root, covariance)
  }
})

test_that("the test over the grid takes the largest standardised difference", {
  # The hand-worked fixture (worked at tau = 2 in test-estimates.R).
  # At tau = 1 the grid is 0, 1 with weights (1/2, 1/2). Arm A: d = (1, 2.5),
  # area 1/2 + 1.25 = 1.75, psi = -/+ 1.5 / 2 = -/+ 0.75, se = 0.75 /
  # sqrt(2). Arm B: d = (2, 3), y = surv = 1, area 1 + 1.5 = 2.5; the
  # remaining area at time 1 is 0, so the death adds nothing, and psi =
  # -/+ 1 / 2, se = 0.5 / sqrt(2). B - A = 0.75 with se sqrt(0.28125 +
  # 0.125) = sqrt(0.40625) = 0.63737743919909806, statistic
  # 1.1766968108291043; at tau = 2 the statistic is 0.75 / sqrt(3.65625) =
  # 0.39223227027636803, so the test takes the one at tau = 1.
  hand <- ac_fit(data = hand_worked, tau = c(1, 2))
  expect_equal(hand$estimates$estimate, c(1.75, 4.25, 2.5, 5), tolerance = 1e-14)
  expect_equal(hand$estimates$std.error,
               c(0.53033008588991060, 1.5909902576697319, 0.35355339059327373,
                 1.0606601717798212), tolerance = 1e-14)
  expect_equal(hand$contrasts$std.error, c(0.63737743919909806, 1.9121323175972944),
               tolerance = 1e-14)
  expect_equal(hand$tests$statistic, 1.1766968108291043, tolerance = 1e-14)

  fit <- ac_fit()
  expect_true(fit$tests$p.value >= 0 && fit$tests$p.value <= 1)
  # a strong effect: the band of the difference excludes 0 and the test rejects
  expect_true(fit$tests$p.value < 0.05)
  expect_true(any(fit$contrasts$band.high < 0 | fit$contrasts$band.low > 0))

  # two arms with the same records: no difference anywhere
  arm_a <- ac_trial[ac_trial$arm == "A", ]
  twin <- transform(arm_a, id = id + 1000, arm = "B")
  same <- ac_fit(data = rbind(arm_a, twin))
  expect_equal(same$contrasts$estimate, rep(0, length(ac_taus)))
  expect_equal(same$tests$statistic, 0)
  expect_equal(same$tests$p.value, 1)
  expect_equal(tidy(same, component = "test")$p.value, 1)
})

test_that("three arms give every arm against the reference", {
  set.seed(3)
  data <- simulate_vornix(n = 20, rate = c(1, 0.6, 0.3), death_rate = 0.3, follow_up = 3)$data
  fit <- ac_fit(data = data, reference = "B", tau = c(1, 2))
  expect_identical(unique(fit$contrasts$contrast), c("A - B", "C - B"))
  expect_identical(fit$critical_values$term, c("A", "B", "C", "A - B", "C - B"))
  expect_identical(fit$tests$contrast, c("A - B", "C - B"))
  est <- function(arm) fit$estimates$estimate[fit$estimates$arm == arm]
  expect_equal(fit$contrasts$estimate, c(est("A") - est("B"), est("C") - est("B")))
  tab <- tidy(fit)
  expect_identical(nrow(tab), 10L)
  expect_identical(names(tab), c("term", "type", "tau", "estimate", "std.error", "conf.low",
                                 "conf.high", "band.low", "band.high", "estimand"))
})

# Two arms of one record of value 1 at time 0 and an end record (censored)
# at each time of `a_ends` (arm A) and `b_ends` (arm B).
staggered_ends <- function(a_ends = 1:12, b_ends = 1:15) {
  ends <- c(a_ends, b_ends)
  n <- length(ends)
  data.frame(
    id = rep(seq_len(n), each = 2), time = c(rbind(0, ends)), status = rep(c(1, 0), n),
    value = 1, arm = rep(rep(c("A", "B"), c(length(a_ends), length(b_ends))), each = 2)
  )
}

test_that("a default grid stops where every arm still has 10 subjects and 5% followed", {
  # Both arms are followed up to 12, where one subject of A is left. The
  # 10th latest end of follow-up is 3 in arm A and 6 in arm B (15 subjects),
  # so the grid ends at 3. An arm of 9 subjects never has 10 followed: the
  # grid is not cut; nor is it when 10 of each arm are followed to the end.
  cases <- list(
    list(data = staggered_ends(), end = 3, cut = TRUE,
         message = paste0("The default grid of `tau` ends at 3, the latest time at which every ",
                          "arm has at least 10 subjects and 5% of its subjects followed; at the ",
                          "end of the shortest follow-up, 12, fewer are: arm A 1 of 12, arm B 4 ",
                          "of 15. Give `tau` to choose the grid.")),
    list(data = staggered_ends(b_ends = 1:9), end = 9, cut = FALSE,
         message = "No earlier time has every arm with at least 10 subjects"),
    list(data = staggered_ends(a_ends = c(1, 2, rep(12, 10)), b_ends = c(1:5, rep(12, 10))),
         end = 12, cut = FALSE,
         message = NA)
  )
  for (case in cases) {
    set.seed(2)
    expect_message(
      fit <- vornix_area_curve(case$data, arm = "arm", n_multiplier = 20),
      case$message
    )
    expect_identical(fit$taus, seq(0, case$end, length.out = 101)[-1], info = case$message)
    expect_identical(fit$taus_cut, case$cut, info = case$message)
    expect_true(fit$taus_defaulted)
  }
  # The cut grid is the grid given by hand, with the header saying why it ends.
  data <- staggered_ends()
  set.seed(2)
  cut <- suppressMessages(vornix_area_curve(data, arm = "arm", n_multiplier = 20))
  set.seed(2)
  given <- vornix_area_curve(data, arm = "arm", n_multiplier = 20,
                             tau = seq(0, 3, length.out = 101)[-1])
  expect_identical(cut$estimates, given$estimates)
  expect_output(print(cut),
                "Default grid: up to where every arm has 10 subjects and 5% of them followed")
  # vornix_auc() keeps its default tau and suggests the grid's end.
  expect_message(auc <- vornix_auc(data, arm = "arm"), "such as tau = 3, the latest time")
  expect_identical(auc$tau, 12)
  expect_output(print(fit), "Default grid: up to the end of the shortest follow-up among the arms")
})

test_that("invalid arguments are refused with a message naming them", {
  cases <- list(
    list(args = list(tau = c(1, 0)), message = "`tau` must lie inside .*: 0\\."),
    list(args = list(tau = c(1, 3.5, 4)), message = "these are not: 3.5, 4\\."),
    list(args = list(tau = c(1, NA)), message = "`tau` must be a non-empty numeric"),
    list(args = list(tau = "1"), message = "`tau` must be a non-empty numeric"),
    list(args = list(n_multiplier = 0), message = "`n_multiplier` must be a positive whole"),
    list(args = list(n_multiplier = 10.5), message = "`n_multiplier` must be a positive whole"),
    list(args = list(conf.level = 1), message = "`conf.level` must be"),
    list(args = list(method = "trap"), message = "`method` must be one of"),
    list(args = list(reference = "C"), message = "`reference` must be one of the arms"),
    list(args = list(tua = 2), message = "Unknown argument `tua` \\(did you mean `tau`\\?\\)")
  )
  for (case in cases) {
    expect_error(
      do.call(vornix_area_curve, c(list(ac_trial, arm = "arm"), case$args)),
      case$message, class = "vornix_error", info = case$message
    )
  }
})

test_that("methods print, tidy and plot the curves and the test", {
  fit <- ac_fit()
  expect_output(print(fit), "Critical values of the simultaneous bands")
  expect_output(print(fit), "Test of no difference at any tau of the grid")
  expect_output(print(summary(fit)), "Subjects: A 30, B 25")
  expect_identical(as.data.frame(fit), tidy(fit))
  expect_identical(names(tidy(fit, component = "test")),
                   c("term", "statistic", "p.value", "critical.value"))

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fit))
  expect_invisible(plot(fit, which = "difference", main = "Difference"))
  single <- vornix_area_curve(ac_trial[ac_trial$arm == "A", ], tau = 1:2, n_multiplier = 20)
  expect_error(plot(single, which = "difference"), "single arm", class = "vornix_error")
  expect_error(plot(fit, which = "areas"), "`which` must be", class = "vornix_error")
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(fit)
  expect_s3_class(p, "ggplot")
  expect_identical(levels(p$data$panel),
                   c("Area under the mean curve", "Difference against A"))
})
