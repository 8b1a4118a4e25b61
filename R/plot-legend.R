# Where a base plot puts its legend: the corner that covers the least of what
# is drawn, or room made above it.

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

# The legend's place: "auto", a keyword of graphics::legend() (matched
# exactly), coordinates as graphics::legend() takes them, or NULL for none.
# A keyword is checked before anything is drawn, so that a wrong one is
# named as this argument rather than as legend()'s first.
check_legend <- function(legend) {
  places <- c("auto", "bottomright", "bottom", "bottomleft", "left", "topleft", "top",
              "topright", "right", "center")
  if (is.character(legend) && !(length(legend) == 1L && legend %in% places)) {
    vornix_abort("`legend` must be one of ", paste0("\"", places, "\"", collapse = ", "),
                 ", or NULL for none; got ", describe_value(legend), ".")
  }
  invisible(legend)
}

# A key below a figure of several panels, across the whole device, where it
# covers no panel. key_lines() gives the outer margin (in lines) it needs,
# set before the panels are drawn: as few rows as fit the device's width.
# draw_key_below() draws it after the panels and returns the parameters to
# restore, with the last panel's coordinates, so that what is added to the
# figure afterwards lands in that panel.
key_rows <- function(labels) {
  # graphics::legend() gives every column the width of the widest entry:
  # its label, a line segment of two characters and the gaps
  column <- max(graphics::strwidth(labels, units = "inches")) +
    4.5 * graphics::par("cin")[1] * graphics::par("cex")
  per_row <- max(1L, floor(0.95 * graphics::par("din")[1] / column))
  as.integer(ceiling(length(labels) / per_row))
}

key_lines <- function(labels) 0.5 + 1.2 * key_rows(labels)

draw_key_below <- function(legend_args) {
  rows <- key_rows(legend_args$legend)
  panel_usr <- graphics::par("usr")
  whole <- graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0),
                         new = TRUE)
  graphics::plot.new()
  do.call(graphics::legend, c(list("bottom", ncol = ceiling(length(legend_args$legend) / rows),
                                   inset = 0.01), legend_args))
  c(whole, list(usr = panel_usr))
}
