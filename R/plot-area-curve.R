# plot() and autoplot() of areas across tau (vornix_area_curve): areas and
# differences with their simultaneous bands.

#' @rdname vornix_area_curve-methods
#' @export
plot.vornix_area_curve <- function(x, ..., which = NULL, col = NULL, lwd = 2,
                                   xlab = NULL, main = NULL,
                                   legend = "auto") {
  dots <- split_plot_dots(list(...), names(formals(plot.vornix_area_curve)), "x",
                          names(match.call()))
  check_legend(legend)
  gp <- dots$graphics
  if (is.null(xlab)) xlab <- time_axis_label(x$time_unit, "Truncation time tau")
  layout <- area_curve_layout(x, which)
  col <- arm_colours(length(x$arm_levels), col)
  panels <- levels(layout$panel)
  held <- gp[setdiff(names(gp), c("xlim", "ylim", "lty", "sub"))]
  held$mfrow <- c(1L, length(panels))
  held$oma <- if (is.null(main)) c(0, 0, 0, 0) else c(0, 0, 2, 0)
  old <- graphics::par(held)
  on.exit(graphics::par(old), add = TRUE)
  for (panel in panels) {
    draw_area_panel(layout[layout$panel == panel, ], x$tau_bounds[["lower"]], col, lwd, xlab,
                    panel, if (panel == panels[1]) legend, gp)
  }
  if (!is.null(main)) graphics::mtext(main, side = 3, outer = TRUE, font = 2, cex = 1.2)
  invisible(x)
}

# One panel: every term's band shaded, its pointwise interval dashed and its
# estimate solid, in the colour of its arm (`col` has one per arm level).
# Only the first panel carries a legend: the colours are the arms' in both.
# The time axis starts where the areas start. `gp`: the graphical
# parameters given (xlim, ylim, lty of the estimates, sub).
draw_area_panel <- function(rows, origin, col, lwd, xlab, ylab, legend, gp = list()) {
  zero_line <- rows$type[1] == "difference"
  ylim <- if (is.null(gp$ylim)) {
    range(0, rows$band.low, rows$band.high, rows$conf.low, rows$conf.high, finite = TRUE)
  } else {
    check_limits(gp$ylim, "ylim")
  }
  xlim <- if (is.null(gp$xlim)) range(origin, rows$tau) else check_limits(gp$xlim, "xlim")
  graphics::plot.new()
  graphics::plot.window(xlim = xlim, ylim = ylim)
  terms <- unique(rows$term)
  term_col <- col[as.integer(rows$arm[match(terms, rows$term)])]
  lty <- rep_len(if (is.null(gp$lty)) 1 else gp$lty, length(terms))
  if (!(length(terms) > 1L || zero_line)) legend <- NULL
  legend_args <- list(legend = terms, col = term_col, lwd = lwd, lty = lty, bty = "n")
  if (identical(legend, "auto")) {
    by_term <- split(rows, factor(rows$term, levels = terms))
    ink <- ink_points(
      lapply(by_term, function(r) data.frame(x = r$tau, y = r$estimate)),
      lapply(by_term, function(r) data.frame(x = r$tau, low = r$band.low, high = r$band.high))
    )
    place <- legend_place(ink, ylim, !is.null(gp$ylim), legend_args)
    legend <- place$corner
    if (!is.null(place$ylim)) graphics::plot.window(xlim = xlim, ylim = place$ylim)
  }
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::title(xlab = xlab, ylab = ylab, sub = gp$sub)
  if (zero_line) graphics::abline(h = 0, col = "grey40")
  for (i in seq_along(terms)) {
    r <- rows[rows$term == terms[i], ]
    graphics::polygon(c(r$tau, rev(r$tau)), c(r$band.low, rev(r$band.high)),
                      col = grDevices::adjustcolor(term_col[i], 0.25), border = NA)
    graphics::lines(r$tau, r$conf.low, col = term_col[i], lty = 2)
    graphics::lines(r$tau, r$conf.high, col = term_col[i], lty = 2)
    graphics::lines(r$tau, r$estimate, col = term_col[i], lwd = lwd, lty = lty[i])
  }
  if (!is.null(legend)) {
    do.call(graphics::legend, c(list(legend), legend_args))
  }
}

