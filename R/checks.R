# Argument checks shared by the exported functions. Every problem is raised
# as an error of class "vornix_error" before any computation starts.

vornix_abort <- function(...) {
  stop(errorCondition(paste0(...), class = "vornix_error", call = NULL))
}

# "3, 7, 9, 12, 15 and 4 more": the first few subjects of a problem.
list_subjects <- function(ids, max_shown = 5L) {
  ids <- unique(as.character(ids))
  n <- length(ids)
  shown <- paste(ids[seq_len(min(n, max_shown))], collapse = ", ")
  if (n > max_shown) paste0(shown, " and ", n - max_shown, " more") else shown
}

# Error naming a column and the subjects that break a rule, optionally
# followed by what to do about it.
abort_subjects <- function(column, problem, ids, hint = NULL) {
  n <- length(unique(ids))
  vornix_abort(
    "Column `", column, "` ", problem, " for ", n,
    if (n == 1L) " subject: " else " subjects: ", list_subjects(ids), ".",
    if (!is.null(hint)) paste0(" ", hint)
  )
}

# Rejects unnamed and unknown arguments caught in `...`, suggesting the
# closest allowed name for a misspelling.
check_dots_names <- function(names, allowed, first = "data") {
  if (length(names) == 0L) {
    return(invisible())
  }
  names[is.na(names)] <- ""
  if (any(names == "")) {
    vornix_abort(
      "Arguments after `", first, "` must be named (for example `tau = 2`); got ",
      sum(names == ""), " unnamed."
    )
  }
  unknown <- setdiff(names, allowed)
  if (length(unknown) > 0L) {
    hints <- vapply(unknown, suggest_name, character(1), allowed = allowed)
    vornix_abort(
      "Unknown ", if (length(unknown) == 1L) "argument " else "arguments ",
      paste0("`", unknown, "`", hints, collapse = ", "), ".",
      paste(c("", unsupported_arguments[intersect(unknown, names(unsupported_arguments))]), collapse = " ")
    )
  }
  invisible()
}

# Arguments of modelling functions elsewhere that have no counterpart here,
# with what to do instead.
unsupported_arguments <- c(
  subset = "To analyse part of the records, subset `data` first, for example `data = subset(d, arm != \"placebo\")`.",
  weights = "Subjects cannot be weighted."
)

suggest_name <- function(name, allowed) {
  prefixed <- allowed[startsWith(allowed, name)]
  dist <- utils::adist(name, allowed, ignore.case = TRUE)[1, ]
  close <- allowed[dist == min(dist) & dist <= 2]
  best <- c(prefixed, close)
  if (length(best) == 0L) "" else paste0(" (did you mean `", best[1], "`?)")
}

# One of a fixed set of strings, matched exactly (no partial matching).
# The full vector of choices, as in the function's default, means the first.
check_choice <- function(x, choices, arg) {
  if (identical(x, choices)) {
    return(choices[1])
  }
  if (!is.character(x) || length(x) != 1L || !x %in% choices) {
    vornix_abort(
      "`", arg, "` must be one of ", paste0("\"", choices, "\"", collapse = ", "),
      "; got ", describe_value(x), "."
    )
  }
  x
}

check_conf_level <- function(x, arg = "conf.level") {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x <= 0 || x >= 1) {
    vornix_abort(
      "`", arg, "` must be a single number strictly between 0 and 1; got ",
      describe_value(x), "."
    )
  }
  x
}

check_count <- function(x, arg) {
  ok <- is.numeric(x) && length(x) == 1L && is.finite(x) && x >= 1 &&
    x == round(x) && x <= .Machine$integer.max
  if (!ok) {
    vornix_abort(
      "`", arg, "` must be a positive whole number; got ", describe_value(x), "."
    )
  }
  as.integer(x)
}

# Significant digits of printed numbers, as format() accepts them.
check_digits <- function(digits) {
  if (!is.numeric(digits) || length(digits) != 1L || is.na(digits) ||
    digits != round(digits) || digits < 1 || digits > 22) {
    vornix_abort(
      "`digits` must be a whole number of significant digits from 1 to 22; got ",
      describe_value(digits), "."
    )
  }
  as.integer(digits)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    vornix_abort("`", arg, "` must be TRUE or FALSE; got ", describe_value(x), ".")
  }
  x
}

check_times <- function(x, arg) {
  if (!is.numeric(x) || length(x) == 0L || any(!is.finite(x))) {
    vornix_abort(
      "`", arg, "` must be a non-empty numeric vector of finite times; got ",
      describe_value(x), "."
    )
  }
  as.double(x)
}

describe_value <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.atomic(x) && length(x) == 1L) {
    return(if (is.character(x)) paste0("\"", x, "\"") else format(x))
  }
  paste0("an object of class ", class(x)[1], " and length ", length(x))
}

