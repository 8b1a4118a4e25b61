#' Areas and contrasts within subgroups, with tests of heterogeneity
#'
#' For each level of each subgrouping factor in `by`, fits [vornix_auc()] to
#' the subjects of that level alone: each arm's area up to `tau` and the
#' contrast of every arm against the reference arm, with their intervals and
#' the numbers of subjects. For each factor, a Wald test of heterogeneity
#' asks whether the contrast is the same in all its levels. `plot()` and
#' `autoplot()` draw the forest plot of trial reports.
#'
#' @section Subgroups:
#' A subgrouping factor is a baseline variable: it is read, as covariates
#' are, from the records (constant within a subject) or from `baseline`,
#' and missing values are refused with the subjects named. Numeric
#' variables are taken level by level: cut a continuous one first (for
#' example into `age_group`). A level without subjects (an unused level of
#' a factor) is dropped with a message; every other needs at least 2
#' subjects in each arm, and `tau`, given or by default, must lie inside the
#' follow-up of every arm in every subgroup (the message names the
#' subgroups that end earlier and the `tau` all of them admit). The data
#' need two arms or more. A subgroup's results are exactly those of `vornix_auc()` on its
#' subjects alone, with the origin of the whole data set; with `covariates`
#' or `strata`, each subgroup is adjusted within itself (those kept with
#' prepared data, see the section *Design* of [vornix_data()], serve as
#' defaults). Subjects are taken as independent: a cluster kept with prepared
#' data is not used, since clusters spanning the levels of a factor would
#' make the subgroups' contrasts correlated, which the test of heterogeneity
#' below does not allow for.
#'
#' @section Test of heterogeneity:
#' The subgroups of one factor hold disjoint sets of subjects, so their
#' contrasts are independent. With estimates `c_l` and standard errors
#' `s_l`, weights `w_l = 1 / s_l^2` and their weighted mean `c`, the
#' statistic `sum(w_l * (c_l - c)^2)` has under homogeneity a chi-square
#' distribution with one degree of freedom fewer than the levels. A ratio is
#' tested on the log scale.
#'
#' @inheritParams vornix_auc
#' @param by A one-sided formula of subgrouping factors, such as
#'   `~ sex + age_group`.
#' @param tau Truncation time, one value; by default as in [vornix_auc()].
#' @param contrast `"difference"` (default) or `"ratio"`: the contrast shown
#'   and tested.
#' @param ... As for [vornix_auc()]: the column names, or the formula.
#'
#' @return An object of class `vornix_subgroups` with
#'   [`print()`][print.vornix_subgroups], [`tidy()`][tidy.vornix_subgroups],
#'   [`plot()`][plot.vornix_subgroups] and
#'   [`autoplot()`][autoplot.vornix_subgroups] methods. Its elements:
#'   * `subgroups`: one row per factor, level and contrast, with `factor`,
#'     `level`, `contrast`, `arm`, `reference`, the numbers of subjects of the
#'     arm and the reference (`n`, `n.reference`), `estimate`, `std.error`,
#'     `conf.low`, `conf.high` and `p.value`;
#'   * `areas`: each arm's area in each subgroup (`factor`, `level`, `arm`,
#'     `n`, `estimate`, `std.error`, `conf.low`, `conf.high`);
#'   * `heterogeneity`: one row per factor and contrast, with `statistic`,
#'     `df` and `p.value`;
#'   * `overall`: the contrasts over all subjects, as in `vornix_auc()`;
#'   * `contrast`, `tau`, `reference`, `n` (subjects per arm), `conf.level`,
#'     `adjustment` and `call`.
#' @seealso [vornix_auc()] for a single analysis.
#' @examples
#' set.seed(4)
#' sim <- simulate_vornix(n = 200, rate = c(1, 0.7), follow_up = 3,
#'                        rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5))
#' trial <- sim$data
#' trial$sex <- ifelse(trial$binary == 1, "female", "male")
#' trial$age_group <- cut(trial$continuous, c(-Inf, -0.5, 0.5, Inf),
#'                        labels = c("young", "middle", "old"))
#' sg <- vornix_subgroups(trial, arm = "arm", by = ~ sex + age_group, tau = 3)
#' sg
#' tidy(sg, component = "heterogeneity")
#' plot(sg)
#' @export
vornix_subgroups <- function(data, ..., by, tau = NULL, reference = NULL,
                             contrast = c("difference", "ratio"),
                             method = c("trapezoid", "left", "right"),
                             conf.level = 0.95, covariates = NULL, strata = NULL,
                             baseline = NULL, pool_strata = FALSE,
                             missing_covariates = c("refuse", "indicator"),
                             estimand = c("area", "while_alive", "mean_at_tau",
                                          "while_alive_rate"),
                             after_terminal = NULL, terminal_adds = 0) {
  by <- if (!missing(by)) by
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_subgroups)),
                     .design = design_request(covariates = covariates, strata = strata, by = by,
                                              baseline = baseline))
  design <- analysis_design(vd, covariates = covariates, strata = strata)
  vd <- design$vd
  contrast <- check_choice(contrast, c("difference", "ratio"), "contrast")
  if (is.null(by)) {
    vornix_abort("`by` must name the subgrouping factors, as in `by = ~ sex + age_group`.")
  }
  if (length(tau) > 1L) {
    vornix_abort("`tau` must be one value for subgroups; got ", length(tau), ".")
  }
  # the rule is resolved once, so that every slice uses the data's
  after_terminal <- rule_label(terminal_rule(after_terminal, terminal_adds, vd))
  fit_to <- function(part) {
    part_design <- list(vd = part, cluster = NULL, covariates = design$covariates,
                        strata = design$strata)
    auc_fit(part_design, tau, reference, method, "influence", conf.level, n_samples = 1000,
            parallel = FALSE, estimand, after_terminal, terminal_adds, baseline, pool_strata,
            missing_covariates, call = NULL, curves = FALSE)
  }
  factors <- baseline_frame(subject_baseline(vd, baseline, all.vars(by)), by, "by",
                            vd$subjects$id)
  factors <- subgroup_factors(factors, vd, tau)
  overall <- fit_to(vd)

  # Each level's subjects are a slice of the prepared data, analysed as
  # they stand: the records are neither read nor checked again.
  fits <- list()
  for (factor_name in names(factors)) {
    groups <- as.factor(factors[[factor_name]])
    for (level in levels(groups)) {
      chosen <- groups == level
      fits[[length(fits) + 1L]] <- list(
        factor = factor_name, level = level, fit = fit_to(subset_subjects(vd, chosen))
      )
    }
  }
  subgroups <- stack_rows(lapply(fits, subgroup_contrasts, type = contrast))
  structure(
    list(
      subgroups = subgroups,
      areas = stack_rows(lapply(fits, function(f) {
        cbind(factor = f$factor, level = f$level,
              f$fit$estimates[c("arm", "n", "estimate", "std.error", "conf.low", "conf.high")])
      })),
      heterogeneity = subgroup_heterogeneity(subgroups, contrast),
      overall = overall$contrasts[overall$contrasts$type == contrast, ],
      contrast = contrast,
      tau = overall$tau,
      reference = overall$reference,
      n = stats::setNames(overall$estimates$n, overall$estimates$arm),
      conf.level = conf.level,
      arm_levels = vd$arms,
      adjustment = overall$adjustment,
      value_column = overall$value_column,
      value_label = overall$value_label,
      time_unit = overall$time_unit,
      call = match.call()
    ),
    class = "vornix_subgroups"
  )
}

