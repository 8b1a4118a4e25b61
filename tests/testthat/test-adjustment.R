# Covariate- and strata-adjusted areas from the arms' influence values, and
# the simulator's covariates.

adjust_areas <- internal("adjust_areas")
adjusted_covariance <- internal("adjusted_covariance")
covariate_design <- internal("covariate_design")

# Areas and influence matrices (subjects x taus) of each arm, and each
# subject's row of baseline columns, in the same subject order.
arm_inputs <- function(data, taus) {
  fit <- vornix_auc(data, arm = "arm", tau = taus)
  influence <- lapply(taus, function(t) vornix_influence(data, arm = "arm", tau = t))
  psi <- do.call(cbind, lapply(influence, `[[`, "psi"))
  baseline <- data[!duplicated(data$id), ]
  baseline <- baseline[match(influence[[1]]$id, baseline$id), ]
  list(
    fit = fit,
    areas = split(fit$estimates$estimate, fit$estimates$arm),
    psi = split.data.frame(psi, influence[[1]]$arm),
    baseline = baseline
  )
}

arm_results <- function(adjusted, what) {
  lapply(adjusted$arms, `[[`, what)
}

# Two arms of six subjects whose influence values are a line in x plus
# residuals orthogonal to x and summing to 0:
#   A: x = 1..6, psi = 2 (x - 3.5) + (1, -1, -1, 1, 0, 0), area 10;
#   B: x = 3..8, psi = -(x - 5.5) + (0, 0, 1, -1, -1, 1), area 12.
# The overall mean of x is 4.5 and sum((x - 4.5)^2) = 47 over the twelve;
# the residual sums of squares, 4 in each arm, have 6 - 1 - 1 = 4 degrees of
# freedom where the influence values have 5, so they count 5 / 4 times:
#   adjusted A = 10 - 2 (3.5 - 4.5) = 12, adjusted B = 12 + (5.5 - 4.5) = 13,
#   var A = (5 / 4) 4 / 36 + 2^2 (47 / 12) / 12 = 52 / 36,
#   var B = (5 / 4) 4 / 36 + (-1)^2 (47 / 12) / 12 = 67 / 144,
#   cov(A, B) = 2 (-1) (47 / 12) / 12 = -47 / 72.
hand_case <- list(
  areas = list(A = 10, B = 12),
  psi = list(A = 2 * (1:6 - 3.5) + c(1, -1, -1, 1, 0, 0), B = -(3:8 - 5.5) + c(0, 0, 1, -1, -1, 1)),
  x = list(A = matrix(1:6), B = matrix(3:8))
)

test_that("with no covariates the areas and standard errors are the unadjusted ones, bit for bit", {
  inputs <- arm_inputs(vornix_trial, c(1, 2.5))
  none <- lapply(inputs$psi, function(p) matrix(numeric(), nrow(p), 0L))
  adjusted <- adjust_areas(inputs$areas, inputs$psi, none)
  by_arm <- function(column) split(inputs$fit$estimates[[column]], inputs$fit$estimates$arm)
  expect_identical(arm_results(adjusted, "estimate"), by_arm("estimate"))
  expect_identical(arm_results(adjusted, "std.error"), by_arm("std.error"))
  # and the arms are uncorrelated
  covariance <- adjusted_covariance(adjusted, 2L)
  expect_equal(covariance[1, 2], 0)
  expect_equal(sqrt(diag(covariance)), unname(inputs$fit$estimates$std.error[3:4]))
})

