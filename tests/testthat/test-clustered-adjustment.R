# Areas adjusted for baseline covariates with subjects nested in clusters:
# the cluster sums of the adjusted estimates' linear representation.

clustered_adjusted_fixture <- function() {
  set.seed(41)
  sim <- simulate_vornix(n = 80, rate = c(1, 0.7), follow_up = 3,
                         rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5))$data
  subject <- as.integer(factor(sim$id))
  sim$own <- paste0("c", subject)
  sim$pair <- paste0("p", (subject + 1L) %/% 2L)
  sim$site <- paste0("s", subject %% 7L)
  sim
}

test_that("one subject per cluster gives the adjusted standard errors without clusters", {
  sim <- clustered_adjusted_fixture()
  plain <- vornix_auc(sim, arm = "arm", tau = c(2, 2.5), covariates = ~ continuous + binary)
  own <- vornix_auc(sim, arm = "arm", tau = c(2, 2.5), covariates = ~ continuous + binary,
                    cluster = "own")
  expect_identical(own$estimates$estimate, plain$estimates$estimate)
  expect_equal(own$estimates$std.error, plain$estimates$std.error, tolerance = 1e-10)
  expect_equal(own$adjustment$covariance, plain$adjustment$covariance, tolerance = 1e-10)
  expect_equal(own$contrasts$std.error, plain$contrasts$std.error, tolerance = 1e-10)
  expect_identical(own$estimates$df, rep(79, 4))
})

test_that("clustered adjusted variances are the cluster sums of the linear representation", {
  sim <- clustered_adjusted_fixture()
  tau <- 2.5
  fit <- vornix_auc(sim, arm = "arm", tau = tau, covariates = ~ continuous, cluster = "pair")
  # the representation by hand: residuals of each arm's regression of its
  # influence values on its centred covariate, and the shared term
  infl <- vornix_influence(sim, arm = "arm", tau = tau)
  subjects <- sim[!duplicated(sim$id), ]
  infl$x <- subjects$continuous[match(infl$id, subjects$id)]
  infl$pair <- subjects$pair[match(infl$id, subjects$id)]
  n <- nrow(infl)
  xbar <- mean(infl$x)
  arms <- levels(factor(infl$arm))
  rep_by_arm <- sapply(arms, function(a) {
    own <- infl$arm == a
    n_a <- sum(own)
    model <- lm(psi ~ x, data = infl[own, ])
    beta <- coef(model)[["x"]]
    out <- beta * (infl$x - xbar) / n
    out[own] <- out[own] + sqrt((n_a - 1) / (n_a - 2)) * residuals(model) / n_a
    out
  })
  sums <- rowsum(rep_by_arm, infl$pair)
  g <- nrow(sums)
  covariance <- g * (n - 1) / ((g - 1) * n) * crossprod(sums)
  expect_equal(fit$estimates$std.error, sqrt(diag(covariance)), tolerance = 1e-10,
               ignore_attr = TRUE)
  difference <- fit$contrasts[fit$contrasts$type == "difference", ]
  expect_equal(difference$std.error,
               sqrt(covariance[1, 1] + covariance[2, 2] - 2 * covariance[1, 2]),
               tolerance = 1e-10)
  expect_identical(fit$estimates$df, c(39, 39))
})

test_that("clustered adjusted bands draw from the joint covariance", {
  sim <- clustered_adjusted_fixture()
  set.seed(3)
  curve <- vornix_area_curve(sim, arm = "arm", tau = c(1, 2, 2.5), covariates = ~ continuous,
                             cluster = "site", n_multiplier = 200)
  auc <- vornix_auc(sim, arm = "arm", tau = c(1, 2, 2.5), covariates = ~ continuous,
                    cluster = "site")
  expect_equal(curve$estimates$std.error,
               auc$estimates$std.error[order(auc$estimates$arm, auc$estimates$tau)])
  expect_true(all(curve$estimates$band.high >= curve$estimates$conf.high))
  expect_identical(unique(curve$estimates$df), 6)
})
