# Monitoring over data cuts: each look is vornix_auc() of the data at its
# cut, boundaries by spending functions, inference that accounts for the
# looks.

# vornix_trial's 600 subjects randomised over 600 days from 1 January 2024;
# times in years.
monitor_frame <- local({
  set.seed(31)
  ids <- unique(vornix_trial$id)
  merge(vornix_trial, data.frame(id = ids, randomised = as.Date("2024-01-01") + sample(0:599)))
})
monitor_trial <- vornix_data(monitor_frame, arm = "arm", time_zero = "randomised",
                             time_unit = "years")
monitor_cuts <- as.Date(c("2025-06-01", "2025-12-01", "2027-01-01"))

test_that("with one look, monitoring is vornix_auc() of the data at the cut", {
  cut <- as.Date("2025-09-01")
  for (estimand in c("area", "while_alive")) {
    fit <- vornix_auc(vornix_cut(monitor_trial, cut), tau = 0.8, estimand = estimand)
    difference <- fit$contrasts[fit$contrasts$type == "difference", ]
    one <- vornix_monitor(monitor_trial, cuts = cut, tau = 0.8, estimand = estimand,
                          alternative = "less")
    look <- one$looks
    expect_equal(look$estimate, difference$estimate, info = estimand)
    expect_equal(look$std.error, difference$std.error, info = estimand)
    expect_equal(look$statistic, -difference$statistic, info = estimand)
    expect_equal(look$efficacy, stats::qnorm(0.975), info = estimand)
    expect_equal(c(look$rci.low, look$rci.high),
                 c(difference$conf.low, difference$conf.high), info = estimand)
    expect_equal(one$final$p.value, difference$p.value / 2, tolerance = 1e-8, info = estimand)
    expect_equal(unlist(one$final[c("estimate", "conf.low", "conf.high")]),
                 unlist(difference[c("estimate", "conf.low", "conf.high")]),
                 tolerance = 1e-6, ignore_attr = TRUE, info = estimand)
  }
})

test_that("canonical boundaries are those of rpact's spending designs", {
  skip_if_not_installed("rpact")
  planned <- 1.5 * vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8)$looks$information[3]
  monitored <- vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8,
                              correlation = "canonical", max_information = planned)
  fractions <- monitored$looks$fraction
  designs <- list(
    list(spending = "obrien_fleming", gamma = -4, rpact = "asOF"),
    list(spending = "pocock", gamma = -4, rpact = "asP"),
    list(spending = "hwang_shih_decani", gamma = -4, rpact = "asHSD"),
    list(spending = "hwang_shih_decani", gamma = 1, rpact = "asHSD")
  )
  for (d in designs) {
    ours <- vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8, spending = d$spending,
                           gamma = d$gamma, correlation = "canonical", max_information = planned)
    theirs <- do.call(rpact::getDesignGroupSequential, c(
      list(typeOfDesign = d$rpact, informationRates = c(fractions, 1), alpha = 0.025, sided = 1),
      if (d$rpact == "asHSD") list(gammaA = d$gamma)
    ))
    # a last planned look at full information, beyond the three observed
    expect_equal(ours$looks$efficacy, theirs$criticalValues[1:3], tolerance = 1e-6,
                 info = paste(d$spending, d$gamma))
  }
  # non-binding futility by beta spending, under rpact's drift for power 80%
  rates <- c(0.3, 0.65, 1)
  canonical <- sqrt(outer(rates, rates, pmin) / outer(rates, rates, pmax))
  theirs <- rpact::getDesignGroupSequential(
    typeOfDesign = "asOF", typeBetaSpending = "bsOF", informationRates = rates, alpha = 0.025,
    beta = 0.2, sided = 1, bindingFutility = FALSE
  )
  drift <- sqrt(rpact::getDesignCharacteristics(theirs)$shift * rates)
  efficacy <- internal("efficacy_bounds")(rates, canonical, 0.025, "obrien_fleming")
  futility <- internal("futility_bounds")(rates, canonical, efficacy, drift, 0.2,
                                          "obrien_fleming")
  expect_equal(efficacy, theirs$criticalValues, tolerance = 1e-6)
  expect_equal(futility[1:2], theirs$futilityBounds, tolerance = 1e-6)
})

test_that("the looks' correlation comes from the subjects present at both cuts", {
  monitored <- vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8)
  # the covariance of two looks by hand from their subjects' influence values
  terms <- lapply(monitored$fits, function(fit) {
    arm <- rep(fit$arm_levels, fit$arms$subjects)
    sign <- ifelse(arm == fit$reference, -1, 1)
    stats::setNames(sign * fit$subjects$psi[, 1] / rep(fit$arms$subjects, fit$arms$subjects),
                    fit$subjects$id)
  })
  common <- intersect(names(terms[[1]]), names(terms[[3]]))
  expect_equal(monitored$correlation[1, 3],
               sum(terms[[1]][common] * terms[[3]][common]) /
                 prod(monitored$looks$std.error[c(1, 3)]))
  info <- monitored$looks$information
  expect_equal(monitored$canonical[1, 2], sqrt(info[1] / info[2]))
  # one subject per cluster: the same correlation
  clustered <- vornix_monitor(transform(monitor_frame, unit = id), cuts = monitor_cuts, tau = 0.8,
                              arm = "arm", time_zero = "randomised", time_unit = "years",
                              cluster = "unit")
  expect_equal(clustered$correlation, monitored$correlation)
})

