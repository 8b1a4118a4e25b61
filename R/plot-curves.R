# plot() and autoplot() of areas (vornix_auc) and of mean curves (vornix_curve):
# the methods and their help topic; they build one layout (plot-layout.R) and
# hand it to a renderer (plot-base.R, plot-ggplot.R) or draw the components
# (plot-components.R).

#' Plot mean curves
#'
#' Draws the mean curve of every arm up to `tau`, the way the integration
#' rule reads it: straight segments for `"trapezoid"`, steps for `"left"`
#' (each interval at its left end's value) and `"right"` (at its right end's
#' value), so that the shaded area is the area that was estimated. A
#' [vornix_curve()] result is drawn with straight segments; its area is
#' shaded when the curves were cut at `tau`, and its pointwise bootstrap
#' band is drawn as two dashed lines when it was computed with
#' `bands = TRUE`.
#'
#' Each arm's area has a light tint of the arm's colour, drawn without
#' transparency from the largest area to the smallest, so no two colours mix:
#' where areas overlap the smaller one is in front, and every curve is drawn
#' on top as its outline. When the curves of two arms cross, no order of
#' the areas leaves both in view: `plot()` and `autoplot()` then fill them
#' translucent, so that every area shows through the others. `panels = TRUE` gives each
#' arm a panel of its own, with the other arms' curves in grey for
#' comparison. The default colours
#' are those of Okabe and Ito, told apart by readers with the common forms of
#' colour blindness. `tau` is marked by a dashed line and labelled on the
#' upper axis; for a fit at several `tau`, each is marked, and the curves
#' and areas go up to the largest.
#'
#' `components = TRUE` draws, instead, the parts the mean curve is the
#' product of, one panel each: the probability of being free of the
#' terminal event, the mean value among the subjects still followed, and
#' the mean curve itself. Subjects who had the terminal event count 0 in
#' the mean curve, so where higher values are worse (a lab value, a symptom
#' score, a cost), deaths pull the curve down: an arm whose sicker patients
#' die sooner can look better. The panels show how much of a curve's course
#' comes from survival and how much from the values of the living.
#'
#' `plot()` uses base graphics and restores the graphical parameters it
#' changes; `autoplot()` returns a ggplot (it needs the 'ggplot2' package),
#' with panels as facets.
#'
#' @param x,object A `vornix_auc` or `vornix_curve` object.
#' @param shade Whether to shade the area under each curve up to `tau`; for
#'   curves, by default only when they were cut at `tau` and have no bands.
#' @param bands Whether to draw the pointwise bootstrap band (only for
#'   curves computed with `bands = TRUE`).
#' @param panels Whether to draw each arm in a panel of its own.
#' @param beyond_tau Whether to draw the curves after `tau`, up to the end
#'   of each arm's follow-up, where few subjects may remain; by default they
#'   stop at `tau`.
#' @param risk_table Whether to add the number of subjects at risk (still
#'   followed) below the time axis.
#' @param col Colours of the arms.
#' @param lwd Line width.
#' @param xlab,ylab,main Axis labels and title; by default the x axis gives
#'   the unit of time when the data name it, and the y axis names the value
#'   by its label (such as ADaM's `PARAM`), else by its column.
#' @param legend Position of the legend (see [graphics::legend()]), or
#'   `NULL` for none; no legend is drawn for a single arm or in panels. By
#'   default (`"auto"`) the legend goes to the corner where it covers the
#'   least of the curves, bands and areas; when every corner would cover
#'   some, the y axis is raised to make room for it above them (unless
#'   `ylim` is given). In `autoplot()` the legend lies beside the plot.
#'   With `components = TRUE`, `"auto"` puts the legend below the three
#'   panels, where it covers none of them, and a keyword in that corner of
#'   the first panel.
#' @param components Whether to draw the components of the mean curve
#'   (see *Details*) instead of the curves and areas; `shade`, `bands`,
#'   `panels`, `risk_table`, `ylab` and `ylim` do not apply then and are
#'   refused.
#' @param xlim,ylim With `autoplot()`: the limits of the axes, set by
#'   [ggplot2::coord_cartesian()] (the numbers at risk stay in view below
#'   a given `ylim`).
#' @param ... For `plot()`, graphical parameters, as base plots take them:
#'   `xlim` and `ylim` (for instance a common y axis across figures), `lty`
#'   (the arms' line types), `sub`, and any parameter of [graphics::par()]
#'   such as `las`, `cex` or `cex.axis`, which holds while the plot is drawn.
#'   Parameters that lay out the figure (`mfrow`, `mfcol`, `fig`, ...) are
#'   refused: use `panels`. Any other name is an error that suggests the
#'   closest argument. The old spellings `beyond.tau` and `risk.table` still
#'   work, with a message, until the next release.
#' @return `plot()` returns `x` invisibly; `autoplot()` a ggplot object.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
#' plot(fit, risk_table = TRUE)
#' plot(fit, panels = TRUE, beyond_tau = TRUE)
#' # a common y axis, horizontal labels and line types, as in base plots
#' plot(fit, ylim = c(0, 3), las = 1, lty = 1:2)
#' # survival, the mean among those followed, and their product
#' plot(fit, components = TRUE)
#'
#' set.seed(4)
#' cv <- vornix_curve(vornix_trial, arm = "arm", bands = TRUE, n_samples = 50)
#' plot(cv)
#'
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(fit, risk_table = TRUE)
#' }
#' @name vornix-plots
NULL