dots_names <- function(...) {
  n <- ...length()
  if (n == 0L) {
    return(character())
  }
  nms <- ...names()
  if (is.null(nms)) rep("", n) else nms
}

# ---- columns of a data frame ---------------------------------------------------
# Shared by vornix_data() and the converters: every name is checked before
# any column is read, and messages name the argument that gave the column.

# The columns of `data` named by `columns` (argument name -> column name),
# as a list under the argument names; those in `optional` may be NULL and
# then give NULL.
pick_columns <- function(data, columns, optional = "arm", data_name = "data") {
  check_column_names(data, columns, optional, data_name)
  lapply(columns, function(col) if (is.null(col)) NULL else data[[col]])
}

check_column_names <- function(data, columns, optional, data_name) {
  if (!is.data.frame(data)) {
    vornix_abort("`", data_name, "` must be a data frame; got ", describe_value(data), ".")
  }
  for (arg in names(columns)) {
    col <- columns[[arg]]
    if (is.null(col) && arg %in% optional) next
    if (!is.character(col) || length(col) != 1L || is.na(col)) {
      vornix_abort(
        "`", arg, "` must be the name of a column of `", data_name, "`, a single string; ",
        "got ", describe_value(col), "."
      )
    }
  }
  given <- unlist(columns)
  absent <- given[!given %in% names(data)]
  if (length(absent) > 0L) {
    vornix_abort(
      "`", data_name, "` has no ", if (length(absent) == 1L) "column " else "columns ",
      paste0("`", absent, "` (argument `", names(absent), "`)", collapse = ", "),
      ". Its columns are: ", paste0("`", names(data), "`", collapse = ", "), ".",
      dropped_columns_note(data, absent)
    )
  }
}

# The columns `absent` that the formula of argument `arg` names, refused:
# they are not among those of `data`, the records' data frame or a table
# of one row per subject.
abort_absent_variables <- function(arg, absent, data) {
  vornix_abort(
    "`", arg, "` names ", paste0("`", absent, "`", collapse = ", "),
    ", not among the data's columns.", dropped_columns_note(data, absent)
  )
}

# `formula`, argument `arg`, must be one-sided; with `source` a data frame,
# every variable it names must be among its columns.
check_formula_columns <- function(formula, arg, source) {
  if (!inherits(formula, "formula") || length(formula) != 2L) {
    vornix_abort(
      "`", arg, "` must be a one-sided formula such as `~ age + sex`; got ",
      describe_value(formula), "."
    )
  }
  if (!is.data.frame(source)) {
    return(invisible())
  }
  absent <- setdiff(all.vars(formula), names(source))
  if (length(absent) > 0L) {
    abort_absent_variables(arg, absent, source)
  }
}

# For a message about columns a call names that `data` lacks: the sentence
# saying that the converter which made `data` dropped them, and why (its
# attribute `dropped`, the reason of each, named by the column), or "" when
# it did not.
dropped_columns_note <- function(data, columns) {
  dropped <- attr(data, "dropped")
  named <- intersect(columns, names(dropped))
  if (length(named) == 0L) {
    return("")
  }
  paste0(" The converter dropped ", paste0("`", named, "` (it ", dropped[named], ")",
                                           collapse = ", "), ".")
}

# `types`: per argument, a test `ok` and the wording `what` of what it
# accepts; `columns` gives the names used in messages.
check_column_types <- function(cols, columns, types) {
  if (length(cols[[1]]) == 0L) {
    vornix_abort("`data` has no records.")
  }
  for (arg in names(columns)) {
    if (is.null(columns[[arg]])) next
    x <- cols[[arg]]
    if (!types[[arg]]$ok(x)) {
      vornix_abort(
        "Column `", columns[[arg]], "` must be ", types[[arg]]$what, "; it is of ",
        "class ", paste(class(x), collapse = "/"), "."
      )
    }
  }
}

# Subject identifiers and arms: numbers, strings, logicals or a factor.
is_key_type <- function(x) {
  is.null(dim(x)) && (is.numeric(x) || is.character(x) || is.factor(x) || is.logical(x))
}

check_origin <- function(origin) {
  if (is.null(origin)) {
    return(NULL)
  }
  if (!is.numeric(origin) || length(origin) != 1L || !is.finite(origin)) {
    vornix_abort("`origin` must be a single finite time; got ", describe_value(origin), ".")
  }
  as.double(origin)
}

check_no_missing_ids <- function(ids, column) {
  if (anyNA(ids)) {
    missing_rows <- which(is.na(ids))
    vornix_abort(
      "Column `", column, "` has missing subject identifiers in ",
      length(missing_rows),
      if (length(missing_rows) == 1L) " record (row " else " records (rows ",
      list_subjects(missing_rows), ")."
    )
  }
}

