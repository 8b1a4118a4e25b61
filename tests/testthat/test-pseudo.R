# Infinitesimal-jackknife pseudo-values: the area plus each subject's
# influence value.

test_that("pseudo-values average to the area and their spread gives its variance", {
  taus <- c(1, 2.5)
  pseudo <- vornix_pseudo(vornix_trial, tau = taus)
  fit <- vornix_auc(vornix_trial, tau = taus)
  n <- nrow(pseudo) / 2
  expect_named(pseudo, c("id", "tau", "pseudo"))
  expect_identical(pseudo$tau, rep(taus, each = n))
  expect_identical(pseudo$id[seq_len(n)], sort(unique(vornix_trial$id)))
  means <- as.vector(tapply(pseudo$pseudo, pseudo$tau, mean))
  expect_equal(means, fit$estimates$estimate, tolerance = 1e-12)
  deviation <- pseudo$pseudo - rep(fit$estimates$estimate, each = n)
  expect_equal(as.vector(tapply(deviation^2, pseudo$tau, sum)) / n^2, fit$estimates$std.error^2)
})

test_that("without censoring or deaths a pseudo-value is the subject's own area", {
  # everyone recorded at 0, 1 and 2 and followed beyond tau = 2.5
  values <- rbind(c(0, 1, 3), c(2, 2, 2), c(1, 0, 4), c(5, 1, 0))
  records <- data.frame(
    id = rep(1:4, each = 4), time = rep(c(0, 1, 2, 3), 4),
    status = rep(c(1, 1, 1, 0), 4), value = as.vector(t(cbind(values, values[, 3])))
  )
  # trapezoid over 0, 1, 2, 2.5 of each subject's values held from 2 on
  own_area <- (values[, 1] + values[, 2]) / 2 + (values[, 2] + values[, 3]) / 2 +
    values[, 3] * 0.5
  pseudo <- vornix_pseudo(records, tau = 2.5)
  expect_equal(pseudo$pseudo, own_area)
  # which here is also the jackknife pseudo-value n * A - (n - 1) * A(without i)
  area <- function(d) vornix_auc(d, tau = 2.5)$estimates$estimate
  jackknife <- vapply(1:4, function(i) 4 * area(records) - 3 * area(records[records$id != i, ]),
                      numeric(1))
  expect_equal(pseudo$pseudo, jackknife)
})

test_that("pseudo-values are pooled over the arms unless taken within each arm", {
  pooled <- vornix_pseudo(vornix_trial, arm = "arm", tau = 2.5)
  expect_named(pooled, c("id", "arm", "tau", "pseudo"))
  expect_equal(mean(pooled$pseudo), vornix_auc(vornix_trial, tau = 2.5)$estimates$estimate,
               tolerance = 1e-12)

  within <- vornix_pseudo(vornix_trial, arm = "arm", tau = 2.5, per_arm = TRUE)
  fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
  infl <- vornix_influence(vornix_trial, arm = "arm", tau = 2.5)
  expect_identical(within$id, infl$id)
  expect_equal(within$pseudo, fit$estimates$estimate[as.integer(infl$arm)] + infl$psi)
  # the regression on the arm gives the areas' difference
  expect_equal(unname(coef(glm(pseudo ~ arm, data = within))[2]),
               fit$contrasts$estimate[1], tolerance = 1e-10)

  expect_error(vornix_pseudo(vornix_trial, arm = "arm", tau = 2.5, by = "site"),
               "`by` must be NULL", class = "vornix_error")
})
