# plot() of a sample-size calculation (vornix_sample_size): the power of each
# row against the number of subjects in the reference arm.

# Power of each row of a sample-size table over the given numbers of
# subjects in the reference arm, the compared arm holding `allocation` times
# as many: a matrix with one column per row of `x`.
power_by_size <- function(x, n_reference) {
  allocation <- attr(x, "allocation")
  effect <- if (x$type[1] == "ratio") log(x$effect) else x$effect
  vapply(seq_len(nrow(x)), function(i) {
    planned_power(allocation * n_reference, n_reference, x$sigma[i]^2,
                  x$sigma.reference[i]^2, effect[i], 1 - attr(x, "conf.level"))
  }, numeric(length(n_reference)))
}

#' @rdname vornix_sample_size-methods
#' @export
plot.vornix_sample_size <- function(x, ..., xlab = "Subjects in the reference arm",
                                    ylab = "Power", main = sample_size_title(x)) {
  check_dots_names(dots_names(...), names(formals(plot.vornix_sample_size)), first = "x")
  n_reference <- unique(round(seq(2, 2 * max(x$n.reference), length.out = 200)))
  curves <- power_by_size(x, n_reference)
  colours <- arm_colours(nrow(x), NULL)
  graphics::matplot(n_reference, curves, type = "l", lty = 1, col = colours,
                    ylim = c(0, 1), xlab = xlab, ylab = ylab, main = main, las = 1)
  graphics::abline(h = attr(x, "target"), lty = 3)
  graphics::points(x$n.reference, x$power, pch = 19, col = colours)
  if (nrow(x) > 1L) {
    graphics::legend("bottomright",
                     legend = paste0(x$arm, ", tau = ", format_time(x$tau, attr(x, "time_unit"))),
                     col = colours, lty = 1, bty = "n")
  }
  invisible(x)
}

# The default title: the contrast planned for, of the areas of which value,
# up to which tau when the table has one; tables saved before they kept the
# pilot's value name none.
sample_size_title <- function(x) {
  label <- attr(x, "value_label")
  value <- if (is.null(label)) attr(x, "value_column") else label
  taus <- unique(x$tau)
  paste0(
    if (x$type[1] == "ratio") "Ratio" else "Difference", " of the areas",
    if (!is.null(value)) paste(" of", value),
    if (length(taus) == 1L) paste(" up to tau =", format_time(taus, attr(x, "time_unit")))
  )
}
