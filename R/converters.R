#' Long-format records from counting-process data
#'
#' Turns counting-process rows (one row per interval `(start, stop]` of a
#' subject, as used by `Surv(start, stop, event)`) into the long-format
#' records of [vornix_data()], whose value is the cumulative number of
#' recurrent events. Each subject gets
#' * a baseline record at its first `start`, status 1, value 0;
#' * a record at each `stop` that ends with an event, status 1, value the
#'   number of events so far;
#' * an end record at its last `stop`, status 2 when that row marks the
#'   terminal event and 0 (censored) otherwise, value the subject's total
#'   number of events.
#'
#' A subject has one record per time: where several events share a time, or
#' an event falls on the last `stop`, the record carries the count after
#' all of them (the end record keeps the end status).
#'
#' @section Assumptions:
#' * Rows of a subject are intervals that do not overlap; they are sorted
#'   here by `start`. A gap between two intervals is treated as follow-up:
#'   the estimator has no notion of a subject leaving and coming back, and
#'   the count is carried across the gap.
#' * An event is a row whose `event` holds one of `event_codes`; any other
#'   code means no event in that interval. A terminal event is a row whose
#'   `terminal` holds one of `terminal_codes`, and it must be the subject's
#'   last row. The two may be the same column with different codes, as in
#'   `survival::bladder1` (recurrence 1, death 2 or 3).
#' * Other columns that are constant within every subject (such as the
#'   treatment arm) are kept, one value per subject; columns that change
#'   within a subject (time-varying covariates) are dropped.
#'
#' The result is checked as by [vornix_data()], so a malformed input meets
#' the same messages, naming your columns and subjects.
#'
#' @param data A data frame with one row per interval.
#' @param id,start,stop,event Names of the columns holding the subject
#'   identifier, the start and the end of the interval, and the code of a
#'   recurrent event at its end.
#' @param terminal Name of the column marking the terminal event (such as
#'   death) at the end of the interval, or `NULL` when there is none, so that
#'   every subject's follow-up ends censored. May be the same column as
#'   `event`.
#' @param ... Not used; an unknown argument is an error, so the arguments
#'   after it must be named in full.
#' @param event_codes Codes of `event` that mark a recurrent event (`TRUE`
#'   counts as 1).
#' @param terminal_codes Codes of `terminal` that mark the terminal event.
#' @return A data frame with one row per record and the columns `id`, `time`,
#'   `status` and `value`, followed by the kept columns, sorted by subject
#'   and time: ready for `vornix_auc(records, arm = ...)` or
#'   `vornix_auc(Vx(id, time, status, value) ~ arm, data = records)`.
#' @seealso [vornix_from_survival()] for one row per subject,
#'   [vornix_data()] for the layout.
#' @examples
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   # infections in chronic granulomatous disease; no terminal event
#'   cgd <- survival::cgd
#'   infections <- vornix_from_counting(cgd, id = "id", start = "tstart",
#'                                      stop = "tstop", event = "status")
#'   head(infections[c("id", "time", "status", "value", "treat")])
#'   vornix_auc(Vx(id, time, status, value) ~ treat, data = infections,
#'              tau = 300, method = "left")
#'
#'   # bladder cancer recurrences until death (codes 2 and 3 of `status`)
#'   recurrences <- vornix_from_counting(survival::bladder1, id = "id",
#'                                       start = "start", stop = "stop",
#'                                       event = "status", terminal = "status",
#'                                       event_codes = 1, terminal_codes = c(2, 3))
#'   vornix_data(recurrences, arm = "treatment")
#' }
#' @export
vornix_from_counting <- function(data, id = "id", start = "start", stop = "stop",
                                 event = "event", terminal = NULL, ...,
                                 event_codes = 1, terminal_codes = 1) {
  check_dots_names(dots_names(...), names(formals(vornix_from_counting)))
  columns <- list(id = id, start = start, stop = stop, event = event, terminal = terminal)
  cols <- pick_columns(data, columns, optional = "terminal")
  check_column_types(cols, columns, counting_column_types())
  check_codes(event_codes, "event_codes")
  check_codes(terminal_codes, "terminal_codes")

  check_no_missing_ids(cols$id, id)
  keys <- sort(unique(cols$id))
  code <- match(cols$id, keys)
  check_code_columns(cols[c("event", "terminal")], columns, keys, code)
  starts <- as.double(cols$start)
  stops <- as.double(cols$stop)
  for (arg in c("start", "stop")) {
    bad <- !is.finite(cols[[arg]])
    if (any(bad)) abort_subjects(columns[[arg]], "has missing or infinite values", keys[code[bad]])
  }

  ord <- order(code, starts, stops, method = "radix")
  rows <- counting_rows(
    code[ord], starts[ord], stops[ord],
    as.double(cols$event[ord]) %in% event_codes,
    !is.null(terminal),
    if (!is.null(terminal)) as.double(cols$terminal[ord]) %in% terminal_codes
  )
  check_intervals(rows, keys, columns)
  records <- counting_records(rows)

  kept <- constant_columns(data[ord, , drop = FALSE], code[ord], setdiff(names(data), unlist(columns)))
  out <- converted_records(keys[records$code], records, kept[records$code, , drop = FALSE])
  validate_converted(out, list(id = id, time = start, status = event, value = "value"))
  out
}

