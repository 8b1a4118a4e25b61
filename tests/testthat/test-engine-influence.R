# Influence function of the area estimator: per-subject terms i1, i2, i3 and
# their sum psi, checked against the written-out formula built from the
# registered matrix routines, and against two truths that do not use them:
# survival's influence on the restricted mean, and the change of the area
# when a subject is counted twice.

# Subjects with a random number of records at times rounded to 1/1000, so
# that subjects share times and a subject may hold two records at one time;
# the last record of each subject ends its follow-up (censored or terminal
# event), and some subjects hold a second record at that time. A few values
# are missing. Rows are shuffled loosely by time: subjects interleave and
# nearby records of a subject may come out of time order.
simulate_records <- function(n_subjects, mean_records) {
  n_records <- 1 + rpois(n_subjects, mean_records - 1)
  idx <- rep(as.numeric(sample(1e6, n_subjects)), n_records)
  time <- round(ave(rexp(length(idx)), idx, FUN = cumsum), 3)
  last <- !duplicated(idx, fromLast = TRUE)
  status <- ifelse(last, sample(c(0, 2), length(idx), replace = TRUE), 1)
  value <- rnorm(length(idx), 5, 2)
  value[sample(length(idx), length(idx) %/% 50)] <- NaN
  d <- data.frame(idx, time, status, value)
  extra <- sample(which(last), sum(last) %/% 10)
  d <- rbind(d, transform(d[extra, ], status = 1, value = value + 1))
  d[order(d$time + runif(nrow(d), 0, 0.5)), ]
}

integration_weights <- function(t, method) {
  dt <- diff(t)
  switch(method,
    left = c(dt, 0),
    right = c(0, dt),
    trapezoid = (c(dt, 0) + c(0, dt)) / 2
  )
}

truncated_grid <- function(d, tau) unique(pmin(sort(unique(d$time)), tau))

# Beyond a fixed number of subject-by-grid cells the engine computes the
# terms without forming the full matrices; the large data sets must get there.
expect_beyond_full_matrices <- function(d, tau) {
  cells <- length(unique(d$idx)) * length(truncated_grid(d, tau))
  expect_gt(cells, 2^21)
}

# Everything of the formula that does not depend on the integration method.
formula_parts <- function(d, tau) {
  grid <- truncated_grid(d, tau)
  curve <- engine(
    "EstimatorR", d$idx, d$status, d$time, d$value, grid, "trapezoid",
    FALSE, FALSE, tau
  )
  list(
    grid = grid,
    curve = curve,
    ids = sort(unique(d$idx)),
    dm = engine("CalcMartingaleR", curve$haz, d$idx, d$status, d$time, grid),
    v = engine("ValueMatrixR", grid, d$idx, d$time, d$value),
    at_risk = engine("AtRiskMatrixR", grid, d$idx, d$time)
  )
}

# psi_i = - sum_k dM_ik mu_k / y_k
#         + sum_k (V_ik - d_k) surv_k w_k / y_k
#         - sum_k (Y_ik - y_k) d_k surv_k w_k / y_k^2
formula_terms <- function(parts, method) {
  curve <- parts$curve
  mu <- drop(engine(
    "CalcMuR", curve$d, curve$surv, parts$grid, curve$y, method
  ))
  w <- integration_weights(parts$grid, method)
  i1 <- -drop(parts$dm %*% (mu / curve$y))
  i2 <- drop(sweep(parts$v, 2, curve$d) %*% (curve$surv * w / curve$y))
  i3 <- -drop(
    sweep(parts$at_risk, 2, curve$y) %*% (curve$d * curve$surv * w / curve$y^2)
  )
  data.frame(idx = parts$ids, i1, i2, i3, psi = i1 + i2 + i3)
}

expect_formula_agrees <- function(d, tau) {
  parts <- formula_parts(d, tau)
  for (method in c("left", "right", "trapezoid")) {
    expect_equal(
      influence_of(d, tau, method), formula_terms(parts, method),
      tolerance = 1e-9, label = paste("InfluenceR with", method)
    )
  }
}

test_that("one row per subject, ascending, and psi sums the terms", {
  set.seed(11)
  d <- simulate_records(30, 4)
  tau <- quantile(d$time, 0.8, names = FALSE)
  res <- influence_of(d, tau)

  expect_named(res, c("idx", "i1", "i2", "i3", "psi"))
  expect_identical(res$idx, sort(unique(d$idx)))
  expect_identical(res$psi, res$i1 + res$i2 + res$i3)

  by_subject <- d[order(d$idx), ]
  expect_equal(influence_of(by_subject, tau), res, tolerance = 1e-12)
})

