#' Methods for areas across tau
#'
#' Printing, summaries, tidy tables and plots of the result of
#' [vornix_area_curve()]. `print()` shows the areas and differences at a few
#' times of the grid, the critical values of the simultaneous bands and the
#' tests of no difference over the grid; `summary()` adds the standard
#' errors and the follow-up of the arms; `glance()` describes the analysis
#' in one row. `plot()` (base graphics) and `autoplot()` (a ggplot; needs the
#' 'ggplot2' package) draw the areas of the arms as curves in tau with their
#' simultaneous bands shaded and their pointwise intervals as dashed lines,
#' and beside them the difference of every arm against the reference with
#' its band and the zero line.
#'
#' @param x,object A `vornix_area_curve` object.
#' @param n Number of times of the grid shown in printed tables, spread
#'   evenly over it (all when the grid is shorter).
#' @param digits Number of significant digits printed.
#' @param component `"curve"` (default) for the areas and differences at
#'   every tau, `"test"` for the tests of no difference over the grid.
#' @param which Panels to draw: `"area"` (the areas of the arms) and
#'   `"difference"` (the differences against the reference); by default
#'   both when there are two or more arms.
#' @param col Colours of the arms; a difference takes the colour of its
#'   non-reference arm.
#' @param lwd Line width of the estimates.
#' @param xlab,main Axis label and title; by default the x axis gives the
#'   unit of time when the data name it.
#' @param legend Where the legend goes: by default (`"auto"`) below the
#'   panels, across the figure; a keyword of [graphics::legend()] puts it in
#'   that corner of the first panel; `NULL` draws none. It names the arms'
#'   colours (a difference takes its arm's) and keys the shaded
#'   simultaneous band and the dashed pointwise intervals; `autoplot()` keys
#'   them the same way.
#' @param xlim,ylim With `autoplot()`: the limits of the axes, as
#'   [ggplot2::coord_cartesian()] sets them (the same in every panel).
#' @param conf.level The level of the intervals and bands: only the fit's own
#'   level is accepted, since the multiplier draws of the bands are not kept
#'   (call [vornix_area_curve()] again for another).
#' @param row.names,optional Ignored; present for compatibility with
#'   [as.data.frame()].
#' @param ... For `plot()`, graphical parameters, as base plots take them:
#'   `xlim` and `ylim` (the same in every panel), `lty` (line types of the
#'   estimates), `sub`, and any parameter of [graphics::par()] such as `las`
#'   or `cex.axis`. Otherwise not used: an unknown argument to any of these
#'   methods is an error, with the closest argument name suggested.
#'
#' @return `print()` and `plot()` return `x` invisibly; `summary()` an object
#'   of class `summary.vornix_area_curve`; `autoplot()` a ggplot.
#'   `tidy()` with `component = "curve"` and `as.data.frame()` give one row
#'   per arm or contrast and tau, with the columns `term` (the arm, or
#'   `"treatment - control"`), `type` (`"area"` or `"difference"`), `tau`,
#'   `estimate`, `std.error`, `conf.low`, `conf.high` (pointwise interval),
#'   `band.low` and `band.high` (simultaneous band) and `estimand`; with
#'   `component = "test"`, one row per contrast with the columns `term`,
#'   `statistic` (the largest standardised difference over the grid),
#'   `p.value` and `critical.value` (of the band of the difference).
#'   `glance()` gives one row: `tau` (the grid, as a list), `tau.defaulted`,
#'   `method`, `inference` (always `"influence"`), `conf.level`,
#'   `n.multiplier`, `n.arms`, `nobs`, `estimand`, `n.clusters` (`NA`
#'   without clusters) and, for adjusted areas, `adjusted.for`.
#' @examples
#' set.seed(1)
#' ac <- vornix_area_curve(vornix_trial, arm = "arm", tau = seq(0.25, 3, by = 0.25))
#' print(ac, n = 3)
#' summary(ac)
#' tidy(ac)
#' tidy(ac, component = "test")
#' glance(ac)
#' plot(ac)
#' plot(ac, which = "area", legend = "topleft")
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(ac)
#' }
#' @name vornix_area_curve-methods
NULL