# The subgrouping factors as factors, checked before any fit. A level that
# holds no subject (an unused level of a factor) is dropped, with a
# message; every other needs 2 subjects in each arm, and the truncation
# time, given or by default that of all subjects, must lie inside the
# follow-up of every arm in every subgroup (check_subgroup_tau()).
subgroup_factors <- function(factors, vd, tau) {
  if (length(vd$arms) < 2L) {
    vornix_abort(
      "vornix_subgroups() compares arms within each subgroup; the data have one arm",
      if (!is.null(vd$columns$arm)) paste0(" (`", vd$arms, "`)"), ". For one arm's areas ",
      "in each subgroup, fit vornix_auc() to the subgroup's subjects."
    )
  }
  subjects <- vd$subjects
  followed <- list()
  for (factor_name in names(factors)) {
    groups <- as.factor(factors[[factor_name]])
    unused <- levels(groups)[tabulate(groups, nlevels(groups)) == 0L]
    if (length(unused) > 0L) {
      message(
        "Dropped ", if (length(unused) == 1L) "level" else "levels", " of `", factor_name,
        "` without subjects: ", paste(unused, collapse = ", "), "."
      )
      groups <- droplevels(groups)
    }
    for (level in levels(groups)) {
      chosen <- groups == level
      arms <- subjects$arm[chosen]
      check_subgroup_sizes(arms, factor_name, level)
      followed[[paste0("`", factor_name, "` = ", level)]] <- tau_bounds(
        vd, split(subjects$first_time[chosen], arms), split(subjects$end_time[chosen], arms)
      )
    }
    factors[[factor_name]] <- groups
  }
  check_subgroup_tau(followed, resolve_tau(tau, vd))
  factors
}

