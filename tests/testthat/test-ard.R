# ard_vornix(): the fit's numbers in the cards layout, read back against the
# fit's own tables.

test_that("estimates, contrasts and the design reach the results data", {
  skip_if_not_installed("cards")
  labelled <- vornix_trial
  attr(labelled$value, "label") <- "Hospital admissions"
  fit <- vornix_auc(labelled, arm = "arm", tau = c(1, 2.5), covariates = NULL)
  ard <- ard_vornix(fit)
  expect_s3_class(ard, "card")
  expect_silent(cards::check_ard_structure(ard, method = FALSE))

  stat_of <- function(context, name, level, tau) {
    at <- ard$context == context & ard$stat_name == name &
      vapply(ard$group1_level, identical, logical(1), level) &
      vapply(ard$variable_level, identical, logical(1), tau)
    expect_identical(sum(at), 1L)
    ard$stat[[which(at)]]
  }
  est <- fit$estimates
  for (i in seq_len(nrow(est))) {
    expect_identical(stat_of("vornix_area", "conf.high", est$arm[i], est$tau[i]), est$conf.high[i])
  }
  con <- fit$contrasts
  for (i in seq_len(nrow(con))) {
    expect_identical(stat_of(paste0("vornix_", con$type[i]), "p.value", con$arm[i], con$tau[i]),
                     con$p.value[i])
  }
  design <- ard[ard$context %in% c("vornix_design", "attributes"), ]
  expect_identical(stats::setNames(design$stat, design$stat_name), list(
    estimand = "area", method = "trapezoid", inference = "influence", conf.level = 0.95,
    reference = "control", label = "Hospital admissions"
  ))
  contrast_rows <- ard[startsWith(ard$context, "vornix_d") | startsWith(ard$context, "vornix_r"), ]
  expect_true(all(unlist(contrast_rows$group2_level) == "control"))
})

test_that("adjusted fits and areas across tau name their adjustment and bands", {
  skip_if_not_installed("cards")
  with_age <- transform(vornix_trial, age = 50 + as.integer(factor(id)) %% 20)
  fit <- vornix_auc(with_age, arm = "arm", tau = 2, covariates = ~ age)
  ard <- ard_vornix(fit)
  expect_identical(ard$stat[ard$stat_name == "adjustment"], list("age"))

  curve <- vornix_area_curve(vornix_trial, arm = "arm", tau = c(1, 2), n_multiplier = 200)
  bands <- ard_vornix(curve)
  expect_setequal(unique(bands$stat_name[bands$context == "vornix_area"]),
                  c("n.tau", "estimate", "std.error", "conf.low", "conf.high", "band.low",
                    "band.high"))
  expect_error(ard_vornix(vornix_curve(vornix_trial, arm = "arm")),
               "`fit` must be a fit of vornix_auc\\(\\) or vornix_area_curve\\(\\)")
})
