# The analysis functions give exactly what direct engine calls give on each
# arm's records.

an_trial <- local({
  set.seed(11)
  sim <- simulate_vornix(n = c(40, 30), rate = c(1, 0.5), death_rate = 0.3, follow_up = 3)
  data <- sim$data
  data$id <- sprintf("subject-%03d", data$id)
  data[sample(nrow(data)), ]
})

test_that("each arm's area and standard error equal direct engine calls", {
  for (method in c("trapezoid", "left", "right")) {
    fit <- vornix_auc(an_trial, arm = "arm", tau = 2, method = method)
    for (arm in c("A", "B")) {
      cols <- arm_columns(an_trial, arm)
      psi <- influence_of(cols, 2, method)$psi
      row <- fit$estimates[fit$estimates$arm == arm, ]
      expect_equal(row$estimate, area_of(cols, 2, method), info = method)
      expect_equal(row$std.error, sqrt(sum(psi^2)) / length(psi), info = method)
      expect_equal(row$n, length(psi))
    }
  }
})

test_that("a single arm gives the engine's result on all records", {
  fit <- vornix_auc(an_trial, tau = 2.5)
  cols <- arm_columns(an_trial)
  psi <- influence_of(cols, 2.5, "trapezoid")$psi
  expect_equal(fit$estimates$arm, "all")
  expect_equal(fit$estimates$estimate, area_of(cols, 2.5, "trapezoid"))
  expect_equal(fit$estimates$std.error, sqrt(sum(psi^2)) / 70)
  expect_equal(nrow(fit$contrasts), 0L)
  z <- qnorm(0.975)
  expect_equal(
    c(fit$estimates$conf.low, fit$estimates$conf.high),
    fit$estimates$estimate + c(-z, z) * fit$estimates$std.error
  )
})

