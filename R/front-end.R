# The front end of every function that takes records: what the call gives
# (a prepared `vornix_data`, a data frame with column names, or a formula
# with `Vx()`) becomes prepared records, with `...` read once per call.

#' Columns of long-format records in a formula
#'
#' `Vx()` names the four columns of long-format records on the left side of
#' a formula, as `Surv()` does for survival data:
#' `vornix_auc(Vx(id, time, status, value) ~ arm, data = d)`. Every function
#' that takes records (such as [vornix_data()], [vornix_auc()],
#' [vornix_curve()], [vornix_influence()] and [vornix_interpolate()])
#' accepts the formula in place of the column names, with `~ 1` for one
#' group.
#'
#' Each argument is an expression evaluated in `data`, then in the
#' formula's environment, so `Vx(pid, days / 365.25, status, qol)` measures
#' time in years. An expression must give one entry per record, or a single
#' value used for every record: `Vx(id, time, status, 1)` on records laid
#' out as by [vornix_from_survival()] gives the restricted mean survival
#' time. The right side is `1` or one expression giving the
#' arm of each record (for several factors, combine them with
#' [interaction()]). The records are checked as by [vornix_data()], and its
#' messages name the expression, as R prints it, as the column: for example
#' "Column `days/365.25` has missing or infinite values ...".
#'
#' @param id Subject identifier.
#' @param time Time of the record.
#' @param status Status code: 0 censored, 1 visit, 2 terminal event.
#' @param value Value recorded at that time.
#' @return Outside a formula, a list of the four evaluated columns of class
#'   `vornix_columns`, with the expressions as the attribute `labels`.
#' @seealso [vornix_data()] for the rules the records must follow.
#' @examples
#' vornix_auc(Vx(id, time, status, value) ~ arm, data = vornix_trial, tau = 2.5)
#'
#' # one group, time in months
#' vornix_curve(Vx(id, time * 12, status, value) ~ 1, data = vornix_trial,
#'              times = c(0, 12, 24, 36))
#' @export
Vx <- function(id, time, status, value) {
  exprs <- list(
    id = substitute(id), time = substitute(time),
    status = substitute(status), value = substitute(value)
  )
  given <- c(id = !missing(id), time = !missing(time),
             status = !missing(status), value = !missing(value))
  if (!all(given)) {
    vornix_abort(
      "`Vx()` needs four columns, `Vx(id, time, status, value)`; ",
      paste0("`", names(given)[!given], "`", collapse = ", "), " missing."
    )
  }
  structure(
    list(id = id, time = time, status = status, value = value),
    labels = vapply(exprs, deparse1, character(1)),
    class = "vornix_columns"
  )
}

# The prepared data of an exported function: `data` as prepared by
# vornix_data(), or prepared here from a data frame with the column names in
# `...`, or from a formula in `...`. `.allowed`: the caller's own arguments,
# offered as suggestions for a misspelled one.
resolve_data <- function(data, ..., .allowed) {
  if (!missing(data) && inherits(data, "vornix_data")) {
    nms <- dots_names(...)
    given <- intersect(nms, record_options)
    if (length(given) > 0L) {
      vornix_abort(
        "Arguments of vornix_data() (", paste0("`", given, "`", collapse = ", "),
        ") apply only when `data` is a data frame or a formula is given; ",
        "give them to vornix_data()."
      )
    }
    check_dots_names(nms, .allowed)
    return(data)
  }
  check_named_dots(dots_names(...), c(record_options, .allowed))
  records_from_call(if (!missing(data)) data, list(...), c(record_options, .allowed))
}

# The names given in `...` (`nms`), checked before `...` is evaluated: an
# unknown argument such as `subset = arm == "x"` cannot be evaluated outside
# the data. Unnamed arguments (the formula, its data) are read later.
check_named_dots <- function(nms, allowed) {
  check_dots_names(setdiff(nms[nms != ""], "formula"), allowed)
}

# Arguments of vornix_data() that a call may give in `...`, with their
# defaults; the first five name the columns.
record_defaults <- list(
  id = "id", time = "time", status = "status", value = "value", arm = NULL,
  origin = NULL, fill_before_first = NULL, time_unit = NULL
)
record_options <- names(record_defaults)
column_options <- record_options[1:5]

# Prepared records from `data` and the arguments `dots` of the call's `...`
# (the formula, if any, and the options of vornix_data()), checked against
# `allowed`.
records_from_call <- function(data, dots, allowed) {
  if (is.null(names(dots))) names(dots) <- rep("", length(dots))
  front <- formula_front(data, dots)
  options <- if (is.null(front)) dots else front$rest
  check_dots_names(names(options), allowed)
  args <- record_defaults
  args[names(options)] <- options
  frame <- if (is.null(front)) data else front$data
  if (!"fill_before_first" %in% names(options) && is.data.frame(frame)) {
    # the converters say what a subject's value is before its first record
    args["fill_before_first"] <- list(attr(frame, "fill_before_first"))
  }
  if (is.null(front)) {
    columns <- args[column_options]
    cols <- pick_columns(data, columns)
  } else {
    check_no_column_names(intersect(column_options, names(options)))
    parts <- evaluate_formula(front$formula, front$data)
    cols <- parts$cols
    columns <- parts$labels
  }
  prepare_records(cols, columns, args$origin, args$fill_before_first, args$time_unit)
}

