# print() and glance() of a sample-size calculation (vornix_sample_size).

#' Print, glance at and plot a sample-size calculation
#'
#' `print()` shows the design and the sizes; `glance()` describes the design
#' in one row; `plot()` draws the power of every row against the number of
#' subjects in the reference arm (the compared arm holding `allocation`
#' times as many), with the target power dotted and the computed sizes
#' marked.
#'
#' @param x A `vornix_sample_size` object from [vornix_sample_size()].
#' @param digits Significant digits shown.
#' @param xlab,ylab,main Axis labels and title; by default the title names
#'   the contrast, the value (the pilot's label, else its column) and, for a
#'   table of one `tau`, that `tau` in the pilot's unit of time.
#' @param ... Not used; an unknown argument is an error.
#' @return `print()` and `plot()` return `x` invisibly. `glance()` gives one
#'   row with the columns `tau` (a list when the table has several),
#'   `type`, `effect`, `target.power`, `conf.level`, `allocation`,
#'   `inference` (of the pilot) and `n.compared` (the arms compared with the
#'   reference).
#' @examples
#' ss <- vornix_sample_size(vornix_auc(vornix_trial, arm = "arm", tau = 2),
#'                          difference = 0.2, allocation = 2)
#' print(ss, digits = 2)
#' glance(ss)
#' plot(ss)
#' @name vornix_sample_size-methods
NULL

#' @rdname vornix_sample_size-methods
#' @export
print.vornix_sample_size <- function(x, digits = 3, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_sample_size)), first = "x")
  digits <- check_digits(digits)
  if (is.null(attr(x, "target"))) {
    return(NextMethod())
  }
  cat(
    "Subjects per arm for power ", format(attr(x, "target")), " of the two-sided test of the ",
    if (x$type[1] == "ratio") "log ratio" else "difference", " of the areas at level ",
    format(1 - attr(x, "conf.level")), ",\nallocation ", format(attr(x, "allocation")),
    " (compared arm : reference arm), variances from a pilot with ",
    attr(x, "inference"), " inference\n\n",
    sep = ""
  )
  design <- attr(x, "sequential")
  if (!is.null(design)) {
    cat(
      "Group-sequential: ", length(design$fractions), " looks at information fractions ",
      paste(format_number(design$fractions, digits), collapse = ", "), ", ",
      spending_words(design$spending, design$gamma), " spending of one-sided ",
      format(design$alpha), "; boundaries ",
      paste(format_number(design$efficacy, digits), collapse = ", "),
      "; maximum size ", format_number(design$inflation, 4), " times a single analysis's\n\n",
      sep = ""
    )
  }
  print(format(as.data.frame(unclass(x)), digits = digits), row.names = FALSE)
  cat("\nAssumes the pilot's censoring and follow-up pattern carries over to the trial.\n")
  if (!is.null(design)) {
    cat("Assumes looks at the planned fractions and the canonical correlation of the looks",
        "(tau fixed across them, independent increments).\n")
  }
  invisible(x)
}

#' @rdname vornix_sample_size-methods
#' @export
glance.vornix_sample_size <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(glance.vornix_sample_size)), first = "x")
  data.frame(
    tau = tau_cell(unique(x$tau)), type = x$type[1], effect = x$effect[1],
    target.power = attr(x, "target"), conf.level = attr(x, "conf.level"),
    allocation = attr(x, "allocation"), inference = attr(x, "inference"),
    n.compared = length(unique(x$arm))
  )
}