test_that("areas, standard errors and contrasts equal the hand-worked results", {
  # On the grid 0, 1, 2 with tau = 2 the trapezoid weights are w = (1/2, 1,
  # 1/2); psi_i is the influence formula of the engine written out by hand.
  #
  # Arm A: nobody dies, so y = surv = 1 and every martingale increment is 0.
  # d = (1, 2.5, 2.5), area = 1/2 + 2.5 + 2.5/2 = 4.25. Only the value term
  # is left: psi_1 = sum_k (V_1k - d_k) w_k = 0 + 1.5 + 1.5/2 = 2.25,
  # psi_2 = -2.25; se = sqrt(2 * 2.25^2) / 2 = 2.25 / sqrt(2).
  #
  # Arm B: subject 3 dies at time 1 (hazard 1/2 there). y = (1, 1, 1/2),
  # surv just before = (1, 1, 1/2), d = (2, 3, 2), curve = d / y * surv =
  # (2, 3, 2), area = 1 + 3 + 1 = 5. Remaining areas mu = (4, 1, 0);
  # martingale increments at time 1 are 1 - 1/2 for subject 3 and -1/2 for
  # subject 4, so i1 = -(1/2) * 1 = -1/2 and +1/2. Value term with
  # surv * w / y = (1/2, 1, 1/2): V - d = (0, -1, -2) gives i2 = -2 and +2.
  # At-risk term at time 2: (Y - y) = -1/2 and +1/2, d * surv * w / y^2 = 2,
  # so i3 = +1 and -1. psi = -1.5, +1.5 and se = 1.5 / sqrt(2).
  fit <- vornix_auc(hand_worked, arm = "arm", tau = 2, conf.level = 0.9)
  se_a <- 1.5909902576697319 # 2.25 / sqrt(2)
  se_b <- 1.0606601717798212 # 1.5 / sqrt(2)
  expect_equal(vornix_influence(hand_worked, arm = "arm", tau = 2)$psi,
               c(2.25, -2.25, -1.5, 1.5), tolerance = 1e-14)
  expect_equal(fit$estimates$estimate, c(4.25, 5), tolerance = 1e-14)
  expect_equal(fit$estimates$std.error, c(se_a, se_b), tolerance = 1e-14)
  # est -/+ z se with z = qnorm(0.95) = 1.6448536269514715:
  # 4.25 -/+ 2.6169460957725148, 5 -/+ 1.7446307305150093
  expect_equal(fit$estimates$conf.low, c(1.6330539042274852, 3.2553692694849903),
               tolerance = 1e-14)
  expect_equal(fit$estimates$conf.high, c(6.8669460957725148, 6.7446307305150093),
               tolerance = 1e-14)
  expect_identical(fit$estimates$n.tau, c(2L, 1L))

  # B - A = 0.75, se = sqrt(se_a^2 + se_b^2) = sqrt(2.53125 + 1.125) =
  # sqrt(3.65625) = 1.9121323175972944, statistic 0.75 / se.
  # B / A = 5 / 4.25 = 20 / 17; on the log scale se = sqrt((se_a / 4.25)^2 +
  # (se_b / 5)^2) = sqrt(0.14013840830449827 + 0.045) = 0.43027712965540971,
  # statistic log(20 / 17) / 0.43027712965540971 = 0.16251892949777494 /
  # 0.43027712965540971; the ratio's se is 20 / 17 times the log-scale se and
  # its interval is (20 / 17) * exp(-/+ z * 0.43027712965540971).
  # p = 2 * pnorm(-|statistic|).
  expected <- data.frame(
    contrast = c("B - A", "B / A"),
    type = c("difference", "ratio"),
    arm = "B",
    reference = "A",
    tau = 2,
    estimate = c(0.75, 1.1764705882352942),
    std.error = c(1.9121323175972944, 0.50620838782989375),
    conf.low = c(-2.3951777778110328, 0.57971193198717696),
    conf.high = c(3.8951777778110328, 2.3875358925910715),
    statistic = c(0.39223227027636803, 0.37770757099716012),
    p.value = c(0.69488660237247346, 0.70564784290035476)
  )
  expect_equal(fit$contrasts, expected, tolerance = 1e-14)

  flipped <- vornix_auc(hand_worked, arm = "arm", tau = 2, reference = "B")
  expect_equal(flipped$contrasts$contrast, c("A - B", "A / B"))
  expect_equal(flipped$contrasts$estimate, c(-0.75, 0.85), tolerance = 1e-14)
  expect_equal(flipped$contrasts$statistic, -expected$statistic, tolerance = 1e-14)
})

test_that("tau defaults to the end of the shortest follow-up among the arms", {
  ends <- tapply(an_trial$time, an_trial$arm, max)
  fit <- suppressMessages(vornix_auc(an_trial, arm = "arm"))
  expect_equal(fit$tau, min(ends))
  expect_true(fit$tau_defaulted)
  expect_false(vornix_auc(an_trial, arm = "arm", tau = 1)$tau_defaulted)
  # at the default the area still matches the engine
  cols <- arm_columns(an_trial, names(which.max(ends)))
  expect_equal(
    fit$estimates$estimate[fit$estimates$arm == names(which.max(ends))],
    area_of(cols, min(ends), "trapezoid")
  )
})

