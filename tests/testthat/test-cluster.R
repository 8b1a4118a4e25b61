# Standard errors and multiplier draws from cluster sums of influence values.

trial_psi <- function(tau = c(1, 2.5)) {
  infl <- lapply(tau, function(t) vornix_influence(vornix_trial, arm = "arm", tau = t))
  psi <- do.call(cbind, lapply(infl, `[[`, "psi"))
  list(psi = split.data.frame(psi, infl[[1]]$arm), id = split(infl[[1]]$id, infl[[1]]$arm))
}

test_that("one subject per cluster gives exactly the standard errors without clusters", {
  trial <- trial_psi()
  for (a in names(trial$psi)) {
    psi <- trial$psi[[a]]
    # cluster labels whose sorted order is not the subjects' order
    singletons <- rev(paste0("site", seq_len(nrow(psi))))
    plain <- sqrt(colSums(psi^2)) / nrow(psi)
    expect_identical(internal("clustered_std_error")(psi, singletons), plain)
    expect_identical(internal("clustered_std_error")(psi), plain)
    expect_identical(
      vapply(1:2, function(k) sqrt(sum(psi[, k]^2)) / nrow(psi), numeric(1)), plain
    )
  }
  clusters <- lapply(trial$id, function(id) paste0("c", id))
  cov <- internal("arm_covariances")(trial$psi, clusters)
  expect_identical(cov, internal("arm_covariances")(trial$psi))
  expect_identical(cov[[2]][1, 2], 0)
  expect_identical(sqrt(diag(cov[[2]])),
                   vapply(trial$psi, function(p) sqrt(sum(p[, 2]^2)) / nrow(p), numeric(1)))

  # each arm's Gaussian draws are those without clusters, then divided by
  # its chi-squared draws with n - 1 degrees of freedom
  set.seed(11)
  clustered <- internal("cluster_multiplier_draws")(trial$psi, clusters, 50)
  set.seed(11)
  by_hand <- lapply(trial$psi, function(psi) {
    gaussian <- internal("multiplier_draws")(psi, n_multiplier = 50)
    gaussian / sqrt(stats::rchisq(50, nrow(psi) - 1) / (nrow(psi) - 1))
  })
  expect_identical(clustered, by_hand)
})

test_that("clustered draws follow the multivariate t of the clusters less one", {
  # 5 clusters of 8 subjects per arm: margins t with 4 df, not normal;
  # nested clusters, clusters shared by the arms, and adjusted arms
  set.seed(2)
  psi <- list(a = matrix(rnorm(80), 40), b = matrix(rnorm(80), 40))
  nested <- list(a = rep(1:5, each = 8), b = rep(6:10, each = 8))
  shared <- list(a = rep(1:5, each = 8), b = rep(1:5, 8))
  covariance <- crossprod(cbind(psi$a[, 1], psi$b[, 1])) / 40^2
  draws <- list(
    nested = internal("cluster_multiplier_draws")(psi, nested, 20000),
    shared = internal("cluster_multiplier_draws")(psi, shared, 20000),
    adjusted = internal("adjusted_draws")(covariance, 2, 20000, df = 4)
  )
  se <- list(
    nested = lapply(names(psi), function(a) internal("clustered_std_error")(psi[[a]], nested[[a]])),
    shared = lapply(names(psi), function(a) internal("clustered_std_error")(psi[[a]], shared[[a]])),
    adjusted = as.list(sqrt(diag(covariance)))
  )
  for (path in names(draws)) {
    for (a in 1:2) {
      standardised <- abs(draws[[path]][[a]][, 1]) / se[[path]][[a]][1]
      expect_equal(stats::quantile(standardised, 0.95, names = FALSE), stats::qt(0.975, 4),
                   tolerance = 0.04, label = paste(path, "arm", a))
    }
  }
  # independent subjects keep the Gaussian draws
  set.seed(3)
  gaussian <- internal("adjusted_draws")(covariance, 2, 50)
  set.seed(3)
  expect_identical(internal("adjusted_draws")(covariance, 2, 50, df = NULL), gaussian)
})

