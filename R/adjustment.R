# Covariate- and strata-adjusted areas: the augmented estimator built from
# each arm's influence values (vignette("methods"), "Covariate-adjusted and
# stratified areas"). Everything here works on plain vectors and matrices,
# one element per arm, so it serves one tau as well as a grid of them.

# Adjusted areas of every arm at every tau.
#
# `areas`: per arm, its areas, one per tau (K of them). `influence`: per arm,
# the n_a x K matrix (or, for one tau, vector) of its subjects' influence
# values, on the engine's scale (standard error sqrt(colSums(psi^2)) / n_a).
# `covariates`: per arm, the n_a x p numeric matrix of its subjects'
# covariates, rows in the order of the influence values, the same columns in
# every arm (p may be 0).
#
# Within arm a, the influence values are regressed on the covariates centred
# at the arm's means (one set of normal equations serves all K taus); the
# adjusted area is area_a - beta_a' (xbar_a - xbar), xbar the mean over all arms. The
# adjusted area's linear representation is, over every subject j of every
# arm, (1 / n_a) * (1{j in a} r_j + (n_a / n) beta_a' (x_j - xbar)), with r
# the residuals of the arm's regression; since the residuals are orthogonal
# to the centred covariates and an arm's influence values sum to 0, the
# covariance of arms a and b is
#   1{a = b} sum(r^2) / n_a^2 + beta_a' S beta_b / n,
# S the covariance (divisor n) of the covariates over all arms; sum(r^2)
# carries the degrees-of-freedom factor of residual_df(). So only the
# residuals' K x K cross-products, the coefficients and S are kept, and the
# residuals are never formed: O(p K + K^2) memory beyond the influence
# values and one arm's centred covariates. Aliased covariates (collinear
# after centring, or constant in an arm) get a coefficient of 0. With p = 0
# the areas and standard errors are returned unchanged, bit for bit.
#
# Covariates come in any units (age in seconds beside a 0/1 indicator, a
# concentration of 1e-200): each column is first divided by a power of two
# near its largest magnitude (covariate_units()), exactly, so that no cross
# product overflows or underflows. The coefficients and `covariate_covariance`
# are in those scaled units; products such as beta' (xbar_a - xbar) and
# beta' S beta are exactly those of the data's own units.
#
# Returns a list with `arms` (per arm: `n`, `estimate` and `std.error`, one
# per tau, the p x K `coefficients`, the K x K `residual_crossprod` and
# `status`, per column "kept", "constant" or "aliased"), `n`,
# `covariate_covariance` (S) and `units`, the columns' scales.
adjust_areas <- function(areas, influence, covariates) {
  influence <- lapply(influence, as.matrix)
  units <- covariate_units(covariates)
  n_arm <- vapply(influence, nrow, integer(1))
  n <- sum(n_arm)
  arm_means <- lapply(covariates, function(x) colMeans(x) / units)
  overall_mean <- Reduce(`+`, Map(`*`, arm_means, n_arm)) / n
  regressions <- Map(function(psi, x, arm_mean, n_a, arm) {
    centred <- in_units(x, units) - rep(arm_mean, each = n_a)
    gram <- crossprod(centred)
    cross <- crossprod(centred, psi)
    coefficients <- least_squares(gram, cross, units)
    # residuals r = psi - X b with X'X b = X'psi, so r'r = psi'psi - (X'psi)'b:
    # the residuals themselves, n_a x K, are never formed
    fitted <- crossprod(cross, coefficients)
    df <- residual_df(n_a, attr(coefficients, "rank"), arm)
    list(
      gram = gram, coefficients = coefficients,
      residual_squares = df * (colSums(psi^2) - diag(fitted)),
      residual_crossprod = if (ncol(psi) > 1L) df * (crossprod(psi) - fitted)
    )
  }, influence, covariates, arm_means, n_arm, names(covariates))
  # S from each arm's centred cross-products and the spread of the arms' means
  covariate_covariance <- Reduce(`+`, Map(function(r, arm_mean, n_a) {
    r$gram + n_a * tcrossprod(arm_mean - overall_mean)
  }, regressions, arm_means, n_arm)) / n
  fits <- Map(function(area, r, arm_mean, n_a) {
    coefficients <- r$coefficients
    shared <- colSums(coefficients * (covariate_covariance %*% coefficients))
    list(
      n = n_a,
      estimate = area - drop(crossprod(coefficients, arm_mean - overall_mean)),
      std.error = sqrt(r$residual_squares + n_a^2 / n * shared) / n_a,
      coefficients = coefficients,
      residual_crossprod = if (is.null(r$residual_crossprod)) {
        matrix(r$residual_squares, 1L, 1L)
      } else {
        r$residual_crossprod
      },
      status = attr(coefficients, "status")
    )
  }, areas, regressions, arm_means, n_arm)
  list(arms = fits, n = n, covariate_covariance = covariate_covariance, units = units)
}

# The scale of each covariate column over all arms: the power of two at or
# below its largest magnitude (1 for a column of zeros). Dividing by it is
# exact, and leaves every entry below 2 in magnitude.
covariate_units <- function(covariates) {
  largest <- lapply(covariates, function(x) {
    vapply(seq_len(ncol(x)), function(j) max(abs(x[, j])), numeric(1))
  })
  power_of_two_scale(Reduce(pmax, largest))
}

