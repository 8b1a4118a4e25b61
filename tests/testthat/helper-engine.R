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

# The area up to `tau` and the influence terms of one set of long-format
# records: a list or data frame with columns idx, status, time and value.
area_of <- function(records, tau, method = "trapezoid") {
  engine(
    "EstimatorR", records$idx, records$status, records$time, records$value,
    NULL, method, FALSE, TRUE, tau
  )
}

influence_of <- function(records, tau, method = "trapezoid") {
  engine(
    "InfluenceR", records$idx, records$status, records$time, tau,
    records$value, method
  )
}