test_that("clusters sum their subjects' influence values, safely at any scale", {
  psi <- c(1, 2, -3, 4)
  # 2 clusters of 4 subjects: small-sample factor 2 * 3 / (1 * 4)
  expect_equal(internal("clustered_std_error")(psi, c("a", "a", "b", "b")),
               sqrt(1.5 * (3^2 + 1^2)) / 4)
  expect_equal(internal("clustered_std_error")(psi, c("a", "b", "a", "b")),
               sqrt(1.5 * (2^2 + 6^2)) / 4)
  # 3 clusters of 4 subjects: 3 * 3 / (2 * 4)
  expect_equal(internal("clustered_std_error")(psi, c("a", "a", "b", "c")),
               sqrt(9 / 8 * (3^2 + 3^2 + 4^2)) / 4)
  for (scale in c(1e-200, 1e200)) {
    expect_equal(internal("clustered_std_error")(c(3, 4) * scale), 5 * scale / 2)
  }
  expect_identical(internal("root_sum_squares")(cbind(c(0, 0), c(NA, 1))), c(0, NA))
})

test_that("arms sharing clusters are correlated through the cluster sums", {
  psi <- list(A = cbind(c(1, -1, 2, -2)), B = cbind(c(3, -1, -2)))
  cluster <- list(A = c("s1", "s1", "s2", "s3"), B = c("s2", "s3", "s3"))
  cov <- internal("arm_covariances")(psi, cluster)[[1]]
  # cluster sums A: s1 0, s2 2, s3 -2 (n = 4, 3 clusters: factor 9 / 8);
  # B: s2 3, s3 -3 (n = 3, 2 clusters: factor 4 / 3)
  expect_equal(cov["A", "B"], sqrt(9 / 8 * 4 / 3) * (2 * 3 + (-2) * (-3)) / (4 * 3))
  expect_equal(cov["B", "A"], cov["A", "B"])
  expect_equal(diag(cov), c(A = 9 / 8 * 8 / 16, B = 4 / 3 * 18 / 9))

  # the draws of the two arms are drawn jointly, Gaussian with that
  # covariance, then divided by one chi-squared draw (1 df, the smaller
  # arm's clusters less one) per draw, taken after the Gaussian ones
  set.seed(3)
  draws <- internal("cluster_multiplier_draws")(psi, cluster, 20000)
  set.seed(3)
  invisible(stats::rnorm(2 * 20000))
  gaussian <- cbind(draws$A, draws$B) * sqrt(stats::rchisq(20000, 1))
  expect_equal(stats::cov(gaussian), unname(cov), tolerance = 0.05)
})

test_that("a cluster must be given on every record and stay the same within a subject", {
  records <- data.frame(id = c("P1", "P1", "P2", "P2", "P3"), time = c(0, 1, 0, 1, 0),
                        status = c(1, 0, 1, 2, 0), value = c(1, 2, 1, 3, 2))
  prepared <- vornix_data(transform(records, site = c(1, 1, 2, 2, 1)), cluster = "site")
  expect_identical(prepared$baseline$.cluster, c(1, 2, 1))
  expect_identical(prepared$design$cluster, "site")
  expect_error(
    vornix_data(transform(records, site = c(1, NA, 2, 2, NA)), cluster = "site"),
    "Column `site` is missing for 2 subjects: P1, P3", class = "vornix_error"
  )
  # subjects as text, as numbers grouped in ascending order (read by their
  # runs) and as numbers out of order
  for (ids in list(records$id, c(1L, 1L, 2L, 2L, 3L), c(3, 3, 2, 2, 1))) {
    expect_error(
      vornix_data(transform(records, id = ids, site = c("a", "a", "b", "c", "a")),
                  cluster = "site"),
      paste("Column `site` varies within the subject for 1 subject:", ids[3]),
      class = "vornix_error"
    )
  }
  shuffled <- transform(records, id = c(3, 3, 2, 2, 1), site = c(1, 1, 2, 2, 5))
  expect_identical(vornix_data(shuffled, cluster = "site")$baseline$.cluster, c(5, 2, 1))
})

with_site <- function(site) {
  trial <- vornix_trial
  trial$site <- site[match(trial$id, unique(trial$id))]
  trial
}