in_units <- function(x, units) {
  x / rep(units, each = nrow(x))
}

# Least-squares coefficients from the cross-products of the centred
# covariates (`gram`, p x p) and of the covariates with the influence values
# (`cross`, p x K), both in the scaled units of covariate_units(), whose
# scales are `units`: the normal equations, which at p columns cost a few
# passes over the data where a QR decomposition of the n x p matrix costs
# several times more. Covariates aliased with others (collinear after
# centring, or constant in the arm) get a coefficient of 0: those a pivoted
# QR decomposition of their correlation matrix finds dependent; attribute
# `status` says, per column, "kept", "constant" or "aliased".
#
# The kept columns' equations are solved in the data's own units where that
# system is well conditioned, which gives the coefficients of earlier
# versions bit for bit (times the scales, exactly). Where it is not (columns
# whose scales lie many orders of magnitude apart) or would overflow, the
# system of their correlation matrix is solved instead: its conditioning
# does not depend on the units.
least_squares <- function(gram, cross, units) {
  p <- nrow(gram)
  coefficients <- matrix(0, p, ncol(cross))
  attr(coefficients, "rank") <- 0L
  attr(coefficients, "status") <- rep("constant", p)
  scale <- sqrt(diag(gram))
  varying <- which(scale > 0)
  if (length(varying) == 0L) {
    return(coefficients)
  }
  correlation <- gram[varying, varying, drop = FALSE] / tcrossprod(scale[varying])
  pivoted <- qr(correlation, tol = 1e-10)
  at <- sort(pivoted$pivot[seq_len(pivoted$rank)])
  kept <- varying[at]
  own_units <- gram[kept, kept, drop = FALSE] * tcrossprod(units[kept])
  coefficients[kept, ] <- if (all(is.finite(own_units)) &&
                              rcond(own_units) >= .Machine$double.eps) {
    solve(own_units, cross[kept, , drop = FALSE] * units[kept]) * units[kept]
  } else {
    root <- scale[kept]
    solve(correlation[at, at, drop = FALSE], cross[kept, , drop = FALSE] / root) / root
  }
  attr(coefficients, "rank") <- length(kept)
  attr(coefficients, "status")[varying] <- "aliased"
  attr(coefficients, "status")[kept] <- "kept"
  coefficients
}

# Degrees-of-freedom factor of an arm's residual sum of squares: its n_a
# centred influence values have n_a - 1 degrees of freedom, the residuals of
# `rank` fitted coefficients n_a - 1 - rank, so the residual part of the
# variance is scaled by (n_a - 1) / (n_a - 1 - rank), the HC1 form relative
# to the unadjusted variance (exactly 1 with no covariates). An arm with
# too few subjects for its coefficients is refused.
residual_df <- function(n_a, rank, arm) {
  if (n_a - 1 - rank < 1) {
    vornix_abort(
      "Arm ", arm, " has ", n_a, " subjects, too few to adjust for ", rank,
      " covariate columns: adjustment needs at least the number of columns plus 2. ",
      "Adjust for fewer covariates or coarser strata."
    )
  }
  (n_a - 1) / (n_a - 1 - rank)
}

# Joint covariance of the adjusted areas of all arms at the taus `columns`
# (indices into the K taus), rows and columns ordered arms within tau, as in
# the estimate tables. It couples the arms through the shared term of the
# overall covariate mean; multiplier bands over a grid draw from it.
adjusted_covariance <- function(adjusted,
                                columns = seq_len(ncol(adjusted$arms[[1]]$coefficients))) {
  fits <- adjusted$arms
  k <- length(fits)
  m <- length(columns)
  coefficients <- do.call(cbind, lapply(fits, function(f) f$coefficients[, columns, drop = FALSE]))
  joint <- crossprod(coefficients, adjusted$covariate_covariance %*% coefficients) / adjusted$n
  for (a in seq_len(k)) {
    block <- (a - 1L) * m + seq_len(m)
    residuals <- fits[[a]]$residual_crossprod[columns, columns, drop = FALSE]
    joint[block, block] <- joint[block, block] + residuals / fits[[a]]$n^2
  }
  order_arms_within_tau(joint, k, m)
}

# A joint covariance of k arms at m taus, rows and columns taus within arm,
# reordered arms within tau, as in the estimate tables.
order_arms_within_tau <- function(joint, k, m) {
  order <- as.vector(t(matrix(seq_len(k * m), m, k)))
  joint[order, order]
}