test_that("the hand-worked case gives the adjusted areas, variances and covariance", {
  adjusted <- adjust_areas(hand_case$areas, hand_case$psi, hand_case$x)
  expect_equal(unlist(arm_results(adjusted, "estimate")), c(A = 12, B = 13))
  # coefficients are kept per scaled unit of the covariate (here 8)
  expect_equal(unlist(arm_results(adjusted, "coefficients")) / adjusted$units, c(A = 2, B = -1))
  expect_equal(unlist(arm_results(adjusted, "std.error")), c(A = sqrt(52) / 6, B = sqrt(67) / 12))
  expect_equal(adjusted_covariance(adjusted),
               matrix(c(52 / 36, -47 / 72, -47 / 72, 67 / 144), 2))
  # contrasts of correlated arms: B - A and B / A
  estimates <- data.frame(arm = c("A", "B"), tau = 1, estimate = c(12, 13),
                          std.error = c(sqrt(52) / 6, sqrt(67) / 12))
  covariance <- `dimnames<-`(adjusted_covariance(adjusted), list(c("A", "B"), c("A", "B")))
  contrasts <- internal("contrasts_by_tau")(estimates, NULL, "A", 0.95, "influence", list(covariance))
  expect_equal(contrasts$estimate, c(1, 13 / 12))
  expect_equal(contrasts$std.error, c(
    sqrt(52 / 36 + 67 / 144 + 2 * 47 / 72),
    13 / 12 * sqrt(67 / 144 / 13^2 + 52 / 36 / 12^2 + 2 * 47 / 72 / (13 * 12))
  ))
})

test_that("the joint covariance is that of the adjusted areas' per-subject representation", {
  set.seed(41)
  sim <- simulate_vornix(n = c(40, 50), rate = c(1, 0.6), death_rate = 0.3, follow_up = 3,
                         rate_effects = c(1, 0.5), death_effects = c(0.5, 0))
  taus <- c(1, 2, 3)
  inputs <- arm_inputs(sim$data, taus)
  design <- covariate_design(inputs$baseline, inputs$baseline$id, inputs$baseline$arm,
                             covariates = ~ continuous + I(continuous^2), strata = ~binary)
  x <- split.data.frame(design$x, inputs$baseline$arm)
  adjusted <- adjust_areas(inputs$areas, inputs$psi, x)
  # Every subject of both arms contributes to each arm's adjusted area:
  # own arm, the residual of the regression fitted by lm(), scaled for its
  # degrees of freedom; every subject, the overall-mean term
  # (n_a / n) beta_a' (x_j - xbar).
  all_x <- do.call(rbind, x)
  arm_of_row <- rep(names(x), vapply(x, nrow, integer(1)))
  centred <- sweep(all_x, 2, colMeans(all_x))
  n <- nrow(all_x)
  representation <- lapply(c("A", "B"), function(a) {
    fit <- lm(inputs$psi[[a]] ~ x[[a]])
    beta <- coef(fit)[-1, , drop = FALSE]
    expect_equal(adjusted$arms[[a]]$coefficients / adjusted$units, beta, ignore_attr = TRUE)
    n_a <- nrow(x[[a]])
    own <- matrix(0, n, length(taus))
    own[arm_of_row == a, ] <- residuals(fit) * sqrt((n_a - 1) / fit$df.residual)
    (own + (n_a / n) * centred %*% beta) / n_a
  })
  joint <- crossprod(do.call(cbind, representation))
  arms_within_tau <- c(1, 4, 2, 5, 3, 6)
  expect_equal(adjusted_covariance(adjusted), joint[arms_within_tau, arms_within_tau],
               tolerance = 1e-10)
  expect_equal(sqrt(diag(adjusted_covariance(adjusted, 3L))),
               c(adjusted$arms$A$std.error[3], adjusted$arms$B$std.error[3]))
})

test_that("a covariate independent of everything leaves the areas nearly unchanged", {
  set.seed(42)
  sim <- simulate_vornix(n = 400, rate = c(1, 0.6), death_rate = 0.3, follow_up = 3)
  inputs <- arm_inputs(sim$data, 2)
  noise <- lapply(inputs$psi, function(p) matrix(rnorm(nrow(p))))
  adjusted <- adjust_areas(inputs$areas, inputs$psi, noise)
  se <- inputs$fit$estimates$std.error
  expect_lt(max(abs(unlist(arm_results(adjusted, "estimate")) - unlist(inputs$areas)) / se), 0.2)
  expect_equal(unname(unlist(arm_results(adjusted, "std.error"))), se, tolerance = 0.02)
})

