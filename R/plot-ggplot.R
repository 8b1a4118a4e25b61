# The ggplot2 renderer of a curve layout (plot-layout.R), and the check that
# ggplot2 is installed, shared by every autoplot() method.

# autoplot() methods draw with ggplot2, which is suggested, not imported.
require_ggplot <- function() {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    vornix_abort(
      "autoplot() needs the package ggplot2; install it with install.packages(\"ggplot2\"), ",
      "or use plot()."
    )
  }
}

gg_curves <- function(layout, xlab = NULL, ylab = NULL, main = NULL) {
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
        alpha = if (see_through) crossing_alpha else 1, colour = NA, inherit.aes = FALSE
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
    ggplot2::labs(x = if (is.null(xlab)) layout$xlab else xlab, y = if (is.null(ylab)) layout$ylab else ylab, title = main,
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
