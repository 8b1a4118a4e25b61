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
