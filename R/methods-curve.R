#' Methods for mean curves
#'
#' `print()` shows each arm's curve at a few times, `tidy()` and
#' `as.data.frame()` return the full table of [vornix_curve()], `glance()`
#' describes the curves in one row and `nobs()` gives the number of subjects.
#'
#' @param x,object A `vornix_curve` object.
#' @param n Number of rows shown per arm.
#' @param digits Number of significant digits printed.
#' @param row.names,optional Ignored; present for compatibility with
#'   [as.data.frame()].
#' @param conf.level The level of the bands: only the fit's own level is
#'   accepted, since the bootstrap resamples are not kept (call
#'   [vornix_curve()] again for another).
#' @param ... Not used; an unknown argument to `print()`, `tidy()` or
#'   `glance()` is an error.
#' @return `print()` returns `x` invisibly; `as.data.frame()` the data frame
#'   of curves (element `curves`). `tidy()` gives the same table with the
#'   mean curve in the column `estimate`, as broom's tidiers name the
#'   estimated quantity: `arm`, `time`, the columns the curve is built from,
#'   `estimate` and, with bands, `conf.low` and `conf.high`. `glance()` gives
#'   one row with the columns `tau` (`NA` for curves not cut at a `tau`),
#'   `method`, `bands`, `conf.level` and `n.samples` (of the bands; `NA`
#'   without), `n.arms` and `nobs`.
#' @examples
#' cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2)
#' print(cv, n = 3)
#' head(tidy(cv))
#' glance(cv)
#' nobs(cv)
#' @name vornix_curve-methods
NULL

#' @rdname vornix_curve-methods
#' @export
print.vornix_curve <- function(x, n = 6, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_curve)), first = "x")
  n <- check_count(n, "n")
  digits <- check_digits(digits)
  print_call(x$call)
  curves <- x$curves
  grid_sizes <- table(curves$arm)
  cat(curve_header(describe_value_column(x$value_column, x$value_label), grid_sizes, n,
                   x$time_unit, after_terminal_words(x$after_terminal, x$terminal_adds)),
      sep = "\n")
  if (!is.null(x$tau)) cat("Cut at tau = ", format(x$tau, digits = digits), "\n", sep = "")
  if (x$bands) {
    cat("Pointwise ", format(100 * x$conf.level), "% bootstrap bands from ",
        x$n_samples, " resamples",
        if (!is.null(x[["cluster"]])) paste0(" of whole clusters (", x[["cluster"]], ")"), "\n", sep = "")
  }
  shown <- do.call(rbind, lapply(split(curves, curves$arm), function(tab) {
    tab[spread_indices(nrow(tab), n), ]
  }))
  cat("\n")
  print(format_table(shown, digits), row.names = FALSE)
  invisible(x)
}

# What the curves are and at how many times each arm's was evaluated (the
# rows of `curves`), of which at most `n`, spread evenly, are printed.
curve_header <- function(value, grid_sizes, n, time_unit = NULL, rule_words = "") {
  several <- length(grid_sizes) > 1L
  evaluated <- if (several) {
    paste0(grid_sizes, c(" times", rep("", length(grid_sizes) - 1L)), " in arm ",
           names(grid_sizes), collapse = ", ")
  } else {
    paste(grid_sizes, "times")
  }
  shown <- min(n, max(grid_sizes))
  c(
    paste0("Mean curve of ", value, rule_words, if (several) " by arm",
           describe_time_unit(time_unit)),
    paste0("Evaluated at ", evaluated, "; ", shown, if (several) " per arm", " shown")
  )
}

#' @rdname vornix_curve-methods
#' @export
tidy.vornix_curve <- function(x, conf.level = x$conf.level, ...) {
  check_dots_names(dots_names(...), names(formals(tidy.vornix_curve)), first = "x")
  if (!x$bands && !identical(conf.level, x$conf.level)) {
    vornix_abort("`conf.level` applies to bands, and these curves have none: call ",
                 "vornix_curve() again with `bands = TRUE`.")
  }
  check_fixed_conf_level(conf.level, x$conf.level, "bootstrap bands", "vornix_curve")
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
glance.vornix_curve <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(glance.vornix_curve)), first = "x")
  data.frame(
    tau = if (is.null(x$tau)) NA_real_ else x$tau, method = x$method, bands = x$bands,
    conf.level = if (x$bands) x$conf.level else NA_real_, n.samples = x$n_samples,
    n.arms = length(x$arm_levels), nobs = nobs.vornix_curve(x)
  )
}

#' @rdname vornix_curve-methods
#' @export
as.data.frame.vornix_curve <- function(x, row.names = NULL, optional = FALSE, ...) {
  x$curves
}
