#' Methods for subgroup analyses
#'
#' Printing, tidying, `glance()` (one row describing the analysis) and the
#' forest plot of the result of [vornix_subgroups()]. The forest plot has
#' one row per subgroup, under a heading row per factor, and a first row for
#' all subjects: the contrast's estimate and interval (on a log axis for a
#' ratio), a dashed line at the overall estimate and a solid one at no
#' difference, and as text columns the numbers of subjects of the arm and
#' the reference arm and, on each factor's heading row, the p-value of the
#' test of heterogeneity.
#'
#' @param x,object A `vornix_subgroups` object.
#' @param digits Number of significant digits printed.
#' @param component `"subgroups"` (default): one row per subgroup and
#'   contrast; `"areas"`: each arm's area in each subgroup;
#'   `"heterogeneity"`: the tests of heterogeneity.
#' @param arm With more than two arms, the arm whose contrast against the
#'   reference is drawn; by default the first other arm, with a message
#'   naming the contrast drawn and the arms that give the others.
#' @param col Colour of the points and intervals.
#' @param xlab,main Axis label and title.
#' @param ... Not used; an unknown argument is an error.
#'
#' @return `print()` and `plot()` return `x` invisibly; `autoplot()` a
#'   ggplot. `tidy()` gives a data frame; for `"subgroups"` one row per
#'   subgroup and contrast with the columns `factor`, `level`, `contrast`,
#'   `arm`, `reference`, `n`, `n.reference`, `estimate`, `std.error`,
#'   `p.value`, `conf.low` and `conf.high`, in broom's order. `glance()`
#'   gives one row: `tau`, `contrast`, `conf.level`, `n.arms`, `nobs`,
#'   `n.factors`, `n.subgroups` and, for adjusted areas, `adjusted.for`.
#' @examples
#' set.seed(4)
#' sim <- simulate_vornix(n = 150, rate = c(1, 0.7), follow_up = 3,
#'                        rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5))
#' trial <- sim$data
#' trial$sex <- ifelse(trial$binary == 1, "female", "male")
#' sg <- vornix_subgroups(trial, arm = "arm", by = ~ sex, tau = 3, contrast = "ratio")
#' print(sg)
#' tidy(sg)
#' glance(sg)
#' plot(sg)
#' @name vornix_subgroups-methods
NULL

# " of <the value>" in print()'s heading; empty for analyses saved before
# they kept the value's column.
subgroup_value_words <- function(x) {
  if (is.null(x$value_column)) "" else paste0(" of ", describe_value_column(x$value_column, x$value_label))
}

#' @rdname vornix_subgroups-methods
#' @export
print.vornix_subgroups <- function(x, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_subgroups)), first = "x")
  digits <- check_digits(digits)
  print_call(x$call)
  cat("Subgroups: ", x$contrast, " of the areas", subgroup_value_words(x), " up to tau = ",
      format_number(x$tau, digits), " against ", x$reference, "; ",
      format(100 * x$conf.level), "% confidence level", describe_time_unit(x$time_unit), "\n",
      sep = "")
  if (!is.null(x$adjustment)) cat(paste0(adjustment_words(x$adjustment), "\n"), sep = "")
  overall <- x$overall
  cat("\nAll subjects:\n")
  print(format_table(overall[c("contrast", "estimate", "conf.low", "conf.high", "p.value")],
                     digits), row.names = FALSE)
  cat("\nBy subgroup:\n")
  shown <- x$subgroups[c("factor", "level", "contrast", "n", "n.reference", "estimate",
                         "conf.low", "conf.high", "p.value")]
  print(format_table(shown, digits), row.names = FALSE)
  cat("\nHeterogeneity across levels (Wald", if (x$contrast == "ratio") ", log ratio", "):\n",
      sep = "")
  print(format_table(x$heterogeneity, digits), row.names = FALSE)
  invisible(x)
}

#' @rdname vornix_subgroups-methods
#' @export
tidy.vornix_subgroups <- function(x, component = c("subgroups", "areas", "heterogeneity"),
                                  ...) {
  check_dots_names(dots_names(...), names(formals(tidy.vornix_subgroups)), first = "x")
  component <- check_choice(component, c("subgroups", "areas", "heterogeneity"), "component")
  out <- x[[component]]
  if (component == "subgroups") {
    # broom's order: the test before the interval
    out <- out[c(setdiff(names(out), c("conf.low", "conf.high")), "conf.low", "conf.high")]
  }
  out
}

#' @rdname vornix_subgroups-methods
#' @export
glance.vornix_subgroups <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(glance.vornix_subgroups)), first = "x")
  out <- data.frame(
    tau = x$tau, contrast = x$contrast, conf.level = x$conf.level,
    n.arms = length(x$arm_levels), nobs = sum(x$n),
    n.factors = length(unique(x$subgroups$factor)),
    n.subgroups = nrow(unique(x$subgroups[c("factor", "level")]))
  )
  out$adjusted.for <- adjustment_columns(x$adjustment)
  out
}
