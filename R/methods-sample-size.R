# print() of a sample-size calculation (vornix_sample_size).

#' Print and plot a sample-size calculation
#'
#' `print()` shows the design and the sizes; `plot()` draws the power of
#' every row against the number of subjects in the reference arm (the
#' compared arm holding `allocation` times as many), with the target power
#' dotted and the computed sizes marked.
#'
#' @param x A `vornix_sample_size` object from [vornix_sample_size()].
#' @param digits Significant digits shown.
#' @param xlab,ylab,main Axis labels and title.
#' @param ... Not used; an unknown argument is an error.
#' @return `x`, invisibly.
#' @examples
#' ss <- vornix_sample_size(vornix_auc(vornix_trial, arm = "arm", tau = 2),
#'                          difference = 0.2, allocation = 2)
#' print(ss, digits = 2)
#' plot(ss)
#' @name vornix-sample-size-methods
NULL

#' @rdname vornix-sample-size-methods
#' @export
print.vornix_sample_size <- function(x, digits = 3, ...) {
  check_dots_names(dots_names(...), "digits", first = "x")
  if (is.null(attr(x, "target"))) {
    return(NextMethod())
  }
  cat(
    "Subjects per arm for power ", format(attr(x, "target")), " of the two-sided test of the ",
    if (x$type[1] == "ratio") "log ratio" else "difference", " of the areas at level ",
    format(attr(x, "alpha")), ",\nallocation ", format(attr(x, "allocation")),
    " (compared arm : reference arm), variances from a pilot with ",
    attr(x, "inference"), " inference\n\n",
    sep = ""
  )
  print(format(as.data.frame(unclass(x)), digits = digits), row.names = FALSE)
  cat("\nAssumes the pilot's censoring and follow-up pattern carries over to the trial.\n")
  invisible(x)
}
