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
#' the areas leaves both in view: `plot()` then hatches each area in its
#' colour at an angle of its own, and `autoplot()` fills them translucent,
#' so that every area shows through the others. `panels = TRUE` gives each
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
#' @param xlab,ylab,main Axis labels and title; by default the y axis names
#'   the value column.
#' @param legend Position of the legend (see [graphics::legend()]), or
#'   `NULL` for none; no legend is drawn for a single arm or in panels. By
#'   default (`"auto"`) the legend goes to the corner where it covers the
#'   least of the curves, bands and areas; when every corner would cover
#'   some, the y axis is raised to make room for it above them (unless
#'   `ylim` is given). In `autoplot()` the legend lies beside the plot.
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
                            risk_table = FALSE, col = NULL, lwd = 2, xlab = "Time",
                            ylab = NULL, main = NULL, legend = "auto", components = FALSE) {
  dots <- split_plot_dots(list(...), names(formals(plot.vornix_auc)), "x", names(match.call()))
  old <- dots$renamed
  if (!is.null(old[["beyond_tau"]])) beyond_tau <- old[["beyond_tau"]]
  if (!is.null(old[["risk_table"]])) risk_table <- old[["risk_table"]]
  if (check_flag(components, "components")) {
    check_component_arguments(names(match.call()))
    draw_components(components_layout(x, beyond_tau, col, dots$graphics$xlim), lwd, xlab, main,
                    legend, dots$graphics)
    return(invisible(x))
  }
  layout <- plot_layout(x, shade, FALSE, panels, beyond_tau, risk_table, col,
                        dots$graphics$xlim, dots$graphics$ylim)
  draw_curves(layout, lwd, xlab, ylab, main, legend, dots$graphics)
  invisible(x)
}

#' @rdname vornix-plots
#' @export
plot.vornix_curve <- function(x, ..., shade = !is.null(x$tau) && !x$bands,
                              bands = x$bands, panels = FALSE, risk_table = FALSE,
                              col = NULL, lwd = 2, xlab = "Time", ylab = NULL, main = NULL,
                              legend = "auto", components = FALSE) {
  dots <- split_plot_dots(list(...), names(formals(plot.vornix_curve)), "x", names(match.call()))
  old <- dots$renamed
  if (!is.null(old[["risk_table"]])) risk_table <- old[["risk_table"]]
  if (check_flag(components, "components")) {
    check_component_arguments(names(match.call()))
    draw_components(components_layout(x, FALSE, col, dots$graphics$xlim), lwd, xlab, main,
                    legend, dots$graphics)
    return(invisible(x))
  }
  layout <- plot_layout(x, shade, bands, panels, FALSE, risk_table, col,
                        dots$graphics$xlim, dots$graphics$ylim)
  draw_curves(layout, lwd, xlab, ylab, main, legend, dots$graphics)
  invisible(x)
}

