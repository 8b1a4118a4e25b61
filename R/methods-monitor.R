# print() and tidy() of a monitored trial (vornix_monitor).

#' Print, tidy and plot a monitored trial
#'
#' `print()` shows each look (estimate, standard error, z, information
#' fraction, boundaries, decision, repeated interval), the estimated
#' correlation of the looks beside the canonical `sqrt(I_j / I_k)` of
#' independent increments, and the stagewise inference at the look where
#' monitoring stopped. `tidy()` gives the looks as a data frame (broom's
#' column order), `plot()` the z statistics against the information
#' fraction with the efficacy (and futility) boundaries.
#'
#' @param x A `vornix_monitor` object from [vornix_monitor()].
#' @param digits Significant digits shown.
#' @param xlab,ylab,main Axis labels and title.
#' @param ... Not used; an unknown argument is an error.
#' @return `print()` and `plot()` return `x` invisibly; `tidy()` a data
#'   frame with one row per look: `look`, `cut`, `tau`, `n`, `estimate`,
#'   `std.error`, `statistic`, `information`, `fraction`, `efficacy`,
#'   `futility`, `decision`, `conf.low` and `conf.high` (the repeated
#'   confidence interval).
#' @examples
#' trial <- vornix_trial
#' # the subjects randomised over 600 days from 1 January 2024
#' set.seed(1)
#' ids <- unique(trial$id)
#' entry <- data.frame(id = ids, randomised = as.Date("2024-01-01") + sample(0:599))
#' monitored <- vornix_monitor(
#'   merge(trial, entry), cuts = as.Date(c("2025-06-01", "2025-12-01", "2027-01-01")),
#'   tau = 1, arm = "arm", time_zero = "randomised", time_unit = "years"
#' )
#' print(monitored, digits = 2)
#' tidy(monitored)
#' plot(monitored)
#' @name vornix_monitor-methods
NULL

#' @rdname vornix_monitor-methods
#' @export
print.vornix_monitor <- function(x, digits = 3, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_monitor)), first = "x")
  digits <- check_digits(digits)
  print_call(x$call)
  cat(
    "Group-sequential monitoring of ", x$contrast, " (", x$estimand, "), one-sided ",
    if (x$alternative == "greater") "greater" else "less", ", alpha = ", format(x$alpha),
    "\nEfficacy: ", spending_words(x$spending, x$gamma),
    if (!is.null(x$futility)) {
      paste0("; non-binding futility: ", spending_words(x$futility, x$futility_gamma),
             " spending beta = ", format(x$beta), " at effect ", format(x$effect))
    },
    "\nBoundaries under the ", x$boundaries_from, " correlation of the looks",
    describe_time_unit(x$time_unit), "\n\n", sep = ""
  )
  looks <- x$looks
  shown <- data.frame(
    look = looks$look, cut = format(looks$cut), tau = format_number(looks$tau, digits),
    n = looks$n, estimate = format_number(looks$estimate, digits),
    std.error = format_number(looks$std.error, digits),
    z = format_number(looks$statistic, digits), fraction = format_number(looks$fraction, digits),
    efficacy = format_number(looks$efficacy, digits),
    rci = paste0("[", format_number(looks$rci.low, digits), ", ",
                 format_number(looks$rci.high, digits), "]"),
    decision = looks$decision
  )
  if (!is.null(x$futility)) shown$futility <- format_number(looks$futility, digits)
  names(shown)[names(shown) == "rci"] <- paste0(format(100 * (1 - 2 * x$alpha)), "% RCI")
  print(shown, row.names = FALSE, right = TRUE)
  cat("\nCorrelation of the looks' estimates: estimated (lower) and canonical sqrt(I_j/I_k) (upper)\n")
  both <- x$correlation
  both[upper.tri(both)] <- x$canonical[upper.tri(both)]
  print(noquote(matrix(format_number(both, digits), nrow(both), dimnames = dimnames(both))))
  final <- x$final
  cat(
    "\nAt look ", final$look, " (stagewise ordering): p = ", format_number(final$p.value, digits),
    ", median-unbiased estimate ", format_number(final$estimate, digits), ", ",
    format(100 * x$conf.level), "% CI [", format_number(final$conf.low, digits), ", ",
    format_number(final$conf.high, digits), "]\n", sep = ""
  )
  invisible(x)
}

#' @rdname vornix_monitor-methods
#' @export
tidy.vornix_monitor <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(tidy.vornix_monitor)), first = "x")
  looks <- x$looks
  names(looks)[names(looks) == "rci.low"] <- "conf.low"
  names(looks)[names(looks) == "rci.high"] <- "conf.high"
  looks
}
