#' Plot mean curves
#'
#' Draws the mean curve of every arm. For a [vornix_auc()] result, the area
#' up to `tau` is shaded and the curve is drawn the way the integration rule
#' reads it (straight lines for `"trapezoid"`, steps for `"left"` and
#' `"right"`); for a [vornix_curve()] result, the area is shaded when the
#' curves were cut at `tau`, and bootstrap bands are drawn when they were
#' computed. `plot()` uses base graphics and restores the graphical
#' parameters it changes; `autoplot()` returns a ggplot (it needs the
#' 'ggplot2' package).
#'
#' @param x,object A `vornix_auc` or `vornix_curve` object.
#' @param shade Whether to shade the area under each curve up to `tau`; for
#'   curves, by default only when they were cut at `tau` and have no bands.
#' @param bands Whether to draw the pointwise bootstrap bands (only for
#'   curves computed with `bands = TRUE`).
#' @param risk.table Whether to add the number of subjects at risk below the
#'   time axis.
#' @param col Colours of the arms.
#' @param lwd Line width.
#' @param xlab,ylab,main Axis labels and title.
#' @param legend Position of the legend (see [graphics::legend()]), or
#'   `NULL` for none; no legend is drawn for a single arm.
#' @param ... Not used; an unknown argument is an error.
#' @return `plot()` returns `x` invisibly; `autoplot()` a ggplot object.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
#' plot(fit, risk.table = TRUE)
#'
#' set.seed(4)
#' cv <- vornix_curve(vornix_trial, arm = "arm", bands = TRUE, n_samples = 50)
#' plot(cv)
#'
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(fit, risk.table = TRUE)
#' }
#' @name vornix-plots
NULL

#' @rdname vornix-plots
#' @export
plot.vornix_auc <- function(x, ..., shade = TRUE, risk.table = FALSE, col = NULL,
                            lwd = 2, xlab = "Time", ylab = NULL, main = NULL,
                            legend = "topleft") {
  check_dots_names(dots_names(...), names(formals(plot.vornix_auc)), first = "x")
  draw_curves(plot_layout(x, shade, FALSE, risk.table), col, lwd, xlab, ylab, main, legend)
  invisible(x)
}

#' @rdname vornix-plots
#' @export
plot.vornix_curve <- function(x, ..., shade = !is.null(x$tau) && !x$bands, bands = x$bands,
                              risk.table = FALSE, col = NULL, lwd = 2,
                              xlab = "Time", ylab = NULL, main = NULL,
                              legend = "topleft") {
  check_dots_names(dots_names(...), names(formals(plot.vornix_curve)), first = "x")
  draw_curves(plot_layout(x, shade, bands, risk.table), col, lwd, xlab, ylab, main, legend)
  invisible(x)
}

#' @rdname vornix-plots
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_auc <- function(object, ..., shade = TRUE, risk.table = FALSE) {
  check_dots_names(dots_names(...), names(formals(autoplot.vornix_auc)), first = "object")
  gg_curves(plot_layout(object, shade, FALSE, risk.table))
}

#' @rdname vornix-plots
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_curve <- function(object, ..., shade = !is.null(object$tau) && !object$bands,
                                  bands = object$bands, risk.table = FALSE) {
  check_dots_names(dots_names(...), names(formals(autoplot.vornix_curve)), first = "object")
  gg_curves(plot_layout(object, shade, bands, risk.table))
}

# What a plot of either result shows, in one form for both drawing systems.
plot_layout <- function(x, shade, bands, risk_table) {
  shade <- check_flag(shade, "shade")
  bands <- check_flag(bands, "bands")
  risk_table <- check_flag(risk_table, "risk.table")
  is_auc <- inherits(x, "vornix_auc")
  if (bands && (is_auc || !x$bands)) {
    vornix_abort("No bootstrap bands to draw: compute them with vornix_curve(bands = TRUE).")
  }
  area <- if (is_auc) x$area_curves else if (!is.null(x$tau)) x$curves
  list(
    curves = x$curves,
    area = if (shade) area,
    tau = x$tau,
    rule = if (is_auc) x$method else "trapezoid",
    bands = bands,
    risk_table = risk_table,
    end_times = x$end_times,
    ylab = paste0("Mean curve of `", x$value_column, "`")
  )
}