#' @rdname vornix_area_curve-methods
#' @export
print.vornix_area_curve <- function(x, n = 5, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_area_curve)), first = "x")
  digits <- check_digits(digits)
  print_call(x$call)
  cat(area_curve_header(x), sep = "\n")
  shown <- spread_taus(x$taus, n)
  cols <- c("tau", "estimate", if (!is.null(x$estimates$df)) "df",
            "conf.low", "conf.high", "band.low", "band.high")
  print_area_tables(x, shown, cols, digits)
  invisible(x)
}

#' @rdname vornix_area_curve-methods
#' @export
summary.vornix_area_curve <- function(object, n = 10, conf.level = object$conf.level, ...) {
  check_dots_names(dots_names(...), names(formals(summary.vornix_area_curve)), first = "object")
  check_area_curve_level(conf.level, object)
  structure(c(object, list(shown_taus = spread_taus(object$taus, n))),
            class = "summary.vornix_area_curve")
}

#' @rdname vornix_area_curve-methods
#' @export
print.summary.vornix_area_curve <- function(x, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.summary.vornix_area_curve)),
                   first = "x")
  digits <- check_digits(digits)
  print_call(x$call)
  cat(area_curve_header(x), sep = "\n")
  print_tau_bounds(x$tau_bounds, digits)
  cat("Subjects: ", paste0(names(x$n), " ", x$n, collapse = ", "), "\n", sep = "")
  cols <- c("tau", "estimate", "std.error", if (!is.null(x$estimates$df)) "df",
            "conf.low", "conf.high", "band.low", "band.high")
  print_area_tables(x, x$shown_taus, cols, digits, arm_cols = "n.tau")
  invisible(x)
}

area_curve_header <- function(x) {
  taus <- x$taus
  grid <- if (length(taus) == 1L) {
    paste("tau =", format_number(taus, 4))
  } else {
    paste0(length(taus), " values of tau from ", format_number(taus[1], 4), " to ",
           format_number(taus[length(taus)], 4))
  }
  what <- switch(x$estimand,
    area = "Areas under the mean curve",
    while_alive = "While-alive means (area / time alive)",
    mean_at_tau = "Means at tau of the curve",
    while_alive_rate = "Rates while alive (mean at tau / time alive)"
  )
  c(
    paste0(what, " of ", describe_value_column(x$value_column, x$value_label),
           after_terminal_words(x$after_terminal, x$terminal_adds),
           " across tau: ", grid, describe_time_unit(x$time_unit),
           if (x$taus_defaulted) default_grid_note(x$taus_cut) else ""),
    paste0("Integration rule: ", x$method, "; influence-function standard errors; ",
           format(100 * x$conf.level), "% pointwise Wald intervals and simultaneous bands (",
           x$n_multiplier, " multiplier draws)"),
    if (isTRUE(x$n_clusters > 0L)) {
      paste0("Standard errors and bands robust to clustering: ", x$n_clusters,
             " clusters, one multiplier each; intervals from t with `df` degrees of freedom")
    },
    adjustment_words(x$adjustment)
  )
}

# Where a default grid ends and why; fits made before grids were cut do
# not say.
default_grid_note <- function(cut) {
  if (is.null(cut)) {
    return(" (default grid)")
  }
  paste0("\nDefault grid: up to ", if (cut) {
    "where every arm has 10 subjects and 5% of them followed"
  } else {
    "the end of the shortest follow-up among the arms"
  })
}

# Evenly spread times of the grid, at most n of them.
spread_taus <- function(taus, n) {
  taus[spread_indices(length(taus), check_count(n, "n"))]
}