#' @rdname vornix_area_curve-methods
#' @usage
#' \method{autoplot}{vornix_area_curve}(object, ..., which = NULL, xlim = NULL, ylim = NULL)
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_area_curve <- function(object, ..., which = NULL, xlim = NULL, ylim = NULL) {
  check_dots_names(dots_names(...), names(formals(autoplot.vornix_area_curve)),
                   first = "object")
  require_ggplot()
  layout <- area_curve_layout(object, which)
  zero <- data.frame(panel = factor(levels(layout$panel), levels = levels(layout$panel)),
                     y = 0)[grepl("^Difference", levels(layout$panel)), , drop = FALSE]
  colours <- arm_colours(length(object$arm_levels), NULL)
  ggplot2::ggplot(layout, ggplot2::aes(x = tau, group = term)) +
    ggplot2::geom_hline(data = zero, ggplot2::aes(yintercept = y), colour = "grey40") +
    ggplot2::geom_ribbon(ggplot2::aes(ymin = band.low, ymax = band.high, fill = arm),
                         alpha = 0.25, colour = NA) +
    ggplot2::geom_line(ggplot2::aes(y = conf.low, colour = arm), linetype = 2) +
    ggplot2::geom_line(ggplot2::aes(y = conf.high, colour = arm), linetype = 2) +
    ggplot2::geom_line(ggplot2::aes(y = estimate, colour = arm), linewidth = 0.9) +
    ggplot2::facet_wrap(~panel, scales = "free_y") +
    ggplot2::expand_limits(x = object$tau_bounds[["lower"]]) +
    ggplot2::scale_colour_manual(values = colours, drop = FALSE) +
    ggplot2::scale_fill_manual(values = colours, drop = FALSE) +
    ggplot2::labs(x = time_axis_label(object$time_unit, "Truncation time tau"), y = NULL, colour = "Arm", fill = "Arm") +
    ggplot2::coord_cartesian(xlim = check_limits(xlim, "xlim"), ylim = check_limits(ylim, "ylim")) +
    ggplot2::theme_bw()
}

# Rows to draw, one per term and tau, with the panel they belong to and the
# arm whose colour they take (for a difference, its non-reference arm).
area_curve_layout <- function(x, which) {
  has_contrasts <- nrow(x$contrasts) > 0L
  if (is.null(which)) {
    which <- if (has_contrasts) c("area", "difference") else "area"
  }
  if (!is.character(which) || length(which) == 0L ||
    !all(which %in% c("area", "difference")) || anyDuplicated(which)) {
    vornix_abort("`which` must be \"area\", \"difference\" or both; got ",
                 describe_value(which), ".")
  }
  if ("difference" %in% which && !has_contrasts) {
    vornix_abort("No differences to draw: the result has a single arm.")
  }
  titles <- c(
    area = "Area under the mean curve",
    difference = paste("Difference against", x$reference)
  )
  cols <- c("tau", "estimate", "conf.low", "conf.high", "band.low", "band.high")
  parts <- list(
    area = data.frame(term = x$estimates$arm, arm = x$estimates$arm, x$estimates[cols]),
    difference = data.frame(term = x$contrasts$contrast, arm = x$contrasts$arm,
                            x$contrasts[cols])
  )
  out <- do.call(rbind, lapply(which, function(w) {
    cbind(panel = titles[[w]], type = w, parts[[w]])
  }))
  out$panel <- factor(out$panel, levels = titles[which])
  out$arm <- factor(out$arm, levels = x$arm_levels)
  rownames(out) <- NULL
  out
}