# The curve as the integration rule reads it: straight lines between grid
# times, or steps held from the left or the right end of each interval.
curve_path <- function(time, y, rule) {
  m <- length(time)
  if (rule == "trapezoid" || m < 2L) {
    return(data.frame(time = time, curve = y))
  }
  held <- if (rule == "left") y[-m] else y[-1]
  data.frame(time = c(rbind(time[-m], time[-1])), curve = c(rbind(held, held)))
}

area_polygon <- function(time, y, rule) {
  p <- curve_path(time, y, rule)
  data.frame(time = p$time[c(1, seq_len(nrow(p)), nrow(p))], curve = c(0, p$curve, 0))
}

# Per arm: `f(arm_rows, arm)` stacked, with an arm column.
by_arm <- function(tab, f) {
  arms <- levels(tab$arm)
  out <- lapply(arms, function(a) {
    res <- f(tab[tab$arm == a, ], a)
    if (nrow(res) == 0L) res else cbind(arm = factor(a, levels = arms), res)
  })
  do.call(rbind, out)
}

number_at_risk <- function(layout, ticks) {
  arms <- levels(layout$curves$arm)
  data.frame(
    arm = factor(rep(arms, each = length(ticks)), levels = arms),
    time = rep(ticks, length(arms)),
    n = unlist(lapply(arms, function(a) {
      vapply(ticks, function(t) sum(layout$end_times[[a]] >= t), numeric(1))
    }))
  )
}

arm_colours <- function(k, col) {
  if (!is.null(col)) {
    return(rep_len(col, k))
  }
  rep_len(grDevices::palette.colors(9, "Okabe-Ito")[c(6, 7, 2, 4, 3, 5, 8, 9)], k)
}

draw_curves <- function(layout, col, lwd, xlab, ylab, main, legend) {
  cv <- layout$curves
  arms <- levels(cv$arm)
  col <- arm_colours(length(arms), col)
  if (layout$risk_table) {
    mar <- graphics::par("mar")
    label_width <- if (length(arms) > 1L) 0.45 * max(nchar(arms)) + 1.5 else 0
    old <- graphics::par(mar = c(mar[1] + length(arms) + 1.5, max(mar[2], label_width), mar[3:4]))
    on.exit(graphics::par(old), add = TRUE)
  }
  band_values <- if (layout$bands) c(cv$conf.low, cv$conf.high)
  graphics::plot.new()
  graphics::plot.window(
    xlim = range(cv$time),
    ylim = range(0, cv$curve, band_values, finite = TRUE)
  )
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::title(main = main, xlab = xlab, ylab = if (is.null(ylab)) layout$ylab else ylab)
  for (i in seq_along(arms)) {
    tab <- cv[cv$arm == arms[i], ]
    if (layout$bands) {
      tab_b <- tab[is.finite(tab$conf.low) & is.finite(tab$conf.high), ]
      graphics::polygon(c(tab_b$time, rev(tab_b$time)), c(tab_b$conf.low, rev(tab_b$conf.high)),
                        col = grDevices::adjustcolor(col[i], 0.2), border = NA)
    }
    if (!is.null(layout$area)) {
      a <- layout$area[layout$area$arm == arms[i], ]
      poly <- area_polygon(a$time, a$curve, layout$rule)
      graphics::polygon(poly$time, poly$curve, col = grDevices::adjustcolor(col[i], 0.25),
                        border = NA)
    }
    path <- curve_path(tab$time, tab$curve, layout$rule)
    graphics::lines(path$time, path$curve, col = col[i], lwd = lwd)
  }
  if (!is.null(layout$tau)) {
    graphics::abline(v = layout$tau, lty = 2, col = "grey40")
  }
  if (length(arms) > 1L && !is.null(legend)) {
    graphics::legend(legend, legend = arms, col = col, lwd = lwd, bty = "n")
  }
  if (layout$risk_table) {
    usr <- graphics::par("usr")
    ticks <- graphics::axTicks(1)
    risk <- number_at_risk(layout, ticks[ticks >= usr[1] & ticks <= usr[2]])
    graphics::mtext("Number at risk", side = 1, line = 4, at = usr[1], adj = 0,
                    font = 2, cex = 0.8)
    for (i in seq_along(arms)) {
      rows <- risk[risk$arm == arms[i], ]
      graphics::mtext(rows$n, side = 1, line = 4 + i, at = rows$time, col = col[i], cex = 0.8)
      if (length(arms) > 1L) {
        graphics::mtext(arms[i], side = 1, line = 4 + i, at = usr[1] - 0.03 * diff(usr[1:2]),
                        adj = 1, col = col[i], cex = 0.8)
      }
    }
  }
}

