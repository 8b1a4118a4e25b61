# Contrast rows with three arms, one of whose areas is not positive: its
# ratio against the reference is undefined and reported as NA, while its
# difference stands like any other.

# The example trial with a third arm: the control subjects again under new
# identifiers, with their values replaced.
three_arms <- function(third_value) {
  control <- vornix_trial[vornix_trial$arm == "control", ]
  third <- transform(control, id = paste0(id, "-3"), arm = "third", value = third_value)
  rbind(vornix_trial, third)
}

auc_of <- function(data, inference, ...) {
  vornix_auc(
    data, id = "id", time = "time", status = "status", value = "value",
    arm = "arm", reference = "control", inference = inference, ...
  )
}

test_that("an arm whose area is not positive has an NA ratio and a difference", {
  two <- auc_of(vornix_trial, "influence")
  for (third_value in c(0, -1)) {
    for (inference in c("influence", "perturbation")) {
      set.seed(71)
      fit <- auc_of(three_arms(third_value), inference, n_samples = 200)
      contrasts <- fit$contrasts
      expect_setequal(paste(contrasts$arm, contrasts$type), c(
        "treatment difference", "treatment ratio", "third difference", "third ratio"
      ))
      row_of <- function(arm, type) contrasts[contrasts$arm == arm & contrasts$type == type, ]

      third_area <- fit$estimates$estimate[fit$estimates$arm == "third"]
      control_area <- fit$estimates$estimate[fit$estimates$arm == "control"]
      expect_lte(third_area, 0)
      ratio <- row_of("third", "ratio")[c("estimate", "std.error", "conf.low", "conf.high")]
      expect_true(all(is.na(unlist(ratio))))
      difference <- row_of("third", "difference")
      expect_equal(difference$estimate, third_area - control_area)
      expect_true(all(is.finite(unlist(
        difference[c("std.error", "conf.low", "conf.high")]
      ))))

      # The other arms' contrasts do not depend on the third arm.
      if (inference == "influence") {
        expect_equal(contrasts[contrasts$arm == "treatment", ], two$contrasts, ignore_attr = TRUE)
      }
    }
  }
})