test_that("a prognostic covariate lowers the standard errors of the arms and of their difference", {
  set.seed(43)
  sim <- simulate_vornix(n = 300, rate = c(1, 0.6), death_rate = 0.3, follow_up = 3,
                         rate_effects = c(1.5, 0.8))
  inputs <- arm_inputs(sim$data, 3)
  design <- covariate_design(inputs$baseline, inputs$baseline$id, inputs$baseline$arm,
                             covariates = ~ binary + continuous)
  adjusted <- adjust_areas(inputs$areas, inputs$psi, split.data.frame(design$x, inputs$baseline$arm))
  # an arm keeps the variance of the overall covariate mean; the difference,
  # where it cancels, gains more
  expect_true(all(unlist(arm_results(adjusted, "std.error")) < 0.95 * inputs$fit$estimates$std.error))
  covariance <- adjusted_covariance(adjusted)
  expect_lt(sqrt(sum(diag(covariance)) - 2 * covariance[1, 2]), 0.9 * inputs$fit$contrasts$std.error[1])
})

test_that("aliased covariates get no coefficient and change nothing", {
  x <- lapply(hand_case$x, function(x) cbind(x, 2 * x, 1))
  adjusted <- adjust_areas(hand_case$areas, hand_case$psi, x)
  expect_equal(unlist(arm_results(adjusted, "estimate")), c(A = 12, B = 13))
  # and cost no degrees of freedom
  expect_equal(unlist(arm_results(adjusted, "std.error")), c(A = sqrt(52) / 6, B = sqrt(67) / 12))
  # four free columns leave the six subjects of an arm one residual degree
  # of freedom; five leave none, which is refused
  set.seed(4)
  free <- function(p) lapply(hand_case$x, function(x) cbind(x, matrix(stats::rnorm(6 * (p - 1)), 6)))
  expect_length(adjust_areas(hand_case$areas, hand_case$psi, free(4))$arms, 2L)
  expect_error(adjust_areas(hand_case$areas, hand_case$psi, free(5)),
               "Arm A has 6 subjects, too few to adjust for 5 covariate columns", class = "vornix_error")
})

test_that("the covariate design expands factors and strata and refuses what it cannot use", {
  baseline <- data.frame(
    id = sprintf("S%02d", 1:24), arm = rep(c("A", "B"), 12),
    age = seq(40, 63), sex = rep(c("f", "f", "m", "m"), 6),
    region = rep(c("north", "south", "east"), each = 8), severe = rep(0:1, each = 12)
  )
  design <- covariate_design(baseline, baseline$id, baseline$arm,
                             covariates = ~ age + sex, strata = ~ severe, min_stratum_size = 5L)
  expect_equal(colnames(design$x), c("age", "sexm", "stratum 1"))
  expect_equal(unname(design$x[, "stratum 1"]), baseline$severe)
  expect_equal(dim(covariate_design(baseline, baseline$id, baseline$arm)$x), c(24L, 0L))

  # columns built directly (numbers, unordered factors, with an unused level
  # and a missing value) and through model.matrix() (an ordered factor, a
  # transformed term) are those of model.matrix() without its intercept
  frame <- transform(baseline, region = factor(region, levels = c("south", "east", "west", "north")))
  frame$region[5] <- NA
  frame$grade <- factor(rep(c("low", "high"), 12), levels = c("low", "high"), ordered = TRUE)
  for (covariates in list(~ age + region + severe, ~ region, ~ grade + age, ~ I(age^2) + region)) {
    expected <- stats::model.matrix(covariates, stats::model.frame(covariates, frame, na.action = stats::na.pass))
    expected <- expected[, colnames(expected) != "(Intercept)", drop = FALSE]
    x <- covariate_matrix(covariates, frame)
    expect_identical(colnames(x)[colnames(x) != "(Intercept)"], colnames(expected))
    expect_equal(unname(x[, colnames(expected), drop = FALSE]), unname(expected[, , drop = FALSE]),
                 ignore_attr = TRUE)
  }

  # region x severe: north/0 and east/1 hold 8 subjects (4 per arm), south/0
  # and south/1 hold 4 (2 per arm)
  refusal <- error_message(covariate_design(baseline, baseline$id, baseline$arm,
                                            strata = ~ region + severe, min_stratum_size = 3L))
  expect_match(refusal, "Strata with fewer than 3 subjects in some arm: south, 0 (A: 2, B: 2); south, 1 (A: 2, B: 2)",
               fixed = TRUE)
  expect_match(refusal, "pool_strata = TRUE", fixed = TRUE)
  pooled <- covariate_design(baseline, baseline$id, baseline$arm, strata = ~ region + severe,
                             pool_strata = TRUE, min_stratum_size = 3L)
  expect_equal(levels(pooled$strata), c("east, 1", "north, 0", "pooled"))
  expect_equal(as.vector(table(pooled$strata)), c(8, 8, 8))
  expect_equal(pooled$pooled_into, c("south, 0" = "pooled", "south, 1" = "pooled"))
  # pooled strata still too small join the largest stratum
  pooled <- covariate_design(baseline, baseline$id, baseline$arm, strata = ~ region + severe,
                             pool_strata = TRUE, min_stratum_size = 5L)
  expect_equal(nlevels(pooled$strata), 1L)
  expect_equal(ncol(pooled$x), 0L)

  with_missing <- baseline
  with_missing$age[c(3, 8)] <- NA
  refusals <- c(
    error_message(covariate_design(with_missing, baseline$id, baseline$arm, covariates = ~ age)),
    error_message(covariate_design(baseline, baseline$id, baseline$arm, covariates = ~ weight)),
    error_message(covariate_design(baseline, baseline$id, baseline$arm, covariates = age ~ sex)),
    error_message(covariate_design(baseline, baseline$id, baseline$arm, covariates = ~ log(age - 40)))
  )
  expect_equal(refusals, c(
    "Column `age` is missing for 2 subjects: S03, S08. Complete or remove these subjects before adjusting for it, or ask for `missing_covariates = \"indicator\"`.",
    "`covariates` names `weight`, not among the data's columns.",
    "`covariates` must be a one-sided formula such as `~ age + sex`; got an object of class formula and length 3.",
    "`covariates` gives values that are not finite for 1 subject: S01."
  ))
})

