#' Methods for mean curves
#'
#' `print()` shows each arm's curve at a few times, `tidy()` and
#' `as.data.frame()` return the full table of [vornix_curve()], and `nobs()`
#' the number of subjects.
#'
#' @param x,object A `vornix_curve` object.
#' @param n Number of rows shown per arm.
#' @param digits Number of significant digits printed.
#' @param row.names,optional Ignored; present for compatibility with
#'   [as.data.frame()].
#' @param ... Not used.
#' @return `print()` returns `x` invisibly; `as.data.frame()` the data frame
#'   of curves (element `curves`). `tidy()` gives the same table with the
#'   mean curve in the column `estimate`, as broom's tidiers name the
#'   estimated quantity: `arm`, `time`, the columns the curve is built from,
#'   `estimate` and, with bands, `conf.low` and `conf.high`.
#' @examples
#' cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2)
#' print(cv, n = 3)
#' head(tidy(cv))
#' nobs(cv)
#' @name vornix_curve-methods
NULL

#' @rdname vornix_curve-methods
#' @export
print.vornix_curve <- function(x, n = 6, digits = 4, ...) {
  n <- check_count(n, "n")
  digits <- check_digits(digits)
  print_call(x$call)
  curves <- x$curves
  grid_sizes <- table(curves$arm)
  cat("Mean curve of `", x$value_column, "` by arm (",
      paste0(names(grid_sizes), ": ", grid_sizes, " times", collapse = ", "), ")\n",
      sep = "")
  if (!is.null(x$tau)) cat("Cut at tau = ", format(x$tau, digits = digits), "\n", sep = "")
  if (x$bands) {
    cat("Pointwise ", format(100 * x$conf.level), "% bootstrap bands from ",
        x$n_samples, " resamples\n", sep = "")
  }
  shown <- do.call(rbind, lapply(split(curves, curves$arm), function(tab) {
    tab[spread_indices(nrow(tab), n), ]
  }))
  cat("\n")
  print(format_table(shown, digits), row.names = FALSE)
  invisible(x)
}

#' @rdname vornix_curve-methods
#' @export
tidy.vornix_curve <- function(x, ...) {
  out <- x$curves
  names(out)[names(out) == "curve"] <- "estimate"
  out
}

#' @rdname vornix_curve-methods
#' @export
nobs.vornix_curve <- function(object, ...) {
  sum(lengths(object$end_times))
}

#' @rdname vornix_curve-methods
#' @export
as.data.frame.vornix_curve <- function(x, row.names = NULL, optional = FALSE, ...) {
  x$curves
}