#' Long-format records from one row per subject
#'
#' Turns survival data with one row per subject (a follow-up time and a
#' status, as used by `Surv(time, status)`) into the layout of the
#' restricted mean survival time: value 1, a baseline record at the origin
#' (status 1) and an end record at the follow-up time (status 2 at the
#' terminal event, 0 when censored). The area under the mean curve up to
#' `tau` is then the restricted mean survival time, exactly so with
#' `method = "right"`, which integrates the Kaplan-Meier step function as it
#' is (the trapezoid rule lies a little above it).
#'
#' @section Assumptions:
#' * One row per subject; with `id`, a subject given twice is refused.
#' * Follow-up starts at `origin` for everybody; a time before it is
#'   refused.
#' * `status` holds one of `terminal_codes` at the terminal event and one of
#'   `censored_codes` at censoring; any other code is refused, so that
#'   competing events are not merged with either by accident (list them
#'   where they belong).
#' * Every other column is kept.
#'
#' @param data A data frame with one row per subject.
#' @param time,status Names of the columns holding the follow-up time and
#'   the status at its end.
#' @param ... Not used; an unknown argument is an error, so the arguments
#'   after it must be named in full.
#' @param id Name of the column holding the subject identifier, or `NULL`
#'   to number the rows 1, 2, ...
#' @param terminal_codes,censored_codes Codes of `status` meaning the
#'   terminal event and censoring.
#' @param origin Time at which follow-up starts.
#' @return A data frame with two rows per subject and the columns `id`,
#'   `time`, `status` and `value`, followed by the other columns of `data`.
#' @seealso [vornix_from_counting()] for recurrent events,
#'   [vornix_auc()] with `method = "right"`.
#' @examples
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   # death in the colon cancer trial: one row per patient where etype is 2
#'   deaths <- subset(survival::colon, etype == 2)
#'   records <- vornix_from_survival(deaths, time = "time", status = "status",
#'                                   id = "id")
#'   vornix_auc(Vx(id, time, status, value) ~ rx, data = records,
#'              tau = 1800, method = "right")
#'
#'   # mgus2: the death indicator is the column `death`
#'   mgus <- vornix_from_survival(survival::mgus2, time = "futime",
#'                                status = "death", id = "id")
#'   vornix_auc(mgus, arm = "sex", tau = 240, method = "right")
#' }
#' @export
vornix_from_survival <- function(data, time = "time", status = "status", ...,
                                 id = NULL, terminal_codes = 1, censored_codes = 0,
                                 origin = 0) {
  check_dots_names(dots_names(...), names(formals(vornix_from_survival)))
  columns <- list(id = id, time = time, status = status)
  cols <- pick_columns(data, columns, optional = "id")
  if (is.null(id)) cols$id <- seq_len(nrow(data))
  check_column_types(cols, columns, counting_column_types())
  check_codes(terminal_codes, "terminal_codes")
  check_codes(censored_codes, "censored_codes")
  origin <- check_origin(origin)
  id_label <- if (is.null(id)) "id" else id

  check_no_missing_ids(cols$id, id_label)
  repeated <- duplicated(cols$id)
  if (any(repeated)) {
    abort_subjects(
      id_label, "holds more than one row", cols$id[repeated],
      hint = "vornix_from_survival() takes one row per subject."
    )
  }
  codes <- as.double(cols$status)
  bad <- is.na(codes) | !codes %in% c(terminal_codes, censored_codes)
  if (any(bad)) {
    abort_subjects(
      status, paste0(
        "holds codes that are in neither `terminal_codes` (",
        paste(terminal_codes, collapse = ", "), ") nor `censored_codes` (",
        paste(censored_codes, collapse = ", "), ")"
      ),
      cols$id[bad]
    )
  }

  early <- !is.na(cols$time) & cols$time < origin
  if (any(early)) {
    abort_subjects(time, paste0("holds times before the origin (", format(origin), ")"), cols$id[early])
  }

  ord <- order(cols$id, method = "radix")
  n <- length(ord)
  records <- list(
    code = rep(ord, each = 2L),
    time = as.vector(rbind(origin, as.double(cols$time[ord]))),
    status = as.vector(rbind(1, ifelse(codes[ord] %in% terminal_codes, 2, 0))),
    value = rep(1, 2L * n)
  )
  others <- data[setdiff(names(data), c(unlist(columns), record_names()))]
  out <- converted_records(cols$id[records$code], records, others[records$code, , drop = FALSE])
  validate_converted(out, list(id = id_label, time = time, status = status, value = "value"),
                     origin = origin)
  out
}