test_that("the heterogeneity test is Cochran's Q with levels - 1 degrees of freedom", {
  test <- internal("heterogeneity_test")(c(1, 3, 2), c(1, 1, sqrt(0.5)))
  # weights 1, 1, 2: pooled 2, statistic 1 + 1 + 0
  expect_equal(test$statistic, 2)
  expect_equal(test$df, 2L)
  expect_equal(test$p.value, exp(-1))
  expect_true(is.na(internal("heterogeneity_test")(1, 1)$p.value))
})

test_that("simulated covariates are constant within a subject and stratified allocation is balanced", {
  set.seed(44)
  sim <- simulate_vornix(n = c(60, 30), rate = c(1, 0.6), death_rate = 0.3, follow_up = 2,
                         rate_effects = c(1, 0.5), randomisation = "stratified", block_size = 6)
  data <- sim$data
  expect_true(all(tapply(data$continuous, data$id, function(v) length(unique(v))) == 1L))
  subjects <- data[!duplicated(data$id), ]
  counts <- table(subjects$binary, subjects$arm)
  # blocks of 6 hold A and B 2 to 1; only the last block of a stratum is incomplete
  expect_true(all(abs(counts[, "A"] - 2 * counts[, "B"]) <= 4))
  expect_equal(sum(counts), 90)
  expect_equal(sim$truth$n, as.vector(colSums(counts)))
  # no effects: the marginal truth is the closed form
  expect_equal(internal("marginal_area")(c(1, 0.6), c(0.3, 0), 2, c(0, 0), c(0, 0)),
               internal("true_area")(c(1, 0.6), c(0.3, 0), 2), tolerance = 1e-9)
  refusals <- c(
    error_message(simulate_vornix(randomisation = "stratified")),
    error_message(simulate_vornix(rate_effects = 1)),
    error_message(simulate_vornix(n = c(2, 1), rate_effects = c(0, 0), randomisation = "stratified",
                                  block_size = 4)),
    error_message(simulate_vornix(rate_effects = c(0, 0), block_size = 4))
  )
  expect_equal(refusals, c(
    "`randomisation = \"stratified\"` stratifies by the covariate `binary`: give `rate_effects` or `death_effects`.",
    "`rate_effects` must be two finite log rate ratios (of `binary` and `continuous`); got 1.",
    "`block_size` must be a multiple of 3 (the smallest block holding the arms in the proportions of `n`); got 4.",
    "`block_size` applies to `randomisation = \"stratified\"` only."
  ))
})

