# The components figure: survival, the mean among those followed and the
# mean curve, in base graphics and in ggplot2.

# The mean curve is the product of the probability of being free of the
# terminal event and the mean value among the subjects still followed.
# Their figure has a panel for each, and one for the product, per arm, each
# as the integration rule reads it, up to tau unless the rest is asked for.
components_layout <- function(x, beyond_tau, col, xlim) {
  beyond_tau <- check_flag(beyond_tau, "beyond_tau")
  taus <- x$tau
  arms <- x$arm_levels
  shown <- if (is.null(taus) || beyond_tau) x$curves else cut_at(x$curves, max(taus), arms)
  labels <- c(
    surv = "Free of the terminal event",
    mean.followed = paste("Mean", value_name(x), "among those followed"),
    curve = paste("Mean curve of", value_name(x), "(the product)")
  )
  paths <- stack_rows(lapply(names(labels), function(column) {
    rows <- shown[is.finite(shown[[column]]), ]
    path <- by_arm(rows, arms, function(tab) curve_path(tab$time, tab[[column]], x$method))
    cbind(component = factor(labels[[column]], levels = labels), path)
  }))
  list(
    arms = arms,
    col = arm_colours(length(arms), col),
    paths = paths,
    tau = taus,
    xlim = if (is.null(xlim)) range(paths$time) else check_limits(xlim, "xlim"),
    xlim_given = !is.null(xlim),
    xlab = time_axis_label(x$time_unit)
  )
}

# The components' panels have lines only, each with its own y axis:
# arguments about areas, bands, panels of arms, numbers at risk or one y
# axis are refused, not ignored. `given`: the names of the call's arguments.
check_component_arguments <- function(given) {
  clash <- intersect(given, c("shade", "bands", "panels", "risk_table", "risk.table", "ylab",
                              "ylim"))
  if (length(clash) > 0L) {
    vornix_abort(
      "`", clash[1], "` does not apply with `components = TRUE`: the figure has a panel for ",
      "each component, with lines only and a y axis of its own."
    )
  }
}

# With `legend = "auto"` the key goes below the panels, across the figure,
# where it covers no curve and no panel's axis has to make room for it; a
# keyword puts it in that corner of the first panel. The survival panel's
# axis ends at 1, the most a probability can be.
draw_components <- function(layout, lwd, xlab, main, legend, graphics = list()) {
  arms <- layout$arms
  lty <- rep_len(if (is.null(graphics$lty)) 1 else graphics$lty, length(arms))
  held <- graphics[setdiff(names(graphics), c("xlim", "lty", "sub"))]
  key_below <- identical(legend, "auto") && length(arms) > 1L
  legend_args <- list(legend = arms, col = layout$col, lwd = lwd, lty = lty, bty = "n")
  held$mfrow <- c(1L, 3L)
  held$oma <- c(if (key_below) key_lines(arms) else 0, 0, if (is.null(main)) 0 else 2, 0)
  old <- graphics::par(held)
  on.exit(graphics::par(old), add = TRUE)
  panels <- levels(layout$paths$component)
  for (k in seq_along(panels)) {
    rows <- layout$paths[layout$paths$component == panels[k], ]
    ylim <- if (k == 1L) c(0, 1) else range(0, rows$curve, finite = TRUE)
    graphics::plot.new()
    graphics::plot.window(layout$xlim, ylim)
    graphics::axis(1)
    graphics::axis(2)
    graphics::box()
    graphics::title(xlab = if (is.null(xlab)) layout$xlab else xlab, ylab = panels[k], sub = graphics$sub)
    mark_tau(layout$tau)
    for (i in seq_along(arms)) {
      p <- rows[rows$arm == arms[i], ]
      graphics::lines(p$time, p$curve, col = layout$col[i], lwd = lwd, lty = lty[i])
    }
    if (k == 1L && length(arms) > 1L && !is.null(legend) && !key_below) {
      do.call(graphics::legend, c(list(legend), legend_args))
    }
  }
  if (!is.null(main)) graphics::mtext(main, side = 3, outer = TRUE, font = 2, cex = 1.2)
  if (key_below) {
    whole <- draw_key_below(legend_args)
    on.exit(graphics::par(whole), add = TRUE, after = FALSE)
  }
}

gg_components <- function(layout, xlab, main) {
  require_ggplot()
  p <- ggplot2::ggplot(layout$paths, ggplot2::aes(x = time, y = curve, colour = arm)) +
    ggplot2::geom_path(linewidth = 0.8) +
    ggplot2::facet_wrap(ggplot2::vars(component), scales = "free_y") +
    ggplot2::expand_limits(y = 0) +
    ggplot2::scale_colour_manual(values = stats::setNames(layout$col, layout$arms),
                                 drop = FALSE) +
    ggplot2::labs(x = if (is.null(xlab)) layout$xlab else xlab, y = NULL, title = main, colour = "Arm") +
    ggplot2::theme_bw()
  if (!is.null(layout$tau)) {
    p <- p + ggplot2::geom_vline(xintercept = layout$tau, linetype = 2, colour = "grey40")
  }
  p <- p + ggplot2::theme(legend.position = if (length(layout$arms) == 1L) "none" else "bottom")
  if (layout$xlim_given) {
    p <- p + ggplot2::coord_cartesian(xlim = layout$xlim)
  }
  p
}