# ---- renamed arguments -------------------------------------------------------
# Arguments are snake_case unless base R or broom conventions name them
# (conf.level, row.names), and one concept has one name across functions.
# Arguments renamed to follow these rules keep their old spelling for one
# release: it still works, with a message once per session.

renamed_arguments <- c(beyond.tau = "beyond_tau", risk.table = "risk_table",
                       alpha = "conf.level", taus = "tau", by = "per_arm")

# Renamed arguments whose new argument takes another value than the old,
# with how to convert; the caller reads the old value as given.
renamed_conversions <- c(alpha = "`conf.level = 1 - alpha`",
                         by = "`per_arm = TRUE` in place of `by = \"arm\"`")

deprecation_shown <- new.env(parent = emptyenv())

# The arguments of `...` (`dots`, a list) checked as check_dots_names()
# checks them, old spellings of renamed arguments accepted: returns the
# values given under an old spelling, named by the new name. `given`: the
# names of the arguments the call gave, so that an argument given under both
# spellings is refused.
renamed_dots <- function(dots, allowed, first, given) {
  nms <- names(dots)
  if (is.null(nms)) nms <- rep("", length(dots))
  old <- nms[nms %in% names(renamed_arguments) & renamed_arguments[nms] %in% allowed]
  check_dots_names(nms[!nms %in% old], allowed, first)
  new <- unname(renamed_arguments[old])
  twice <- new[new %in% given]
  if (length(twice) > 0L) {
    vornix_abort(
      "`", twice[1], "` is given twice, also under its old spelling `",
      names(renamed_arguments)[match(twice[1], renamed_arguments)], "`; give it once."
    )
  }
  for (i in seq_along(old)) {
    note_renamed(old[i], new[i])
  }
  stats::setNames(dots[old], new)
}

# The value of an argument whose old spelling is still a formal argument of
# the function (`old_value`, NULL when not given; `given_new`: whether the
# new one was given): the value under the new name, or the old one, with
# the message of a renamed argument.
renamed_formal <- function(value, old_value, old, new, given_new) {
  if (is.null(old_value)) {
    return(value)
  }
  if (given_new) {
    vornix_abort("`", new, "` is given twice, also under its old spelling `", old,
                 "`; give it once.")
  }
  note_renamed(old, new)
  old_value
}

note_renamed <- function(old, new) {
  if (isTRUE(deprecation_shown[[old]])) {
    return(invisible())
  }
  deprecation_shown[[old]] <- TRUE
  message(structure(
    class = c("vornix_deprecated", "message", "condition"),
    list(
      message = paste0(
        "The argument `", old, "` is now ",
        if (old %in% names(renamed_conversions)) {
          paste0("`", new, "`: give ", renamed_conversions[[old]])
        } else {
          paste0("spelled `", new, "`")
        },
        "; the old spelling will be removed in the next release. (Shown once per session.)\n"
      ),
      call = NULL
    )
  ))
}

check_arm_sizes <- function(vd) {
  n <- stats::setNames(tabulate(vd$subjects$arm, length(vd$arms)), vd$arms)
  small <- names(n)[n < 2]
  if (length(small) > 0L) {
    vornix_abort(
      "Every arm needs at least 2 subjects for a standard error; ",
      paste0("arm `", small, "` has ", n[small], collapse = ", "), "."
    )
  }
}

# Resampling needs two resamples or more for a standard error or an
# interval; `use` names the setting that asked for resamples.
check_resample_count <- function(n_samples, use) {
  if (n_samples < 2L) {
    vornix_abort(
      "`n_samples` must be at least 2 with ", use, ": a standard error or an interval ",
      "needs two resamples or more (a few hundred in practice); got ", n_samples, "."
    )
  }
  invisible(n_samples)
}

resolve_reference <- function(reference, arms) {
  if (is.null(reference)) {
    return(arms[1])
  }
  if (!is_key_type(reference) || length(reference) != 1L ||
    !as.character(reference) %in% arms) {
    vornix_abort(
      "`reference` must be one of the arms (", paste(arms, collapse = ", "),
      "); got ", describe_value(reference), "."
    )
  }
  as.character(reference)
}

# R's messages for its time limits, in the language of the session.
time_limit_messages <- function() {
  gettext(c("reached elapsed time limit", "reached CPU time limit",
            "reached session elapsed time limit", "reached session CPU time limit"),
          domain = "R")
}

# The time-limit message that `text` (an error as R prints it) ends with,
# or NA.
time_limit_in <- function(text) {
  text <- sub("\\s+$", "", text)
  found <- time_limit_messages()[endsWith(text, time_limit_messages())]
  if (length(found) == 0L) NA_character_ else found[1]
}

is_time_limit_error <- function(e) !is.na(time_limit_in(conditionMessage(e)))
