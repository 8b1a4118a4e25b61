# Calls a registered .Call routine of the engine, named without its
# `_VORNIX_` prefix, with the arguments in positional order.
engine <- function(name, ...) {
  routine <- get(paste0("_VORNIX_", name), envir = asNamespace("VORNIX"))
  .Call(routine, ...)
}

# The error condition an engine call raises (NULL when it succeeds).
engine_error <- function(name, ...) {
  tryCatch({
    engine(name, ...)
    NULL
  }, error = identity)
}

# Two subjects in long format: subject 1 has the terminal event at time 2,
# subject 2 is censored at time 3.
two_subjects <- data.frame(
  idx = c(1, 1, 2, 2),
  time = c(1, 2, 1, 3),
  status = c(1, 2, 1, 0),
  value = c(2, 2, 4, 4)
)

# The message of the error that `expr` raises, or "<no error>".
error_message <- function(expr) {
  tryCatch({
    expr
    "<no error>"
  }, error = conditionMessage)
}
