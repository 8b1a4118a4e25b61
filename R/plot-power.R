# plot() and autoplot() of a power simulation (vornix_power): power against
# the sample size with its Monte Carlo error.

#' @rdname vornix_power-methods
#' @export
plot.vornix_power <- function(x, ..., col = "#0072B2", xlab = "Subjects per arm",
                              ylab = "Power", main = NULL) {
  dots <- split_plot_dots(list(...), names(formals(plot.vornix_power)), "x", names(match.call()))
  bars <- power_bars(x)
  defaults <- list(type = "b", pch = 19, ylim = c(0, 1), las = 1)
  given <- dots$graphics
  do.call(graphics::plot, c(
    list(x$n, x$power, col = col, xlab = xlab, ylab = ylab, main = main),
    given, defaults[setdiff(names(defaults), names(given))]
  ))
  graphics::abline(h = 1 - attr(x, "conf.level"), lty = 3)
  drawn <- bars$high > bars$low
  if (any(drawn)) {
    graphics::arrows(x$n[drawn], bars$low[drawn], x$n[drawn], bars$high[drawn],
                     angle = 90, code = 3, length = 0.04, col = col)
  }
  invisible(x)
}

#' @rdname vornix_power-methods
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_power <- function(object, ..., col = "#0072B2", xlab = "Subjects per arm",
                                  ylab = "Power", main = NULL) {
  check_dots_names(dots_names(...), names(formals(autoplot.vornix_power)), first = "object")
  require_ggplot()
  data <- cbind(as.data.frame(unclass(object))[c("n", "power")], power_bars(object))
  ggplot2::ggplot(data, ggplot2::aes(x = n, y = power)) +
    ggplot2::geom_hline(yintercept = 1 - attr(object, "conf.level"), linetype = "dotted") +
    ggplot2::geom_errorbar(ggplot2::aes(ymin = low, ymax = high),
                           width = 0, colour = col) +
    ggplot2::geom_line(colour = col) +
    ggplot2::geom_point(colour = col) +
    ggplot2::scale_y_continuous(limits = c(0, 1)) +
    ggplot2::labs(x = xlab, y = ylab, title = main)
}

# Power plus or minus 1.96 Monte Carlo standard errors, kept within [0, 1].
power_bars <- function(x) {
  z <- stats::qnorm(0.975)
  data.frame(low = pmax(0, x$power - z * x$mc.se), high = pmin(1, x$power + z * x$mc.se))
}
