# Small helpers used across the package.

# Rows of tables stacked, numbered afresh.
stack_rows <- function(tables) {
  out <- do.call(rbind, tables)
  rownames(out) <- NULL
  out
}

# At most k indices of 1 to n spread evenly over them, first and last
# included.
spread_indices <- function(n, k) unique(round(seq(1, n, length.out = min(k, n))))

# The call that made a fit, printed first as lm() and survfit() print theirs;
# fits saved before fits kept their call print without it.
print_call <- function(call) {
  if (!is.null(call)) {
    cat("Call:\n", paste(deparse(call), collapse = "\n"), "\n\n", sep = "")
  }
}

# How printed output names the value: its label where the data carry one,
# else the column or expression in backticks, or the constant every record
# holds, as in `Vx(id, time, status, 1)`, whose mean curve is the survival
# curve.
describe_value_column <- function(column, label = NULL) {
  if (!is.null(label)) {
    return(label)
  }
  constant <- suppressWarnings(as.numeric(column))
  if (is.na(constant)) {
    paste0("`", column, "`")
  } else if (constant == 1) {
    "survival (value 1 while followed)"
  } else {
    paste("the constant value", column)
  }
}

# How a plot names the value of a fit: its label, else its column.
value_name <- function(fit) if (is.null(fit$value_label)) fit$value_column else fit$value_label

# An axis of times, with their unit when the fit knows it: "Time (days)".
time_axis_label <- function(unit, what = "Time") {
  if (is.null(unit)) what else paste0(what, " (", unit, ")")
}

# A time with its unit when the data know it: "300 days".
format_time <- function(time, unit, digits = 4) {
  paste0(format_number(time, digits), if (!is.null(unit)) paste0(" ", unit))
}

# "; time in years" after a line giving times, when the unit is known.
describe_time_unit <- function(unit) if (is.null(unit)) "" else paste0("; time in ", unit)

# Fixed notation unless a number is very small or very large.
format_number <- function(x, digits) {
  vapply(x, function(v) {
    scientific <- is.finite(v) && v != 0 && (abs(v) < 1e-4 || abs(v) >= 1e15)
    format(v, digits = digits, scientific = scientific)
  }, character(1))
}
