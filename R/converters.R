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
#' * An event is a row whose `event` holds one of `event_codes`, and a row
#'   whose `event` holds one of `censored_codes` has none. A terminal event
#'   is a row whose `terminal` holds one of `terminal_codes` (and a row
#'   holding one of `censored_codes` has none); it must be the subject's
#'   last row. The two may be the same column with different codes, as in
#'   `survival::bladder1` (recurrence 1, death 2 or 3). A code in none of
#'   the sets, a missing code, or a code listed in two sets of one column is
#'   refused, so that deaths are not taken for censoring by accident.
#' * A zero-length interval (`start` equal to `stop`) is taken, with a
#'   message saying how many there are: an event in it counts at that time.
#'   The same interval given twice is refused.
#' * Other columns that are constant within every subject (such as the
#'   treatment arm) are kept, one value per subject; columns that change
#'   within a subject (time-varying covariates) are dropped, with a message
#'   naming them and the subjects in which they change, as are matrix and
#'   list columns. A kept column named `id`, `time`, `status` or `value` is
#'   renamed `id_data` and so on, with a message.
#' * The value before a subject's first `start` is 0: the result carries
#'   `fill_before_first = 0` (see [vornix_data()]), so a subject entering
#'   later than the others counts 0 until then.
#' * The count stops at the terminal event: the result carries
#'   `after_terminal = "last"`, which the analyses use unless given, so
#'   that they estimate the mean number of events with death as a competing
#'   event, `E[N(min(t, D))]` (see `vignette("choosing-the-estimand")`). Give
#'   `after_terminal = "zero"` to an analysis for the count among those
#'   alive, counted as 0 after death.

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
#' @param censored_codes Codes of `event` and `terminal` that mark neither
#'   (follow-up goes on, or ends censored at the last row).
#' @param time_zero,time_unit When the times are dates (`Date`, `POSIXct`):
#'   the column holding each subject's time zero (such as the date of
#'   randomisation), from which they are counted, or `"first_record"` for
#'   each subject's earliest date; and the unit they are counted in (days
#'   by default). Dates without `time_zero` are refused. The result keeps
#'   the time zero's column and carries both as its attributes, which
#'   [vornix_data()] takes as its defaults: with a time zero the records
#'   stand in calendar time, for [vornix_cut()].
#' @return A data frame with one row per record and the columns `id`, `time`,
#'   `status` and `value`, followed by the kept columns, sorted by subject
#'   and time: ready for `vornix_auc(records, arm = ...)` or
#'   `vornix_auc(Vx(id, time, status, value) ~ arm, data = records)`.
#'
#'   Attributes: `fill_before_first` and `after_terminal` (see
#'   *Assumptions*); `renamed`, when a
#'   kept column was renamed, the new names named by the old (such as
#'   `c(id = "id_data")`); `dropped`, when columns were dropped, the reason
#'   of each, named by the column (`"changes within a subject"`, or
#'   `"is not a vector"` for a matrix or list column). Many operations on a
#'   data frame (such as `merge()`) drop them.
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
                                 event_codes = 1, terminal_codes = 1, censored_codes = 0,
                                 time_zero = NULL, time_unit = NULL) {
  check_dots_names(dots_names(...), names(formals(vornix_from_counting)))
  columns <- list(id = id, start = start, stop = stop, event = event, terminal = terminal)
  cols <- pick_columns(data, columns, optional = "terminal")
  clock <- converter_clock(cols, columns, c("start", "stop"), list(cols$id, cols$id),
                           time_zero, time_unit, data)
  cols <- clock$cols
  check_column_types(cols, columns, counting_column_types())
  check_codes(event_codes, "event_codes")
  check_codes(terminal_codes, "terminal_codes")
  check_codes(censored_codes, "censored_codes")
  same_column <- identical(terminal, event)
  check_disjoint_codes(c(
    list(event_codes = event_codes, censored_codes = censored_codes),
    if (same_column) list(terminal_codes = terminal_codes)
  ))
  if (!same_column && !is.null(terminal)) {
    check_disjoint_codes(list(terminal_codes = terminal_codes, censored_codes = censored_codes))
  }

  check_no_missing_ids(cols$id, id)
  keys <- sort(unique(cols$id))
  code <- match(cols$id, keys)
  if (same_column) {
    check_status_codes(cols$event, event,
                       list(event_codes = event_codes, terminal_codes = terminal_codes,
                            censored_codes = censored_codes), keys[code])
  } else {
    check_status_codes(cols$event, event,
                       list(event_codes = event_codes, censored_codes = censored_codes), keys[code])
    if (!is.null(terminal)) {
      check_status_codes(cols$terminal, terminal,
                         list(terminal_codes = terminal_codes, censored_codes = censored_codes),
                         keys[code])
    }
  }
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
  n_zero_length <- sum(rows$start == rows$stop)
  if (n_zero_length > 0L) {
    message(
      "Took ", n_zero_length, " zero-length ",
      if (n_zero_length == 1L) "interval" else "intervals",
      " (`", start, "` equal to `", stop, "`); an event in one counts at that time."
    )
  }
  records <- counting_records(rows)

  kept <- constant_columns(data, ord, code[ord], keys, setdiff(names(data), unlist(columns)))
  renamed <- renamed_columns(kept$columns)
  out <- converted_records(keys[records$code], records, renamed$columns, records$code,
                           fill_before_first = 0, renamed = renamed$renamed,
                           dropped = kept$dropped)
  # counts stop at the terminal event: the analyses freeze them there
  attr(out, "after_terminal") <- "last"
  out <- with_clock(out, clock)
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
#'   Without `id` the rows are numbered as subjects, but data holding a
#'   column `id` with repeats (such as `survival::colon`, two rows per
#'   patient) are refused unless `id = NULL` is given to say that the rows
#'   are subjects.
#' * Follow-up starts at `origin` for everybody; a time before it is
#'   refused.
#' * `status` holds one of `terminal_codes` at the terminal event and one of
#'   `censored_codes` at censoring; a missing status, a code in neither, or
#'   a code in both is refused, so that competing events are not merged
#'   with either by accident (list them where they belong).
#' * Every other column is kept; one named `id`, `time`, `status` or `value`
#'   is renamed `id_data` and so on, with a message. With `id = "eye_id"`
#'   in `survival::diabetic` (two eyes per patient), the patient column
#'   `id` becomes `id_data`: clustering on patients is then
#'   `cluster = "id_data"`.
#' * The result carries `fill_before_first = "first"` (see [vornix_data()]):
#'   a subject is alive, value 1, from the origin.
#'
#' @param data A data frame with one row per subject.
#' @param time,status Names of the columns holding the follow-up time and
#'   the status at its end.
#' @param ... Not used; an unknown argument is an error, so the arguments
#'   after it must be named in full.
#' @param id Name of the column holding the subject identifier, or `NULL`
#'   to number the rows 1, 2, ... (see *Assumptions* for data holding a
#'   column `id`).
#' @param terminal_codes,censored_codes Codes of `status` meaning the
#'   terminal event and censoring.
#' @param origin Time at which follow-up starts.
#' @param time_zero,time_unit When the times are dates (`Date`, `POSIXct`):
#'   the column holding each subject's time zero (such as the date of
#'   randomisation), from which they are counted, or `"first_record"` for
#'   each subject's earliest date; and the unit they are counted in (days
#'   by default). Dates without `time_zero` are refused. The result keeps
#'   the time zero's column and carries both as its attributes, which
#'   [vornix_data()] takes as its defaults: with a time zero the records
#'   stand in calendar time, for [vornix_cut()].
#' @return A data frame with two rows per subject and the columns `id`,
#'   `time`, `status` and `value`, followed by the other columns of `data`.
#'
#'   Attributes: `fill_before_first` (see *Assumptions*); `renamed`, when a
#'   kept column was renamed, the new names named by the old (such as
#'   `c(id = "id_data")`); no column is dropped. Many operations on a data
#'   frame (such as `merge()`) drop them.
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
                                 origin = 0, time_zero = NULL, time_unit = NULL) {
  check_dots_names(dots_names(...), names(formals(vornix_from_survival)))
  columns <- list(id = id, time = time, status = status)
  code_sets <- end_code_sets(terminal_codes, censored_codes)
  origin <- check_origin(origin)
  cols <- pick_columns(data, columns, optional = "id")
  if (is.null(id)) {
    if (missing(id)) check_rows_are_subjects(data)
    cols$id <- seq_len(nrow(data))
  }
  clock <- converter_clock(cols, columns, "time", list(cols$id), time_zero, time_unit, data)
  cols <- clock$cols
  check_column_types(cols, columns, counting_column_types())
  id_label <- if (is.null(id)) "id" else id

  check_no_missing_ids(cols$id, id_label)
  repeated <- duplicated(cols$id)
  if (any(repeated)) {
    abort_subjects(
      id_label, "holds more than one row", cols$id[repeated],
      hint = "vornix_from_survival() takes one row per subject."
    )
  }
  check_status_codes(cols$status, status, code_sets, cols$id)
  codes <- as.double(cols$status)

  early <- !is.na(cols$time) & cols$time < origin
  if (any(early)) {
    abort_subjects(time, paste0("holds times before the origin (", format(origin), ")"), cols$id[early])
  }
  # Past the checks above, vornix_data() would refuse these records only for
  # a missing or infinite time: each subject gets a record at the origin and
  # one at its time, not before it, coded 0 or 2. So the records are not
  # checked as a whole here as well as in the analysis that reads them.
  unknown_time <- !is.finite(cols$time)
  if (any(unknown_time)) {
    abort_subjects(time, "has missing or infinite values", sort(cols$id[unknown_time]))
  }

  ord <- order(cols$id, method = "radix")
  n <- length(ord)
  records <- list(
    code = rep(ord, each = 2L),
    time = as.vector(rbind(origin, as.double(cols$time[ord]))),
    status = as.vector(rbind(1, 2 * (codes[ord] %in% terminal_codes))),
    value = rep(1, 2L * n)
  )
  others <- renamed_columns(data[setdiff(names(data), unlist(columns))])
  out <- converted_records(cols$id[records$code], records, others$columns, records$code,
                           fill_before_first = "first", renamed = others$renamed)
  with_clock(out, clock)
}

