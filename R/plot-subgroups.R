# The forest plot of a subgroup analysis (vornix_subgroups), in base graphics
# and in ggplot2.

#' @rdname vornix_subgroups-methods
#' @export
plot.vornix_subgroups <- function(x, ..., arm = NULL, col = "black", xlab = NULL, main = NULL) {
  check_dots_names(dots_names(...), names(formals(plot.vornix_subgroups)), first = "x")
  layout <- forest_layout(x, arm)
  rows <- layout$rows
  drawn <- !is.na(rows$estimate)
  left <- max(graphics::strwidth(rows$label, units = "inches")) + 0.3
  old <- graphics::par(mai = c(0.9, left, if (is.null(main)) 0.5 else 0.8, 2.3))
  on.exit(graphics::par(old), add = TRUE)
  limits <- range(c(rows$conf.low, rows$conf.high, layout$null), na.rm = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = limits, ylim = c(max(rows$y) + 0.5, 0.5),
                        log = if (layout$log) "x" else "")
  graphics::abline(v = layout$null, col = "grey40")
  graphics::abline(v = layout$overall, lty = 2, col = "grey50")
  graphics::segments(rows$conf.low[drawn], rows$y[drawn], rows$conf.high[drawn], rows$y[drawn],
                     col = col, lwd = 1.5)
  graphics::points(rows$estimate[drawn], rows$y[drawn], pch = ifelse(rows$kind[drawn] == "overall", 18, 15),
                   cex = ifelse(rows$kind[drawn] == "overall", 1.8, 1.2), col = col)
  graphics::axis(1)
  graphics::box(bty = "l")
  font <- ifelse(rows$kind == "level", 1, 2)
  graphics::mtext(rows$label, side = 2, at = rows$y, line = left / graphics::par("csi") - 0.5,
                  las = 1, adj = 0, font = font, cex = 0.9)
  # the text columns on the right, headed above the first row
  for (column in 1:2) {
    at_line <- c(0.6, 5.6)[column]
    graphics::mtext(layout$columns[column], side = 4, at = 0, line = at_line, las = 1, adj = 0,
                    font = 2, cex = 0.85)
    graphics::mtext(rows[[c("n", "heterogeneity")[column]]], side = 4, at = rows$y,
                    line = at_line, las = 1, adj = 0, cex = 0.9)
  }
  graphics::title(xlab = if (is.null(xlab)) layout$xlab else xlab, main = main)
  invisible(x)
}

#' @rdname vornix_subgroups-methods
#' @usage
#' \method{autoplot}{vornix_subgroups}(object, ..., arm = NULL)
#' @exportS3Method ggplot2::autoplot
autoplot.vornix_subgroups <- function(object, ..., arm = NULL) {
  check_dots_names(dots_names(...), names(formals(autoplot.vornix_subgroups)),
                   first = "object")
  require_ggplot()
  layout <- forest_layout(object, arm)
  rows <- layout$rows
  # the text columns as labels of a right axis, headed by a row above the
  # first; a fixed-width font keeps them in columns
  right <- sprintf("%-12s %s", c(layout$columns[1], rows$n), c(layout$columns[2], rows$heterogeneity))
  p <- ggplot2::ggplot(rows[!is.na(rows$estimate), ], ggplot2::aes(x = estimate, y = y)) +
    ggplot2::geom_vline(xintercept = layout$null, colour = "grey40") +
    ggplot2::geom_vline(xintercept = layout$overall, linetype = 2, colour = "grey50") +
    ggplot2::geom_errorbarh(ggplot2::aes(xmin = conf.low, xmax = conf.high), height = 0.2) +
    ggplot2::geom_point(ggplot2::aes(shape = kind, size = kind), show.legend = FALSE) +
    ggplot2::scale_shape_manual(values = c(overall = 18, level = 15)) +
    ggplot2::scale_size_manual(values = c(overall = 4, level = 2.5)) +
    ggplot2::scale_y_reverse(
      breaks = c(0, rows$y), labels = c("", rows$label), limits = c(max(rows$y) + 0.5, -0.5),
      expand = c(0, 0), sec.axis = ggplot2::dup_axis(labels = right, name = NULL)
    ) +
    ggplot2::labs(x = layout$xlab, y = NULL) +
    ggplot2::theme_bw() +
    ggplot2::theme(
      panel.grid.major.y = ggplot2::element_blank(), panel.grid.minor = ggplot2::element_blank(),
      axis.ticks.y = ggplot2::element_blank(),
      axis.text.y.left = ggplot2::element_text(hjust = 0),
      axis.text.y.right = ggplot2::element_text(hjust = 0, family = "mono")
    )
  if (layout$log) p + ggplot2::scale_x_log10() else p
}

# What the forest plot shows, in one form for both drawing systems: rows
# from the top (all subjects, then per factor a heading and its levels)
# with the contrast's estimate and interval, the numbers of subjects and
# the heterogeneity p-values; the lines of no difference and of the overall
# estimate; whether the axis is logarithmic.
forest_layout <- function(x, arm) {
  others <- setdiff(x$arm_levels, x$reference)
  if (is.null(arm)) {
    arm <- others[1]
    # One forest shows one contrast: with several, say which and how to
    # draw the others, rather than leave the rest unseen.
    if (length(others) > 1L) {
      message("The forest plot shows ", arm, " against ", x$reference, ", the first of ",
              length(others), " contrasts; `arm = \"", others[2], "\"` draws ", others[2],
              " against ", x$reference, " (arms: ", paste(others, collapse = ", "), ").")
    }
  }
  arm <- as.character(arm)
  if (length(arm) != 1L || !arm %in% others) {
    vornix_abort("`arm` must be one of the arms compared with ", x$reference, " (",
                 paste(others, collapse = ", "), "); got ", describe_value(arm), ".")
  }
  subgroups <- x$subgroups[x$subgroups$arm == arm, ]
  overall <- x$overall[x$overall$arm == arm, ]
  tests <- x$heterogeneity[x$heterogeneity$contrast == overall$contrast, ]
  counts <- function(n, n_reference) paste(n, "/", n_reference)
  blocks <- lapply(unique(subgroups$factor), function(f) {
    levels <- subgroups[subgroups$factor == f, ]
    p <- tests$p.value[tests$factor == f]
    data.frame(
      kind = c("factor", rep("level", nrow(levels))),
      label = c(f, paste0("  ", levels$level)),
      estimate = c(NA, levels$estimate), conf.low = c(NA, levels$conf.low),
      conf.high = c(NA, levels$conf.high),
      n = c("", counts(levels$n, levels$n.reference)),
      heterogeneity = c(if (is.na(p)) "" else format.pval(p, digits = 2, eps = 1e-4),
                        rep("", nrow(levels)))
    )
  })
  all_subjects <- data.frame(
    kind = "overall", label = "All subjects", estimate = overall$estimate,
    conf.low = overall$conf.low, conf.high = overall$conf.high,
    n = counts(x$n[[arm]], x$n[[x$reference]]),
    heterogeneity = ""
  )
  rows <- stack_rows(c(list(all_subjects), blocks))
  rows$y <- seq_len(nrow(rows))
  ratio <- x$contrast == "ratio"
  list(
    rows = rows,
    null = if (ratio) 1 else 0,
    overall = overall$estimate,
    log = ratio,
    columns = c(paste("n", arm, "/", x$reference), "p (het.)"),
    xlab = paste0(if (ratio) "Ratio " else "Difference ", overall$contrast,
                  " of the areas of ", value_name(x), " up to tau = ",
                  format_time(x$tau, x$time_unit))
  )
}