test_that("curves equal the engine's curve table and do not depend on the grid's coarseness", {
  cv <- vornix_curve(an_trial, arm = "arm")
  cols <- arm_columns(an_trial, "B")
  table <- engine("EstimatorR", cols$idx, cols$status, cols$time, cols$value, NULL,
                  "trapezoid", FALSE, FALSE, NULL)
  curve_b <- cv$curves[cv$curves$arm == "B", ]
  expect_named(cv$curves, c("arm", "time", "n.followed", "prop.followed", "surv", "mean.all",
                            "mean.followed", "curve"))
  expect_equal(
    unname(as.list(curve_b[-1])),
    unname(as.list(transform(table, followed = d / y)[c("time", "nar", "y", "surv", "d",
                                                         "followed", "exp")]))
  )
  expect_equal(curve_b$curve, curve_b$surv * curve_b$mean.followed)

  # on a coarse grid, subjects whose follow-up ended before a grid time no
  # longer count: mean value and number at risk from first principles
  grid <- c(0.5, 1, 2, 2.9)
  coarse <- vornix_curve(an_trial, arm = "arm", times = rev(grid))$curves
  for (arm in c("A", "B")) {
    sub <- an_trial[an_trial$arm == arm, ]
    sub <- sub[order(sub$id, sub$time), ]
    ends <- tapply(sub$time, sub$id, max)
    value_at <- function(t) {
      seen <- sub[sub$time <= t & ends[sub$id] >= t, ]
      sum(tapply(seen$value, seen$id, function(v) v[length(v)]))
    }
    rows <- coarse[coarse$arm == arm, ]
    expect_equal(rows$time, grid)
    expect_equal(rows$n.followed, vapply(grid, function(t) sum(ends >= t), numeric(1)))
    expect_equal(rows$mean.all, vapply(grid, value_at, numeric(1)) / length(ends))
  }

  cut <- vornix_curve(an_trial, arm = "arm", tau = 1.5)$curves
  expect_equal(c(tapply(cut$time, cut$arm, max)), c(A = 1.5, B = 1.5))
  expect_equal(
    cut$curve[cut$arm == "B"],
    engine("EstimatorR", cols$idx, cols$status, cols$time, cols$value, NULL, "trapezoid",
           FALSE, FALSE, 1.5)$exp
  )
})

test_that("influence values are the engine's, per arm, with subjects reported as given", {
  infl <- vornix_influence(an_trial, arm = "arm", tau = 2, method = "left")
  expect_identical(infl$id, sort(unique(an_trial$id)))
  expect_equal(attr(infl, "tau"), 2)
  for (arm in c("A", "B")) {
    cols <- arm_columns(an_trial, arm)
    terms <- influence_of(cols, 2, "left")
    rows <- infl[infl$arm == arm, ]
    expect_identical(rows$id, sort(unique(an_trial$id))[terms$idx])
    expect_equal(unname(as.list(rows[c("i1", "i2", "i3", "psi")])),
                 unname(as.list(terms[c("i1", "i2", "i3", "psi")])))
  }
})

test_that("interpolation uses the engine and handles single-time subjects in R", {
  records <- data.frame(
    id = c("b", "b", "b", "a", "c", "c"),
    time = c(1, 3, 4, 2, 5, 5),
    status = c(1, 1, 2, 0, 1, 0),
    value = c(10, 30, 40, 5, 8, 8)
  )
  grid <- c(5, 0, 2, 3.5, 4)
  out <- vornix_interpolate(records, times = grid, fill_before_first = 0)
  expect_equal(out$id, rep(c("a", "b", "c"), each = 5))
  expect_equal(out$time, rep(grid, 3))
  expect_equal(out$status, c(0, 1, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1, 1, 1, 1))
  expect_equal(out$value, c(NaN, NaN, 5, NaN, NaN, NaN, NaN, 20, 35, 40, 8, NaN, NaN, NaN, NaN))

  subject_b <- engine("InterpolateR", grid, c(2, 2, 2), c(1, 1, 2), c(1, 3, 4), c(10, 30, 40))
  expect_equal(out$value[out$id == "b"], subject_b$value)
  expect_equal(out$status[out$id == "b"], subject_b$status)
})