# The adjustment step of the influence object (influence.R): each arm's
# estimates and standard errors adjusted for the covariates of
# `adjustment` (resolve_adjustment()), and the arms' joint covariance, which
# the adjustment makes dependent: `covariance` (rows arms within tau, as in
# the estimate tables) and the same as one arms x arms matrix per tau
# (`covariances`). With clustered subjects the covariance is that of the
# cluster sums of the adjusted estimates' linear representation
# (clustered_adjusted_covariance()). Covariate columns that get no
# coefficient in some arm are named in a message and kept in
# `adjustment$dropped` (dropped_covariates()). NULL leaves the object as it
# is.
adjust_step <- function(object, adjustment) {
  if (is.null(adjustment)) {
    return(object)
  }
  influence <- lapply(object$arms, `[[`, "psi")
  adjusted <- adjust_areas(lapply(object$arms, `[[`, "estimate"), influence, adjustment$x)
  adjustment$dropped <- dropped_covariates(lapply(adjusted$arms, `[[`, "status"),
                                           colnames(adjustment$x[[1]]), names(object$arms))
  if (length(adjustment$dropped) > 0L) message(dropped_words(adjustment$dropped), ".")
  covariance <- if (is.null(object$clusters)) {
    adjusted_covariance(adjusted)
  } else {
    clustered_adjusted_covariance(influence, adjustment$x, adjusted, object$clusters)
  }
  arms <- names(object$arms)
  k <- length(arms)
  clustered_se <- matrix(sqrt(diag(covariance)), nrow = k)
  object$arms <- Map(function(fit, adjusted_fit, a) {
    fit$estimate <- adjusted_fit$estimate
    fit$std.error <- if (is.null(object$clusters)) adjusted_fit$std.error else clustered_se[a, ]
    fit
  }, object$arms, adjusted$arms, seq_len(k))
  object$adjustment <- adjustment
  object$covariance <- covariance
  object$covariances <- lapply(seq_len(nrow(covariance) / k), function(j) {
    rows <- (j - 1L) * k + seq_len(k)
    `dimnames<-`(covariance[rows, rows, drop = FALSE], list(arms, arms))
  })
  object
}

# The covariate columns without a coefficient in some arm, with the reason:
# a named character vector, "constant in each arm", "aliased with other
# covariates", or the arms where each holds ("constant in arm B"), named by
# the column. `status`: per arm, each column's status from least_squares().
dropped_covariates <- function(status, columns, arms) {
  status <- do.call(cbind, status)
  reasons <- vapply(seq_along(columns), function(j) {
    where <- split(arms, factor(status[j, ], levels = c("constant", "aliased")))
    words <- c(constant = "constant", aliased = "aliased with other covariates")
    paste(unlist(Map(function(word, in_arms) {
      if (length(in_arms) == 0L) {
        NULL
      } else if (length(in_arms) == length(arms)) {
        if (word == "constant") "constant in each arm" else word
      } else {
        paste0(word, " in ", if (length(in_arms) == 1L) "arm " else "arms ",
               paste(in_arms, collapse = ", "))
      }
    }, words, where)), collapse = "; ")
  }, character(1))
  stats::setNames(reasons, columns)[reasons != ""]
}

# Joint covariance of the adjusted estimates of all arms at all taus (rows
# arms within tau) when subjects are nested in clusters. Over every subject
# j of every arm, the adjusted estimate of arm a has the linear
# representation
#   L_a(j) = 1{j in a} sqrt(f_a) r_j / n_a + beta_a' (x_j - xbar) / n,
# r the residuals of the arm's regression and f_a its degrees-of-freedom
# factor (residual_df()), as in adjust_areas(), whose covariance is the sum
# over subjects of L_a(j) L_b(j). Clusters are independent, so the subjects'
# terms are summed within each cluster first, and the small-sample factor of
# the clusters (small_sample_factor(), over all arms' G clusters and n
# subjects) applied. With one subject per cluster this is the covariance of
# adjusted_covariance() up to rounding. Unlike adjust_areas(), it forms the
# residuals: n x (arms x taus) numbers. Covariates and coefficients are in
# the scaled units of adjust_areas().
clustered_adjusted_covariance <- function(influence, covariates, adjusted, clusters) {
  influence <- lapply(influence, as.matrix)
  covariates <- lapply(covariates, in_units, adjusted$units)
  n_arm <- vapply(influence, nrow, integer(1))
  n <- sum(n_arm)
  m <- ncol(influence[[1]])
  arm_means <- lapply(covariates, colMeans)
  overall_mean <- Reduce(`+`, Map(`*`, arm_means, n_arm)) / n
  centred <- do.call(rbind, covariates) - rep(overall_mean, each = n)
  first_row <- cumsum(n_arm) - n_arm
  representation <- do.call(cbind, Map(function(psi, x, arm_mean, fit, n_a, start, arm) {
    coefficients <- fit$coefficients
    residuals <- psi - (x - rep(arm_mean, each = n_a)) %*% coefficients
    factor <- residual_df(n_a, attr(coefficients, "rank"), arm)
    out <- centred %*% coefficients / n
    rows <- start + seq_len(n_a)
    out[rows, ] <- out[rows, ] + sqrt(factor) * residuals / n_a
    out
  }, influence, covariates, arm_means, adjusted$arms, n_arm, first_row, names(influence)))
  sums <- rowsum(representation, unlist(clusters, use.names = FALSE), reorder = FALSE)
  joint <- small_sample_factor(nrow(sums), n) * crossprod(sums)
  k <- length(influence)
  order_arms_within_tau(joint, k, m)
}
