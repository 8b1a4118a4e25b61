# The covariate design of an adjusted analysis: the baseline covariates and
# strata a call asks for, read per subject, checked (missing values, values
# that are not finite, small strata) and expanded into the numeric matrix
# whose columns the adjustment regresses the influence values on.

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
  check_formula_columns(formula, arg, baseline)
  variables <- all.vars(formula)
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