#' Long-format records from visit rows
#'
#' Turns visit rows, one row per subject and visit carrying the value
#' measured there (a score, a lab value), into the long-format records of
#' [vornix_data()]. Each subject's follow-up time and status come either
#' from columns repeated on every visit row (as `futime` and `status` in
#' `survival::pbcseq`) or from a second table, `subjects`, with one row
#' per subject. Each subject gets
#' * a record at each visit, status 1, with the value measured there;
#' * an end record at its follow-up time, status 2 at the terminal event and
#'   0 when censored, carrying the subject's last non-missing value.
#'
#' The end record carries the last value forward because the estimator
#' reads a subject's value up to its end from its records: a value of 0
#' there would say that a score or a lab value dropped to 0 at the end of
#' follow-up, pulling the mean curve down. After a terminal event the
#' subject counts 0 anyway, through the survival factor of the curve.
#'
#' @section Assumptions:
#' * `status` holds one of `terminal_codes` at the terminal event and one of
#'   `censored_codes` at censoring; a missing status, a code in neither
#'   (such as a competing event: list it where it belongs), or a code in
#'   both is refused.
#' * The follow-up time and status repeated on visit rows must be the same
#'   on every row of a subject. With `subjects`, every subject of `data`
#'   must have one row there and every subject there at least one visit.
#' * A visit after the subject's follow-up time is refused, naming the
#'   subjects; a visit at the follow-up time is kept.
#' * Other columns of `data` that are constant within every subject (such
#'   as the arm) are kept, as are the other columns of `subjects`; columns
#'   that change between visits, and matrix and list columns of `data`, are
#'   dropped, with a message naming them. A kept column named `id`,
#'   `time`, `status` or `value` is renamed `id_data` and so on, with a
#'   message.
#' * Missing values at visits are left for [vornix_data()], which carries
#'   the last value forward and refuses a subject's missing values before
#'   its first value unless told what they are.
#'
#' @param data A data frame with one row per visit.
#' @param id,time,value Names of the columns holding the subject
#'   identifier, the visit time and the value measured at the visit.
#' @param ... Not used; an unknown argument is an error, so the arguments
#'   after it must be named in full.
#' @param follow_up,status Names of the columns holding each subject's
#'   follow-up time and its status at the end: columns of `subjects` when it
#'   is given, otherwise of `data`, repeated on every visit row.
#' @param subjects A data frame with one row per subject holding `id`,
#'   `follow_up` and `status`, or `NULL` when `data` holds them.
#' @param terminal_codes,censored_codes Codes of `status` meaning the
#'   terminal event and censoring.
#' @param fill_before_first The value of a subject before its first visit
#'   when that comes after the others' first (`"first"` carries the first
#'   value back), kept with the records for [vornix_data()]; by default
#'   such subjects are refused.
#' @param time_zero,time_unit When the times are dates (`Date`, `POSIXct`):
#'   the column holding each subject's time zero (such as the date of
#'   randomisation), from which they are counted, or `"first_record"` for
#'   each subject's earliest date; and the unit they are counted in (days
#'   by default). Dates without `time_zero` are refused. The result keeps
#'   the time zero's column and carries both as its attributes, which
#'   [vornix_data()] takes as its defaults: with a time zero the records
#'   stand in calendar time, for [vornix_cut()].
#' @return A data frame with one row per record and the columns `id`,
#'   `time`, `status` and `value`, followed by the kept columns, sorted by
#'   subject and time.
#'
#'   Attributes: `fill_before_first` (the argument); `renamed`, when a
#'   kept column was renamed, the new names named by the old (such as
#'   `c(id = "id_data")`); `dropped`, when columns were dropped, the reason
#'   of each, named by the column (`"changes within a subject"`, or
#'   `"is not a vector"` for a matrix or list column). Many operations on a
#'   data frame (such as `merge()`) drop them.
#' @seealso [vornix_from_counting()] for recurrent events,
#'   [vornix_from_survival()] for one row per subject, [vornix_data()] for
#'   the layout.
#' @examples
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   # serum bilirubin in primary biliary cholangitis; death is status 2,
#'   # a liver transplant (1) ends follow-up as a censoring
#'   bilirubin <- suppressMessages(vornix_from_visits(
#'     survival::pbcseq, id = "id", time = "day", value = "bili",
#'     follow_up = "futime", status = "status",
#'     terminal_codes = 2, censored_codes = c(0, 1)
#'   ))
#'   vornix_data(bilirubin, arm = "trt")
#' }
#'
#' # the follow-up in a second table, one row per subject
#' visits <- data.frame(pid = c(1, 1, 2, 2), day = c(0, 30, 0, 60),
#'                      score = c(50, 40, 70, 65))
#' ends <- data.frame(pid = c(1, 2), last_day = c(45, 90), died = c(1, 0))
#' vornix_from_visits(visits, id = "pid", time = "day", value = "score",
#'                    subjects = ends, follow_up = "last_day", status = "died")
#' @export
vornix_from_visits <- function(data, id = "id", time = "time", value = "value", ...,
                               follow_up = "futime", status = "status", subjects = NULL,
                               terminal_codes = 1, censored_codes = 0,
                               fill_before_first = NULL, time_zero = NULL, time_unit = NULL) {
  check_dots_names(dots_names(...), names(formals(vornix_from_visits)))
  visit_columns <- list(id = id, time = time, value = value)
  end_columns <- list(id = id, follow_up = follow_up, status = status)
  code_sets <- end_code_sets(terminal_codes, censored_codes)
  fill_before_first <- check_fill(fill_before_first)

  if (is.null(subjects)) {
    cols <- pick_columns(data, c(visit_columns, end_columns[-1L]))
  } else {
    cols <- c(pick_columns(data, visit_columns),
              pick_columns(subjects, end_columns[-1L], data_name = "subjects"))
    cols$end_id <- pick_columns(subjects, end_columns["id"], data_name = "subjects")$id
  }
  clock <- converter_clock(
    cols, c(visit_columns, end_columns[-1L]), c("time", "follow_up"),
    list(cols$id, if (is.null(subjects)) cols$id else cols$end_id), time_zero, time_unit,
    data, subjects
  )
  cols <- clock$cols
  check_column_types(cols[c("id", "time")], visit_columns[c("id", "time")],
                     counting_column_types())
  end_types <- counting_column_types()
  end_types$follow_up <- end_types$time
  check_column_types(cols[c("follow_up", "status")], end_columns[-1L], end_types)
  check_column_types(cols["value"], list(value = value), record_column_types()["value"])
  check_no_missing_ids(cols$id, id)
  keys <- sort(unique(cols$id))
  code <- match(cols$id, keys)
  ends <- if (is.null(subjects)) {
    repeated_ends(cols, code, keys, end_columns)
  } else {
    table_ends(cols, keys, end_columns)
  }
  check_status_codes(ends$status, status, code_sets, keys)
  bad <- !is.finite(ends$follow_up)
  if (any(bad)) abort_subjects(follow_up, "has missing or infinite values", keys[bad])

  visit_time <- as.double(cols$time)
  bad <- !is.finite(visit_time)
  if (any(bad)) abort_subjects(time, "has missing or infinite values", keys[sort(code[bad])])
  late <- visit_time > ends$follow_up[code]
  if (any(late)) {
    abort_subjects(
      time, paste0("holds visits after the follow-up time (`", follow_up, "`)"),
      keys[sort(code[late])], hint = "Correct the times or drop those visits."
    )
  }
  ord <- order(code, visit_time, method = "radix")
  records <- visit_records(code[ord], visit_time[ord], as.double(cols$value[ord]),
                           ends, terminal_codes)
  kept <- constant_columns(data, ord, code[ord], keys,
                           setdiff(names(data), c(unlist(visit_columns), follow_up, status)))
  renamed <- renamed_columns(kept$columns)
  columns <- renamed$columns
  if (!is.null(subjects)) {
    others <- subjects[setdiff(names(subjects), c(unlist(end_columns), names(columns)))]
    others <- renamed_columns(rows_of(others, match(keys, cols$end_id)))
    columns <- c(columns, others$columns)
    renamed$renamed <- c(renamed$renamed, others$renamed)
  }
  out <- converted_records(keys[records$code], records, columns, records$code,
                           fill_before_first = fill_before_first, renamed = renamed$renamed,
                           dropped = kept$dropped)
  out <- with_clock(out, clock)
  validate_converted(out, list(id = id, time = time, status = status, value = value))
  out
}

