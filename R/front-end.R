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
#
# `.design`: what the analysis needs of each subject beyond the records
# (design_request()), read while the records are prepared and kept in the
# result (`baseline`, `design`); prepared data carry their own.
resolve_data <- function(data, ..., .allowed, .design = NULL) {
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
  records_from_call(if (!missing(data)) data, list(...), c(record_options, .allowed), .design)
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
  origin = NULL, fill_before_first = NULL, time_unit = NULL, time_zero = NULL
)
record_options <- names(record_defaults)
column_options <- record_options[1:5]

# Prepared records from `data` and the arguments `dots` of the call's `...`
# (the formula, if any, and the options of vornix_data()), checked against
# `allowed`.
records_from_call <- function(data, dots, allowed, design = NULL) {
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
  # and the unit of the times they counted from each subject's time zero
  for (arg in c("time_unit", "time_zero")) {
    if (!arg %in% names(options) && is.data.frame(frame)) args[arg] <- list(attr(frame, arg))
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
  read_design <- if (!is.null(design)) {
    function() design_columns(design, frame, length(cols$id), columns$id)
  }
  time_zero <- time_zero_column(args$time_zero, frame, cols$id, design$baseline, columns$id)
  vd <- prepare_records(cols, columns, args$origin, args$fill_before_first, args$time_unit,
                        read_design, time_zero)
  # the converters of counts say that the value stays at its level at the
  # terminal event, the default rule of the analyses of these records
  if (is.data.frame(frame)) vd$after_terminal <- attr(frame, "after_terminal")
  vd$label <- value_label(cols$value, frame)
  if (isTRUE(design$keep) && !is.null(design$baseline) && length(design$variables) > 0L) {
    from_table <- subject_baseline(vd, design$baseline, design$variables)
    vd$baseline <- do.call(new_records, c(
      as.list(vd$baseline), as.list(from_table[intersect(design$variables, names(from_table))])
    ))
  }
  vd
}

# The label of the value, for printed output and plots: the `label`
# attribute of the value column (as ADaM data and the converters carry it),
# or else of the records' data frame; NULL without one.
value_label <- function(value, frame) {
  label <- attr(value, "label", exact = TRUE)
  if (is.null(label) && is.data.frame(frame)) label <- attr(frame, "label", exact = TRUE)
  if (is.character(label) && length(label) == 1L && !is.na(label) && nzchar(label)) label
}

# The time zero of each record's subject from `time_zero`, the name of a
# column of the records' data frame `frame` or else of `baseline` (one row
# per subject, keyed by the identifier column `id_column`; `ids`: each
# record's subject), as prepare_records() takes it; NULL and
# "first_record" pass as they are.
time_zero_column <- function(time_zero, frame, ids, baseline, id_column) {
  if (is.null(time_zero) || identical(time_zero, "first_record")) {
    return(time_zero)
  }
  if (!is.character(time_zero) || length(time_zero) != 1L || is.na(time_zero)) {
    vornix_abort(
      "`time_zero` must name the column holding each subject's time zero, or be ",
      "\"first_record\"; got ", describe_value(time_zero), "."
    )
  }
  if (is.data.frame(frame) && time_zero %in% names(frame)) {
    return(list(values = frame[[time_zero]], column = time_zero))
  }
  if (is.data.frame(baseline) && time_zero %in% names(baseline) &&
      id_column %in% names(baseline)) {
    at <- match(ids, baseline[[id_column]])
    return(list(values = baseline[[time_zero]][at], column = time_zero))
  }
  vornix_abort(
    "`time_zero` names column `", time_zero, "`, which neither the records",
    if (!is.null(baseline)) " nor `baseline`", " have."
  )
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
        ".", dropped_columns_note(data, setdiff(all.vars(expr), names(data)))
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

#' Check and prepare long-format records
#'
#' Validates long-format records of subjects followed over time and prepares
#' them for the estimators. Each row of `data` is one record: a subject, a
#' time, a status code and the subject's value at that time. A subject's
#' follow-up ends at its largest time with exactly one *end record*, of
#' status 0 (censored) or 2 (terminal event, such as death); its other
#' records have status 1 (visits). The end record carries the subject's
#' value at the end of follow-up: for a score or a lab value, the last value
#' measured, carried forward (as [vornix_from_visits()] sets it). A value of
#' 0 there would say the value fell to 0 when follow-up ended and pull the
#' mean curve down; after a terminal event the subject already counts 0
#' through the survival factor of the curve.
#'
#' The columns are named either by the arguments `id`, `time`, `status`,
#' `value` and `arm`, or by a formula `Vx(id, time, status, value) ~ arm`
#' (`~ 1` for one group) whose parts are expressions evaluated in `data`;
#' see [Vx()]. Every analysis function of the package accepts the same: a
#' data frame with column names, a formula with `data`, or the result of
#' `vornix_data()`.
#'
#' @section Checks:
#' `vornix_data()` stops with an error that names the column and lists the
#' offending subjects (the first five, then a count) when
#' * a column is missing or of the wrong type (identifiers must be numbers,
#'   strings or a factor; times, status codes and values numeric; values may
#'   also be logical);
#' * a subject identifier, time, status code or arm is missing, or a time is
#'   infinite;
#' * a status code is not 0, 1 or 2;
#' * a subject does not have exactly one end record (status 0 or 2);
#' * a subject has records after its end record;
#' * a subject changes arm;
#' * a value is infinite;
#' * a subject has several records at one time whose (non-missing) values
#'   differ: the value at that time would be ambiguous. Records repeated
#'   with the same value, such as a visit and the end record at one time,
#'   are accepted;
#' * a time lies before the origin (see *Origin*);
#' * an arm has no record at the origin.
#'
#' @section Origin:
#' Areas are integrated from one time common to every arm, the *origin*
#' (stored as `origin` in the result). By default it is the earliest record
#' time, which must then not be negative: negative times are refused, as
#' they would move the start of the integration. Give `origin` when time is
#' measured from another point, such as a negative origin for records made
#' before randomisation; records before the origin are refused. Every arm
#' must have a record at the origin, typically a baseline record of each
#' subject; otherwise the arm's curve would start later than the others'
#' and the areas would cover different intervals.
#'
#' A subject whose first record comes after the origin is counted as
#' followed from the origin, but its value there is unknown: such subjects
#' are refused, named, unless `fill_before_first` says what the value is
#' before the first record, as for a missing value (see *Missing values*).
#' For a count that starts at zero, `fill_before_first = 0` is right; for a
#' score or a lab value 0 would be a wrong number pulling the mean curve
#' down, and `"first"` carries the subject's first value back to the origin
#' (or give every subject a baseline record). [vornix_from_counting()] sets
#' 0 for the records it returns and [vornix_from_survival()] `"first"`,
#' kept as the attribute `fill_before_first` of the data frame, which a
#' call giving `fill_before_first` overrides.
#'
#' @section Missing values:
#' A missing value (`NA` or `NaN`) in the value column after a subject's
#' first non-missing value is replaced by the subject's last non-missing
#' value before it, and a message says how many values were filled. This is
#' the rule the estimator itself applies when it carries values forward
#' between records, made explicit so that every function sees the same
#' values.
#'
#' A missing value at the same time as a non-missing value of the subject
#' takes that value. A missing value before the subject's first non-missing
#' value has nothing to carry forward. It is refused, naming the subjects, unless
#' `fill_before_first` gives the value to use there (for example 0 for a
#' count that starts at zero; rarely right for a score) or is `"first"`,
#' which carries the subject's first non-missing value back, and a message
#' then says how many values were set. The same rule covers the time before
#' a subject's first record (see *Origin*).
#'
#' @section Subjects and order:
#' Subject identifiers may be numbers, strings or factor levels. They are
#' numbered internally 1, 2, ... by arm and, within an arm, in the order of
#' the sorted identifiers, and every result reports them as given. Records
#' are sorted by arm, subject and time; records of one subject at the same
#' time keep their order in `data`, and the last of them supplies the
#' subject's value at that time.
#'
#' @param data A data frame with one row per record. With a formula, the
#'   data frame in which its expressions are evaluated (when omitted, they
#'   are looked up in the formula's environment).
#' @param ... A formula `Vx(id, time, status, value) ~ arm` in place of the
#'   column names (given unnamed or as `formula =`); see [Vx()]. Any other
#'   argument here is an error.
#' @param id,time,status,value Names of the columns holding the subject
#'   identifier, the record time, the status code (0 censored, 1 visit,
#'   2 terminal event) and the value.
#' @param arm Name of the column holding the treatment arm, or `NULL` when
#'   all subjects form one group (reported as arm `"all"`). The arms are the
#'   levels of a factor, in their order, or else the sorted distinct values.
#' @param origin Time from which every arm's area is integrated; by default
#'   the earliest record time, which must not be negative. See *Origin*.
#' @param fill_before_first The value of a subject before its first
#'   non-missing value: of missing values there and of the time from the
#'   origin to a first record that comes later. A number, or `"first"` to
#'   carry the subject's first non-missing value back; by default (`NULL`)
#'   both are refused, unless `data` comes from a converter that sets it.
#'   See *Origin* and *Missing values*.
#' @param time_unit The unit of time: `"days"`, `"weeks"`, `"months"` (of
#'   30.4375 days) or `"years"` (of 365.25 days). Needed when times are
#'   durations (`difftime`), which are converted to it; dates (`Date`,
#'   `POSIXct`) are counted from each subject's time zero in it, in days
#'   when it is not given. With plain numbers it names their unit. Fits
#'   print it beside the times.
#' @param time_zero Each subject's time zero (randomisation, first dose):
#'   the name of a column of the records, or of `baseline`, holding dates,
#'   date-times or calendar numbers, the same on all records of a subject.
#'   Needed when the times are dates, which are counted from it; with times
#'   in numbers (times since the time zero) it places the records in
#'   calendar time, for data cuts ([vornix_cut()]) and monitoring
#'   ([vornix_monitor()]). `"first_record"` counts each subject's dates
#'   from its own first record. See *Calendar time*.
#'
#' @section Calendar time:
#' Dates in the records are counted from each subject's time zero, given
#' by `time_zero`: `vornix_data(d, time = "visit_date", time_zero =
#' "randomised", time_unit = "months")`. Dates without it are refused: the
#' first record is not a safe zero, since a subject whose baseline visit is
#' missing would be shifted whole, terminal event included, with no sign
#' of it. `time_zero = "first_record"` asks for that rule by name. Records
#' before their subject's time zero, and a time zero missing or changing
#' within a subject, are refused, naming the subjects. The subjects' time
#' zeros are kept in the column `time_zero` of `subjects`. With calendar
#' numbers as time zeros (a study day, a month of the trial), they are in
#' the unit of the records' times.
#'
#' @param cluster,covariates,strata The design of the analyses of these
#'   data: the subjects' cluster (a column name or a one-sided formula such
#'   as `~ site`), baseline covariates and the factors of stratified
#'   randomisation (one-sided formulas), as [vornix_auc()] takes them. They
#'   are read once, one value per subject (each must be the same on all
#'   records of a subject), and kept with the data; every analysis of the
#'   result uses them unless it is given its own. See *Design*.
#' @param baseline A data frame with one row per subject, keyed by the
#'   identifier column (or, when it has no column of that name, by its first
#'   column holding every subject's identifier, such as ADSL's `USUBJID`),
#'   from which `covariates` and `strata` are read in place of the records.
#'
#' @section Design:
#' Prepared data can carry what an analysis needs of each subject beyond
#' its records: `vornix_data(d, arm = "arm", cluster = "site", covariates =
#' ~ age, strata = ~ region)` reads the site, age and region of every
#' subject once, and `vornix_auc()`, `vornix_area_curve()` and
#' `vornix_subgroups()` of the result then cluster by site and adjust for
#' age within regions without reading the data frame again. An analysis
#' given `cluster`, `covariates` or `strata` of its own uses those instead;
#' the variables they name must then be among those kept (or come from
#' `baseline =`). The kept values are in `baseline` (one row per subject, in
#' the order of `subjects`), the formulas and the cluster's name in
#' `design`.
#'
#' @return An object of class `vornix_data`: a list with the sorted
#'   `records` (columns `code`, `time`, `status`, `value`, `arm`), one row
#'   per subject in `subjects` (identifier, arm, number of records, first
#'   and last time, end status; by arm, then identifier), the `arms`, the `columns` used (names or
#'   expressions), the `origin`, the `time_unit` (or `NULL`), the number
#'   of values filled in (`n_filled`) and, when a design is given, the
#'   subjects' `baseline` values and the `design`.
#' @seealso [Vx()] for the formula, [vornix_from_counting()],
#'   [vornix_from_visits()] and [vornix_from_survival()] for other layouts, [vornix_auc()],
#'   [vornix_curve()]
#' @examples
#' records <- data.frame(
#'   id = c("a", "a", "a", "b", "b"),
#'   time = c(0, 1, 2, 0, 1.5),
#'   status = c(1, 1, 2, 1, 0),
#'   value = c(0, 1, 1, 0, 2)
#' )
#' vornix_data(records)
#'
#' vornix_data(vornix_trial, arm = "arm")
#' # the same with a formula
#' vornix_data(Vx(id, time, status, value) ~ arm, data = vornix_trial)
#'
#' # a malformed record set is refused with a message naming the subjects
#' try(vornix_data(records[-3, ]))
#'
#' # a missing first value is refused unless a fill is asked for
#' records$value[4] <- NA
#' try(vornix_data(records))
#' vornix_data(records, fill_before_first = 0)
#' @export
vornix_data <- function(data, ..., id = "id", time = "time", status = "status",
                        value = "value", arm = NULL, origin = NULL,
                        fill_before_first = NULL, time_unit = NULL, time_zero = NULL,
                        cluster = NULL, covariates = NULL, strata = NULL, baseline = NULL) {
  given <- c(id = !missing(id), time = !missing(time), status = !missing(status),
             value = !missing(value), arm = !missing(arm), origin = !missing(origin),
             fill_before_first = !missing(fill_before_first), time_unit = !missing(time_unit),
             time_zero = !missing(time_zero))
  options <- list(id = id, time = time, status = status, value = value, arm = arm,
                  origin = origin, fill_before_first = fill_before_first,
                  time_unit = time_unit, time_zero = time_zero)[given]
  check_named_dots(dots_names(...), names(formals(vornix_data)))
  records_from_call(if (!missing(data)) data, c(list(...), options),
                    names(formals(vornix_data)),
                    design_request(cluster, covariates, strata, baseline = baseline,
                                   keep = TRUE))
}
