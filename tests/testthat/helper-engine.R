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

# The message of the error that `expr` raises, or "<no error>".
error_message <- function(expr) {
  tryCatch({
    expr
    "<no error>"
  }, error = conditionMessage)
}