test_that("a single subject contributes nothing to any term", {
  one <- data.frame(
    idx = 4, time = c(1, 2, 4), status = c(1, 1, 2), value = c(2, 3, 5)
  )
  censored <- transform(one, status = c(1, 1, 0))
  cases <- list(
    list(one, 10), list(one, 3), list(censored, 10), list(censored, 1.5)
  )
  for (case in cases) {
    res <- influence_of(case[[1]], case[[2]])
    expect_identical(nrow(res), 1L)
    expect_equal(unlist(res[c("i1", "i2", "i3", "psi")], use.names = FALSE),
                 rep(0, 4))
  }
})

test_that("the integration method changes all three terms", {
  set.seed(12)
  d <- simulate_records(20, 4)
  tau <- max(d$time) - 0.5
  res <- lapply(
    c("left", "right", "trapezoid"), influence_of, records = d, tau = tau
  )
  for (pair in list(c(1, 2), c(1, 3), c(2, 3))) {
    for (term in c("i1", "i2", "i3")) {
      same <- isTRUE(all.equal(res[[pair[1]]][[term]], res[[pair[2]]][[term]]))
      expect_false(same, label = paste(term, "under two methods"))
    }
  }
})

# The method is checked after the curve table, which fails on a column that
# is too short, and before the martingale increments, which fail for a
# subject without an end-of-follow-up record. Returns the message of the
# latter failure.
expect_method_checked_in_order <- function(d, tau) {
  expect_error(influence_of(d, tau, "Trapezoid"), "Invalid integration method")

  no_end <- d
  no_end$status[no_end$idx == no_end$idx[1]] <- 1
  expect_error(influence_of(no_end, tau, "bogus"), "Invalid integration method")

  for (column in c("status", "time", "value")) {
    short <- as.list(d)
    short[[column]] <- head(short[[column]], -1)
    expect_error(influence_of(short, tau, "bogus"), "out of bounds")
  }
  conditionMessage(expect_error(influence_of(no_end, tau)))
}

test_that("errors come in the order of the computation", {
  d <- data.frame(
    idx = c(1, 1, 2, 2, 3, 3),
    time = c(1, 3, 2, 4, 1.5, 5),
    status = c(1, 2, 1, 0, 1, 2),
    value = c(2, 3, 1, 4, 6, 2)
  )
  no_end_message <- expect_method_checked_in_order(d, 4.5)

  set.seed(13)
  large <- simulate_records(1200, 5)
  tau <- max(large$time) - 1
  expect_beyond_full_matrices(large, tau)
  expect_identical(expect_method_checked_in_order(large, tau), no_end_message)

  # A truncation time at or below the smallest time leaves a one-point grid;
  # that is reported even when the method is invalid too.
  for (tau in c(1, 0.5)) {
    for (method in c("trapezoid", "bogus")) {
      expect_error(
        influence_of(d, tau, method),
        "At least two distinct time points are required"
      )
    }
  }
})

test_that("the terms equal the written-out formula on a small data set", {
  set.seed(21)
  d <- simulate_records(30, 4)
  expect_formula_agrees(d, quantile(d$time, 0.7, names = FALSE))
  expect_formula_agrees(d, max(d$time) + 1)
  # A truncation time between the two smallest times leaves two grid times.
  expect_formula_agrees(d, mean(sort(unique(d$time))[1:2]))
})

test_that("the terms equal the written-out formula on a large data set", {
  set.seed(22)
  d <- simulate_records(1200, 5)
  tau <- quantile(d$time, 0.85, names = FALSE)
  expect_beyond_full_matrices(d, tau)
  expect_formula_agrees(d, tau)
})

test_that("the terms equal the formula where grid quantities are not finite", {
  # Where a grid quantity is not finite, a zero cell times it is NaN in the
  # formula, so the large data sets here have their terms formed subject by
  # subject. A subject that ends twice leaves the risk set twice: nobody is
  # at risk at the last times. Two subjects with huge values make the mean
  # value infinite.
  set.seed(23)
  d <- simulate_records(850, 5)
  ends <- d[d$status != 1, ]
  ends_twice <- rbind(d, ends[which.min(ends$time), ])
  huge <- d
  huge$value[huge$idx %in% unique(huge$idx)[1:2]] <- 1e308
  cases <- list(
    list(ends_twice, max(d$time) + 1),
    list(huge, quantile(d$time, 0.9, names = FALSE))
  )
  for (case in cases) {
    expect_beyond_full_matrices(case[[1]], case[[2]])
    expect_formula_agrees(case[[1]], case[[2]])
    expect_false(all(is.finite(influence_of(case[[1]], case[[2]])$psi)))
  }
})

