# Sample sizes from the per-subject variance of the influence values.

test_that("the sizes follow the normal-approximation formula, by hand", {
  # unit variances, effect 0.5: (1.959964 + 0.841621)^2 * 2 / 0.25 = 62.79
  equal <- internal("sample_sizes")(1, 1, 0.5, power = 0.8, alpha = 0.05, allocation = 1)
  expect_identical(equal, list(n = 63, n.reference = 63))
  # two compared subjects per reference subject: 7.8489 * 1.5 / 0.25 = 47.09
  unequal <- internal("sample_sizes")(1, 1, 0.5, power = 0.8, alpha = 0.05, allocation = 2)
  expect_identical(unequal, list(n = 96, n.reference = 48))
  # allocation times n0 is a whole number despite rounding (1.1 * 50 > 55)
  rounded <- internal("sample_sizes")(0.64, 1, 0.5, power = 0.8, alpha = 0.05, allocation = 1.1)
  expect_identical(rounded, list(n = 55, n.reference = 50))
  # the sizes are the smallest reaching the power
  power_at <- function(n, n0) internal("planned_power")(n, n0, 1, 1, 0.5, 0.05)
  expect_gte(power_at(96, 48), 0.8)
  expect_lt(power_at(94, 47), 0.8)
  # both tails count: at effect 0 the power is the level
  expect_equal(internal("planned_power")(50, 50, 1, 1, 0, 0.05), 0.05)
})

test_that("a pilot fit gives each arm's variance as n * se^2", {
  pilot <- vornix_auc(vornix_trial, arm = "arm", tau = c(1.5, 2))
  est <- pilot$estimates
  ss <- vornix_sample_size(pilot, difference = 0.2, allocation = 2)
  expect_s3_class(ss, "vornix_sample_size")
  expect_identical(ss$arm, c("treatment", "treatment"))
  expect_identical(ss$tau, c(1.5, 2))
  expect_equal(ss$sigma, sqrt(est$n * est$std.error^2)[est$arm == "treatment"])
  expect_equal(ss$sigma.reference, sqrt(est$n * est$std.error^2)[est$arm == "control"])
  expect_identical(ss$n, 2 * ss$n.reference)
  expect_true(all(ss$power >= 0.8))

  ratio <- vornix_sample_size(pilot, ratio = 0.8, tau = 2)
  cv <- with(est[est$tau == 2, ], sqrt(n) * std.error / estimate)
  expect_equal(c(ratio$sigma.reference, ratio$sigma), cv)
  expect_identical(ratio$n.reference,
                   ceiling((qnorm(0.975) + qnorm(0.8))^2 * sum(cv^2) / log(0.8)^2))

  # a single-arm (historical) pilot gives its variance to both arms
  single <- vornix_sample_size(vornix_auc(vornix_trial, tau = 2), difference = 0.2)
  expect_identical(single$sigma, single$sigma.reference)
  expect_output(print(ss), "Subjects per arm for power 0.8")
})

test_that("the plot's title names the contrast, the pilot's value and tau in its unit", {
  labelled <- vornix_trial
  attr(labelled$value, "label") <- "Hospital admissions"
  pilot <- vornix_auc(labelled, arm = "arm", tau = c(1.5, 2), time_unit = "years")
  plain <- vornix_auc(vornix_trial, arm = "arm", tau = c(1.5, 2))
  title <- internal("sample_size_title")
  cases <- list(
    list(vornix_sample_size(pilot, difference = 0.2, tau = 2),
         "Difference of the areas of Hospital admissions up to tau = 2 years"),
    # a table of several taus leaves tau to the legend
    list(vornix_sample_size(pilot, ratio = 0.8),
         "Ratio of the areas of Hospital admissions"),
    list(vornix_sample_size(plain, difference = 0.2, tau = 2),
         "Difference of the areas of value up to tau = 2")
  )
  for (case in cases) expect_identical(title(case[[1]]), case[[2]])
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(cases[[2]][[1]]))
})

test_that("bad designs are refused with the argument named", {
  pilot <- vornix_auc(vornix_trial, arm = "arm", tau = 2)
  cases <- list(
    list(difference = 0.2, ratio = 0.8, msg = "exactly one of `difference` and `ratio`"),
    list(ratio = 1, msg = "`ratio` must be a single positive number other than 1"),
    list(difference = 0.2, tau = 3, msg = "`tau` must be among"),
    list(difference = 0.2, power = 1, msg = "`power` must be"),
    list(difference = 0.2, allocation = 0, msg = "`allocation` must be"),
    # too small an effect, or too lopsided an allocation, for any finite size
    list(difference = 1e-300, msg = "`difference` = 1e-300 is too small to detect"),
    list(difference = 0.2, allocation = 1e-310, msg = "`allocation` = 1e-310 puts so few")
  )
  for (case in cases) {
    args <- c(list(pilot), case[names(case) != "msg"])
    expect_error(do.call(vornix_sample_size, args), case$msg, fixed = TRUE,
                 class = "vornix_error")
  }
  expect_error(vornix_sample_size(list(), difference = 1), "`fit` must be a fit",
               class = "vornix_error")
})

test_that("a group-sequential design inflates the single analysis's size by rpact's factor", {
  skip_if_not_installed("rpact")
  pilot <- vornix_auc(vornix_trial, arm = "arm", tau = 2)
  fixed <- vornix_sample_size(pilot, difference = 0.2, power = 0.9)
  for (case in list(list(looks = 3, rpact = "asOF", rates = 1:3 / 3),
                    list(looks = c(0.5, 1), rpact = "asP", rates = c(0.5, 1)))) {
    spending <- if (case$rpact == "asOF") "obrien_fleming" else "pocock"
    sequential <- vornix_sample_size(pilot, difference = 0.2, power = 0.9, looks = case$looks,
                                     spending = spending)
    theirs <- rpact::getDesignCharacteristics(rpact::getDesignGroupSequential(
      typeOfDesign = case$rpact, informationRates = case$rates, alpha = 0.025, beta = 0.1,
      sided = 1
    ))
    design <- attr(sequential, "sequential")
    expect_equal(design$inflation, theirs$inflationFactor, tolerance = 1e-6, info = spending)
    # the maximum size is the unrounded single-analysis size times the factor
    z <- stats::qnorm(0.975) + stats::qnorm(0.9)
    unrounded <- z^2 * (fixed$sigma^2 + fixed$sigma.reference^2) / 0.2^2
    expect_identical(sequential$n.reference, ceiling(design$inflation * unrounded))
    expect_true(sequential$power >= 0.9 && sequential$power < 0.905)
    expect_match(capture.output(print(sequential)), "maximum size .* times a single analysis",
                 all = FALSE)
  }
})
