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
#' example into `age_group`). Every level needs at least 2 subjects in each
#' arm. A subgroup's results are exactly those of `vornix_auc()` on its
#' subjects alone, with the origin of the whole data set; with `covariates`
#' or `strata`, each subgroup is adjusted within itself.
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
    vornix_auc(part, tau = tau, reference = reference, method = method,
               estimand = estimand, after_terminal = after_terminal,
               terminal_adds = terminal_adds,
               conf.level = conf.level, covariates = design$covariates, strata = design$strata,
               baseline = baseline, pool_strata = pool_strata,
               missing_covariates = missing_covariates)
  }
  factors <- baseline_frame(subject_baseline(vd, baseline, all.vars(by)), by, "by",
                            vd$subjects$id)
  overall <- fit_to(vd)

  # Each level's subjects are a slice of the prepared data, analysed as
  # they stand: the records are neither read nor checked again.
  fits <- list()
  for (factor_name in names(factors)) {
    groups <- as.factor(factors[[factor_name]])
    for (level in levels(groups)) {
      chosen <- groups == level
      check_subgroup_sizes(vd$subjects$arm[chosen], factor_name, level)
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
      call = match.call()
    ),
    class = "vornix_subgroups"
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
