# The base-graphics renderer of a curve layout (plot-layout.R): panels,
# areas, bands, the marks of tau and the rows of numbers at risk.

# `graphics`: the graphical parameters passed through `...`
# (split_plot_dots()); `xlim` and `ylim` are already in the layout.
draw_curves <- function(layout, lwd, xlab, ylab, main, legend, graphics = list()) {
  ylab <- if (is.null(ylab)) layout$ylab else ylab
  xlab <- if (is.null(xlab)) layout$xlab else xlab
  arms <- layout$arms
  lty <- rep_len(if (is.null(graphics$lty)) 1 else graphics$lty, length(arms))
  sub <- graphics$sub
  held <- graphics[setdiff(names(graphics), c("xlim", "ylim", "lty", "sub"))]
  groups <- if (layout$panels) as.list(seq_along(arms)) else list(seq_along(arms))
  rows_below <- if (layout$risk_table) length(groups[[1]]) + 1.5 else 0
  mar <- if (is.null(held$mar)) graphics::par("mar") else held$mar
  label_width <- if (layout$risk_table && !layout$panels && length(arms) > 1L) {
    0.45 * max(nchar(arms)) + 1.5
  } else {
    0
  }
  # Without titles, the top margin needs room only for the label of tau.
  top <- if (is.null(main) && !layout$panels) 2.2 else mar[3]
  held$mar <- c(mar[1] + rows_below, max(mar[2], label_width), top, mar[4])
  held$mfrow <- panel_grid(if (layout$panels) length(arms) else 1L)
  old <- graphics::par(held)
  on.exit(graphics::par(old), add = TRUE)
  with_legend <- !layout$panels && length(arms) > 1L && !is.null(legend)
  for (shown in groups) {
    draw_panel(layout, shown, lwd, lty, xlab, ylab, sub,
               if (layout$panels) paste(c(main, arms[shown]), collapse = ": ") else main,
               if (with_legend) legend)
    if (layout$risk_table) {
      draw_risk_rows(layout, shown)
    }
  }
}

# Panels side by side, three to a row.
panel_grid <- function(k) c(ceiling(k / 3), min(k, 3L))

draw_panel <- function(layout, shown, lwd, lty, xlab, ylab, sub, main, legend) {
  graphics::plot.new()
  graphics::plot.window(xlim = layout$xlim, ylim = layout$ylim)
  arms <- layout$arms
  legend_args <- list(legend = arms, col = layout$col, lwd = lwd, lty = lty, bty = "n")
  if (identical(legend, "auto")) {
    place <- legend_place(curve_ink(layout), layout$ylim, layout$ylim_given, legend_args)
    legend <- place$corner
    if (!is.null(place$ylim)) graphics::plot.window(xlim = layout$xlim, ylim = place$ylim)
  }
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::title(main = main, sub = sub, xlab = xlab, ylab = ylab, line = NA)
  paths <- layout$paths
  if (layout$panels) {
    for (a in arms[-shown]) {
      p <- paths[paths$arm == a, ]
      graphics::lines(p$time, p$curve, col = "grey70", lwd = 1)
    }
  }
  # Where curves cross, translucent fills let every area show through the
  # others (hatches at several angles would interfere into a moire).
  see_through <- layout$crossing && !layout$panels
  for (i in intersect(layout$area_order, shown)) {
    p <- layout$areas[layout$areas$arm == arms[i], ]
    fill <- if (see_through) crossing_fill(layout$col[i]) else tint(layout$col[i])
    graphics::polygon(p$time, p$curve, col = fill, border = NA)
  }
  mark_tau(layout$tau)
  for (i in shown) {
    if (!is.null(layout$band)) {
      b <- layout$band[layout$band$arm == arms[i], ]
      graphics::lines(b$time, b$conf.low, col = layout$col[i], lty = 2, lwd = 1)
      graphics::lines(b$time, b$conf.high, col = layout$col[i], lty = 2, lwd = 1)
    }
    p <- paths[paths$arm == arms[i], ]
    graphics::lines(p$time, p$curve, col = layout$col[i], lwd = lwd, lty = lty[i])
  }
  if (!is.null(legend)) {
    do.call(graphics::legend, c(list(legend), legend_args))
  }
}

# A dashed line at each tau from 0 up, labelled on the upper axis.
mark_tau <- function(tau) {
  if (is.null(tau)) {
    return(invisible())
  }
  graphics::segments(tau, 0, tau, graphics::par("usr")[4], lty = 2, col = "grey40")
  graphics::axis(3, at = tau, labels = parse(text = tau_label(tau)), col.axis = "grey20",
                 mgp = c(3, 0.5, 0), tcl = -0.3)
}

draw_risk_rows <- function(layout, shown) {
  usr <- graphics::par("usr")
  ticks <- graphics::axTicks(1)
  risk <- number_at_risk(layout, ticks[ticks >= usr[1] & ticks <= usr[2]])
  arms <- layout$arms
  cex <- 0.8 * graphics::par("cex")
  graphics::mtext("Number at risk", side = 1, line = 4, at = usr[1], adj = 0, font = 2,
                  cex = cex)
  for (row in seq_along(shown)) {
    i <- shown[row]
    n <- risk[risk$arm == arms[i], ]
    graphics::mtext(n$n, side = 1, line = 4 + row, at = n$time, col = layout$col[i], cex = cex)
    if (length(shown) > 1L) {
      graphics::mtext(arms[i], side = 1, line = 4 + row, at = usr[1] - 0.03 * diff(usr[1:2]),
                      adj = 1, col = layout$col[i], cex = cex)
    }
  }
}
