#' Analysis results data of a fit
#'
#' The estimates of a fit of areas ([vornix_auc()] or
#' [vornix_area_curve()]), with their intervals, contrasts and p-values, as
#' analysis results data in the layout of the cards package: one row per
#' statistic, with the arm in `group1`/`group1_level`, the value in
#' `variable` and the truncation time in `variable_level`, so that the table
#' tools built on that layout take it. Rows without a group describe the
#' analysis: the estimand, the integration rule, the inference, the
#' confidence level, the reference arm, the adjustment and the unit of
#' time (`context = "vornix_design"`), and the value's label
#' (`context = "attributes"`, `stat_name = "label"`).
#'
#' @param fit A fit of [vornix_auc()] or [vornix_area_curve()].
#' @return A data frame with the columns `group1`, `group1_level`,
#'   `group2`, `group2_level`, `variable`, `variable_level`, `context`,
#'   `stat_name`, `stat_label`, `stat`, `fmt_fun`, `warning` and `error`
#'   (those after `variable` but `context`, `stat_name` and `stat_label`
#'   are lists). The arms' estimates have `context = "vornix_area"`; the
#'   contrasts `"vornix_difference"` or `"vornix_ratio"`, with the reference
#'   arm in `group2_level`. When cards is installed the result is a `card`
#'   object.
#' @seealso [tidy()][vornix_auc-methods] for one row per estimate.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
#' ard <- ard_vornix(fit)
#' ard[ard$stat_name %in% c("estimate", "p.value"), c("group1_level", "context", "stat")]
#' @export
ard_vornix <- function(fit) {
  if (!inherits(fit, c("vornix_auc", "vornix_area_curve"))) {
    vornix_abort("`fit` must be a fit of vornix_auc() or vornix_area_curve(); got ",
                 describe_value(fit), ".")
  }
  variable <- fit$value_column
  area_label <- if (identical(fit$estimand, "while_alive")) "While-alive mean" else {
    "Area under the mean curve"
  }
  estimates <- fit$estimates
  arms <- ard_statistics(estimates, "arm", estimates$arm, NA, NA, variable,
                         "vornix_area", area_label)
  contrasts <- fit$contrasts
  compared <- if (!is.null(contrasts) && nrow(contrasts) > 0L) {
    ard_statistics(contrasts, "arm", contrasts$arm, "reference", contrasts$reference, variable,
                   paste0("vornix_", contrasts$type),
                   ifelse(contrasts$type == "ratio", "Ratio", "Difference"))
  }
  parts <- Filter(Negate(is.null), list(arms, compared, ard_design(fit, variable)))
  ard_card(lapply(stats::setNames(nm = names(arms)), function(column) {
    do.call(c, lapply(parts, `[[`, column))
  }))
}

# Statistic names and their labels in the rows of the ARD, in this order.
ard_stat_labels <- c(
  n = "N", n.tau = "N followed at tau", estimate = NA, std.error = "Standard error",
  conf.low = "CI lower bound", conf.high = "CI upper bound",
  band.low = "Simultaneous band lower bound", band.high = "Simultaneous band upper bound",
  statistic = "Test statistic", p.value = "p-value"
)

# One row per statistic of each row of `table` (estimates or contrasts),
# statistics in the order of ard_stat_labels: the group (`group`, `level`,
# and the second group `group2`, `level2`), the truncation time as the
# variable's level, and `context` and the label of the estimate, one per
# row of `table` or one for all.
ard_statistics <- function(table, group, level, group2, level2, variable, context,
                           estimate_label) {
  stats <- intersect(names(ard_stat_labels), names(table))
  n_rows <- nrow(table)
  each <- function(x) rep(rep_len(x, n_rows), each = length(stats))
  labels <- ard_stat_labels[stats]
  row_labels <- rep(labels, n_rows)
  row_labels[is.na(row_labels)] <- each(estimate_label)[is.na(row_labels)]
  list(
    group1 = each(group), group1_level = as.list(each(as.character(level))),
    group2 = each(group2),
    group2_level = if (is.na(group2)) rep(list(NULL), n_rows * length(stats)) else {
      as.list(each(as.character(level2)))
    },
    variable = rep(variable, n_rows * length(stats)),
    variable_level = as.list(each(table$tau)),
    context = each(context),
    stat_name = rep(stats, n_rows),
    stat_label = unname(row_labels),
    # row by row: the statistics of each row of `table` in turn
    stat = as.list(as.vector(t(vapply(table[stats], as.double, numeric(n_rows)))))
  )
}

# Rows describing the analysis, and the value's label as cards gives a
# variable's label.
ard_design <- function(fit, variable) {
  design <- list(
    estimand = fit$estimand,
    method = fit$method,
    inference = if (is.null(fit$inference)) "influence" else fit$inference,
    conf.level = fit$conf.level,
    reference = fit$reference,
    adjustment = adjustment_columns(fit$adjustment),
    time_unit = fit$time_unit
  )
  design <- design[lengths(design) > 0L]
  labels <- c(
    estimand = "Estimand", method = "Integration rule", inference = "Inference",
    conf.level = "Confidence level", reference = "Reference arm", adjustment = "Adjusted for",
    time_unit = "Unit of time"
  )
  n <- length(design) + 1L
  list(
    group1 = rep(NA_character_, n), group1_level = rep(list(NULL), n),
    group2 = rep(NA_character_, n), group2_level = rep(list(NULL), n),
    variable = rep(variable, n), variable_level = rep(list(NULL), n),
    context = c(rep("vornix_design", n - 1L), "attributes"),
    stat_name = c(names(design), "label"),
    stat_label = c(unname(labels[names(design)]), "Variable Label"),
    stat = c(unname(design), list(value_name(fit)))
  )
}

# The stacked rows as a data frame, with the columns cards expects of
# every statistic (its format and the conditions it raised), and as a
# `card` when cards is installed.
ard_card <- function(columns) {
  n <- length(columns$stat)
  columns$fmt_fun <- rep(list(NULL), n)
  columns$warning <- rep(list(NULL), n)
  columns$error <- rep(list(NULL), n)
  out <- structure(columns, class = "data.frame", row.names = .set_row_names(n))
  if (is_installed("cards")) cards::as_card(out) else out
}
