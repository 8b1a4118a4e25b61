#' Check and prepare long-format records
#'
#' Validates long-format records of subjects followed over time and prepares
#' them for the estimators. Each row of `data` is one record: a subject, a
#' time, a status code and the subject's value at that time. A subject's
#' follow-up ends at its largest time with exactly one *end record*, of
#' status 0 (censored) or 2 (terminal event, such as death); its other
#' records have status 1 (visits).
#'
#' Every analysis function of the package accepts either a data frame (and
#' then calls `vornix_data()` itself, with the column names given in its
#' `...`) or the result of `vornix_data()`.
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
#' * a value is infinite.
#'
#' @section Missing values:
#' A missing value (`NA` or `NaN`) in the value column is replaced by the
#' subject's last non-missing value before it, or by 0 when the subject has
#' none yet, and a message says how many values were filled. This is the
#' rule the estimator itself applies when it carries values forward between
#' records, made explicit so that every function sees the same values.
#'
#' @section Subjects and order:
#' Subject identifiers may be numbers, strings or factor levels. They are
#' coded internally as 1, 2, ... in the order of the sorted distinct
#' identifiers, and every result reports them as given. Records are sorted
#' by subject and time; records of one subject at the same time keep their
#' order in `data`, and the last of them supplies the subject's value at
#' that time.
#'
#' @param data A data frame with one row per record.
#' @param ... Not used; an unknown or unnamed argument is an error.
#' @param id,time,status,value Names of the columns holding the subject
#'   identifier, the record time, the status code (0 censored, 1 visit,
#'   2 terminal event) and the value.
#' @param arm Name of the column holding the treatment arm, or `NULL` when
#'   all subjects form one group (reported as arm `"all"`). The arms are the
#'   levels of a factor, in their order, or else the sorted distinct values.
#'
#' @return An object of class `vornix_data`: a list with the sorted
#'   `records`, one row per subject in `subjects` (identifier, arm, number of
#'   records, first and last time, end status), the `arms`, the `columns`
#'   used and the number of values filled in (`n_filled`).
#' @seealso [vornix_auc()], [vornix_curve()]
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
#'
#' # a malformed record set is refused with a message naming the subjects
#' try(vornix_data(records[-3, ]))
#' @export
vornix_data <- function(data, ..., id = "id", time = "time", status = "status",
                        value = "value", arm = NULL) {
  check_dots_names(dots_names(...), names(formals(vornix_data)))
  columns <- list(id = id, time = time, status = status, value = value, arm = arm)
  check_columns(data, columns)

  ids <- data[[id]]
  check_no_missing_ids(ids, id)
  keys <- sort(unique(ids))
  code <- match(ids, keys)

  times <- as.double(data[[time]])
  codes <- as.double(data[[status]])
  check_records(times, codes, code, keys, columns)
  arm_info <- code_arms(if (is.null(arm)) NULL else data[[arm]], code, keys, arm)

  values <- as.double(data[[value]])
  infinite <- is.infinite(values)
  if (any(infinite)) {
    abort_subjects(value, "has infinite values", keys[code[infinite]])
  }

  ord <- order(code, times)
  records <- data.frame(
    code = code[ord], time = times[ord], status = codes[ord],
    value = values[ord], arm = arm_info$record_arm[ord]
  )
  filled <- fill_missing_values(records$value, records$code)
  if (filled$n > 0L) {
    subjects <- keys[records$code[is.na(records$value)]]
    message(
      "Column `", value, "` has ", filled$n, " missing ",
      if (filled$n == 1L) "value" else "values",
      if (length(unique(subjects)) == 1L) " (subject " else " (subjects ",
      list_subjects(subjects),
      "); each is replaced by the subject's last non-missing value, or 0 ",
      "before its first."
    )
    records$value <- filled$value
  }

  structure(
    list(
      records = records,
      subjects = summarise_subjects(records, keys, arm_info$levels),
      arms = arm_info$levels,
      columns = columns,
      n_filled = filled$n
    ),
    class = "vornix_data"
  )
}

dots_names <- function(...) {
  n <- ...length()
  if (n == 0L) {
    return(character())
  }
  nms <- ...names()
  if (is.null(nms)) rep("", n) else nms
}

check_columns <- function(data, columns) {
  if (!is.data.frame(data)) {
    vornix_abort("`data` must be a data frame; got ", describe_value(data), ".")
  }
  for (arg in names(columns)) {
    col <- columns[[arg]]
    if (is.null(col) && arg == "arm") next
    if (!is.character(col) || length(col) != 1L || is.na(col)) {
      vornix_abort(
        "`", arg, "` must be the name of a column of `data`, a single string; ",
        "got ", describe_value(col), "."
      )
    }
  }
  given <- unlist(columns)
  absent <- given[!given %in% names(data)]
  if (length(absent) > 0L) {
    vornix_abort(
      "`data` has no ", if (length(absent) == 1L) "column " else "columns ",
      paste0("`", absent, "` (argument `", names(absent), "`)", collapse = ", "),
      ". Its columns are: ", paste0("`", names(data), "`", collapse = ", "), "."
    )
  }
  if (nrow(data) == 0L) {
    vornix_abort("`data` has no records.")
  }
  types <- list(
    id = list(ok = is_key_type, what = "numbers, strings or a factor"),
    time = list(ok = is.numeric, what = "numeric"),
    status = list(ok = is.numeric, what = "numeric"),
    value = list(ok = function(x) is.numeric(x) || is.logical(x), what = "numeric"),
    arm = list(ok = is_key_type, what = "numbers, strings or a factor")
  )
  for (arg in names(given)) {
    x <- data[[given[[arg]]]]
    if (!types[[arg]]$ok(x)) {
      vornix_abort(
        "Column `", given[[arg]], "` must be ", types[[arg]]$what, "; it is of ",
        "class ", paste(class(x), collapse = "/"), "."
      )
    }
  }
}

