# Subgroup analyses: each subgroup is vornix_auc() on its subjects, tests of
# heterogeneity across the levels, and the forest plot.

subgroup_trial <- function() {
  set.seed(61)
  data <- simulate_vornix(n = c(50, 60), rate = c(1, 0.6), death_rate = 0.3, follow_up = 3,
                          rate_effects = c(1, 0.5), death_effects = c(0.5, 0.3))$data
  data$sex <- ifelse(data$binary == 1, "f", "m")
  data$age_group <- cut(data$continuous, c(-Inf, -0.4, 0.4, Inf), labels = c("lo", "mid", "hi"))
  data
}

test_that("each subgroup's numbers are those of vornix_auc() on its subjects alone", {
  data <- subgroup_trial()
  sg <- vornix_subgroups(data, arm = "arm", by = ~ sex + age_group, tau = 2.5)
  expect_equal(nrow(sg$subgroups), 5L)
  for (i in seq_len(nrow(sg$subgroups))) {
    row <- sg$subgroups[i, ]
    alone <- vornix_auc(data[data[[row$factor]] == row$level, ], arm = "arm", tau = 2.5)
    difference <- alone$contrasts[alone$contrasts$type == "difference", ]
    expect_equal(unlist(row[c("estimate", "std.error", "conf.low", "conf.high", "p.value")]),
                 unlist(difference[c("estimate", "std.error", "conf.low", "conf.high", "p.value")]))
    expect_equal(c(row$n, row$n.reference), alone$estimates$n[2:1])
    areas <- sg$areas[sg$areas$factor == row$factor & sg$areas$level == row$level, ]
    expect_equal(areas$estimate, alone$estimates$estimate)
  }
  expect_equal(sg$overall$estimate,
               vornix_auc(data, arm = "arm", tau = 2.5)$contrasts$estimate[1])

  # two levels: the statistic is (d1 - d2)^2 / (s1^2 + s2^2)
  sex <- sg$subgroups[sg$subgroups$factor == "sex", ]
  test <- sg$heterogeneity[sg$heterogeneity$factor == "sex", ]
  expect_equal(test$statistic, diff(sex$estimate)^2 / sum(sex$std.error^2))
  expect_equal(test$df, 1L)
  expect_equal(sg$heterogeneity$df[sg$heterogeneity$factor == "age_group"], 2L)
})

test_that("ratios are tested on the log scale and subgroups may be adjusted", {
  data <- subgroup_trial()
  sg <- vornix_subgroups(data, arm = "arm", by = ~ sex, tau = 2.5, contrast = "ratio",
                         covariates = ~ continuous)
  alone <- vornix_auc(data[data$sex == "f", ], arm = "arm", tau = 2.5, covariates = ~ continuous)
  expect_equal(sg$subgroups$estimate[1], alone$contrasts$estimate[2])
  log_se <- sg$subgroups$std.error / sg$subgroups$estimate
  expect_equal(sg$heterogeneity$statistic,
               diff(log(sg$subgroups$estimate))^2 / sum(log_se^2))
  expect_match(utils::capture.output(print(sg)), "Adjusted for: continuous", fixed = TRUE,
               all = FALSE)
  expect_equal(tidy(sg, component = "heterogeneity"), sg$heterogeneity)
})

test_that("subgroups refuse missing factors and levels too small to compare", {
  data <- subgroup_trial()
  data$sex[data$id %in% c(4, 7)] <- NA
  data$tiny <- ifelse(data$id == 1, "one", "rest")
  expect_equal(
    c(error_message(vornix_subgroups(data, arm = "arm", by = ~ sex, tau = 2)),
      error_message(vornix_subgroups(data, arm = "arm", by = ~ tiny, tau = 2)),
      error_message(vornix_subgroups(data, arm = "arm", tau = 2))),
    c("Column `sex` is missing for 2 subjects: 4, 7. Complete or remove these subjects before grouping by it.",
      "Subgroup `tiny` = one needs at least 2 subjects in every arm; it has A: 1, B: 0.",
      "`by` must name the subgrouping factors, as in `by = ~ sex + age_group`.")
  )
})

test_that("subgroups name the subgroup a tau lies beyond, refuse one arm, and drop unused levels", {
  data <- subgroup_trial()
  # the women are followed up to 1.8 only
  women <- data$sex == "f"
  data$time[women] <- data$time[women] * 0.6
  expect_equal(
    c(error_message(vornix_subgroups(data, arm = "arm", by = ~ age_group + sex, tau = 2.5)),
      error_message(vornix_subgroups(data, arm = "arm", by = ~ sex)),
      error_message(vornix_subgroups(data[data$arm == "A", ], arm = "arm", by = ~ sex, tau = 1))),
    c(paste("`tau` = 2.5 is not inside the follow-up of every arm in subgroup `sex` = f",
            "(greater than 0 and at most 1.8). Give a `tau` greater than 0 and at most 1.8,",
            "inside that of every subgroup."),
      paste("The default `tau` = 3 (the end of the shortest follow-up among the arms) is not",
            "inside the follow-up of every arm in subgroup `sex` = f (greater than 0 and at most",
            "1.8). Give a `tau` greater than 0 and at most 1.8, inside that of every subgroup."),
      paste("vornix_subgroups() compares arms within each subgroup; the data have one arm (`A`).",
            "For one arm's areas in each subgroup, fit vornix_auc() to the subgroup's subjects."))
  )
  # an unused level is dropped, and the rest is as without it
  data$sex <- factor(data$sex, levels = c("f", "m", "x"))
  expect_message(sg <- vornix_subgroups(data, arm = "arm", by = ~ sex, tau = 1.5),
                 "Dropped level of `sex` without subjects: x.", fixed = TRUE)
  expect_equal(sg$subgroups, vornix_subgroups(transform(data, sex = as.character(sex)),
                                              arm = "arm", by = ~ sex, tau = 1.5)$subgroups)
})

test_that("the forest plot draws in base graphics and ggplot2", {
  sg <- vornix_subgroups(subgroup_trial(), arm = "arm", by = ~ sex + age_group, tau = 2.5)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  expect_invisible(plot(sg))
  grDevices::dev.off()
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(sg))
  # one point per subgroup and one for all subjects
  expect_equal(nrow(built$data[[4]]), 6L)
  expect_match(error_message(plot(sg, arm = "C")), "`arm` must be one of the arms")
})

test_that("the forest plot and print name the value by its label and tau in its unit", {
  data <- subgroup_trial()
  attr(data$value, "label") <- "Hospital admissions"
  sg <- vornix_subgroups(data, arm = "arm", by = ~ sex, tau = 2.5, time_unit = "years")
  expect_output(print(sg), paste0("Subgroups: difference of the areas of Hospital admissions ",
                                  "up to tau = 2.5 against A; 95% confidence level; time in years"),
                fixed = TRUE)
  # without a label the column names the value, and no unit is invented
  plain <- vornix_subgroups(subgroup_trial(), arm = "arm", by = ~ sex, tau = 2.5,
                            contrast = "ratio")
  expect_output(print(plain),
                "ratio of the areas of `value` up to tau = 2.5 against A; 95% confidence level\n",
                fixed = TRUE)
  skip_if_not_installed("ggplot2")
  expect_identical(ggplot2::autoplot(sg)$labels$x,
                   "Difference B - A of the areas of Hospital admissions up to tau = 2.5 years")
  expect_identical(ggplot2::autoplot(plain)$labels$x,
                   "Ratio B / A of the areas of value up to tau = 2.5")
})
