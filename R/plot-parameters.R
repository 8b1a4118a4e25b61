# Graphical parameters of base plots passed through `...`, and the axis
# limits given to any plot.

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
