# What a plot of areas or curves shows, in one form for both renderers: the
# paths of the curves as the integration rule reads them, the areas, the
# bands, the numbers at risk and the label of tau.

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
  cut <- if (!is.null(taus)) cut_at(x$curves, last_tau, arms)
  shown <- if (is.null(taus) || beyond_tau) x$curves else cut
  # After the end of an arm's follow-up its curve is NaN: nothing to draw.
  shown <- shown[is.finite(shown$curve), ]
  paths <- by_arm(shown, arms, function(tab) curve_path(tab$time, tab$curve, rule))
  areas <- if (shade && !is.null(taus)) {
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
    crossing = !is.null(areas) && curves_cross(cut, arms),
    panels = panels && length(arms) > 1L,
    risk_table = risk_table,
    end_times = x$end_times,
    first_times = x$first_times,
    xlab = time_axis_label(x$time_unit),
    ylab = curve_axis_label(value_name(x), x$after_terminal, x$terminal_adds)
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

tau_label <- function(tau) paste0("tau == ", format_number(tau, 4))
