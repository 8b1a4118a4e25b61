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
  keys <- interval_keys(x$conf.level)
  # By default the key (arms, band, intervals) goes below the panels, where
  # it covers nothing; a keyword puts it in that corner of the first panel.
  key_below <- identical(legend, "auto")
  key <- key_entries(layout, col, lwd, gp$lty, keys)
  held <- gp[setdiff(names(gp), c("xlim", "ylim", "lty", "sub"))]
  held$mfrow <- c(1L, length(panels))
  held$oma <- c(if (key_below) key_lines(key$legend) else 0, 0, if (is.null(main)) 0 else 2, 0)
  old <- graphics::par(held)
  on.exit(graphics::par(old), add = TRUE)
  for (panel in panels) {
    draw_area_panel(layout[layout$panel == panel, ], x$tau_bounds[["lower"]], col, lwd, xlab,
                    panel, gp)
    if (panel == panels[1] && !key_below && !is.null(legend)) {
      do.call(graphics::legend, c(list(legend), key))
    }
  }
  if (!is.null(main)) graphics::mtext(main, side = 3, outer = TRUE, font = 2, cex = 1.2)
  if (key_below) {
    whole <- draw_key_below(key)
    on.exit(graphics::par(whole), add = TRUE, after = FALSE)
  }
  invisible(x)
}

# The legend's entries: each arm's colour (the colours of the differences are
# their arms'), then the key to the band and the intervals. A single area
# needs no name, only the key.
key_entries <- function(layout, col, lwd, lty, keys) {
  arms <- levels(droplevels(layout$arm))
  named <- length(arms) > 1L || any(layout$type == "difference")
  arm_col <- col[match(arms, levels(layout$arm))]
  list(
    legend = c(if (named) arms, names(keys)),
    col = c(if (named) arm_col, grDevices::adjustcolor("grey40", band_alpha), "grey40"),
    lwd = c(if (named) rep(lwd, length(arms)), 8, 1),
    lty = c(if (named) rep_len(if (is.null(lty)) 1 else lty, length(arms)), 1, 2),
    bty = "n"
  )
}

# One panel: every term's band shaded, its pointwise interval dashed and its
# estimate solid, in the colour of its arm (`col` has one per arm level).
# All bands go down first, then all intervals, then all estimates, so that
# no arm's band covers another arm's line. The time axis starts where the
# areas start. `gp`: the graphical parameters given (xlim, ylim, lty of the
# estimates, sub).
draw_area_panel <- function(rows, origin, col, lwd, xlab, ylab, gp = list()) {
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
  by_term <- split(rows, factor(rows$term, levels = terms))
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::title(xlab = xlab, ylab = ylab, sub = gp$sub)
  if (zero_line) graphics::abline(h = 0, col = "grey40")
  for (i in seq_along(terms)) {
    r <- by_term[[i]]
    graphics::polygon(c(r$tau, rev(r$tau)), c(r$band.low, rev(r$band.high)),
                      col = grDevices::adjustcolor(term_col[i], band_alpha), border = NA)
  }
  for (i in seq_along(terms)) {
    r <- by_term[[i]]
    graphics::lines(r$tau, r$conf.low, col = term_col[i], lty = 2)
    graphics::lines(r$tau, r$conf.high, col = term_col[i], lty = 2)
  }
  for (i in seq_along(terms)) {
    r <- by_term[[i]]
    graphics::lines(r$tau, r$estimate, col = term_col[i], lwd = lwd, lty = lty[i])
  }
}

# The opacity of a simultaneous band's fill.
band_alpha <- 0.25

# The words of the key to what is drawn around each estimate, at the
# fit's level: the shaded simultaneous band and the dashed pointwise
# intervals (names), with the linetypes autoplot() gives them (values).
interval_keys <- function(conf.level) {
  level <- paste0(format_number(100 * conf.level, 3), "%")
  stats::setNames(c("solid", "dashed"),
                  paste(level, c("simultaneous band", "pointwise intervals")))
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
  keys <- interval_keys(object$conf.level)
  band_key <- names(keys)[1]
  interval_key <- names(keys)[2]
  # The band and the intervals get constant aesthetics of their own, so that
  # the legend has a key to each beside the arms' colours.
  ggplot2::ggplot(layout, ggplot2::aes(x = tau, group = term)) +
    ggplot2::geom_hline(data = zero, ggplot2::aes(yintercept = y), colour = "grey40") +
    ggplot2::geom_ribbon(ggplot2::aes(ymin = band.low, ymax = band.high, fill = arm,
                                      alpha = band_key), colour = NA) +
    ggplot2::geom_line(ggplot2::aes(y = conf.low, colour = arm, linetype = interval_key)) +
    ggplot2::geom_line(ggplot2::aes(y = conf.high, colour = arm, linetype = interval_key)) +
    ggplot2::geom_line(ggplot2::aes(y = estimate, colour = arm), linewidth = 0.9) +
    ggplot2::scale_alpha_manual(values = stats::setNames(band_alpha, band_key), name = NULL) +
    ggplot2::scale_linetype_manual(values = keys[2], name = NULL) +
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