counting_column_types <- function() {
  code <- list(ok = function(x) is.numeric(x) || is.logical(x), what = "numeric or logical")
  time <- list(ok = is.numeric, what = "numeric")
  key <- list(ok = is_key_type, what = "numbers, strings or a factor")
  list(id = key, start = time, stop = time, time = time, event = code, terminal = code,
       status = code)
}

check_codes <- function(x, arg) {
  if (!(is.numeric(x) || is.logical(x)) || length(x) == 0L || anyNA(x)) {
    vornix_abort("`", arg, "` must hold one or more codes; got ", describe_value(x), ".")
  }
}

check_code_columns <- function(cols, columns, keys, code) {
  for (arg in names(cols)) {
    bad <- is.na(cols[[arg]])
    if (any(bad)) abort_subjects(columns[[arg]], "has missing values", keys[code[bad]])
  }
}

# Per row (sorted by subject and start): the subject, the interval, whether
# it ends with an event or the terminal event, the subject's events so far
# and whether it is the subject's first or last row.
counting_rows <- function(code, start, stop, is_event, has_terminal, is_terminal) {
  n <- length(code)
  first <- c(TRUE, code[-1L] != code[-n])
  last <- c(first[-1L], TRUE)
  events <- cumsum(is_event)
  before <- (events - is_event)[first]
  list(
    code = code, start = start, stop = stop, is_event = is_event,
    is_terminal = if (has_terminal) is_terminal else logical(n),
    count = events - rep(before, diff(c(which(first), n + 1L))),
    first = first, last = last
  )
}

check_intervals <- function(rows, keys, columns) {
  reversed <- rows$stop < rows$start
  if (any(reversed)) {
    abort_subjects(
      columns$stop, paste0("holds times before the interval's start (`", columns$start, "`)"),
      keys[rows$code[reversed]]
    )
  }
  previous_stop <- c(-Inf, rows$stop[-length(rows$stop)])
  overlap <- !rows$first & rows$start < previous_stop
  if (any(overlap)) {
    abort_subjects(
      columns$start, "holds intervals that overlap the subject's previous interval",
      keys[rows$code[overlap]]
    )
  }
  early <- rows$is_terminal & !rows$last
  if (any(early)) {
    abort_subjects(
      columns$terminal, "marks the terminal event before the subject's last interval",
      keys[rows$code[early]]
    )
  }
}

# Baseline, event and end records; of several records of a subject at one
# time only the last, which holds the count after all of them, is kept.
counting_records <- function(rows) {
  ev <- rows$is_event & !rows$last
  rec <- list(
    code = c(rows$code[rows$first], rows$code[ev], rows$code[rows$last]),
    time = c(rows$start[rows$first], rows$stop[ev], rows$stop[rows$last]),
    status = c(rep(1, sum(rows$first)), rep(1, sum(ev)), ifelse(rows$is_terminal[rows$last], 2, 0)),
    value = c(rep(0, sum(rows$first)), rows$count[ev], rows$count[rows$last]),
    rank = rep(1:3, c(sum(rows$first), sum(ev), sum(rows$last)))
  )
  ord <- order(rec$code, rec$time, rec$rank, method = "radix")
  rec <- lapply(rec[c("code", "time", "status", "value")], `[`, ord)
  n <- length(rec$code)
  superseded <- c(rec$code[-n] == rec$code[-1L] & rec$time[-n] == rec$time[-1L], FALSE)
  lapply(rec, `[`, !superseded)
}

# Columns holding one value per subject (rows sorted by subject), taken
# from each subject's first row; the others are dropped.
constant_columns <- function(data, code, candidates) {
  candidates <- setdiff(candidates, record_names())
  first <- match(seq_len(max(code)), code)
  keep <- vapply(candidates, function(col) {
    x <- data[[col]]
    if (!is.atomic(x) || !is.null(dim(x))) {
      return(FALSE)
    }
    ref <- x[first][code]
    all((is.na(x) & is.na(ref)) | (!is.na(x) & !is.na(ref) & x == ref))
  }, logical(1))
  out <- data[first, candidates[keep], drop = FALSE]
  rownames(out) <- NULL
  out
}

record_names <- function() c("id", "time", "status", "value")

converted_records <- function(ids, records, others) {
  out <- data.frame(id = ids, time = records$time, status = records$status, value = records$value)
  if (ncol(others) > 0L) {
    rownames(others) <- NULL
    out <- cbind(out, others)
  }
  out
}

# The converted records meet the checks of vornix_data(), with messages
# naming the user's columns.
validate_converted <- function(out, columns, origin = NULL) {
  prepare_records(
    list(id = out$id, time = out$time, status = out$status, value = out$value, arm = NULL),
    c(columns, list(arm = NULL)), origin, NULL
  )
  invisible()
}