test_that("clusters are read alike from the records' rows in any order", {
  # rows in the prepared order are read by subject runs, others by identifier
  trial <- with_site(paste0("s", seq_along(unique(vornix_trial$id)) %% 7))
  set.seed(4)
  shuffled <- trial[sample(nrow(trial)), ]
  fits <- lapply(list(trial, shuffled), vornix_auc, arm = "arm", tau = 2, cluster = "site")
  expect_identical(fits[[2]][c("estimates", "contrasts", "covariances")],
                   fits[[1]][c("estimates", "contrasts", "covariances")])
})

test_that("vornix_auc() with one subject per cluster gives exactly the unclustered errors", {
  taus <- c(1, 2.5)
  plain <- vornix_auc(vornix_trial, arm = "arm", tau = taus)
  trial <- with_site(rev(paste0("s", seq_along(unique(vornix_trial$id)))))
  clustered <- vornix_auc(trial, arm = "arm", tau = taus, cluster = "site")
  same <- c("arm", "tau", "n", "n.tau", "estimate", "std.error")
  expect_identical(clustered$estimates[same], plain$estimates[same])
  same <- c("contrast", "tau", "estimate", "std.error", "statistic")
  expect_identical(clustered$contrasts[same], plain$contrasts[same])
  # the intervals refer to t with 299 degrees of freedom (300 subjects per arm)
  expect_identical(clustered$estimates$df, rep(299, 4))
  expect_equal(clustered$estimates$conf.high,
               plain$estimates$estimate + stats::qt(0.975, 299) * plain$estimates$std.error)
  expect_identical(glance(clustered)$n.clusters, 600L)
  expect_identical(glance(plain)$n.clusters, NA_integer_)
})

test_that("clustered intervals and tests refer to t with clusters - 1 degrees of freedom", {
  ids <- unique(vornix_trial$id)
  # arms nested in clusters: 4 clusters in one arm, 7 in the other
  arm_of <- vornix_trial$arm[match(ids, vornix_trial$id)]
  site <- ifelse(arm_of == "control", paste0("c", seq_along(ids) %% 4),
                 paste0("t", seq_along(ids) %% 7))
  fit <- vornix_auc(with_site(site), arm = "arm", tau = 2.5, cluster = "site")
  est <- fit$estimates
  expect_identical(est$df, c(3, 6))
  expect_equal(est$conf.low, est$estimate - stats::qt(0.975, c(3, 6)) * est$std.error)
  con <- fit$contrasts
  expect_identical(con$df, c(3, 3))
  expect_equal(con$p.value, 2 * stats::pt(-abs(con$statistic), 3))
  expect_equal(con$conf.high[1], con$estimate[1] + stats::qt(0.975, 3) * con$std.error[1])
  tab <- tidy(fit, conf.level = 0.9)
  expect_identical(names(tab)[4:6], c("std.error", "df", "statistic"))
  expect_equal(tab$conf.low[1:2], est$estimate - stats::qt(0.95, c(3, 6)) * est$std.error)
  expect_equal(confint(fit, level = 0.9)[1:2, 1], tab$conf.low[1:2], ignore_attr = TRUE)
  expect_true(any(grepl("from t with `df` degrees of freedom", capture.output(print(fit)))))

  one_site <- with_site(ifelse(arm_of == "control", "c", paste0("t", seq_along(ids) %% 7)))
  expect_error(vornix_auc(one_site, arm = "arm", cluster = "site"),
               "puts all subjects of arm control in one cluster", class = "vornix_error")
})