print_area_tables <- function(x, shown, cols, digits, arm_cols = NULL) {
  est <- x$estimates[x$estimates$tau %in% shown, c("arm", cols[1], arm_cols, cols[-1])]
  cat("\nAreas by arm:\n")
  print(format_table(est, digits), row.names = FALSE)
  if (nrow(x$contrasts) > 0L) {
    con <- x$contrasts[x$contrasts$tau %in% shown, c("contrast", cols)]
    cat("\nDifferences against ", x$reference, ":\n", sep = "")
    print(format_table(con, digits), row.names = FALSE)
  }
  crit <- x$critical_values
  cat("\nCritical values of the simultaneous bands (pointwise: ",
      pointwise_critical_text(x, digits), "):\n", sep = "")
  print(format_table(crit[c("term", "critical.value")], digits), row.names = FALSE)
  if (nrow(x$tests) > 0L) {
    cat("\nTest of no difference at any tau of the grid:\n")
    tests <- format_table(x$tests[c("contrast", "statistic")], digits)
    tests$p.value <- format_multiplier_p(x$tests$p.value, x$n_multiplier, digits)
    print(tests, row.names = FALSE)
  }
}

# The pointwise intervals' critical value: the normal quantile, or with
# clustered subjects the t quantile of each number of degrees of freedom.
pointwise_critical_text <- function(x, digits) {
  level <- (1 + x$conf.level) / 2
  if (is.null(x$estimates$df)) {
    return(format_number(stats::qnorm(level), digits))
  }
  df <- sort(unique(c(x$estimates$df, x$contrasts$df)))
  paste0(format_number(stats::qt(level, df), digits), " with ", df, " df", collapse = ", ")
}

# A p-value from draws has resolution 1 / draws: 0 is shown as below it.
format_multiplier_p <- function(p, n_draws, digits) {
  ifelse(p > 0, format_number(p, max(2, digits - 2)), paste0("<", format(1 / n_draws)))
}

#' @rdname vornix_area_curve-methods
#' @export
tidy.vornix_area_curve <- function(x, component = c("curve", "test"),
                                   conf.level = x$conf.level, ...) {
  check_dots_names(dots_names(...), names(formals(tidy.vornix_area_curve)), first = "x")
  component <- check_choice(component, c("curve", "test"), "component")
  check_area_curve_level(conf.level, x)
  if (component == "test") {
    crit <- x$critical_values
    return(data.frame(
      term = x$tests$contrast,
      statistic = x$tests$statistic,
      p.value = x$tests$p.value,
      critical.value = crit$critical.value[match(x$tests$contrast, crit$term)]
    ))
  }
  cols <- c("tau", "estimate", "std.error", if (!is.null(x$estimates$df)) "df",
            "conf.low", "conf.high", "band.low", "band.high")
  out <- rbind(
    data.frame(term = x$estimates$arm, type = rep("area", nrow(x$estimates)), x$estimates[cols]),
    data.frame(term = x$contrasts$contrast, type = rep("difference", nrow(x$contrasts)),
               x$contrasts[cols])
  )
  out$estimand <- rep(x$estimand, nrow(out))
  out
}

check_area_curve_level <- function(level, x) {
  check_fixed_conf_level(level, x$conf.level, "pointwise intervals and simultaneous bands",
                         "vornix_area_curve")
}

#' @rdname vornix_area_curve-methods
#' @export
glance.vornix_area_curve <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(glance.vornix_area_curve)), first = "x")
  out <- data.frame(
    tau = I(list(x$taus)), tau.defaulted = x$taus_defaulted, method = x$method,
    inference = "influence", conf.level = x$conf.level, n.multiplier = x$n_multiplier,
    n.arms = length(x$arm_levels), nobs = sum(x$n), estimand = x$estimand,
    n.clusters = x$n_clusters
  )
  out$adjusted.for <- adjustment_columns(x$adjustment)
  out
}

#' @rdname vornix_area_curve-methods
#' @export
as.data.frame.vornix_area_curve <- function(x, row.names = NULL, optional = FALSE, ...) {
  tidy.vornix_area_curve(x)
}
