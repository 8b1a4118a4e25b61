# Standard errors scale with the values: no square overflows for large
# values or underflows for small ones, and an overflow in the engine's own
# sums is reported.

test_that("standard errors, contrasts and bands scale exactly with the values", {
  fits <- function(factor) {
    d <- hand_worked
    d$value <- d$value * factor
    set.seed(1)
    list(auc = vornix_auc(d, arm = "arm", tau = 2),
         curve = vornix_area_curve(d, arm = "arm", tau = c(1, 2), n_multiplier = 50))
  }
  base <- fits(1)
  # Powers of two scale every result exactly; 1e300 and 1e-300 up to the
  # rounding of the scaled values themselves.
  cases <- list(
    list(factor = 2^1000, compare = expect_identical),
    list(factor = 2^-1000, compare = expect_identical),
    list(factor = 1e300, compare = expect_equal),
    list(factor = 1e-300, compare = expect_equal)
  )
  for (case in cases) {
    k <- case$factor
    fit <- fits(k)
    info <- format(k)
    case$compare(fit$auc$estimates$std.error, base$auc$estimates$std.error * k, info = info)
    case$compare(fit$auc$contrasts$std.error[1], base$auc$contrasts$std.error[1] * k, info = info)
    case$compare(fit$auc$contrasts$p.value, base$auc$contrasts$p.value, info = info)
    case$compare(fit$curve$estimates$band.high, base$curve$estimates$band.high * k, info = info)
    case$compare(fit$curve$contrasts$std.error, base$curve$contrasts$std.error * k, info = info)
  }
})

test_that("the scaled sum of squares is the plain one wherever that is finite", {
  set.seed(3)
  x <- matrix(rnorm(300, sd = 50), ncol = 3)
  x[, 3] <- 0
  expect_identical(root_sum_squares(x), sqrt(colSums(x^2)))
  expect_equal(root_sum_squares(c(3e200, 4e200)), 5e200)
  expect_identical(root_sum_squares(c(Inf, 1)), Inf)
})

test_that("an area that overflows in the engine from finite values is reported", {
  n <- 400
  big <- data.frame(id = rep(seq_len(n), each = 2), time = rep(c(0, 1), n),
                    status = rep(c(1, 0), n), value = 1e306)
  expect_warning(
    fit <- vornix_auc(big, tau = 1),
    "not finite \\(arm `all` at tau = 1\\) although every value is finite.*Rescale the value"
  )
  expect_false(is.finite(fit$estimates$estimate))
})