#' @rdname vornix-plots
#' @export
plot.vornix_auc <- function(x, ..., shade = TRUE, panels = FALSE, beyond_tau = FALSE,
                            risk_table = FALSE, col = NULL, lwd = 2, xlab = NULL,
                            ylab = NULL, main = NULL, legend = "auto", components = FALSE) {
  dots <- split_plot_dots(list(...), names(formals(plot.vornix_auc)), "x", names(match.call()))
  plot_curves(x, dots, names(match.call()), shade, FALSE, panels, beyond_tau, risk_table, col,
              lwd, xlab, ylab, main, legend, components)
}

#' @rdname vornix-plots
#' @export
plot.vornix_curve <- function(x, ..., shade = !is.null(x$tau) && !x$bands,
                              bands = x$bands, panels = FALSE, risk_table = FALSE,
                              col = NULL, lwd = 2, xlab = NULL, ylab = NULL, main = NULL,
                              legend = "auto", components = FALSE) {
  dots <- split_plot_dots(list(...), names(formals(plot.vornix_curve)), "x", names(match.call()))
  plot_curves(x, dots, names(match.call()), shade, bands, panels, FALSE, risk_table, col, lwd,
              xlab, ylab, main, legend, components)
}

# The body of both plot() methods. `dots`: split_plot_dots()'s result;
# `given`: the names of the call's arguments. A value given under an old
# spelling replaces the argument's (only the methods' own arguments have
# one, so a curve never has a `beyond_tau`).
plot_curves <- function(x, dots, given, shade, bands, panels, beyond_tau, risk_table, col, lwd,
                        xlab, ylab, main, legend, components) {
  check_legend(legend)
  old <- dots$renamed
  if (!is.null(old[["beyond_tau"]])) beyond_tau <- old[["beyond_tau"]]
  if (!is.null(old[["risk_table"]])) risk_table <- old[["risk_table"]]
  if (check_flag(components, "components")) {
    check_component_arguments(given)
    draw_components(components_layout(x, beyond_tau, col, dots$graphics$xlim), lwd, xlab, main,
                    legend, dots$graphics)
  } else {
    layout <- plot_layout(x, shade, bands, panels, beyond_tau, risk_table, col,
                          dots$graphics$xlim, dots$graphics$ylim)
    draw_curves(layout, lwd, xlab, ylab, main, legend, dots$graphics)
  }
  invisible(x)
}

#' @rdname vornix-plots
#' @usage
#' \method{autoplot}{vornix_auc}(object, ..., shade = TRUE, panels = FALSE,
#'   beyond_tau = FALSE, risk_table = FALSE, col = NULL, xlim = NULL, ylim = NULL,
#'   xlab = NULL, ylab = NULL, main = NULL, components = FALSE)
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_auc <- function(object, ..., shade = TRUE, panels = FALSE,
                                beyond_tau = FALSE, risk_table = FALSE, col = NULL,
                                xlim = NULL, ylim = NULL, xlab = NULL, ylab = NULL,
                                main = NULL, components = FALSE) {
  old <- renamed_dots(list(...), names(formals(autoplot.vornix_auc)), "object",
                      names(match.call()))
  if (!is.null(old[["beyond_tau"]])) beyond_tau <- old[["beyond_tau"]]
  if (!is.null(old[["risk_table"]])) risk_table <- old[["risk_table"]]
  if (check_flag(components, "components")) {
    check_component_arguments(names(match.call()))
    return(gg_components(components_layout(object, beyond_tau, col, xlim), xlab, main))
  }
  gg_curves(plot_layout(object, shade, FALSE, panels, beyond_tau, risk_table, col, xlim, ylim),
            xlab, ylab, main)
}

#' @rdname vornix-plots
#' @usage
#' \method{autoplot}{vornix_curve}(object, ..., shade = !is.null(object$tau) && !object$bands,
#'   bands = object$bands, panels = FALSE, risk_table = FALSE, col = NULL,
#'   xlim = NULL, ylim = NULL, xlab = NULL, ylab = NULL, main = NULL,
#'   components = FALSE)
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_curve <- function(object, ..., shade = !is.null(object$tau) && !object$bands,
                                  bands = object$bands, panels = FALSE, risk_table = FALSE,
                                  col = NULL, xlim = NULL, ylim = NULL, xlab = NULL,
                                  ylab = NULL, main = NULL, components = FALSE) {
  old <- renamed_dots(list(...), names(formals(autoplot.vornix_curve)), "object",
                      names(match.call()))
  if (!is.null(old[["risk_table"]])) risk_table <- old[["risk_table"]]
  if (check_flag(components, "components")) {
    check_component_arguments(names(match.call()))
    return(gg_components(components_layout(object, FALSE, col, xlim), xlab, main))
  }
  gg_curves(plot_layout(object, shade, bands, panels, FALSE, risk_table, col, xlim, ylim),
            xlab, ylab, main)
}
