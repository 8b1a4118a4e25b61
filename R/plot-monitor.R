# plot() of a monitored trial (vornix_monitor): the z path against the
# information fraction with the boundaries.

#' @rdname vornix_monitor-methods
#' @export
plot.vornix_monitor <- function(x, ..., xlab = "Information fraction", ylab = "z statistic",
                                main = NULL) {
  check_dots_names(dots_names(...), names(formals(plot.vornix_monitor)), first = "x")
  looks <- x$looks
  colours <- arm_colours(3L, NULL)
  shown <- c(looks$statistic, looks$efficacy, looks$futility)
  ylim <- range(c(0, shown[is.finite(shown)]))
  # room above the path for the key in one row
  ylim[2] <- ylim[2] + 0.15 * diff(ylim)
  graphics::plot(looks$fraction, looks$statistic, type = "b", pch = 19, col = colours[1],
                 xlim = c(0, max(1, looks$fraction)), ylim = ylim, xlab = xlab, ylab = ylab,
                 main = main, las = 1)
  graphics::lines(looks$fraction, looks$efficacy, type = "b", pch = 17, lty = 2,
                  col = colours[2])
  keys <- c("z", "efficacy boundary")
  if (!is.null(x$futility)) {
    graphics::lines(looks$fraction, looks$futility, type = "b", pch = 25, lty = 3,
                    col = colours[3])
    keys <- c(keys, "futility boundary")
  }
  graphics::abline(h = 0, col = "grey70")
  graphics::legend("top", legend = keys, col = colours[seq_along(keys)], horiz = TRUE,
                   pch = c(19, 17, 25)[seq_along(keys)], lty = seq_along(keys), bty = "n")
  invisible(x)
}