test_that("stagewise inference spends exactly alpha at the last boundary", {
  rates <- c(0.4, 0.7, 1)
  information <- 200 * rates
  canonical <- sqrt(outer(rates, rates, pmin) / outer(rates, rates, pmax))
  bounds <- internal("efficacy_bounds")(rates, canonical, 0.025, "pocock")
  at_bound <- internal("stagewise_inference")(bounds[3], 3, bounds, information, canonical, 0.95)
  expect_equal(at_bound$p.value, 0.025, tolerance = 1e-8)
  # the lower end of the interval is then no effect
  expect_equal(at_bound$conf.low, 0, tolerance = 1e-6)
  # a stop at the first look: the fixed-sample answer
  first <- internal("stagewise_inference")(3, 1, bounds, information, canonical, 0.95)
  expect_equal(first$p.value, stats::pnorm(-3))
  expect_equal(first$estimate * sqrt(information[1]), 3, tolerance = 1e-8)
})

test_that("monitoring stops at the first crossing and says what it did", {
  monitored <- vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8,
                              alternative = "less", futility = "pocock", effect = -0.1)
  looks <- monitored$looks
  # z of 2.07 between the boundaries, then 3.34 above 2.16
  expect_identical(looks$decision, c("continue", "efficacy", "after the stop"))
  expect_identical(monitored$final$look, 2L)
  expect_true(looks$futility[1] < looks$statistic[1])
  expect_equal(looks$futility[3], looks$efficacy[3])
  # an effect so large that stopping below the efficacy boundary costs less
  # than the type-II error to spend: the boundaries meet
  overpowered <- vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8,
                                alternative = "less", futility = "pocock", effect = -0.2)
  expect_equal(overpowered$looks$futility, overpowered$looks$efficacy)
  printed <- capture.output(print(monitored))
  expect_match(printed, "non-binding futility: Lan-DeMets Pocock type", all = FALSE)
  expect_match(printed, "estimated \\(lower\\) and canonical sqrt\\(I_j/I_k\\) \\(upper\\)",
               all = FALSE)
  expect_named(tidy(monitored), c("look", "cut", "tau", "n", "estimate", "std.error",
                                  "statistic", "information", "fraction", "efficacy",
                                  "futility", "decision", "conf.low", "conf.high"))
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  expect_identical(plot(monitored), monitored)
  grDevices::dev.off()
})

test_that("a tau moving with the looks spends along the fractions given", {
  early <- as.Date(c("2024-12-01", "2025-09-01", "2027-01-01"))
  expect_error(vornix_monitor(monitor_trial, cuts = early, tau = c(0.5, 1, 2)),
               "information \\(1 / variance of the contrast\\) must grow .* give the `fractions`",
               class = "vornix_error")
  moving <- vornix_monitor(monitor_trial, cuts = early, tau = c(0.5, 1, 2),
                           fractions = c(1 / 3, 2 / 3, 1))
  expect_equal(moving$looks$fraction, c(1 / 3, 2 / 3, 1))
  expect_equal(moving$looks$tau, c(0.5, 1, 2))
  expect_equal(moving$looks$efficacy,
               internal("efficacy_bounds")(c(1 / 3, 2 / 3, 1), moving$correlation, 0.025,
                                           "obrien_fleming"))
})

test_that("monitoring refuses cuts, taus and settings it cannot use", {
  cases <- list(
    list(quote(vornix_monitor(monitor_trial, cuts = rev(monitor_cuts), tau = 0.8)),
         "`cuts` must increase from look to look"),
    list(quote(vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = c(0.5, 0.8))),
         "`tau` must be one truncation time, fixed across the looks, or one per look \\(3\\)"),
    list(quote(vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8,
                              futility = "pocock")),
         "Futility boundaries spend `beta` under the planned contrast: give `effect`"),
    list(quote(vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8, alpha = 0.6)),
         "`alpha` must be a single number between 0 and 0.5"),
    list(quote(vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8,
                              spending = "obf")),
         "`spending` must be one of")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vornix_error", info = deparse1(case[[1]]))
  }
})

test_that("print names the futility boundary's own spending parameter", {
  fit <- vornix_monitor(monitor_trial, cuts = monitor_cuts, tau = 0.8, alternative = "less",
                        gamma = -4, futility = "hwang_shih_decani", futility_gamma = 1,
                        effect = -0.1)
  expect_identical(fit$futility_gamma, 1)
  printed <- paste(utils::capture.output(print(fit)), collapse = "\n")
  expect_match(printed, paste0("non-binding futility: ",
                               internal("spending_words")("hwang_shih_decani", 1)), fixed = TRUE)
})
