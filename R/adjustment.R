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
  arms_within_tau <- as.vector(t(matrix(seq_len(k * m), m, k)))
  joint[arms_within_tau, arms_within_tau]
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

# The sentence on covariate columns dropped from the adjustment, for the
# message when fitting and the printed fit.
dropped_words <- function(dropped) {
  paste0("Dropped from the adjustment, without a coefficient: ",
         paste0("`", names(dropped), "` (", dropped, ")", collapse = "; "))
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
  arms_within_tau <- as.vector(t(matrix(seq_len(k * m), m, k)))
  joint[arms_within_tau, arms_within_tau]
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
# are merged into one, "pooled", and that one, if still too small in some
# arm, into the largest stratum. Missing values, and covariate terms that are not
# finite (log(0), say), are refused with the subjects named; with
# `missing_covariates = "indicator"`, a covariate's missing values are set to
# 0 (a factor's to a level of their own) and a column indicating them joins
# the covariates, which in a randomised trial keeps the estimator unbiased
# (the covariates are measured before randomisation). Strata are never
# missing.
#
# Returns a list with `x` (the numeric matrix, p columns, possibly 0),
# `strata` (each subject's stratum after pooling, a factor, or NULL) and
# `pooled_into` (the stratum each pooled one joined, named by it; empty when
# none was pooled).
covariate_design <- function(baseline, ids, arms, covariates = NULL, strata = NULL,
                             pool_strata = FALSE, min_stratum_size = 5L,
                             missing_covariates = "refuse") {
  columns <- list(matrix(numeric(), nrow(baseline), 0L))
  if (!is.null(covariates)) {
    frame <- baseline_frame(baseline, covariates, "covariates", ids, missing_covariates)
    indicators <- attr(frame, "missing")
    x <- covariate_matrix(covariates, frame)
    if (!is.null(indicators)) x <- cbind(x, indicators)
    not_finite <- if (!all_finite(x)) !is.finite(rowSums(x))
    if (any(not_finite)) {
      vornix_abort(
        "`covariates` gives values that are not finite for ", sum(not_finite),
        if (sum(not_finite) == 1L) " subject: " else " subjects: ",
        list_subjects(ids[not_finite]), "."
      )
    }
    intercept <- colnames(x) == "(Intercept)"
    columns$covariates <- if (any(intercept)) x[, !intercept, drop = FALSE] else x
  }
  stratum <- NULL
  pooled_into <- stats::setNames(character(), character())
  if (!is.null(strata)) {
    frame <- baseline_frame(baseline, strata, "strata", ids)
    stratum <- interaction(frame, drop = TRUE, sep = ", ", lex.order = TRUE)
    stratum <- pool_small_strata(stratum, arms, pool_strata, min_stratum_size)
    pooled_into <- attr(stratum, "pooled_into")
    attr(stratum, "pooled_into") <- NULL
    indicators <- outer(as.integer(stratum), seq_along(levels(stratum))[-1L], `==`) + 0
    colnames(indicators) <- sprintf("stratum %s", levels(stratum)[-1L])
    columns$strata <- indicators
  }
  # A single block of columns is the matrix as it stands, not a copy.
  x <- if (length(columns) == 2L && ncol(columns[[2]]) > 0L) columns[[2]] else do.call(cbind, columns)
  list(x = x, strata = stratum, pooled_into = pooled_into)
}

# The model matrix of `covariates` over `frame`. When every term is a plain
# numeric column or an unordered factor under the default treatment
# contrasts, the columns are built directly: the same matrix as
# model.matrix() gives bar its intercept (dropped by the caller anyway) and
# its row names, without model.frame()'s copies of every column.
covariate_matrix <- function(covariates, frame) {
  labels <- attr(stats::terms(covariates), "term.labels")
  direct <- identical(labels, all.vars(covariates)) &&
    identical(getOption("contrasts")[["unordered"]], "contr.treatment") &&
    all(vapply(frame[labels], direct_covariate, logical(1)))
  if (!direct) {
    frame <- stats::model.frame(covariates, frame, na.action = stats::na.pass)
    return(stats::model.matrix(covariates, frame))
  }
  # a number gives one column; a factor one indicator per level but the first
  names <- lapply(labels, function(v) {
    x <- frame[[v]]
    if (is.factor(x)) paste0(v, levels(x)[-1L]) else v
  })
  out <- matrix(0, nrow(frame), length(unlist(names)), dimnames = list(NULL, unlist(names)))
  j <- 0L
  for (v in labels) {
    x <- frame[[v]]
    if (is.factor(x)) {
      codes <- as.integer(x)
      for (level in seq_along(levels(x))[-1L]) out[, j <- j + 1L] <- codes == level
    } else {
      out[, j <- j + 1L] <- x
    }
  }
  out
}

# Whether a covariate column enters the model matrix as itself (a plain
# number) or as treatment-contrast indicators (an unordered factor of two
# levels or more, without contrasts of its own).
direct_covariate <- function(x) {
  if (is.factor(x)) {
    return(!is.ordered(x) && is.null(attr(x, "contrasts")) && nlevels(x) >= 2L)
  }
  (is.double(x) || is.integer(x)) && is.null(attributes(x))
}

# The columns of `baseline` that a formula names, refused when absent or
# missing for some subject; with `missing = "indicator"`, missing values are
# filled in and the attribute `missing` holds a 0/1 column per variable
# that had any.
baseline_frame <- function(baseline, formula, arg, ids, missing = "refuse") {
  if (!inherits(formula, "formula") || length(formula) != 2L) {
    vornix_abort(
      "`", arg, "` must be a one-sided formula such as `~ age + sex`; got ",
      describe_value(formula), "."
    )
  }
  variables <- all.vars(formula)
  absent <- setdiff(variables, names(baseline))
  if (length(absent) > 0L) {
    abort_absent_variables(arg, absent, baseline)
  }
  frame <- baseline[variables]
  indicators <- list()
  for (v in variables) {
    absent_value <- is.na(frame[[v]])
    if (!any(absent_value)) next
    if (missing != "indicator") {
      abort_subjects(
        v, "is missing", ids[absent_value],
        paste0("Complete or remove these subjects before ",
               if (arg == "by") "grouping by it" else "adjusting for it",
               if (arg == "covariates") ", or ask for `missing_covariates = \"indicator\"`", ".")
      )
    }
    frame[[v]] <- fill_missing_covariate(frame[[v]], absent_value)
    indicators[[paste0(v, " missing")]] <- as.numeric(absent_value)
  }
  if (length(indicators) > 0L) {
    attr(frame, "missing") <- do.call(cbind, indicators)
  }
  frame
}

fill_missing_covariate <- function(x, absent_value) {
  if (is.numeric(x) || is.logical(x)) {
    x[absent_value] <- 0
    return(x)
  }
  x <- as.character(x)
  x[absent_value] <- "(missing)"
  factor(x)
}

# The strata after pooling; attribute `pooled_into`, the stratum each small
# one joined, named by it.
pool_small_strata <- function(stratum, arms, pool_strata, min_stratum_size) {
  counts <- table(stratum, arms)
  small <- rownames(counts)[apply(counts < min_stratum_size, 1L, any)]
  if (length(small) == 0L) {
    return(structure(stratum, pooled_into = stats::setNames(character(), character())))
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
  target <- "pooled"
  pooled_counts <- table(factor(pooled, levels = unique(pooled)), arms)
  if (any(pooled_counts["pooled", ] < min_stratum_size) && nrow(pooled_counts) > 1L) {
    others <- pooled_counts[rownames(pooled_counts) != "pooled", , drop = FALSE]
    target <- rownames(others)[which.max(rowSums(others))]
    pooled[pooled == "pooled"] <- target
  }
  structure(
    factor(pooled, levels = intersect(c(levels(stratum), "pooled"), pooled)),
    pooled_into = stats::setNames(rep(target, length(small)), small)
  )
}

# ---- from a call's arguments -------------------------------------------------

# The adjustment a call asks for (NULL when it asks for none): the covariate
# matrix of each arm's subjects, rows in the order of the engine's subjects
# (vd$subjects), and the words print uses for it. Baseline values come from
# `baseline` (one row per subject, keyed by the identifier column) or else
# from the records' data frame `frame`, where they must be constant within
# a subject. Adjustment needs two arms or more: in one arm the covariates'
# overall mean is the arm's own, so the adjusted area would be the
# unadjusted one, with the variance of its influence values.
resolve_adjustment <- function(vd, covariates, strata, baseline, pool_strata,
                               missing_covariates, inference) {
  pool_strata <- check_flag(pool_strata, "pool_strata")
  missing_covariates <- check_choice(missing_covariates, c("refuse", "indicator"),
                                     "missing_covariates")
  if (is.null(covariates) && is.null(strata)) {
    return(NULL)
  }
  if (inference != "influence") {
    vornix_abort(
      "Adjustment for `covariates` or `strata` is available with `inference = \"influence\"` ",
      "only; `inference = \"", inference, "\"` would resample the unadjusted areas."
    )
  }
  if (length(vd$arms) < 2L) {
    vornix_abort(
      "Adjustment for `covariates` or `strata` compares arms; the data have one arm",
      if (!is.null(vd$columns$arm)) paste0(" (`", vd$arms, "`)"), ". Within one arm the ",
      "covariates' mean is the arm's own, so the adjusted area would be the unadjusted one, ",
      "with its variance: drop `covariates` and `strata`."
    )
  }
  variables <- unique(c(
    if (inherits(covariates, "formula")) all.vars(covariates),
    if (inherits(strata, "formula")) all.vars(strata)
  ))
  subjects <- subject_baseline(vd, baseline, variables)
  design <- covariate_design(subjects, vd$subjects$id, vd$subjects$arm, covariates, strata,
                             pool_strata, missing_covariates = missing_covariates)
  rows <- arm_slices(seq_len(nrow(vd$subjects)), vd$subject_rows, vd$arms)
  list(
    x = lapply(rows, function(r) design$x[r, , drop = FALSE]),
    covariates = if (!is.null(covariates)) attr(stats::terms(covariates), "term.labels"),
    strata = if (!is.null(strata)) all.vars(strata),
    n_strata = if (!is.null(design$strata)) nlevels(design$strata),
    pooled = length(design$pooled_into) > 0L,
    pooled_into = design$pooled_into
  )
}

# The lines a printed fit gives on its adjustment: "Adjusted for: age, sex;
# strata: region (4 strata, after pooling "north" into "south")", then the
# covariate columns it dropped, if any; none for `covariates = ~ 1`, which
# adjusts for nothing but keeps the joint covariance of the areas.
adjustment_words <- function(adjustment) {
  if (is.null(adjustment)) {
    return(NULL)
  }
  parts <- c(
    if (length(adjustment$covariates) > 0L) paste(adjustment$covariates, collapse = ", "),
    if (length(adjustment$strata) > 0L) {
      paste0("strata: ", paste(adjustment$strata, collapse = ", "),
             " (", adjustment$n_strata, " strata", pooling_words(adjustment), ")")
    }
  )
  c(
    if (length(parts) > 0L) paste0("Adjusted for: ", paste(parts, collapse = "; ")),
    if (length(adjustment$dropped) > 0L) dropped_words(adjustment$dropped)
  )
}

# Which strata were pooled into which: ", after pooling "1", "2" into
# "3"". Fits made before the pooled strata were kept say only that small
# ones were pooled.
pooling_words <- function(adjustment) {
  into <- adjustment$pooled_into
  if (!isTRUE(adjustment$pooled)) {
    return("")
  }
  if (is.null(into)) {
    return(", small ones pooled")
  }
  sources <- paste0("\"", names(into), "\"")
  paste0(", after pooling ", paste(sources, collapse = ", "), " into \"", into[[1]], "\"")
}

# A fit with its adjustment recorded: what print says it adjusted for (from
# the influence object's `adjustment`, which adjust_step() completes with
# the columns it dropped), the strata pooled and `covariance`, the joint
# covariance of the adjusted areas at all taus (rows arms within tau). A fit
# without adjustment is returned as it is.
with_adjustment <- function(fit, adjustment, covariance) {
  if (!is.null(adjustment)) {
    fit$adjustment <- c(
      adjustment[c("covariates", "strata", "n_strata", "pooled", "pooled_into", "dropped")],
      list(covariance = covariance)
    )
  }
  fit
}

# What glance() says was adjusted for, "age, sex; strata: region"; no column
# for an unadjusted fit.
adjustment_columns <- function(adjustment) {
  words <- adjustment_words(adjustment)
  adjusted_for <- grep("^Adjusted for: ", words, value = TRUE)
  if (length(adjusted_for) > 0L) sub("^Adjusted for: ", "", adjusted_for)
}