# Two checks that do not go through the engine's own matrices.

# The influence of each subject on the restricted mean survival time up to
# tau, from survival's influence on the Kaplan-Meier curve: the curve is a
# step function, constant from each of its times to the next, so its
# influence integrates to the sum of the influence at each time times the
# width of the step, cut at tau. survfit() gives the influence on the scale of
# the estimate, that is the derivative of the curve in a subject's weight,
# which is the influence function divided by the number of subjects.
restricted_mean_influence <- function(d, tau) {
  ends <- d[d$status != 1, ]
  ends <- ends[order(ends$idx), ]
  fit <- survival::survfit(
    survival::Surv(time, status == 2) ~ 1, data = ends, influence = TRUE
  )
  step_width <- pmax(diff(pmin(c(fit$time, Inf), tau)), 0)
  drop(fit$influence.surv %*% step_width)
}

test_that("with unit values psi / n is the restricted mean's influence", {
  skip_if_not_installed("survival")
  # Where every value is 1 the area under the right rule is the restricted
  # mean survival time. survival's influence is the exact derivative of the
  # product-limit curve (its steps divide by the number at risk less the
  # events), the engine's the linearised one (by the number at risk), so the
  # two differ by a relative O(1/n) where no two subjects end together.
  # Measured as the largest difference over the largest survival influence,
  # times n, on five fixtures at each n: 1.00-1.37 at n = 50, 1.03-1.35 at
  # 100, 1.02-1.07 at 200, 1.00-1.05 at 400, 800 and 1600; 1.03-1.07 on the
  # three fixtures here. A fault in the Kaplan-Meier terms or in the
  # remaining areas gives an O(1) difference.
  for (n in c(100, 200, 400)) {
    set.seed(30 + n)
    d <- simulate_unit_values(n, tied_ends = FALSE)
    psi <- influence_of(d, 2, "right")$psi
    survival_influence <- restricted_mean_influence(d, 2)
    gap <- max(abs(psi / n - survival_influence)) / max(abs(survival_influence))
    expect_lt(gap, 2 / n, label = paste("relative gap at n =", n))
  }
})

test_that("adding a copy of a subject changes the area by psi / (n + 1)", {
  # A copy of subject i moves the empirical distribution by (delta_i - F) /
  # (n + 1), so to first order the area moves by psi_i / (n + 1); what is
  # left is O(1/n^2). Measured as the remainder over the typical first-order
  # change sqrt(mean(psi^2)) / (n + 1), worst of three subjects (the one
  # censored first, the first terminal event, the largest |psi|) over ten
  # fixtures at each n, times n: 1.35 at n = 50, 1.17 at 100, 1.09 at 200,
  # 1.17 at 400 (the trapezoid rule; the left and right rules within a few
  # per cent of it); on this fixture 0.02-0.96. Leaving out any one of the
  # three terms gives more than 100 / n for all but one of these subjects.
  set.seed(31)
  sim <- simulate_vornix(n = 200, rate = 1, death_rate = 0.3, follow_up = 3)$data
  d <- data.frame(
    idx = as.double(sim$id), time = sim$time, status = sim$status,
    value = sim$value
  )
  n <- 200
  tau <- 2.5
  ends <- d[d$status != 1, ]
  censored <- ends[ends$status == 0, ]
  for (method in c("left", "right", "trapezoid")) {
    infl <- influence_of(d, tau, method)
    subjects <- c(
      censored_early = censored$idx[which.min(censored$time)],
      terminal_event = ends$idx[ends$status == 2][1],
      largest_psi = infl$idx[which.max(abs(infl$psi))]
    )
    typical_change <- sqrt(mean(infl$psi^2)) / (n + 1)
    for (name in names(subjects)) {
      i <- subjects[[name]]
      copy <- transform(d[d$idx == i, ], idx = max(d$idx) + 1)
      change <- area_of(rbind(d, copy), tau, method) - area_of(d, tau, method)
      first_order <- infl$psi[infl$idx == i] / (n + 1)
      expect_lt(
        abs(change - first_order) / typical_change, 3 / n,
        label = paste(method, name)
      )
    }
  }
})
