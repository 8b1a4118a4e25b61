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
# at the arm's means (one QR decomposition serves all K taus); the adjusted
# area is area_a - beta_a' (xbar_a - xbar), xbar the mean over all arms. The
# adjusted area's linear representation is, over every subject j of every
# arm, (1 / n_a) * (1{j in a} r_j + (n_a / n) beta_a' (x_j - xbar)), with r
# the residuals of the arm's regression; since the residuals are orthogonal
# to the centred covariates and an arm's influence values sum to 0, the
# covariance of arms a and b is
#   1{a = b} sum(r^2) / n_a^2 + beta_a' S beta_b / n,
# S the covariance (divisor n) of the covariates over all arms. So only the
# residuals, the coefficients and S are kept: O(n K + p K) memory. Aliased
# covariates (collinear after centring, or constant in an arm) get a
# coefficient of 0. With p = 0 the areas and standard errors are returned
# unchanged, bit for bit.
#
# Returns a list with `arms` (per arm: `n`, `estimate` and `std.error`, one
# per tau, the p x K `coefficients` and the n_a x K `residuals`), `n` and
# `covariate_covariance` (S).
adjust_areas <- function(areas, influence, covariates) {
  influence <- lapply(influence, as.matrix)
  n_arm <- vapply(influence, nrow, integer(1))
  n <- sum(n_arm)
  arm_means <- lapply(covariates, colMeans)
  overall_mean <- Reduce(`+`, Map(`*`, arm_means, n_arm)) / n
  covariate_covariance <- Reduce(`+`, lapply(covariates, function(x) {
    crossprod(x - rep(overall_mean, each = nrow(x)))
  })) / n
  fits <- Map(function(area, psi, x, arm_mean, n_a) {
    decomposition <- qr(x - rep(arm_mean, each = n_a))
    coefficients <- qr.coef(decomposition, psi)
    coefficients[is.na(coefficients)] <- 0
    residuals <- qr.resid(decomposition, psi)
    shared <- colSums(coefficients * (covariate_covariance %*% coefficients))
    list(
      n = n_a,
      estimate = area - drop(crossprod(coefficients, arm_mean - overall_mean)),
      std.error = sqrt(colSums(residuals^2) + n_a^2 / n * shared) / n_a,
      coefficients = coefficients,
      residuals = residuals
    )
  }, areas, influence, covariates, arm_means, n_arm)
  list(arms = fits, n = n, covariate_covariance = covariate_covariance)
}

# Joint covariance of the adjusted areas of all arms at the taus `columns`
# (indices into the K taus), rows and columns ordered arms within tau, as in
# the estimate tables. It couples the arms through the shared term of the
# overall covariate mean; multiplier bands over a grid draw from it.
adjusted_covariance <- function(adjusted,
                                columns = seq_len(ncol(adjusted$arms[[1]]$residuals))) {
  fits <- adjusted$arms
  k <- length(fits)
  m <- length(columns)
  coefficients <- do.call(cbind, lapply(fits, function(f) f$coefficients[, columns, drop = FALSE]))
  joint <- crossprod(coefficients, adjusted$covariate_covariance %*% coefficients) / adjusted$n
  for (a in seq_len(k)) {
    block <- (a - 1L) * m + seq_len(m)
    residuals <- fits[[a]]$residuals[, columns, drop = FALSE]
    joint[block, block] <- joint[block, block] + crossprod(residuals) / fits[[a]]$n^2
  }
  arms_within_tau <- as.vector(t(matrix(seq_len(k * m), m, k)))
  joint[arms_within_tau, arms_within_tau]
}

# Standard errors of the difference of two areas and of the log of their
# ratio (delta method), from their variances and covariance; vectorised over
# taus.
contrast_std_errors <- function(estimate, reference, variance, reference_variance,
                                covariance) {
  list(
    difference = sqrt(variance + reference_variance - 2 * covariance),
    log_ratio = sqrt(variance / estimate^2 + reference_variance / reference^2 -
      2 * covariance / (estimate * reference))
  )
}

# Wald test that a contrast is the same in every level of a subgrouping
# factor. The levels hold disjoint sets of subjects, so their estimates are
# independent: the statistic sum(w * (estimate - weighted mean)^2), weights
# w = 1 / std.error^2, is chi-square with (levels - 1) degrees of freedom
# under homogeneity. A ratio is tested on the log scale (pass the log ratios
# and their standard errors).
heterogeneity_test <- function(estimate, std.error) {
  usable <- is.finite(estimate) & is.finite(std.error) & std.error > 0
  df <- sum(usable) - 1L
  if (df < 1L) {
    return(data.frame(statistic = NA_real_, df = NA_integer_, p.value = NA_real_))
  }
  weight <- 1 / std.error[usable]^2
  pooled <- sum(weight * estimate[usable]) / sum(weight)
  statistic <- sum(weight * (estimate[usable] - pooled)^2)
  data.frame(
    statistic = statistic, df = df,
    p.value = stats::pchisq(statistic, df, lower.tail = FALSE)
  )
}