# The formula front end of a call: the formula (given as `data`, unnamed in
# `...` or as `formula =`), the data it is evaluated in and the remaining
# arguments of `...` (`dots`, a named list: "" for unnamed); NULL when the
# call names columns instead.
formula_front <- function(data, dots) {
  nms <- names(dots)
  if (inherits(data, "formula")) {
    frame <- nms == "" & vapply(dots, is.data.frame, logical(1))
    if (sum(frame) > 1L) {
      vornix_abort("Give one data frame with the formula; got ", sum(frame), ".")
    }
    return(list(formula = data, data = if (any(frame)) dots[[which(frame)]], rest = dots[!frame]))
  }
  at <- which(nms == "formula" | (nms == "" & vapply(dots, inherits, logical(1), "formula")))
  if (length(at) == 0L) {
    return(NULL)
  }
  if (length(at) > 1L) {
    vornix_abort("Give one formula; got ", length(at), ".")
  }
  formula <- dots[[at]]
  if (!inherits(formula, "formula")) {
    vornix_abort(
      "`formula` must be a formula such as `Vx(id, time, status, value) ~ arm`; got ",
      describe_value(formula), "."
    )
  }
  if (!is.null(data) && !is.data.frame(data)) {
    vornix_abort("`data` must be a data frame; got ", describe_value(data), ".")
  }
  list(formula = formula, data = data, rest = dots[-at])
}

check_no_column_names <- function(given) {
  if (length(given) > 0L) {
    vornix_abort(
      "With a formula, `Vx()` names the columns; drop ",
      paste0("`", given, "`", collapse = ", "), "."
    )
  }
}

# The columns of the records and their labels (the expressions as written),
# evaluated in `data`, then in the formula's environment.
evaluate_formula <- function(formula, data) {
  if (length(formula) != 3L) {
    vornix_abort(
      "The formula needs a left side: `Vx(id, time, status, value) ~ arm` ",
      "(or `~ 1` for one group)."
    )
  }
  env <- new.env(parent = environment(formula))
  env$Vx <- Vx
  lhs <- evaluate_part(formula[[2]], data, env)
  if (!inherits(lhs, "vornix_columns")) {
    vornix_abort(
      "The left side of the formula must be `Vx(id, time, status, value)`; got `",
      deparse1(formula[[2]]), "`."
    )
  }
  cols <- unclass(lhs)
  labels <- as.list(attr(lhs, "labels"))
  attr(cols, "labels") <- NULL
  rhs <- formula[[3]]
  if (identical(rhs, 1) || identical(rhs, 1L)) {
    cols["arm"] <- list(NULL)
    labels["arm"] <- list(NULL)
  } else {
    if (is.call(rhs) && as.character(rhs[[1]]) %in% c("+", "*", ":", "-", "|", "/")) {
      vornix_abort(
        "The right side of the formula must be `1` or one expression giving the arm; ",
        "got `", deparse1(rhs), "`. Combine several factors with `interaction()`."
      )
    }
    cols$arm <- evaluate_part(rhs, data, env)
    labels$arm <- deparse1(rhs)
  }
  check_formula_vectors(cols, labels, data)
  n_rows <- if (is.null(data)) max(lengths(cols)) else nrow(data)
  cols <- recycle_columns(cols, labels, n_rows)
  list(cols = cols, labels = labels)
}

evaluate_part <- function(expr, data, env) {
  # One handler for every error: the package's own errors (from Vx()) and a
  # time limit pass through as they are, rather than reaching a second
  # handler.
  tryCatch(
    eval(expr, data, env),
    error = function(e) {
      if (inherits(e, "vornix_error") || is_time_limit_error(e)) {
        stop(e)
      }
      vornix_abort(
        "Cannot evaluate `", deparse1(expr), "`",
        if (!is.null(data)) " in `data`", ": ", sub("\\.$", "", conditionMessage(e)),
        if (!is.null(data)) {
          paste0(". Its columns are: ", paste0("`", names(data), "`", collapse = ", "))
        },
        "."
      )
    }
  )
}

# A name in `Vx()` that is not a column of `data` can still be found in the
# formula's environment or a package, as `time` finds stats::time(): what it
# gives must be a vector of the records.
check_formula_vectors <- function(cols, labels, data) {
  for (arg in names(cols)) {
    x <- cols[[arg]]
    if (is.null(x) || is.atomic(x)) next
    vornix_abort(
      if (arg == "arm") "The arm (right side of the formula), `" else paste0("The `", arg, "` of `Vx()`, `"),
      labels[[arg]], "`, must give one entry per record; it gives ",
      if (is.function(x)) "a function" else describe_value(x),
      if (!is.null(data)) {
        paste0(", not a column of `data`. Its columns are: ", paste0("`", names(data), "`", collapse = ", "))
      },
      "."
    )
  }
}

# Expressions of a single value are used for every record; any other
# length must be the number of records.
recycle_columns <- function(cols, labels, n_rows) {
  for (arg in names(cols)) {
    x <- cols[[arg]]
    if (is.null(x)) next
    if (length(x) == 1L && n_rows != 1L) {
      cols[[arg]] <- rep(x, n_rows)
    } else if (length(x) != n_rows || !is.null(dim(x))) {
      vornix_abort(
        "`", labels[[arg]], "` must give one entry per record (", n_rows,
        ") or a single value; it gives ",
        if (is.null(dim(x))) length(x) else paste(dim(x), collapse = " x "), "."
      )
    }
  }
  cols
}

# The data frame a call's records were read from and the subject id of each
# of its rows, for columns read beside the records (such as a cluster): the
# data frame given with column names, or the one a formula is evaluated in.
# NULL for prepared records.
record_source <- function(data, dots, id_column) {
  if (is.null(data) || inherits(data, "vornix_data")) {
    return(NULL)
  }
  if (is.null(names(dots))) names(dots) <- rep("", length(dots))
  front <- formula_front(data, dots)
  if (is.null(front)) {
    return(list(frame = data, id = data[[id_column]]))
  }
  list(
    frame = front$data,
    id = evaluate_formula(front$formula, front$data)$cols$id
  )
}
