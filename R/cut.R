# Data cuts: the records as they stood at a calendar date or time, from
# each subject's time zero (vornix_data(time_zero =)).

#' The data as they stood at a data cut
#'
#' Returns the records as they stood at a calendar date (or calendar time):
#' subjects whose time zero comes after the cut are dropped, records after
#' it are dropped, and the follow-up of the other subjects ends at the cut,
#' where they are censored unless their terminal event or their censoring
#' came first. A subject censored at the cut gets an end record there
#' (status 0) carrying its last value, or its visit at the cut becomes the
#' end record. The time of the cut, for a subject, is the time from its
#' time zero to `at`, in the unit of the records.
#'
#' Each subject's time zero comes from `time_zero` (see [vornix_data()]):
#' dates or date-times, with `at` a date or date-time; or calendar numbers
#' (such as a study day), with `at` a number on the same scale and the
#' records' times in the same unit. When the time zeros are dates and the
#' times numbers, `time_unit` says what the numbers count. A subject whose
#' first record comes after the cut (records that start before its time
#' zero, with a negative `origin`, aside) has no data yet and is dropped
#' with the subjects not yet entered.
#'
#' Cutting is idempotent, and a cut after every record gives the data
#' unchanged.
#'
#' @param data Records with each subject's time zero: the result of
#'   [vornix_data()] with `time_zero`, or a data frame (or formula, in
#'   `...`) with the arguments of [vornix_data()], `time_zero` among them.
#' @param at The data cut: a `Date` or `POSIXct` when the time zeros are
#'   dates, a number when they are calendar numbers.
#' @param ... The arguments of [vornix_data()] when `data` is a data frame.
#' @return Prepared data of class `vornix_data`, as [vornix_data()] returns
#'   them, holding the subjects entered by the cut.
#' @seealso [vornix_monitor()] for an analysis at each of several cuts.
#' @examples
#' trial <- vornix_trial
#' # the subjects randomised over 600 days from 1 January 2024
#' set.seed(1)
#' ids <- unique(trial$id)
#' entry <- data.frame(id = ids, randomised = as.Date("2024-01-01") + sample(0:599))
#' trial <- merge(trial, entry)
#' interim <- vornix_cut(trial, as.Date("2025-06-30"), arm = "arm",
#'                       time_zero = "randomised", time_unit = "years")
#' interim
#' vornix_auc(interim, tau = 1)
#' @export
vornix_cut <- function(data, at, ...) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_cut)))
  cut_data(vd, at)
}

# The prepared data `vd` cut at `at` (see vornix_cut()).
cut_data <- function(vd, at) {
  since <- time_to_cut(vd, at)
  entered <- since >= vd$subjects$first_time
  if (!all(entered)) {
    empty <- vd$arms[tabulate(as.integer(vd$subjects$arm)[entered], length(vd$arms)) == 0L]
    if (length(empty) > 0L) {
      vornix_abort(
        "At the cut (", format(at), ") no subject of ",
        if (length(empty) == 1L) "arm " else "arms ", paste0("`", empty, "`", collapse = ", "),
        " has entered: every arm needs subjects to be analysed."
      )
    }
    vd <- subset_subjects(vd, entered)
    since <- since[entered]
  }
  open <- vd$subjects$end_time > since
  if (!any(open)) {
    return(vd)
  }
  rec <- vd$records
  code <- rec$code
  kept <- which(rec$time <= since[code])
  # Each subject followed past the cut ends at its last record up to the
  # cut: that record itself when it lies at the cut, else a copy at the
  # cut. The records run subject by subject, so a subject's last kept
  # record is the one whose next kept record is another subject's.
  kept_code <- code[kept]
  n_kept <- length(kept)
  last <- kept[c(kept_code[-1L] != kept_code[-n_kept], TRUE)]
  last <- last[open[code[last]]]
  at_cut <- rec$time[last] == since[code[last]]
  rows <- sort.int(c(kept, last[!at_cut]), method = "radix")
  added <- c(FALSE, rows[-1L] == rows[-length(rows)])
  records <- do.call(new_records, lapply(rec, `[`, rows))
  records$time[added] <- since[records$code[added]]
  ends <- added
  ends[match(last[at_cut], rows)] <- TRUE
  records$status[ends] <- 0
  vd$records <- records
  vd$subjects$end_time[open] <- since[open]
  vd$subjects$end_status[open] <- 0
  vd$subjects$n_records <- tabulate(records$code, nrow(vd$subjects))
  vd$arm_rows <- row_ranges(records$arm, length(vd$arms))
  vd$as_given <- FALSE
  vd
}

# Each subject's time from its time zero to the cut `at`, in the unit of
# the records' times.
time_to_cut <- function(vd, at) {
  zero <- vd$subjects$time_zero
  if (is.null(zero)) {
    vornix_abort(
      "A data cut needs each subject's time zero: give `time_zero` (the column holding ",
      "it, such as the date of randomisation) to vornix_data() or with the records."
    )
  }
  if (length(at) != 1L || is.na(at) || !(is_calendar(at) || is.numeric(at))) {
    vornix_abort("`at` must be a single date, date-time or number; got ", describe_value(at), ".")
  }
  if (is_calendar(zero) != is_calendar(at)) {
    vornix_abort(
      "`at` must be ", if (is_calendar(zero)) "a date or date-time" else "a number",
      ", as the subjects' time zeros (`", vd$time_zero, "`) are; got ", describe_value(at), "."
    )
  }
  if (!is_calendar(zero)) {
    return(as.double(at) - zero)
  }
  if (is.null(vd$time_unit)) {
    vornix_abort(
      "The times are numbers and the time zeros dates: give `time_unit`, the unit the ",
      "times count, to place the records in calendar time."
    )
  }
  (calendar_days(at) - calendar_days(zero)) / days_per_unit[[vd$time_unit]]
}