test_that("subjects with a single record time are analysed like the others", {
  raw <- data.frame(
    id = c(1, 1, 1, 2, 3, 3, 4, 4),
    time = c(0, 1, 3, 2, 0, 2.5, 0, 3),
    status = c(1, 1, 2, 0, 1, 0, 1, 0),
    value = c(0, 2, 3, 1, 1, 2, 0, 4)
  )
  # subject 2 counts 0 until its single record
  records <- vornix_data(raw, fill_before_first = 0)
  fit <- vornix_auc(records, tau = 2.5)
  cols <- arm_columns(raw)
  expect_equal(fit$estimates$estimate, area_of(cols, 2.5, "trapezoid"))
  expect_equal(vornix_influence(records, tau = 2.5)$psi,
               influence_of(cols, 2.5, "trapezoid")$psi)
  out <- vornix_interpolate(records, times = c(1, 2, 3))
  expect_equal(out$value[out$id == 2], c(NaN, 1, NaN))
  expect_equal(out$status[out$id == 2], c(1, 0, 0))
})

test_that("an unexpected engine failure is reported as a failure of the package", {
  one_time <- list(idx = c(1, 2), status = c(0, 0), time = c(1, 1), value = c(0, 0))
  expect_error(
    internal("engine_area")(one_time, NULL, "trapezoid"),
    "Computing the area under the mean curve failed unexpectedly \\(At least two distinct time points are required\\)\\. This is a bug in VORNIX",
    class = "vornix_error"
  )
})

test_that("several taus give, block by block, exactly the single-tau results", {
  for (inference in c("influence", "bootstrap", "perturbation")) {
    set.seed(12)
    fit <- vornix_auc(an_trial, arm = "arm", tau = c(2, 1), inference = inference,
                      n_samples = 30, reference = "B")
    after_several <- .Random.seed
    expect_identical(fit$tau, c(1, 2))
    for (tau in c(1, 2)) {
      set.seed(12)
      one <- vornix_auc(an_trial, arm = "arm", tau = tau, inference = inference,
                        n_samples = 30, reference = "B")
      rows <- fit$estimates$tau == tau
      expect_identical(fit$estimates[rows, ], one$estimates, ignore_attr = "row.names")
      expect_identical(fit$contrasts[fit$contrasts$tau == tau, ], one$contrasts,
                       ignore_attr = "row.names")
      if (inference != "influence") {
        expect_identical(unname(fit$resamples[, rows]), unname(one$resamples))
      }
    }
    # the generator ends where a single run leaves it
    expect_identical(after_several, .Random.seed, info = inference)
  }
  expect_named(fit$estimates, c("arm", "tau", "n", "n.tau", "estimate", "std.error",
                                "conf.low", "conf.high"))
  expect_identical(fit$estimates$arm, c("A", "B", "A", "B"))
  expect_identical(fit$contrasts$contrast, rep(c("A - B", "A / B"), 2))
})

test_that("n.tau counts the subjects followed at tau, and bad taus are refused by value", {
  fit <- vornix_auc(an_trial, arm = "arm", tau = c(0.5, 2))
  ends <- tapply(an_trial$time, an_trial$id, max)
  arm_of <- tapply(an_trial$arm, an_trial$id, `[`, 1)
  expected <- c(vapply(c(0.5, 2), function(t) c(tapply(ends >= t, arm_of, sum)), integer(2)))
  expect_identical(fit$estimates$n.tau, expected)

  upper <- min(tapply(an_trial$time, an_trial$arm, max))
  cases <- list(
    list(tau = c(1, 99, 100), message = "`tau` = 99, 100 are not inside the follow-up of every arm: each must be greater than 0 and at most"),
    list(tau = c(1, NA), message = "`tau` must be one or more finite numbers"),
    list(tau = numeric(), message = "`tau` must be one or more finite numbers")
  )
  for (case in cases) {
    expect_error(vornix_auc(an_trial, arm = "arm", tau = case$tau), case$message,
                 fixed = TRUE, class = "vornix_error")
  }
  expect_error(vornix_curve(an_trial, arm = "arm", tau = c(1, 2)),
               "`tau` must be a single finite number", class = "vornix_error")
})