#' @rdname vornix-plots
#' @usage
#' \method{autoplot}{vornix_auc}(object, ..., shade = TRUE, panels = FALSE,
#'   beyond_tau = FALSE, risk_table = FALSE, col = NULL, xlim = NULL, ylim = NULL,
#'   xlab = "Time", ylab = NULL, main = NULL, components = FALSE)
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_auc <- function(object, ..., shade = TRUE, panels = FALSE,
                                beyond_tau = FALSE, risk_table = FALSE, col = NULL,
                                xlim = NULL, ylim = NULL, xlab = "Time", ylab = NULL,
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
#'   xlim = NULL, ylim = NULL, xlab = "Time", ylab = NULL, main = NULL,
#'   components = FALSE)
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_curve <- function(object, ..., shade = !is.null(object$tau) && !object$bands,
                                  bands = object$bands, panels = FALSE, risk_table = FALSE,
                                  col = NULL, xlim = NULL, ylim = NULL, xlab = "Time",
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

# Graphical parameters pass through `...` to base graphics, as in base
# plots: `xlim` and `ylim` set the axes, `lty` the arms' line types, `sub`
# a subtitle, and every other parameter of par() holds while the plot is
# drawn. Any other name must be one of the method's own arguments or an old
# spelling of one (the misspelling check of renamed_dots() and
# check_dots_names(), which suggests the closest name). Parameters that lay
# out the figure are the plot's own and are refused. Returns the values
# given under old spellings (`renamed`) and the graphical parameters
# (`graphics`).
split_plot_dots <- function(dots, allowed, first, given) {
  nms <- names(dots)
  if (is.null(nms)) nms <- rep("", length(dots))
  layout_set <- intersect(nms, figure_layout_parameters)
  if (length(layout_set) > 0L) {
    vornix_abort(
      "`", layout_set[1], "` cannot be passed: the plot lays out its figure itself ",
      "(use `panels` for a panel per arm, or par() and layout() for figures of several plots)."
    )
  }
  graphical <- c("xlim", "ylim", "sub", names(graphics::par(no.readonly = TRUE)))
  passed <- nms %in% graphical
  list(
    renamed = renamed_dots(dots[!passed], c(allowed, graphical), first, given),
    graphics = dots[passed]
  )
}

figure_layout_parameters <- c("mfrow", "mfcol", "mfg", "fig", "fin", "pin", "plt", "new",
                              "usr")

check_limits <- function(lim, arg) {
  if (!is.null(lim) && (!is.numeric(lim) || length(lim) != 2L || any(!is.finite(lim)))) {
    vornix_abort("`", arg, "` must be two finite numbers; got ", describe_value(lim), ".")
  }
  lim
}

has_bands <- function(x) all(c("conf.low", "conf.high") %in% names(x$curves))

# What a plot of either result shows, in one form for both drawing systems:
# per arm, the curve's path as the rule reads it (up to tau unless the rest
# is asked for), the outline of the area up to tau and the band's limits.
plot_layout <- function(x, shade, bands, panels, beyond_tau, risk_table, col, xlim = NULL,
                        ylim = NULL) {
  shade <- check_flag(shade, "shade")
  bands <- check_flag(bands, "bands")
  panels <- check_flag(panels, "panels")
  beyond_tau <- check_flag(beyond_tau, "beyond_tau")
  risk_table <- check_flag(risk_table, "risk_table")
  if (bands && !has_bands(x)) {
    vornix_abort("No bootstrap bands to draw: compute them with vornix_curve(bands = TRUE).")
  }
  taus <- x$tau
  last_tau <- if (!is.null(taus)) max(taus)
  arms <- x$arm_levels
  rule <- x$method
  shown <- if (is.null(taus) || beyond_tau) x$curves else cut_at(x$curves, last_tau, arms)
  # After the end of an arm's follow-up its curve is NaN: nothing to draw.
  shown <- shown[is.finite(shown$curve), ]
  paths <- by_arm(shown, arms, function(tab) curve_path(tab$time, tab$curve, rule))
  areas <- if (shade && !is.null(taus)) {
    cut <- cut_at(x$curves, last_tau, arms)
    by_arm(cut, arms, function(tab) area_polygon(tab$time, tab$curve, rule))
  }
  band <- if (bands) {
    ok <- is.finite(shown$conf.low) & is.finite(shown$conf.high)
    shown[ok, c("arm", "time", "conf.low", "conf.high")]
  }
  list(
    arms = arms,
    col = arm_colours(length(arms), col),
    paths = paths,
    areas = areas,
    area_order = if (!is.null(areas)) order(-area_sizes(areas, arms)),
    band = band,
    tau = taus,
    xlim = if (is.null(xlim)) range(shown$time) else check_limits(xlim, "xlim"),
    ylim = if (is.null(ylim)) {
      range(0, shown$curve, band$conf.low, band$conf.high, finite = TRUE)
    } else {
      check_limits(ylim, "ylim")
    },
    xlim_given = !is.null(xlim),
    ylim_given = !is.null(ylim),
    crossing = !is.null(areas) && curves_cross(cut_at(x$curves, last_tau, arms), arms),
    panels = panels && length(arms) > 1L,
    risk_table = risk_table,
    end_times = x$end_times,
    first_times = x$first_times,
    ylab = paste("Mean curve of", x$value_column)
  )
}

# Rows up to tau, ending with a row at tau itself: where tau falls between
# two times of the table, the curve and band there are read off the
# straight line between them.
cut_at <- function(curves, tau, arms) {
  by_arm(curves, arms, function(tab) {
    before <- tab[tab$time <= tau, setdiff(names(tab), "arm"), drop = FALSE]
    if (tau %in% before$time || !any(tab$time > tau)) {
      return(before)
    }
    at_tau <- before[nrow(before), ]
    at_tau$time <- tau
    for (col in intersect(c("curve", "conf.low", "conf.high", "surv", "mean.followed"),
                          names(tab))) {
      at_tau[[col]] <- stats::approx(tab$time, tab[[col]], xout = tau)$y
    }
    rbind(before, at_tau)
  })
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

# Area of each arm's polygon (shoelace formula), to draw the largest first.
area_sizes <- function(areas, arms) {
  vapply(arms, function(a) {
    p <- areas[areas$arm == a, ]
    x <- p$time
    y <- p$curve
    abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2
  }, numeric(1))
}

# Whether the curves of two arms cross up to tau: one lies above the other
# somewhere and below it elsewhere, by more than 1% of the largest value.
# Then neither shaded area can be drawn in front of the other everywhere.
curves_cross <- function(curves, arms) {
  curves <- curves[is.finite(curves$curve), ]
  if (length(arms) < 2L || nrow(curves) == 0L) {
    return(FALSE)
  }
  times <- sort(unique(curves$time))
  values <- matrix(vapply(arms, function(a) {
    tab <- curves[curves$arm == a, ]
    if (nrow(tab) < 2L) rep(tab$curve[1], length(times))
    else stats::approx(tab$time, tab$curve, xout = times, rule = 2)$y
  }, numeric(length(times))), ncol = length(arms))
  tolerance <- 0.01 * max(abs(values), na.rm = TRUE)
  pairs <- utils::combn(length(arms), 2L)
  any(apply(pairs, 2L, function(p) {
    gap <- values[, p[1]] - values[, p[2]]
    any(gap > tolerance, na.rm = TRUE) && any(gap < -tolerance, na.rm = TRUE)
  }))
}

# Per arm: `f(arm_rows)` stacked, with an arm column.
by_arm <- function(tab, arms, f) {
  out <- lapply(arms, function(a) {
    res <- f(tab[tab$arm == a, , drop = FALSE])
    if (nrow(res) == 0L) res else cbind(arm = factor(a, levels = arms), res)
  })
  do.call(rbind, out)
}

number_at_risk <- function(layout, ticks) {
  arms <- layout$arms
  n <- lapply(arms, function(a) {
    end <- layout$end_times[[a]]
    first <- if (is.null(layout$first_times)) -Inf else layout$first_times[[a]]
    vapply(ticks, function(t) sum(first <= t & end >= t), numeric(1))
  })
  data.frame(
    arm = factor(rep(arms, each = length(ticks)), levels = arms),
    time = rep(ticks, length(arms)),
    n = unlist(n)
  )
}

arm_colours <- function(k, col) {
  if (!is.null(col)) {
    return(rep_len(col, k))
  }
  # Okabe-Ito: blue, vermillion, bluish green, reddish purple, orange, sky
  # blue, yellow, grey (black is kept for text).
  rep_len(unname(grDevices::palette.colors(9, "Okabe-Ito")[c(6, 7, 4, 8, 2, 3, 5, 9)]), k)
}

# The colour mixed with white: a light tint that needs no transparency.
tint <- function(col, strength = 0.25) {
  rgb <- grDevices::col2rgb(col) / 255
  mixed <- strength * rgb + (1 - strength)
  grDevices::rgb(mixed[1, ], mixed[2, ], mixed[3, ])
}

tau_label <- function(tau) paste0("tau == ", format_number(tau, 4))

# ---- base graphics ------------------------------------------------------------

# `graphics`: the graphical parameters passed through `...`
# (split_plot_dots()); `xlim` and `ylim` are already in the layout.
draw_curves <- function(layout, lwd, xlab, ylab, main, legend, graphics = list()) {
  ylab <- if (is.null(ylab)) layout$ylab else ylab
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
  for (i in intersect(layout$area_order, shown)) {
    p <- layout$areas[layout$areas$arm == arms[i], ]
    if (layout$crossing && !layout$panels) {
      graphics::polygon(p$time, p$curve, col = tint(layout$col[i], 0.6), border = NA,
                        density = 10, angle = hatch_angles(length(arms))[i])
    } else {
      graphics::polygon(p$time, p$curve, col = tint(layout$col[i]), border = NA)
    }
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

# Hatching at its own angle for each arm, so that crossing hatches show
# every area.
hatch_angles <- function(k) 45 + 180 * (seq_len(k) - 1) / k

# The corner for the legend: the one whose box covers the fewest points of
# what the plot draws (ink_points()). When every corner covers some, the y
# axis is raised so that the legend's box at the top left lies above
# everything drawn, unless the user gave `ylim`. Called after
# plot.window(), for the size of the legend's box; returns the corner and
# the raised `ylim` (NULL when unchanged).
legend_place <- function(ink, ylim, ylim_given, legend_args) {
  usr <- graphics::par("usr")
  box <- do.call(graphics::legend, c(list("topleft", plot = FALSE), legend_args))$rect
  width <- box$w / diff(usr[1:2])
  height <- box$h / diff(usr[3:4])
  covered <- corner_cover((ink$x - usr[1]) / diff(usr[1:2]), (ink$y - usr[3]) / diff(usr[3:4]),
                          width, height)
  corner <- names(covered)[which.min(covered)]
  if (covered[[corner]] == 0 || ylim_given) {
    return(list(corner = corner, ylim = NULL))
  }
  # A point y lies at the fraction (y - usr[3]) / diff(usr[3:4]) of the
  # height, and usr is ylim widened by 4% of its range on each side: the
  # highest point stays 2% of the height below the box for this range.
  below_box <- 1 - height - 0.02
  range <- (max(ink$y) - ylim[1]) / (1.08 * below_box - 0.04)
  list(corner = "topleft", ylim = c(ylim[1], ylim[1] + range))
}

# How many points, given as fractions of the plotting region, the box of a
# legend of the given width and height covers in each corner.
corner_cover <- function(x, y, width, height) {
  left <- x <= width
  right <- x >= 1 - width
  top <- y >= 1 - height
  bottom <- y <= height
  c(topleft = sum(left & top), topright = sum(right & top),
    bottomright = sum(right & bottom), bottomleft = sum(left & bottom))
}

# Points of what a plot draws: along every line (a list of data frames of
# `x` and `y`), densely, and through every filled region (a list of data
# frames of `x`, `low` and `high`) from its lower to its upper edge.
ink_points <- function(lines, fills = list()) {
  along <- function(x, y, k = 20L) {
    m <- length(x)
    if (m < 2L) return(data.frame(x = x, y = y))
    step <- rep(seq(0, 1, length.out = k), m - 1L)
    from <- rep(seq_len(m - 1L), each = k)
    data.frame(x = x[from] + step * (x[from + 1L] - x[from]),
               y = y[from] + step * (y[from + 1L] - y[from]))
  }
  drawn <- lapply(lines, function(l) along(l$x, l$y))
  filled <- lapply(fills, function(f) {
    low <- along(f$x, f$low)
    high <- along(f$x, f$high)
    share <- rep(seq(0, 1, length.out = 10L), each = nrow(low))
    data.frame(x = rep(low$x, 10L), y = rep(low$y, 10L) + share * rep(high$y - low$y, 10L))
  })
  out <- do.call(rbind, c(drawn, filled))
  out[is.finite(out$x) & is.finite(out$y), ]
}

# What a plot of curves draws, for ink_points(): the curves, the band's
# limits and each shaded area from 0 up to its curve.
curve_ink <- function(layout) {
  by_arm_rows <- function(tab) split(tab, tab$arm, drop = TRUE)
  lines <- lapply(by_arm_rows(layout$paths), function(p) data.frame(x = p$time, y = p$curve))
  if (!is.null(layout$band)) {
    lines <- c(lines, lapply(by_arm_rows(layout$band), function(b) {
      data.frame(x = c(b$time, NA, b$time), y = c(b$conf.low, NA, b$conf.high))
    }))
  }
  fills <- if (!is.null(layout$areas)) {
    lapply(by_arm_rows(layout$areas), function(p) data.frame(x = p$time, low = 0, high = p$curve))
  }
  ink_points(lines, if (is.null(fills)) list() else fills)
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

# ---- components ------------------------------------------------------------------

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
    mean.followed = paste("Mean", x$value_column, "among those followed"),
    curve = paste("Mean curve of", x$value_column, "(the product)")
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
    xlim_given = !is.null(xlim)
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

draw_components <- function(layout, lwd, xlab, main, legend, graphics = list()) {
  arms <- layout$arms
  lty <- rep_len(if (is.null(graphics$lty)) 1 else graphics$lty, length(arms))
  held <- graphics[setdiff(names(graphics), c("xlim", "lty", "sub"))]
  held$mfrow <- c(1L, 3L)
  held$oma <- if (is.null(main)) c(0, 0, 0, 0) else c(0, 0, 2, 0)
  old <- graphics::par(held)
  on.exit(graphics::par(old), add = TRUE)
  panels <- levels(layout$paths$component)
  legend_args <- list(legend = arms, col = layout$col, lwd = lwd, lty = lty, bty = "n")
  for (k in seq_along(panels)) {
    rows <- layout$paths[layout$paths$component == panels[k], ]
    by_arm_rows <- split(rows, rows$arm, drop = TRUE)
    ylim <- range(0, rows$curve, finite = TRUE)
    graphics::plot.new()
    graphics::plot.window(layout$xlim, ylim)
    corner <- if (k == 1L && length(arms) > 1L) legend
    if (identical(corner, "auto")) {
      ink <- ink_points(lapply(by_arm_rows, function(p) data.frame(x = p$time, y = p$curve)))
      place <- legend_place(ink, ylim, FALSE, legend_args)
      corner <- place$corner
      if (!is.null(place$ylim)) graphics::plot.window(layout$xlim, place$ylim)
    }
    graphics::axis(1)
    graphics::axis(2)
    graphics::box()
    graphics::title(xlab = xlab, ylab = panels[k], sub = graphics$sub)
    mark_tau(layout$tau)
    for (i in seq_along(arms)) {
      p <- rows[rows$arm == arms[i], ]
      graphics::lines(p$time, p$curve, col = layout$col[i], lwd = lwd, lty = lty[i])
    }
    if (!is.null(corner)) {
      do.call(graphics::legend, c(list(corner), legend_args))
    }
  }
  if (!is.null(main)) graphics::mtext(main, side = 3, outer = TRUE, font = 2, cex = 1.2)
}

gg_components <- function(layout, xlab, main) {
  require_ggplot()
  p <- ggplot2::ggplot(layout$paths, ggplot2::aes(x = time, y = curve, colour = arm)) +
    ggplot2::geom_path(linewidth = 0.8) +
    ggplot2::facet_wrap(ggplot2::vars(component), scales = "free_y") +
    ggplot2::expand_limits(y = 0) +
    ggplot2::scale_colour_manual(values = stats::setNames(layout$col, layout$arms),
                                 drop = FALSE) +
    ggplot2::labs(x = xlab, y = NULL, title = main, colour = "Arm") +
    ggplot2::theme_bw()
  if (!is.null(layout$tau)) {
    p <- p + ggplot2::geom_vline(xintercept = layout$tau, linetype = 2, colour = "grey40")
  }
  if (length(layout$arms) == 1L) {
    p <- p + ggplot2::theme(legend.position = "none")
  }
  if (layout$xlim_given) {
    p <- p + ggplot2::coord_cartesian(xlim = layout$xlim)
  }
  p
}

# ---- ggplot2 --------------------------------------------------------------------

# autoplot() methods draw with ggplot2, which is suggested, not imported.
require_ggplot <- function() {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    vornix_abort(
      "autoplot() needs the package ggplot2; install it with install.packages(\"ggplot2\"), ",
      "or use plot()."
    )
  }
}

gg_curves <- function(layout, xlab = "Time", ylab = NULL, main = NULL) {
  require_ggplot()
  arms <- layout$arms
  p <- ggplot2::ggplot(layout$paths, ggplot2::aes(x = time, y = curve, colour = arm))
  if (layout$panels) {
    others <- stats::setNames(layout$paths, c("other", "time", "curve"))
    p <- p + ggplot2::geom_path(
      data = others, ggplot2::aes(x = time, y = curve, group = other),
      colour = "grey70", linewidth = 0.4, inherit.aes = FALSE
    )
  }
  if (!is.null(layout$areas)) {
    # One layer per arm, largest area first, so the smaller areas lie in
    # front; where curves cross, translucent so that every area shows.
    see_through <- layout$crossing && !layout$panels
    for (i in layout$area_order) {
      p <- p + ggplot2::geom_polygon(
        data = layout$areas[layout$areas$arm == arms[i], ],
        ggplot2::aes(x = time, y = curve),
        fill = if (see_through) layout$col[i] else tint(layout$col[i]),
        alpha = if (see_through) 0.2 else 1, colour = NA, inherit.aes = FALSE
      )
    }
  }
  if (!is.null(layout$band)) {
    band <- stats::reshape(
      layout$band, direction = "long", varying = c("conf.low", "conf.high"),
      v.names = "limit", timevar = "side", times = c("low", "high"), idvar = c("arm", "time")
    )
    p <- p + ggplot2::geom_line(
      data = band, ggplot2::aes(x = time, y = limit, colour = arm, group = interaction(arm, side)),
      linetype = 2, linewidth = 0.4, inherit.aes = FALSE
    )
  }
  p <- p + ggplot2::geom_path(linewidth = 0.8) +
    ggplot2::scale_colour_manual(values = stats::setNames(layout$col, arms), drop = FALSE) +
    ggplot2::labs(x = xlab, y = if (is.null(ylab)) layout$ylab else ylab, title = main,
                  colour = "Arm") +
    ggplot2::theme_bw()
  tau_axis <- ggplot2::waiver()
  if (!is.null(layout$tau)) {
    p <- p + ggplot2::annotate("segment", x = layout$tau, xend = layout$tau, y = 0, yend = Inf,
                               linetype = 2, colour = "grey40")
    tau_axis <- ggplot2::dup_axis(name = NULL, breaks = layout$tau,
                                  labels = parse(text = tau_label(layout$tau)))
  }
  p <- p + ggplot2::scale_x_continuous(breaks = time_ticks(layout), sec.axis = tau_axis) +
    ggplot2::theme(panel.grid.minor = ggplot2::element_blank())
  if (layout$panels) {
    p <- p + ggplot2::facet_wrap(ggplot2::vars(arm)) +
      ggplot2::theme(legend.position = "none")
  } else if (length(arms) == 1L) {
    p <- p + ggplot2::theme(legend.position = "none")
  }
  if (layout$risk_table) {
    p <- add_gg_risk_table(p, layout)
  }
  if (layout$xlim_given || layout$ylim_given) {
    # The rows of numbers at risk lie below 0 and stay in view.
    lowest <- if (layout$risk_table) -risk_row_step(layout) * (length(arms) + 1.5) else Inf
    p <- p + ggplot2::coord_cartesian(
      xlim = if (layout$xlim_given) layout$xlim,
      ylim = if (layout$ylim_given) c(min(layout$ylim[1], lowest), layout$ylim[2])
    )
  }
  p
}

# Height of a row of numbers at risk in a ggplot, in units of the y axis.
risk_row_step <- function(layout) 0.07 * diff(layout$ylim)

time_ticks <- function(layout) {
  ticks <- pretty(layout$xlim)
  ticks[ticks >= layout$xlim[1] & ticks <= layout$xlim[2]]
}

# Numbers at risk as rows of text below the curves, inside the panel and
# under a line at zero; the y axis keeps its breaks at zero and above.
add_gg_risk_table <- function(p, layout) {
  ticks <- time_ticks(layout)
  risk <- number_at_risk(layout, ticks)
  step <- risk_row_step(layout)
  row <- if (layout$panels) 1L else as.integer(risk$arm)
  risk$y <- -step * (1 + row)
  heading <- data.frame(time = min(ticks), y = -step, label = "Number at risk")
  p + ggplot2::geom_hline(yintercept = 0, colour = "grey60", linewidth = 0.3) +
    ggplot2::geom_text(
      data = risk, ggplot2::aes(x = time, y = y, label = n, colour = arm),
      inherit.aes = FALSE, show.legend = FALSE, size = 3
    ) +
    ggplot2::geom_text(
      data = heading, ggplot2::aes(x = time, y = y, label = label),
      inherit.aes = FALSE, hjust = 0, size = 3, fontface = "bold"
    ) +
    ggplot2::scale_y_continuous(breaks = function(lim) {
      b <- pretty(c(0, lim[2]))
      b[b >= 0]
    })
}

