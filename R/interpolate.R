#' Subjects' values interpolated onto a common grid
#'
#' Puts every subject's values onto one grid of times and marks its status
#' at each grid time: 1 while the subject is followed (before its last
#' record time), and its end status (0 censored, 2 terminal event) from its
#' last record time on. Outside the subject's record times the value is
#' `NaN`.
#'
#' Between two record times of a subject, the value is
#' * `type = "linear"` (default): interpolated linearly between the two
#'   recorded values;
#' * `type = "constant"`: the value of the earlier record, carried forward
#'   until the next record, as the estimator of [vornix_auc()] and
#'   [vornix_curve()] reads a subject's values. This is the right reading
#'   for a cumulative count observed at each of its jumps, which changes only
#'   at a record.
#'
#' Where a subject has several records at one time, the last one (in the
#' order of `data`) supplies the value, as in the estimator. A subject with
#' a single record time has its value at that time and `NaN` elsewhere.
#' A subject whose first record comes after the origin needs
#' `fill_before_first`, as everywhere (see [vornix_data()]): with 0, the
#' estimator's own rule, its records are read as given, `NaN` before the
#' first; with another value or `"first"`, the record that
#' [vornix_data()] adds at the origin is read too.
#'
#' @inheritParams vornix_auc
#' @param times Grid of times, used in the order given.
#' @param type How values are read between record times: `"linear"` or
#'   `"constant"`, matched exactly.
#' @return A data frame with one row per subject and grid time, subjects in
#'   the order of their sorted identifiers and, within a subject, times in
#'   the order of `times`; columns `id` (as given), `arm` (when the data have
#'   an arm column), `time`, `status` and `value`.
#' @examples
#' records <- data.frame(
#'   id = c("a", "a", "a", "b"),
#'   time = c(1, 3, 4, 2),
#'   status = c(1, 1, 2, 0),
#'   value = c(10, 30, 40, 5)
#' )
#' grid <- c(0, 1, 2, 3.5, 4, 5)
#' # subject b is first recorded at time 2, after the origin: its records
#' # are read as given, with no value before them
#' vornix_interpolate(records, times = grid, fill_before_first = 0)
#' vornix_interpolate(records, times = grid, type = "constant",
#'                    fill_before_first = 0)
#' @export
vornix_interpolate <- function(data, ..., times, type = c("linear", "constant")) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_interpolate)))
  if (missing(times)) {
    vornix_abort("`times` is missing: give the grid to interpolate onto.")
  }
  times <- check_times(times, "times")
  check_interpolation_size(nrow(vd$subjects), length(times))
  type <- check_choice(type, c("linear", "constant"), "type")
  points <- distinct_record_times(vd)

  # Subjects are interpolated a chunk at a time, in the order of their
  # numbers, and each one's rows put straight into place in the order of the
  # identifiers: every step then runs over about 250,000 rows at most, so
  # that an interrupt or time limit is noticed between steps.
  n_times <- length(times)
  n_rows <- nrow(vd$subjects) * n_times
  time <- status <- value <- numeric(n_rows)
  for (part in point_chunks(points$code, nrow(vd$subjects), n_times)) {
    rows <- interpolated_rows(points[part, ], times, type)
    at <- (vd$id_rank[rows$code] - 1) * n_times + rows$position
    time[at] <- rows$time
    status[at] <- rows$status
    value[at] <- rows$value
  }

  code <- rep(order(vd$id_rank), each = n_times)
  out <- data.frame(id = vd$subjects$id[code])
  if (!is.null(vd$columns$arm)) {
    out$arm <- vd$subjects$arm[code]
  }
  out$time <- time
  out$status <- status
  out$value <- value
  out
}

# Rows of the points (sorted by subject number) of a run of subjects,
# interpolated to the output: `n_subjects` subjects in all, each given
# `n_times` rows; a list of row numbers of `code` per chunk of subjects
# holding about 2^18 output rows.
point_chunks <- function(code, n_subjects, n_times) {
  per_chunk <- max(1L, 2^18 %/% n_times)
  last_subject <- unique(c(seq_len(n_subjects %/% per_chunk) * per_chunk, n_subjects))
  ends <- findInterval(last_subject, code)
  starts <- c(1L, ends[-length(ends)] + 1L)
  Map(seq.int, starts[ends >= starts], ends[ends >= starts])
}

# The grid rows of the subjects of `points` (one run of whole subjects):
# their numbers, times, status and values, each subject's rows in the order
# of `times` (`position`).
interpolated_rows <- function(points, times, type) {
  runs <- rle(points$code)
  single <- rep(runs$lengths == 1L, runs$lengths)
  several <- points[!single, ]
  engine_rows <- if (nrow(several) == 0L) NULL else {
    tab <- engine_interpolate(
      engine_records(several$code, several$status, several$time, several$value), times
    )
    data.frame(code = tab$idx, time = tab$time, status = tab$status, value = tab$value)
  }
  rows <- rbind(engine_rows, single_time_rows(points[single, ], times))
  rows$position <- rep_len(seq_along(times), nrow(rows))
  if (type == "constant") {
    rows$value <- carried_values(points, rows$code, rows$time)
  }
  rows
}

# One record per subject and time: the last record at that time gives the
# value, and the record at the subject's end carries its end status.
distinct_record_times <- function(vd) {
  rec <- vd$records
  # Records are sorted by subject and time: the last of those at one time is
  # the one followed by another subject or time.
  n <- nrow(rec)
  last_at_time <- c(rec$code[-1L] != rec$code[-n] | rec$time[-1L] != rec$time[-n], TRUE)
  rec <- rec[last_at_time, ]
  subj <- vd$subjects
  at_end <- rec$time == subj$end_time[rec$code]
  rec$status <- ifelse(at_end, subj$end_status[rec$code], 1)
  rec
}

# Grid rows of subjects observed at a single time, which linear
# interpolation cannot handle: the value at that time, NaN elsewhere.
single_time_rows <- function(points, times) {
  each <- length(times)
  end_time <- rep(points$time, each = each)
  grid <- rep(times, nrow(points))
  data.frame(
    code = rep(points$code, each = each),
    time = grid,
    status = ifelse(grid >= end_time, rep(points$status, each = each), 1),
    value = ifelse(grid == end_time, rep(points$value, each = each), NaN)
  )
}

# Each subject's value at its latest record time at or before each asked
# time (code, time), NaN before its first and after its last record time.
# Records and asked times are put in one order, by subject and time with a
# record ahead of an asked time equal to it; the running maximum of record
# positions then points every asked time to the latest record before it.
carried_values <- function(points, code, time) {
  points <- points[order(points$code, points$time), ]
  n_points <- nrow(points)
  all_code <- c(points$code, code)
  all_time <- c(points$time, time)
  is_asked <- rep(c(FALSE, TRUE), c(n_points, length(code)))
  ord <- order(all_code, all_time, is_asked)
  latest <- cummax(ifelse(is_asked[ord], 0L, ord))
  found <- integer(length(code))
  found[ord[is_asked[ord]] - n_points] <- latest[is_asked[ord]]
  ends <- !duplicated(points$code, fromLast = TRUE)
  last_time <- points$time[ends][match(code, points$code[ends])]
  usable <- found > 0L & time <= last_time
  usable[usable] <- points$code[found[usable]] == code[usable]
  ifelse(usable, points$value[pmax(found, 1L)], NaN)
}