test_that("a default tau with few subjects followed is reported with a safer tau", {
  ends <- c(seq(0.25, 3, by = 0.25), 0.5 + seq(0.25, 3, by = 0.25))
  records <- data.frame(
    id = rep(1:24, each = 2), time = c(rbind(0, ends)), status = rep(c(1, 0), 24),
    value = rep(c(0, 1), 24), arm = rep(c("A", "B"), each = 24)
  )
  expect_message(
    fit <- vornix_auc(records, arm = "arm"),
    "Few subjects are followed at the default tau = 3: arm A 1 of 12, arm B 3 of 12[.].*such as tau = 0.75,"
  )
  expect_identical(fit$estimates$n.tau, c(1L, 3L))
  # at the suggested tau every arm still has 10 subjects followed
  expect_silent(safer <- vornix_auc(records, arm = "arm", tau = 0.75))
  expect_identical(safer$estimates$n.tau, c(10L, 12L))
  expect_silent(vornix_auc(an_trial, arm = "arm", tau = 1))
})

test_that("a fit keeps each arm's curve compactly, exactly as computed on all record times", {
  set.seed(13)
  big <- simulate_vornix(n = c(450, 40), rate = 1.5, follow_up = 3)$data
  fit <- vornix_auc(big, arm = "arm", tau = c(1.234567, 2))
  full <- vornix_curve(big, arm = "arm")$curves
  kept <- fit$curves
  expect_named(kept, names(full))
  # arm B has few record times: all of them, and the taus; arm A has more
  # than 1,000, so about 1,000 of them
  b <- kept[kept$arm == "B", ]
  expect_identical(b$time, sort(c(full$time[full$arm == "B"], 1.234567, 2)))
  a <- kept[kept$arm == "A", ]
  expect_gt(sum(full$arm == "A"), 1200)
  expect_lte(nrow(a), 1003)
  expect_true(all(c(1.234567, 2, min(big$time), max(big$time[big$arm == "A"])) %in% a$time))
  for (rows in list(a, b)) {
    on_full <- vornix_curve(big, arm = "arm", times = rows$time)$curves
    expect_identical(rows, on_full[on_full$arm == rows$arm[1], ], ignore_attr = "row.names")
  }
  expect_identical(fit$end_times$A, tapply(big$time, big$id, max)[as.character(1:450)],
                   ignore_attr = TRUE)
  expect_identical(fit$arm_levels, c("A", "B"))
})

test_that("display times are all record times when few, else about 1,000 spread like the records", {
  display_times <- internal("display_times")
  few <- list(time = rep(c(0, 0.5, seq_len(300)), length.out = 30000))
  expect_identical(display_times(few, taus = 2.25), sort(c(0, 0.5, 2.25, seq_len(300))))
  set.seed(14)
  many <- list(time = c(0, rexp(29999)))
  shown <- display_times(many, taus = 1.5)
  expect_lte(length(shown), 1002)
  expect_true(all(c(range(many$time), 1.5) %in% shown))
  expect_true(all(shown[shown != 1.5] %in% many$time))
  # spread like the records: about half of them below the median record time
  expect_equal(mean(shown < median(many$time)), 0.5, tolerance = 0.05)
})

test_that("areas without variance give no test, the same in every function", {
  zero <- hand_worked
  zero$value <- 0
  fits <- list(
    influence = function() vornix_auc(zero, arm = "arm", tau = 2)$contrasts$p.value[1],
    bootstrap = function() {
      vornix_auc(zero, arm = "arm", tau = 2, inference = "bootstrap", n_samples = 20)$contrasts$p.value[1]
    },
    area_curve = function() vornix_area_curve(zero, arm = "arm", tau = c(1, 2), n_multiplier = 20)$tests$p.value
  )
  for (name in names(fits)) {
    set.seed(1)
    expect_message(p <- fits[[name]](), "`B - A` has no variance", info = name)
    expect_identical(p, NA_real_, info = name)
  }
  expect_output(suppressMessages(print(vornix_auc(zero, arm = "arm", tau = 2))), "B - A")
})