# ---- vornix_auc() with covariates --------------------------------------------

adjusted_trial <- function(seed = 51, n = c(60, 70)) {
  set.seed(seed)
  simulate_vornix(n = n, rate = c(1, 0.6), death_rate = 0.3, follow_up = 3,
                  rate_effects = c(1, 0.5), death_effects = c(0.5, 0.3))$data
}

test_that("vornix_auc() adjusts as the construction from the influence values does", {
  data <- adjusted_trial()
  taus <- c(1.5, 3)
  fit <- vornix_auc(data, arm = "arm", tau = taus, covariates = ~ continuous, strata = ~ binary)
  inputs <- arm_inputs(data, taus)
  design <- covariate_design(inputs$baseline, inputs$baseline$id, inputs$baseline$arm,
                             covariates = ~ continuous, strata = ~ binary)
  adjusted <- adjust_areas(inputs$areas, inputs$psi, split.data.frame(design$x, inputs$baseline$arm))
  by_tau <- function(what) as.vector(t(do.call(cbind, arm_results(adjusted, what))))
  expect_equal(fit$estimates$estimate, by_tau("estimate"))
  expect_equal(fit$estimates$std.error, by_tau("std.error"))
  joint <- adjusted_covariance(adjusted)
  expect_equal(fit$covariances, lapply(list(1:2, 3:4), function(rows) {
    `dimnames<-`(joint[rows, rows], list(c("A", "B"), c("A", "B")))
  }))

  # the difference is the difference of the adjusted areas, with their covariance
  difference <- fit$contrasts[fit$contrasts$type == "difference", ]
  a <- fit$estimates[fit$estimates$arm == "A", ]
  b <- fit$estimates[fit$estimates$arm == "B", ]
  expect_equal(difference$estimate, b$estimate - a$estimate)
  covariance <- vapply(fit$covariances, function(m) m["A", "B"], numeric(1))
  expect_equal(difference$std.error, sqrt(a$std.error^2 + b$std.error^2 - 2 * covariance))

  # one tau alone gives the same; vcov() is the joint covariance
  single <- vornix_auc(data, arm = "arm", tau = 3, covariates = ~ continuous, strata = ~ binary)
  expect_equal(single$estimates$estimate, fit$estimates$estimate[3:4])
  expect_equal(vcov(single), fit$covariances[[2]])
  expect_match(utils::capture.output(print(single)),
               "Adjusted for: continuous; strata: binary (2 strata)", fixed = TRUE, all = FALSE)
  expect_equal(glance(single)$adjusted.for, "continuous; strata: binary (2 strata)")
})

test_that("with no covariates vornix_auc() is unchanged, and the front ends agree", {
  data <- adjusted_trial()
  plain <- vornix_auc(data, arm = "arm", tau = 3)
  expect_null(plain$adjustment)
  expect_null(plain$covariances)
  expect_false("adjusted.for" %in% names(glance(plain)))
  # `covariates = ~ 1` adjusts for nothing but keeps the joint covariance
  nothing <- vornix_auc(data, arm = "arm", tau = c(2, 3), covariates = ~1)
  two_taus <- vornix_auc(data, arm = "arm", tau = c(2, 3))
  expect_identical(nothing$estimates, two_taus$estimates)
  expect_identical(nothing$contrasts, two_taus$contrasts)
  expect_equal(sqrt(unlist(lapply(nothing$covariances, diag), use.names = FALSE)),
               two_taus$estimates$std.error)
  expect_equal(nothing$covariances[[1]][1, 2], 0)
  expect_false(any(grepl("Adjusted", utils::capture.output(print(nothing)))))

  by_columns <- vornix_auc(data, arm = "arm", tau = 3, covariates = ~ continuous + binary)
  by_formula <- vornix_auc(Vx(id, time, status, value) ~ arm, data = data, tau = 3,
                           covariates = ~ continuous + binary)
  baseline <- data[!duplicated(data$id), c("id", "continuous", "binary")]
  by_baseline <- vornix_auc(vornix_data(data, arm = "arm"), tau = 3,
                            covariates = ~ continuous + binary, baseline = baseline[nrow(baseline):1, ])
  expect_identical(by_formula$estimates, by_columns$estimates)
  expect_identical(by_baseline$contrasts, by_columns$contrasts)
  # a covariate independent of everything barely moves the estimates
  data$noise <- stats::rnorm(max(data$id))[data$id]
  noise <- vornix_auc(data, arm = "arm", tau = 3, covariates = ~ noise)
  expect_equal(noise$estimates$estimate, plain$estimates$estimate, tolerance = 0.05)
})