gg_curves <- function(layout) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    vornix_abort("autoplot() needs the 'ggplot2' package; install it or use plot().")
  }
  cv <- layout$curves
  arms <- levels(cv$arm)
  paths <- by_arm(cv, function(tab, a) curve_path(tab$time, tab$curve, layout$rule))
  p <- ggplot2::ggplot(paths, ggplot2::aes(x = time, y = curve, colour = arm))
  if (layout$bands) {
    ribbon <- cv[is.finite(cv$conf.low) & is.finite(cv$conf.high), ]
    p <- p + ggplot2::geom_ribbon(
      data = ribbon, ggplot2::aes(x = time, ymin = conf.low, ymax = conf.high, fill = arm),
      alpha = 0.2, colour = NA, inherit.aes = FALSE
    )
  }
  if (!is.null(layout$area)) {
    polys <- by_arm(layout$area, function(tab, a) area_polygon(tab$time, tab$curve, layout$rule))
    p <- p + ggplot2::geom_polygon(
      data = polys, ggplot2::aes(x = time, y = curve, fill = arm),
      alpha = 0.25, colour = NA, inherit.aes = FALSE
    )
  }
  p <- p + ggplot2::geom_path() +
    ggplot2::scale_colour_manual(values = arm_colours(length(arms), NULL), drop = FALSE) +
    ggplot2::scale_fill_manual(values = arm_colours(length(arms), NULL), drop = FALSE) +
    ggplot2::labs(x = "Time", y = layout$ylab, colour = "Arm", fill = "Arm") +
    ggplot2::theme_bw()
  if (!is.null(layout$tau)) {
    p <- p + ggplot2::geom_vline(xintercept = layout$tau, linetype = 2, colour = "grey40")
  }
  if (length(arms) == 1L) {
    p <- p + ggplot2::theme(legend.position = "none")
  }
  if (layout$risk_table) {
    p <- add_gg_risk_table(p, layout, max(paths$curve, layout$curves$conf.high, na.rm = TRUE))
  }
  p
}

# Numbers at risk as rows of text below the curves, inside the panel.
add_gg_risk_table <- function(p, layout, top) {
  arms <- levels(layout$curves$arm)
  ticks <- pretty(range(layout$curves$time))
  ticks <- ticks[ticks >= min(layout$curves$time) & ticks <= max(layout$curves$time)]
  risk <- number_at_risk(layout, ticks)
  step <- 0.07 * top
  risk$y <- -step * (1 + as.integer(risk$arm))
  p + ggplot2::geom_text(
    data = risk, ggplot2::aes(x = time, y = y, label = n, colour = arm),
    inherit.aes = FALSE, show.legend = FALSE, size = 3
  ) + ggplot2::annotate(
    "text", x = min(ticks), y = -step, label = "Number at risk",
    hjust = 0, size = 3, fontface = "bold"
  )
}

utils::globalVariables(c("time", "curve", "arm", "conf.low", "conf.high", "y", "n"))