test_that("clustered fits sum influence values by cluster, across arms", {
  ids <- unique(vornix_trial$id)
  trial <- with_site(paste0("s", seq_along(ids) %% 9))
  fit <- vornix_auc(Vx(id, time, status, value) ~ arm, data = trial, tau = 2.5,
                    cluster = ~ site)
  expect_identical(vornix_auc(trial, arm = "arm", tau = 2.5, cluster = "site")$estimates,
                   fit$estimates)
  infl <- vornix_influence(vornix_trial, arm = "arm", tau = 2.5)
  site <- trial$site[match(infl$id, trial$id)]
  sums <- lapply(split(seq_len(nrow(infl)), infl$arm), function(i) {
    g <- length(unique(site[i]))
    sqrt(g * (length(i) - 1) / ((g - 1) * length(i))) * tapply(infl$psi[i], site[i], sum) / length(i)
  })
  expect_equal(fit$estimates$std.error, unname(sqrt(vapply(sums, function(s) sum(s^2), 1))))
  covariance <- sum(sums$control * sums$treatment[names(sums$control)])
  expect_equal(vcov(fit)["control", "treatment"], covariance)
  expect_equal(fit$contrasts$std.error[1],
               sqrt(sum(fit$estimates$std.error^2) - 2 * covariance))
  expect_true(any(grepl("robust to clustering: 9 clusters", capture.output(print(fit)))))
})

test_that("a bad cluster is refused, naming the column and the subjects", {
  ids <- unique(vornix_trial$id)
  trial <- with_site(paste0("s", seq_along(ids) %% 5))
  trial$site[trial$id == ids[3]][2] <- "other"
  expect_error(vornix_auc(trial, arm = "arm", cluster = "site"),
               paste("Column `site` varies within the subject for 1 subject:", ids[3]),
               class = "vornix_error")
  expect_error(vornix_auc(trial, arm = "arm", cluster = "centre"),
               "`cluster` names column `centre`", class = "vornix_error")
  expect_error(vornix_auc(vornix_data(trial, arm = "arm"), cluster = "site"),
               "give `cluster = \"site\"` to vornix_data()", fixed = TRUE,
               class = "vornix_error")
  expect_error(vornix_auc(trial, arm = "arm", cluster = site ~ id),
               "one-sided formula", class = "vornix_error")
  expect_error(vornix_auc(with_site(paste0("s", seq_along(ids) %% 5)), arm = "arm",
                          cluster = ~ site, inference = "bootstrap"),
               "`cluster` cannot be used with `inference = \"bootstrap\"`: use `inference = \"influence\"`.",
               fixed = TRUE, class = "vornix_error")
})

test_that("vornix_area_curve() draws one multiplier per cluster", {
  taus <- seq(0.5, 3, by = 0.5)
  set.seed(5)
  plain <- vornix_area_curve(vornix_trial, arm = "arm", tau = taus)
  ids <- unique(vornix_trial$id)
  set.seed(5)
  singletons <- vornix_area_curve(with_site(paste0("s", rev(seq_along(ids)))), arm = "arm",
                                  tau = taus, cluster = "site")
  same <- c("tau", "estimate", "std.error")
  expect_identical(singletons$estimates[same], plain$estimates[same])
  expect_identical(singletons$contrasts[same], plain$contrasts[same])
  # the draws divided by chi-squared draws of 299 df: about the same band
  expect_equal(singletons$critical_values, plain$critical_values, tolerance = 0.03)
  expect_equal(singletons$estimates$conf.low, with(
    plain$estimates, estimate - stats::qt(0.975, 299) * std.error
  ))

  trial <- with_site(paste0("s", seq_along(ids) %% 9))
  set.seed(5)
  curve <- vornix_area_curve(trial, arm = "arm", tau = taus, cluster = ~ site,
                             estimand = "while_alive")
  fit <- vornix_auc(trial, arm = "arm", tau = taus, cluster = "site", estimand = "while_alive")
  columns <- c("estimate", "std.error", "time.alive")
  expect_equal(curve$estimates[order(curve$estimates$tau), columns],
               fit$estimates[columns], ignore_attr = TRUE)
  differences <- fit$contrasts[fit$contrasts$type == "difference", ]
  expect_equal(curve$contrasts$std.error, differences$std.error)
  printed <- capture.output(print(curve))
  expect_true(any(grepl("robust to clustering: 9 clusters", printed)))
  # nine clusters in each arm: pointwise t intervals with 8 degrees of freedom
  expect_true(any(grepl("(pointwise: 2.306 with 8 df)", printed, fixed = TRUE)))
  expect_identical(unique(curve$estimates$df), 8)
})