is_key_type <- function(x) {
  is.null(dim(x)) && (is.numeric(x) || is.character(x) || is.factor(x) || is.logical(x))
}

check_no_missing_ids <- function(ids, column) {
  missing_rows <- which(is.na(ids))
  if (length(missing_rows) > 0L) {
    vornix_abort(
      "Column `", column, "` has missing subject identifiers in ",
      length(missing_rows),
      if (length(missing_rows) == 1L) " record (row " else " records (rows ",
      list_subjects(missing_rows), ")."
    )
  }
}

# Times, status codes and the end-of-follow-up record of every subject.
check_records <- function(times, codes, code, keys, columns) {
  bad <- !is.finite(times)
  if (any(bad)) {
    abort_subjects(columns$time, "has missing or infinite values", keys[code[bad]])
  }
  bad <- is.na(codes)
  if (any(bad)) {
    abort_subjects(columns$status, "has missing values", keys[code[bad]])
  }
  bad <- !codes %in% c(0, 1, 2)
  if (any(bad)) {
    abort_subjects(
      columns$status,
      "holds codes other than 0 (censored), 1 (visit) and 2 (terminal event)",
      keys[code[bad]]
    )
  }
  is_end <- codes != 1
  n_end <- tabulate(code[is_end], nbins = length(keys))
  if (any(n_end != 1L)) {
    abort_subjects(
      columns$status, "does not hold exactly one end record (status 0 or 2)",
      keys[n_end != 1L]
    )
  }
  end_time <- numeric(length(keys))
  end_time[code[is_end]] <- times[is_end]
  after_end <- times > end_time[code]
  if (any(after_end)) {
    abort_subjects(
      columns$time, "has records after the end record (status 0 or 2)",
      keys[code[after_end]]
    )
  }
}

# Arm levels and each record's arm as an integer code; one arm "all" when
# there is no arm column.
code_arms <- function(arms, code, keys, column) {
  if (is.null(arms)) {
    return(list(levels = "all", record_arm = rep(1L, length(code))))
  }
  bad <- is.na(arms)
  if (any(bad)) {
    abort_subjects(column, "has missing values", keys[code[bad]])
  }
  lv <- if (is.factor(arms)) levels(droplevels(arms)) else as.character(sort(unique(arms)))
  arm_code <- match(as.character(arms), lv)
  subject_arm <- arm_code[match(seq_along(keys), code)]
  changed <- arm_code != subject_arm[code]
  if (any(changed)) {
    abort_subjects(column, "changes within a subject", keys[code[changed]])
  }
  list(levels = lv, record_arm = arm_code)
}

# Missing values replaced by the subject's last non-missing value (0 before
# its first); `code` is sorted, so each subject's records are contiguous.
fill_missing_values <- function(value, code) {
  missing <- is.na(value)
  if (!any(missing)) {
    return(list(value = value, n = 0L))
  }
  source <- cummax(ifelse(missing, 0L, seq_along(value)))
  first_row <- match(code, code)
  own <- source >= first_row
  filled <- ifelse(own, value[pmax(source, 1L)], 0)
  list(value = filled, n = sum(missing))
}

summarise_subjects <- function(records, keys, arm_levels) {
  first <- !duplicated(records$code)
  last <- !duplicated(records$code, fromLast = TRUE)
  ends <- records[records$status != 1, ]
  data.frame(
    id = keys,
    arm = factor(arm_levels[records$arm[first]], levels = arm_levels),
    n_records = tabulate(records$code, nbins = length(keys)),
    first_time = records$time[first],
    end_time = records$time[last],
    end_status = ends$status[match(seq_along(keys), ends$code)]
  )
}

# The prepared data of an exported function: `data` as prepared by
# vornix_data(), or a data frame prepared here with the column names in `...`.
resolve_data <- function(data, ..., .allowed) {
  nms <- dots_names(...)
  if (inherits(data, "vornix_data")) {
    column_args <- intersect(nms, names(formals(vornix_data))[-1])
    if (length(column_args) > 0L) {
      vornix_abort(
        "Column arguments (", paste0("`", column_args, "`", collapse = ", "),
        ") apply only when `data` is a data frame; give them to vornix_data()."
      )
    }
    check_dots_names(nms, .allowed)
    return(data)
  }
  allowed <- setdiff(names(formals(vornix_data)), c("data", "..."))
  check_dots_names(nms, c(allowed, .allowed))
  vornix_data(data, ...)
}

# Numeric columns of one arm's records, in the form the engine takes.
arm_records <- function(vd, arm) {
  rec <- vd$records[vd$records$arm == match(arm, vd$arms), ]
  list(idx = as.double(rec$code), status = rec$status, time = rec$time, value = rec$value)
}

#' @export
print.vornix_data <- function(x, ...) {
  subj <- x$subjects
  n_arm <- table(subj$arm)
  cat(
    "VORNIX data: ", nrow(subj), " subjects, ", nrow(x$records), " records, ",
    sum(subj$end_status == 2), " terminal events\n", sep = ""
  )
  cat("Follow-up from ", format(min(subj$first_time)), " to ", format(max(subj$end_time)), "\n",
      sep = "")
  if (!is.null(x$columns$arm)) {
    cat("Arms (`", x$columns$arm, "`): ",
      paste0(names(n_arm), " (", n_arm, ")", collapse = ", "), "\n", sep = ""
    )
  }
  if (x$n_filled > 0L) {
    cat("Missing values filled in:", x$n_filled, "\n")
  }
  invisible(x)
}