# Follow-up time and status of each subject from columns repeated on its
# visit rows, which must agree.
repeated_ends <- function(cols, code, keys, end_columns) {
  per_subject <- lapply(c(follow_up = "follow_up", status = "status"), function(arg) {
    subject_values(
      list(values = cols[[arg]], column = end_columns[[arg]],
           varies = "changes between the visits of a subject",
           hint = "Give one follow-up time and status per subject."),
      code, keys, runs = NULL
    )
  })
  list(follow_up = as.double(per_subject$follow_up), status = per_subject$status)
}

# Follow-up time and status of each subject from a table of one row per
# subject, which must hold every subject with visits and no other.
table_ends <- function(cols, keys, end_columns) {
  check_no_missing_ids(cols$end_id, end_columns$id)
  twice <- duplicated(cols$end_id)
  if (any(twice)) {
    abort_subjects(end_columns$id, "holds more than one row in `subjects`",
                   cols$end_id[twice])
  }
  at <- match(keys, cols$end_id)
  if (anyNA(at)) {
    abort_subjects(end_columns$id, "has no row in `subjects`", keys[is.na(at)])
  }
  no_visits <- !cols$end_id %in% keys
  if (any(no_visits)) {
    abort_subjects(end_columns$id, "has no visit in `data`", cols$end_id[no_visits],
                   hint = "Their values are unknown; drop them or give their visits.")
  }
  list(follow_up = as.double(cols$follow_up[at]), status = cols$status[at])
}

