#' Print, glance at and plot a power simulation
#'
#' `print()` shows the scenario and the power by sample size; `glance()`
#' describes the simulation in one row; `plot()` (base graphics) and
#' `autoplot()` (ggplot2) draw the power curve against the number of
#' subjects per arm, with error bars of plus or minus `qnorm(0.975)` Monte
#' Carlo standard errors and a dotted line at the nominal level
#' `1 - conf.level` (the power when the arms do not differ).
#'
#' @param x,object A `vornix_power` object from [vornix_power()].
#' @param digits Significant digits shown.
#' @param xlab,ylab,main Axis labels and title.
#' @param col Colour of the curve.
#' @param ... For `plot()`, graphical parameters passed to [graphics::plot()]
#'   (`ylim`, `las`, `pch`, `cex`, ...), replacing the defaults `ylim = c(0,
#'   1)`, `las = 1` and `pch = 19`. Otherwise not used; an unknown argument is
#'   an error.
#' @return `print()` and `plot()` return `x` invisibly; `autoplot()` a ggplot
#'   object. `glance()` gives one row with the columns `tau`, `inference`,
#'   `conf.level`, `n.sim` (simulated trials per sample size), `n.sizes`
#'   (sample sizes simulated) and `parallel`.
#' @examples
#' set.seed(4)
#' pw <- vornix_power(n = c(25, 50, 100), tau = 2, rate = c(1, 0.6),
#'                    death_rate = 0.3, follow_up = 2, n_sim = 40)
#' print(pw, digits = 2)
#' glance(pw)
#' plot(pw)
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(pw)
#' }
#' @name vornix_power-methods
NULL

#' @rdname vornix_power-methods
#' @export
print.vornix_power <- function(x, digits = 3, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_power)), first = "x")
  digits <- check_digits(digits)
  truth <- attr(x, "truth")
  if (is.null(truth)) {
    # rows taken out with `[` keep the class but not the scenario
    return(NextMethod())
  }
  estimand <- attr(x, "estimand")
  if (is.null(estimand)) estimand <- "area"
  words <- power_estimand_words(estimand)
  print_call(attr(x, "call"))
  cat(
    "Power of the test of no difference between the ", words[1], " tau = ",
    format(attr(x, "tau")), after_terminal_words(attr(x, "after_terminal"), attr(x, "terminal_adds")),
    " (", truth$arm[2], " - ", truth$arm[1], "),\n",
    attr(x, "inference"), " inference, level ", format(1 - attr(x, "conf.level")),
    ", ", attr(x, "n_sim"), " simulated trials per sample size",
    if (attr(x, "parallel")) " (parallel streams)", "\n",
    sep = ""
  )
  design <- attr(x, "sequential")
  if (!is.null(design)) {
    looks <- if (is.null(design$fractions)) {
      paste("calendar times", paste(format(design$cuts), collapse = ", "))
    } else {
      paste("information fractions", paste(format(design$fractions, digits = 3), collapse = ", "))
    }
    cat("Group-sequential: looks at ", looks,
        ", ", spending_words(design$spending, design$gamma), " spending of one-sided ",
        format(design$alpha),
        if (!is.null(design$futility)) {
          paste0(", non-binding futility by ",
                 spending_words(design$futility$spending, design$futility$gamma),
                 " spending of beta = ", format(design$futility$beta))
        }, "\n", sep = "")
  }
  true_values <- if (is.null(truth$value)) truth$area else truth$value
  cat(words[2], ": ", paste0(truth$arm, " ", format(true_values, digits = digits),
                            collapse = ", "), "\n\n", sep = "")
  table <- as.data.frame(unclass(x))
  print(format(table, digits = digits), row.names = FALSE)
  invisible(x)
}

# The compared estimand in the words of print(): what is compared, up to
# or at tau, and the heading of the true values.
power_estimand_words <- function(estimand) {
  switch(estimand,
    area = c("areas up to", "True areas"),
    while_alive = c("while-alive means up to", "True while-alive means"),
    mean_at_tau = c("mean curves at", "True means at tau"),
    while_alive_rate = c("rates while alive at", "True rates while alive")
  )
}

#' @rdname vornix_power-methods
#' @export
glance.vornix_power <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(glance.vornix_power)), first = "x")
  data.frame(
    tau = attr(x, "tau"), inference = attr(x, "inference"), conf.level = attr(x, "conf.level"),
    n.sim = attr(x, "n_sim"), n.sizes = nrow(x), parallel = attr(x, "parallel")
  )
}