# Covariate matrix of the adjustment, one row per subject.
#
# `baseline`: a data frame with one row per subject; `ids` and `arms`: those
# subjects' identifiers and arms. `covariates`: a one-sided formula of
# baseline covariates, expanded by model.matrix() (factors as treatment
# contrasts) without its intercept. `strata`: a one-sided formula naming the
# factors of stratified randomisation; each subject's stratum is the joint
# level of these factors, entering as indicators of all strata but the
# first. A stratum with fewer than `min_stratum_size` subjects in some arm
# is refused, naming it, unless `pool_strata` is TRUE: then all such strata
# are merged into one, and that one, if still too small in some arm, into
# the largest stratum. Missing values, and covariate terms that are not
# finite (log(0), say), are refused with the subjects named.
#
# Returns a list with `x` (the numeric matrix, p columns, possibly 0), and
# `strata` (each subject's stratum after pooling, a factor, or NULL).
covariate_design <- function(baseline, ids, arms, covariates = NULL, strata = NULL,
                             pool_strata = FALSE, min_stratum_size = 5L) {
  columns <- list(matrix(numeric(), nrow(baseline), 0L))
  if (!is.null(covariates)) {
    frame <- baseline_frame(baseline, covariates, "covariates", ids)
    frame <- stats::model.frame(covariates, frame, na.action = stats::na.pass)
    x <- stats::model.matrix(covariates, frame)
    not_finite <- !is.finite(rowSums(x))
    if (any(not_finite)) {
      vornix_abort(
        "`covariates` gives values that are not finite for ", sum(not_finite),
        if (sum(not_finite) == 1L) " subject: " else " subjects: ",
        list_subjects(ids[not_finite]), "."
      )
    }
    columns$covariates <- x[, colnames(x) != "(Intercept)", drop = FALSE]
  }
  stratum <- NULL
  if (!is.null(strata)) {
    frame <- baseline_frame(baseline, strata, "strata", ids)
    stratum <- interaction(frame, drop = TRUE, sep = ", ", lex.order = TRUE)
    stratum <- pool_small_strata(stratum, arms, pool_strata, min_stratum_size)
    indicators <- outer(as.integer(stratum), seq_along(levels(stratum))[-1L], `==`) + 0
    colnames(indicators) <- sprintf("stratum %s", levels(stratum)[-1L])
    columns$strata <- indicators
  }
  list(x = do.call(cbind, columns), strata = stratum)
}

# The columns of `baseline` that a formula names, refused when absent or
# missing for some subject.
baseline_frame <- function(baseline, formula, arg, ids) {
  if (!inherits(formula, "formula") || length(formula) != 2L) {
    vornix_abort(
      "`", arg, "` must be a one-sided formula such as `~ age + sex`; got ",
      describe_value(formula), "."
    )
  }
  variables <- all.vars(formula)
  absent <- setdiff(variables, names(baseline))
  if (length(absent) > 0L) {
    vornix_abort(
      "`", arg, "` names ", paste0("`", absent, "`", collapse = ", "),
      ", not among the data's columns."
    )
  }
  for (v in variables) {
    missing <- is.na(baseline[[v]])
    if (any(missing)) {
      abort_subjects(
        v, "is missing", ids[missing],
        "Complete or remove these subjects before adjusting for it."
      )
    }
  }
  baseline[variables]
}

pool_small_strata <- function(stratum, arms, pool_strata, min_stratum_size) {
  counts <- table(stratum, arms)
  small <- rownames(counts)[apply(counts < min_stratum_size, 1L, any)]
  if (length(small) == 0L) {
    return(stratum)
  }
  if (!pool_strata) {
    cells <- vapply(small, function(s) {
      paste0(s, " (", paste0(colnames(counts), ": ", counts[s, ], collapse = ", "), ")")
    }, character(1))
    vornix_abort(
      "Strata with fewer than ", min_stratum_size, " subjects in some arm: ",
      paste(cells, collapse = "; "), ". Merge them with `pool_strata = TRUE` ",
      "or coarsen `strata`."
    )
  }
  pooled <- as.character(stratum)
  pooled[pooled %in% small] <- "pooled"
  pooled_counts <- table(factor(pooled, levels = unique(pooled)), arms)
  if (any(pooled_counts["pooled", ] < min_stratum_size) && nrow(pooled_counts) > 1L) {
    others <- pooled_counts[rownames(pooled_counts) != "pooled", , drop = FALSE]
    largest <- rownames(others)[which.max(rowSums(others))]
    pooled[pooled == "pooled"] <- largest
  }
  factor(pooled, levels = intersect(c(levels(stratum), "pooled"), pooled))
}
