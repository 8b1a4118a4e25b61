# augment(): the subjects of a fit, in the order of the data, with their
# influence values and pseudo-values.

test_that("augment() gives the fit's subjects in the order of the data", {
  set.seed(61)
  trial <- vornix_trial[sample(nrow(vornix_trial)), ]
  fit <- vornix_auc(trial, arm = "arm", tau = c(2, 2.5))
  subjects <- augment(fit)
  first_seen <- unique(trial$id)
  expect_identical(subjects$id, rep(first_seen, 2))
  expect_identical(subjects$.tau, rep(c(2, 2.5), each = length(first_seen)))
  # the same values as the per-arm pseudo-values and the influence values
  pseudo <- vornix_pseudo(trial, arm = "arm", tau = c(2, 2.5), per_arm = TRUE)
  expect_identical(pseudo$id, subjects$id)
  expect_equal(subjects$.pseudo, pseudo$pseudo, tolerance = 1e-12)
  influence <- vornix_influence(trial, arm = "arm", tau = 2.5)
  at_2.5 <- subjects[subjects$.tau == 2.5, ]
  expect_identical(at_2.5$.influence, influence$psi[match(at_2.5$id, influence$id)])
  expect_identical(as.character(at_2.5$arm),
                   as.character(influence$arm[match(at_2.5$id, influence$id)]))
  # and they give the fit's standard errors
  se <- tapply(at_2.5$.influence, at_2.5$arm, function(psi) sqrt(sum(psi^2)) / length(psi))
  expect_equal(as.vector(se), fit$estimates$std.error[fit$estimates$tau == 2.5])
})

test_that("augment() of one tau, one group and the fits it refuses", {
  fit <- vornix_auc(vornix_trial, tau = 2)
  subjects <- augment(fit)
  expect_named(subjects, c("id", ".influence", ".pseudo"))
  expect_equal(mean(subjects$.pseudo), fit$estimates$estimate)
  set.seed(1)
  boot <- vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 20)
  expect_error(augment(boot), "with `inference = \"influence\"` only", class = "vornix_error")
  set.seed(2)
  sim <- simulate_vornix(n = 40, rate = c(1, 0.7), follow_up = 3, rate_effects = c(0.5, 0.5))$data
  adjusted <- vornix_auc(sim, arm = "arm", tau = 2, covariates = ~ continuous)
  expect_error(augment(adjusted), "an adjusted fit", class = "vornix_error")
  expect_error(augment(fit, type = 1), "type", class = "vornix_error")
})

test_that("pseudo-values come in the order subjects first appear in the data", {
  set.seed(62)
  trial <- vornix_trial[sample(nrow(vornix_trial)), ]
  pseudo <- vornix_pseudo(trial, arm = "arm", tau = 2)
  expect_identical(pseudo$id, unique(trial$id))
  # so that cbind() onto a subject table in that order lines up
  subjects <- trial[!duplicated(trial$id), c("id", "arm")]
  expect_identical(as.character(pseudo$arm), as.character(subjects$arm))
})