test_that("vornix_auc() refuses covariates it cannot use, naming subjects", {
  data <- adjusted_trial()
  baseline <- data[!duplicated(data$id), c("id", "continuous", "binary")]
  varying <- data
  varying$continuous[varying$id == 4][2] <- 5
  missing_values <- data
  missing_values$continuous[missing_values$id %in% c(2, 9)] <- NA
  vd <- vornix_data(data, arm = "arm")
  refusals <- c(
    error_message(vornix_auc(varying, arm = "arm", covariates = ~ continuous)),
    error_message(vornix_auc(missing_values, arm = "arm", covariates = ~ continuous)),
    error_message(vornix_auc(data, arm = "arm", covariates = ~ continuous, inference = "bootstrap")),
    error_message(vornix_auc(vd, covariates = ~ continuous)),
    error_message(vornix_auc(vd, covariates = ~ continuous, baseline = rbind(baseline, baseline[3, ]))),
    error_message(vornix_auc(vd, covariates = ~ continuous, baseline = baseline[-(1:2), ])),
    error_message(vornix_auc(data[data$arm == "A", ], arm = "arm", covariates = ~ continuous))
  )
  expect_equal(refusals, c(
    "Column `continuous` changes within a subject for 1 subject: 4. Covariates are baseline values, one per subject; give them as `baseline =`.",
    "Column `continuous` is missing for 2 subjects: 2, 9. Complete or remove these subjects before adjusting for it, or ask for `missing_covariates = \"indicator\"`.",
    "Adjustment for `covariates` or `strata` is available with `inference = \"influence\"` only; `inference = \"bootstrap\"` would resample the unadjusted areas.",
    "Give the subjects' covariates as `baseline =`, a data frame with one row per subject, or to vornix_data() with the records: they can be read from the records only when these are a data frame with the identifier column `id`.",
    "Column `id` of `baseline` has more than one row for 1 subject: 3.",
    "Column `id` of `baseline` has no row for 2 subjects: 1, 2.",
    paste("Adjustment for `covariates` or `strata` compares arms; the data have one arm (`A`).",
          "Within one arm the covariates' mean is the arm's own, so the adjusted area would be",
          "the unadjusted one, with its variance: drop `covariates` and `strata`.")
  ))
  # asked for, missing values are indicated: the same as adjusting for an
  # indicator column by hand
  # (subjects 2 and 9 are in arm A, so the indicator is constant in arm B)
  expect_message(
    indicated <- vornix_auc(missing_values, arm = "arm", tau = 3, covariates = ~ continuous,
                            missing_covariates = "indicator"),
    "`continuous missing` (constant in arm B)", fixed = TRUE
  )
  by_hand <- missing_values
  by_hand$absent <- as.numeric(is.na(by_hand$continuous))
  by_hand$continuous[is.na(by_hand$continuous)] <- 0
  expect_equal(indicated$estimates,
               suppressMessages(vornix_auc(by_hand, arm = "arm", tau = 3,
                                           covariates = ~ continuous + absent))$estimates)
})

test_that("the adjustment does not depend on the covariates' units", {
  data <- adjusted_trial()
  data$site <- data$id %% 13
  years <- 50 + 10 * data$continuous
  # seconds beside a 0/1 covariate left the normal equations singular; 1e-200
  # made the Gram entry underflow, dropping the covariate without a word;
  # 1e160 made it overflow
  for (unit in c(365.25 * 86400, 1e-200, 1e160)) {
    data$age <- years * unit
    for (cluster in list(NULL, "site")) {
      in_years <- vornix_auc(transform(data, age = years), arm = "arm", tau = c(2, 3),
                             covariates = ~ age + binary, cluster = cluster)
      expect_silent(fit <- vornix_auc(data, arm = "arm", tau = c(2, 3),
                                      covariates = ~ age + binary, cluster = cluster))
      expect_equal(fit$estimates, in_years$estimates, tolerance = 1e-12)
      expect_equal(fit$covariances, in_years$covariances, tolerance = 1e-12)
      expect_length(fit$adjustment$dropped, 0L)
    }
  }
})