# A truncation time inside the follow-up of all subjects may lie beyond
# that of a subgroup, whose own default would then be earlier: refused,
# naming the subgroups and the range every subgroup admits. `followed`:
# per subgroup, named by it, its tau_bounds(); `tau`: resolve_tau()'s.
check_subgroup_tau <- function(followed, tau) {
  lower <- vapply(followed, `[[`, numeric(1), "lower")
  upper <- vapply(followed, `[[`, numeric(1), "upper")
  outside <- tau$value <= lower | tau$value > upper
  if (!any(outside)) {
    return(invisible())
  }
  ends <- paste0(names(followed)[outside], " (greater than ",
                 vapply(lower[outside], format, ""), " and at most ",
                 vapply(upper[outside], format, ""), ")", collapse = ", ")
  vornix_abort(
    if (tau$defaulted) {
      paste0("The default `tau` = ", format_taus(tau$value),
             " (the end of the shortest follow-up among the arms)")
    } else {
      paste0("`tau` = ", format_taus(tau$value))
    },
    " is not inside the follow-up of every arm in ",
    if (sum(outside) == 1L) "subgroup " else "subgroups ", ends, ". ",
    if (max(lower) < min(upper)) {
      paste0("Give a `tau` greater than ", format(max(lower)), " and at most ",
             format(min(upper)), ", inside that of every subgroup.")
    } else {
      "No `tau` is inside the follow-up of every subgroup: coarsen or drop the factor."
    }
  )
}

check_subgroup_sizes <- function(arms, factor_name, level) {
  n <- table(arms)
  if (any(n < 2L)) {
    vornix_abort(
      "Subgroup `", factor_name, "` = ", level, " needs at least 2 subjects in every arm; it has ",
      paste0(names(n), ": ", n, collapse = ", "), "."
    )
  }
}

# The contrasts of one subgroup's fit, of the type shown, with the numbers
# of subjects of each arm.
subgroup_contrasts <- function(subgroup, type) {
  fit <- subgroup$fit
  rows <- fit$contrasts[fit$contrasts$type == type, ]
  n <- stats::setNames(fit$estimates$n, fit$estimates$arm)
  data.frame(
    factor = subgroup$factor, level = subgroup$level,
    rows[c("contrast", "arm", "reference")],
    n = unname(n[rows$arm]), n.reference = unname(n[rows$reference]),
    rows[c("estimate", "std.error", "conf.low", "conf.high", "p.value")]
  )
}

# The test of heterogeneity of each contrast across the levels of each
# factor; ratios on the log scale (the standard error of a log ratio is
# that of the ratio over the ratio).
subgroup_heterogeneity <- function(subgroups, type) {
  keys <- unique(subgroups[c("factor", "contrast")])
  stack_rows(lapply(seq_len(nrow(keys)), function(i) {
    rows <- subgroups[subgroups$factor == keys$factor[i] & subgroups$contrast == keys$contrast[i], ]
    test <- if (type == "ratio") {
      heterogeneity_test(log(rows$estimate), rows$std.error / rows$estimate)
    } else {
      heterogeneity_test(rows$estimate, rows$std.error)
    }
    cbind(keys[i, ], test)
  }))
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