# Visit records (status 1) and one end record per subject carrying the
# subject's last non-missing value; rows sorted by subject and time.
visit_records <- function(code, time, value, ends, terminal_codes) {
  n_subjects <- length(ends$follow_up)
  observed <- which(!is.na(value))
  last_observed <- observed[!duplicated(code[observed], fromLast = TRUE)]
  end_value <- rep(NA_real_, n_subjects)
  end_value[code[last_observed]] <- value[last_observed]
  end_status <- ifelse(as.double(ends$status) %in% terminal_codes, 2, 0)
  n_visits <- tabulate(code, nbins = n_subjects)
  at <- cumsum(n_visits + 1L)
  n <- length(code) + n_subjects
  is_end <- seq_len(n) %in% at
  out <- list(code = numeric(n), time = numeric(n), status = numeric(n), value = numeric(n))
  out$code[!is_end] <- code
  out$time[!is_end] <- time
  out$status[!is_end] <- 1
  out$value[!is_end] <- value
  out$code[is_end] <- seq_len(n_subjects)
  out$time[is_end] <- ends$follow_up
  out$status[is_end] <- end_status
  out$value[is_end] <- end_value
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

# The codes of a status column that ends follow-up, checked and named as
# check_status_codes() takes them.
end_code_sets <- function(terminal_codes, censored_codes) {
  check_codes(terminal_codes, "terminal_codes")
  check_codes(censored_codes, "censored_codes")
  sets <- list(terminal_codes = terminal_codes, censored_codes = censored_codes)
  check_disjoint_codes(sets)
  sets
}

# No code may stand in two of the sets (named by their arguments): it would
# be taken silently as one of them.
check_disjoint_codes <- function(sets) {
  code <- unlist(sets, use.names = FALSE)
  shared <- unique(code[duplicated(code)])
  if (length(shared) > 0L) {
    holders <- names(sets)[vapply(sets, function(set) shared[1] %in% set, logical(1))]
    vornix_abort(
      "The code ", format(shared[1]), " is listed in ",
      paste0("`", holders, "`", collapse = " and "), "; give each code one meaning."
    )
  }
}

# Every code of a status column (`x`, named `column`) is missing or in one
# of `sets`; `ids`: the subject of each row.
check_status_codes <- function(x, column, sets, ids) {
  if (anyNA(x)) {
    abort_subjects(column, "has missing values", ids[is.na(x)])
  }
  unknown <- !as.double(x) %in% unlist(sets)
  if (any(unknown)) {
    listed <- paste0("`", names(sets), "` (", vapply(sets, paste, "", collapse = ", "), ")")
    abort_subjects(
      column, paste0(
        "holds codes (", paste(sort(unique(x[unknown])), collapse = ", "),
        ") that are in none of ", paste(listed, collapse = ", ")
      ),
      sort(ids[unknown]),
      hint = "List each code where it belongs."
    )
  }
}

# Without `id`, the rows are taken as subjects: refused when `data` holds a
# column `id` with repeats (such as one row per subject and event type),
# unless `id = NULL` says so.
check_rows_are_subjects <- function(data) {
  repeated <- duplicated(data$id) & !is.na(data$id)
  if (any(repeated)) {
    abort_subjects(
      "id", "holds more than one row", data$id[repeated],
      hint = paste0(
        "Without `id` every row is taken as a subject. Give `id = \"id\"` and one ",
        "row per subject (such as the rows of one event type), or `id = NULL` ",
        "if the rows are subjects."
      )
    )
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
  previous_start <- c(-Inf, rows$start[-length(rows$start)])
  repeated <- !rows$first & rows$start == previous_start & rows$stop == previous_stop
  if (any(repeated)) {
    abort_subjects(
      columns$start, "holds the same interval twice", keys[rows$code[repeated]],
      hint = paste(
        "Remove the repeated rows; a zero-length interval given twice would count",
        "its event twice."
      )
    )
  }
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

# Columns of `data` holding one value per subject (`ord` puts the rows in
# order of subject, `code` the sorted rows' subjects' numbers, `keys` the
# identifiers): `columns`, a list of them with each subject's value, taken
# from its first row. The others are dropped, with a message naming them
# and the subjects in which they vary; `dropped` gives the reason of each,
# named by the column.
constant_columns <- function(data, ord, code, keys, candidates) {
  first <- match(seq_len(max(code)), code)
  is_vector <- vapply(candidates, function(col) {
    x <- data[[col]]
    is.atomic(x) && is.null(dim(x))
  }, logical(1))
  columns <- list()
  varies <- list()
  for (col in candidates[is_vector]) {
    x <- data[[col]][ord]
    per_subject <- x[first]
    same <- same_as_subject(x, per_subject[code])
    if (all(same)) {
      columns[[col]] <- per_subject
    } else {
      varies[[col]] <- keys[unique(code[!same])]
    }
  }
  not_vectors <- candidates[!is_vector]
  if (length(varies) > 0L) {
    message(
      "Dropped ", if (length(varies) == 1L) "column that changes" else "columns that change",
      " within a subject: ",
      paste0("`", names(varies), "` (subjects ", vapply(varies, list_subjects, ""), ")",
             collapse = "; "),
      "."
    )
  }
  if (length(not_vectors) > 0L) {
    message(
      "Dropped ", if (length(not_vectors) == 1L) "column " else "columns ",
      paste0("`", not_vectors, "`", collapse = ", "),
      ": only vectors, one value per row, are kept."
    )
  }
  reason <- ifelse(is_vector, "changes within a subject", "is not a vector")
  dropped <- !candidates %in% names(columns)
  list(columns = columns, dropped = stats::setNames(reason[dropped], candidates[dropped]))
}

record_names <- function() c("id", "time", "status", "value")

# Columns kept beside the records (a data frame or a list of columns); one
# whose name the records use is kept as `<name>_data`, with a message.
# Returns the `columns` and what was `renamed`, the new names named by the
# old.
renamed_columns <- function(columns) {
  clash <- names(columns) %in% record_names()
  old <- names(columns)[clash]
  renamed <- stats::setNames(sprintf("%s_data", old), old)
  if (any(clash)) {
    names(columns)[clash] <- renamed
    message(
      "Kept ", paste0("column `", old, "` of `data` as `", renamed, "`", collapse = ", "),
      ": the records use the ", if (length(old) == 1L) "name." else "names."
    )
  }
  list(columns = columns, renamed = renamed)
}

# The `rows` of a data frame's columns, each indexed as `[.data.frame`
# indexes it, as a list. `[.data.frame` also makes the row names of
# repeated rows unique, which costs far more than the indexing when the
# records repeat each subject's row.
rows_of <- function(columns, rows) {
  lapply(columns, function(x) if (length(dim(x)) == 2L) x[rows, , drop = FALSE] else x[rows])
}

# The records as a data frame, followed by the kept `columns` (a data frame
# or list of columns) at `rows`, the row of each record. Attributes:
# `fill_before_first`, the value of a subject before its first record, which
# vornix_data() and the analysis functions take as their default; `renamed`
# and `dropped` when a column was renamed or dropped (named character
# vectors: the new names and the reasons, named by the columns of `data`),
# for later messages about those columns.
converted_records <- function(ids, records, columns, rows, fill_before_first,
                              renamed = character(), dropped = character()) {
  out <- data.frame(id = ids, time = records$time, status = records$status, value = records$value)
  if (length(columns) > 0L) {
    out <- structure(c(out, rows_of(columns, rows)), class = "data.frame",
                     row.names = .set_row_names(nrow(out)))
  }
  attr(out, "fill_before_first") <- fill_before_first
  if (length(renamed) > 0L) attr(out, "renamed") <- renamed
  if (length(dropped) > 0L) attr(out, "dropped") <- dropped
  out
}

# The converted records meet the checks of vornix_data(), with messages
# naming the user's columns.
validate_converted <- function(out, columns, origin = NULL) {
  prepare_records(
    list(id = out$id, time = out$time, status = out$status, value = out$value, arm = NULL),
    c(columns, list(arm = NULL)), origin, attr(out, "fill_before_first")
  )
  invisible()
}

# The converters' clock. Their time columns (`time_args` among `cols`;
# `ids`: the subject of each of their rows, in the same order) hold numbers
# or dates; dates are counted from each subject's time zero, as
# vornix_data() counts them: `time_zero` names a column of `data` (or of
# `subjects`) holding it, or is "first_record" (each subject's earliest
# date). Returns `cols` with the times in numbers of `time_unit` (days by
# default) and the `time_zero` column and `time_unit` the result carries
# to vornix_data().
converter_clock <- function(cols, columns, time_args, ids, time_zero, time_unit, data,
                            subjects = NULL) {
  time_unit <- check_time_unit(time_unit)
  calendar <- vapply(cols[time_args], is_calendar, logical(1))
  if (!is.null(time_zero) && !identical(time_zero, "first_record")) {
    source <- if (time_zero %in% names(data)) data else subjects
    if (!is.character(time_zero) || length(time_zero) != 1L || !time_zero %in% names(source)) {
      vornix_abort(
        "`time_zero` must name the column of `data`", if (!is.null(subjects)) " or `subjects`",
        " holding each subject's time zero, or be \"first_record\"; got ",
        describe_value(time_zero), "."
      )
    }
  }
  if (!any(calendar)) {
    return(list(cols = cols, time_zero = time_zero, time_unit = time_unit))
  }
  if (is.null(time_zero)) {
    first <- time_args[calendar][[1L]]
    vornix_abort(
      "Column `", columns[[first]], "` holds dates (class ", class(cols[[first]])[1], "): ",
      "give `time_zero`, the column holding each subject's time zero (such as the date of ",
      "randomisation), or `time_zero = \"first_record\"`, to count them from it, and ",
      "`time_unit` for a unit other than days."
    )
  }
  if (is.null(time_unit)) time_unit <- "days"
  days <- lapply(cols[time_args], function(x) if (is_calendar(x)) calendar_days(x) else NULL)
  if (identical(time_zero, "first_record")) {
    all_ids <- unlist(ids[calendar])
    all_days <- unlist(days[calendar])
    zero_ids <- unique(all_ids)
    zero_days <- vapply(split(all_days, factor(all_ids, levels = zero_ids)), min,
                        numeric(1), na.rm = FALSE)
  } else {
    from_data <- time_zero %in% names(data)
    zero_ids <- if (from_data) cols$id else cols$end_id
    zero <- (if (from_data) data else subjects)[[time_zero]]
    if (!is_calendar(zero)) {
      vornix_abort(
        "Column `", time_zero, "` (`time_zero`) must hold dates or date-times, as the times ",
        "do; it is of class ", paste(class(zero), collapse = "/"), "."
      )
    }
    if (anyNA(zero)) abort_subjects(time_zero, "is missing", zero_ids[is.na(zero)])
    zero_days <- calendar_days(zero)
  }
  for (arg in time_args[calendar]) {
    cols[[arg]] <- (days[[arg]] - zero_days[match(ids[[match(arg, time_args)]], zero_ids)]) /
      days_per_unit[[time_unit]]
  }
  list(cols = cols, time_zero = if (!identical(time_zero, "first_record")) time_zero,
       time_unit = time_unit)
}

# The converted records with the clock they were counted on: attributes
# that vornix_data() takes as its `time_zero` (when the result keeps that
# column) and `time_unit`.
with_clock <- function(out, clock) {
  if (!is.null(clock$time_zero) && clock$time_zero %in% names(out)) {
    attr(out, "time_zero") <- clock$time_zero
  }
  if (!is.null(clock$time_unit)) attr(out, "time_unit") <- clock$time_unit
  out
}