test_that("covariates without a coefficient are named when fitting, in print and in the fit", {
  data <- adjusted_trial()
  data$double <- 2 * data$continuous
  data$flag <- ifelse(data$arm == "B", 0, data$binary)
  words <- paste("Dropped from the adjustment, without a coefficient:",
                 "`double` (aliased with other covariates); `flag` (constant in arm B)")
  expect_message(
    fit <- vornix_auc(data, arm = "arm", tau = 3, covariates = ~ continuous + double + flag),
    words, fixed = TRUE
  )
  expect_equal(fit$adjustment$dropped,
               c(double = "aliased with other covariates", flag = "constant in arm B"))
  expect_match(utils::capture.output(print(fit)), words, fixed = TRUE, all = FALSE)
  expect_equal(glance(fit)$adjusted.for, "continuous, double, flag")
  # the aliased column changes nothing
  expect_equal(fit$estimates,
               suppressMessages(vornix_auc(data, arm = "arm", tau = 3,
                                           covariates = ~ continuous + flag))$estimates)
  expect_message(fit <- vornix_auc(data, arm = "arm", tau = 3, covariates = ~ arm),
                 "`armB` (constant in each arm)", fixed = TRUE)
})

test_that("pooled strata are named with the stratum they joined, in print and in the fit", {
  data <- adjusted_trial()
  # three subjects of group "c", too few in either arm: pooled alone they are
  # still too few, so they join the largest group, "a"
  data$group <- c("a", "a", "b")[data$id %% 3 + 1]
  data$group[data$id %in% c(1, 2, 70)] <- "c"
  fit <- vornix_auc(data, arm = "arm", tau = 3, strata = ~ group, pool_strata = TRUE)
  expect_true(fit$adjustment$pooled)
  expect_equal(fit$adjustment$pooled_into, c(c = "a"))
  expect_equal(fit$adjustment$n_strata, 2L)
  expect_match(utils::capture.output(print(fit)),
               'Adjusted for: strata: group (2 strata, after pooling "c" into "a")',
               fixed = TRUE, all = FALSE)
  none <- vornix_auc(data[!data$id %in% c(1, 2, 70), ], arm = "arm", tau = 3, strata = ~ group)
  expect_false(none$adjustment$pooled)
  expect_length(none$adjustment$pooled_into, 0L)
})

test_that("vornix_area_curve() adjusts every tau as vornix_auc() does, with bands from the joint draws", {
  data <- adjusted_trial()
  taus <- c(1, 2, 3)
  set.seed(5)
  curve <- vornix_area_curve(data, arm = "arm", tau = taus, covariates = ~ continuous,
                             strata = ~ binary, n_multiplier = 4000)
  fit <- vornix_auc(data, arm = "arm", tau = taus, covariates = ~ continuous, strata = ~ binary)
  by_arm <- order(fit$estimates$arm)
  expect_equal(curve$estimates[c("estimate", "std.error", "conf.low", "conf.high")],
               fit$estimates[by_arm, c("estimate", "std.error", "conf.low", "conf.high")],
               ignore_attr = TRUE)
  differences <- fit$contrasts[fit$contrasts$type == "difference", ]
  expect_equal(curve$contrasts$std.error, differences$std.error)
  # the band of the difference covers its pointwise intervals and comes from
  # draws whose spread is the difference's standard error
  expect_true(all(curve$contrasts$band.low <= curve$contrasts$conf.low))
  critical <- curve$critical_values$critical.value
  expect_true(all(critical > stats::qnorm(0.975) & critical < 2.6))
  expect_match(utils::capture.output(print(curve)), "Adjusted for: continuous; strata: binary",
               fixed = TRUE, all = FALSE)
  expect_equal(error_message(vornix_area_curve(data, arm = "arm", covariates = ~ age)),
               "`covariates` names `age`, not among the data's columns.")
})
