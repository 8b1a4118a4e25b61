# The data contract: the checks every way of giving records passes and the
# sorted layout the analyses read (vornix_data() in front-end.R is its
# exported entry).

# The checks and the sorted layout shared by every way of giving records:
# `cols` holds the vectors (arm NULL for one group), `columns` their names
# or expressions, used in messages.
#
# `subject_columns`: NULL, or a function of no arguments giving the columns
# to be read per subject (design_columns()): a named list, each element
# with the record-level `values`, the `column` label for messages and the
# words of its refusal; called once the records are checked, and read by
# subject_values().
#
# `time_zero`: NULL, "first_record", or each record's subject's time zero
# (`values`, a Date, date-time or calendar number per record) with its
# `column` label; see subject_time_zero().
prepare_records <- function(cols, columns, origin, fill_before_first, time_unit = NULL,
                            subject_columns = NULL, time_zero = NULL) {
  time_unit <- check_time_unit(time_unit)
  calendar <- is_calendar(cols$time)
  if (calendar) {
    check_calendar_records(cols$time, columns$time, time_zero)
    # dates are counted in days unless another unit is asked for
    if (is.null(time_unit)) time_unit <- "days"
    cols$time <- calendar_days(cols$time)
  } else {
    cols$time <- time_in_unit(cols$time, time_unit, columns$time)
  }
  check_column_types(cols, columns, record_column_types())
  origin <- check_origin(origin)
  fill_before_first <- check_fill(fill_before_first)

  ids <- cols$id
  check_no_missing_ids(ids, columns$id)
  ranked <- rank_ids(ids)
  keys <- ranked$keys
  rank <- ranked$rank
  # the subjects' runs of records, when the records come grouped by subject
  runs <- if (ranked$grouped) ranked$counts
  zero <- subject_time_zero(time_zero, cols$time, calendar, rank, keys, runs)
  if (calendar) {
    cols$time <- (cols$time - zero$days[rank]) / days_per_unit[[time_unit]]
    before <- !is.na(cols$time) & cols$time < 0
    if (any(before)) {
      abort_subjects(
        columns$time, paste0("has records before the subject's time zero (`", zero$column, "`)"),
        keys[rank[before]]
      )
    }
  }

  times <- as.double(cols$time)
  codes <- as.double(cols$status)
  ends <- check_records(times, codes, rank, keys, columns, runs)
  arm_info <- code_arms(cols$arm, rank, keys, columns$arm, runs)

  values <- as.double(cols$value)
  if (!all_finite(values, na.rm = TRUE)) {
    infinite <- is.infinite(values)
    if (any(infinite)) {
      abort_subjects(columns$value, "has infinite values", keys[rank[infinite]])
    }
  }

  # Subjects are numbered 1, 2, ... in the order of their arm, then their
  # identifier (`id_rank`: each one's rank among the sorted identifiers).
  # One sort of the records by that number and time, ties in data order,
  # then puts each arm's records, and each subject's, in one contiguous run.
  # Records often come in that order already; their columns are then kept
  # as given rather than copied. Subject numbers are kept as doubles, the
  # type the engine takes, so that an arm's records reach it without a
  # conversion.
  id_rank <- order(arm_info$subject_arm, method = "radix")
  code <- rank
  if (is.unsorted(id_rank)) {
    subject_code <- integer(length(keys))
    subject_code[id_rank] <- seq_along(keys)
    code <- subject_code[rank]
  }
  # Records already in that order, each subject at distinct times, need
  # neither the sort nor the check of records at one time. Records grouped
  # by identifier were looked at in that order already: in time order at
  # distinct times, each subject's run of rows then moves whole when the
  # arms put the subjects in another order (arms mixed along the
  # identifiers, as randomisation mixes them).
  ord <- NULL
  if (is.null(ends$in_order)) {
    distinct_times <- in_order_at_distinct_times(code, times)
  } else {
    distinct_times <- ends$in_order
    if (distinct_times && !identical(code, rank)) {
      first_row <- cumsum(runs) - runs + 1L
      ord <- sequence(runs[id_rank], from = first_row[id_rank])
    }
  }
  if (!distinct_times) {
    ord <- order(code, times, method = "radix")
  }
  in_order <- if (!is.null(ord) && is.unsorted(ord)) function(x) x[ord] else identity
  records <- new_records(
    code = as.double(in_order(code)), time = in_order(times), status = in_order(codes),
    value = in_order(values), arm = in_order(arm_info$record_arm)
  )
  if (!distinct_times) {
    check_same_time_values(records, keys, id_rank, columns$value)
  }
  n_arms <- length(arm_info$levels)
  subjects <- summarise_subjects(records, keys, id_rank, ranked$counts, arm_info, ends)
  if (!is.null(zero)) {
    subjects$time_zero <- zero$values[id_rank]
  }
  subject_rows <- row_ranges(as.integer(subjects$arm), n_arms)
  origin <- resolve_origin(origin, subjects, id_rank, subject_rows, columns$time)
  filled <- fill_missing_values(records, keys, id_rank, columns$value, fill_before_first)
  records$value <- filled$value
  # whether the records are the rows of the data as given, in their order
  as_given <- identical(in_order, identity)
  late <- subjects$first_time > origin
  if (any(late)) {
    check_late_subjects(subjects, id_rank, late, origin, columns$time, fill_before_first)
    # The estimator counts such a subject as followed from the origin with
    # value 0 until its first record, so a fill of 0 needs no record.
    if (!identical(fill_before_first, 0)) {
      records <- add_origin_records(records, late, origin, fill_before_first)
      as_given <- FALSE
      subjects$n_records[late] <- subjects$n_records[late] + 1L
      subjects$first_time[late] <- origin
    }
  }

  read <- if (!is.null(subject_columns)) subject_columns()
  baseline <- if (length(read$columns) > 0L) {
    do.call(new_records, lapply(read$columns, function(column) {
      subject_values(column, rank, keys, runs)[id_rank]
    }))
  }

  structure(
    list(
      records = records,
      subjects = subjects,
      arms = arm_info$levels,
      columns = columns,
      origin = origin,
      time_unit = time_unit,
      time_zero = zero$column,
      n_filled = filled$n,
      arm_rows = row_ranges(records$arm, n_arms),
      subject_rows = subject_rows,
      id_rank = id_rank,
      as_given = as_given,
      baseline = baseline,
      design = read$design,
      # the subjects' identifier ranks in the order they first appear in the
      # data; NULL when that is the order of the sorted identifiers
      appearance = if (is.null(runs)) rank[!duplicated(rank)]
    ),
    class = "vornix_data"
  )
}

# One value per subject (in the order of the sorted identifiers, `keys`) of
# a column given on every record (`column$values`; `rank`: each record's
# subject among the keys), which must be the same on all records of a
# subject, missing values included: the one rule for a column constant
# within a subject (clusters, covariates, strata, subgroups). Records
# grouped by subject (`runs`) are read by their runs. A subject whose
# records disagree is refused, with `column$varies` and `column$hint`, and
# a missing value, when `column$missing` gives its words.
subject_values <- function(column, rank, keys, runs) {
  x <- column$values
  if (!is.null(column$missing) && anyNA(x)) {
    abort_subjects(column$column, "is missing", keys[rank[is.na(x)]], hint = column$missing)
  }
  per_subject <- if (!is.null(runs)) run_values(x, runs)
  if (!is.null(per_subject)) {
    return(per_subject)
  }
  per_subject <- x[match(seq_along(keys), rank)]
  differs <- !same_as_subject(x, per_subject[rank])
  if (any(differs)) {
    abort_subjects(column$column, column$varies, keys[rank[differs]], hint = column$hint)
  }
  per_subject
}

# Subject identifiers ranked among the sorted distinct identifiers, and
# the number of records of each; `grouped` says whether the records come
# grouped by identifier in ascending order (each identifier's records then
# run from the previous one's last row + 1 to the sum of the counts so far).
# Plain numbers in ascending order, as in records sorted by subject, are
# ranked without the general case's hash table and sort: whole numbers from
# 1 to at most the number of records by counting each value, others from
# the records where they change. Their ranks are doubles, the type in which
# the engine takes subject numbers.
rank_ids <- function(ids) {
  n <- length(ids)
  if ((is.double(ids) || is.integer(ids)) && is.null(attributes(ids)) && n > 1L &&
    !is.unsorted(ids)) {
    if (is.integer(ids) && ids[[1L]] >= 1L && ids[[n]] <= n) {
      # no temporary as long as the records
      per_value <- tabulate(ids, nbins = ids[[n]])
      keys <- which(per_value > 0L)
      counts <- per_value[keys]
    } else {
      # neighbours paired by ranges of positions, much faster than by
      # dropping an element (`ids[-1L]`), which R does through a mask
      first <- c(1L, which(ids[seq.int(2L, n)] != ids[seq_len(n - 1L)]) + 1L)
      counts <- diff(c(first, n + 1L))
      keys <- ids[first]
    }
    # identifiers numbered 1, 2, ... without a gap are their own ranks
    own_ranks <- keys[[1L]] == 1 && keys[[length(keys)]] == length(keys) &&
      all(keys == trunc(keys))
    rank <- if (own_ranks) {
      as.double(ids)
    } else {
      rep.int(as.double(seq_along(keys)), counts)
    }
    return(list(keys = keys, rank = rank, counts = counts, grouped = TRUE))
  }
  keys <- sort(unique(ids))
  rank <- match(ids, keys)
  list(keys = keys, rank = rank, counts = tabulate(rank, nbins = length(keys)), grouped = FALSE)
}

# Whether records (`code`: subject numbers from 1; finite `times`) are
# sorted by subject, and within a subject by strictly increasing time, in
# one pass: each subject's times shifted past all of the previous subject's
# make one strictly increasing vector exactly then.
# Two close times that rounding merges in the shift give FALSE, which only
# sends the records through the general sort and checks. The shifted times
# are the one temporary: R adds the times into the product in place.
in_order_at_distinct_times <- function(code, times) {
  span <- 2 * (max(times) - min(times)) + 1
  !is.unsorted(code * span + times, strictly = TRUE)
}

# Whether every number of `x` is finite (missing values aside with
# `na.rm`). A missing, infinite or undefined value makes the sum so, which
# settles the usual case without a temporary as long as `x`; a sum that is
# not finite may also have overflowed from finite values, so only then are
# the values looked at one by one.
all_finite <- function(x, na.rm = FALSE) {
  is.finite(sum(x, na.rm = na.rm)) || all(is.finite(x) | (na.rm & is.na(x)))
}

# A data frame built from equal-length columns without data.frame()'s checks.
new_records <- function(...) {
  cols <- list(...)
  structure(cols, class = "data.frame", row.names = .set_row_names(length(cols[[1]])))
}

record_column_types <- function() {
  key <- list(ok = is_key_type, what = "numbers, strings or a factor")
  list(
    id = key,
    time = list(ok = is.numeric, what = "numeric"),
    status = list(ok = is.numeric, what = "numeric"),
    value = list(ok = function(x) is.numeric(x) || is.logical(x), what = "numeric"),
    arm = key
  )
}

# Days in each unit of time: a month is a twelfth of a year of 365.25 days.
days_per_unit <- c(days = 1, weeks = 7, months = 365.25 / 12, years = 365.25)

check_time_unit <- function(unit) {
  if (is.null(unit)) {
    return(NULL)
  }
  check_choice(unit, names(days_per_unit), "time_unit")
}

# Times as numbers in `unit`: durations (difftime) converted; plain numbers
# are taken to be in `unit` already. Dates are counted from each subject's
# time zero (subject_time_zero()).
time_in_unit <- function(x, unit, column) {
  if (!inherits(x, "difftime")) {
    return(x)
  }
  if (is.null(unit)) {
    vornix_abort(
      "Column `", column, "` holds durations (class ", class(x)[1], "); give `time_unit` (",
      paste0("\"", names(days_per_unit), "\"", collapse = ", "), ") to measure time in ",
      "that unit."
    )
  }
  as.double(x, units = "days") / days_per_unit[[unit]]
}

is_calendar <- function(x) inherits(x, c("Date", "POSIXct"))

# Days since 1970-01-01 of dates and date-times, as plain numbers.
calendar_days <- function(x) {
  if (inherits(x, "POSIXct")) as.double(x) / 86400 else as.double(x)
}

# Dates in the records have no zero of their own: a subject's clock starts
# at its time zero (randomisation, first dose), which must be given. Each
# subject's first record serves only when asked for by name, since a
# missing baseline visit would then shift the whole subject.
check_calendar_records <- function(x, column, time_zero) {
  if (is.null(time_zero)) {
    vornix_abort(
      "Column `", column, "` holds dates (class ", class(x)[1], "), which are counted from ",
      "each subject's time zero: give `time_zero`, the column of the records (or of ",
      "`baseline`) holding it, such as the date of randomisation, or ",
      "`time_zero = \"first_record\"` to count each subject's dates from its first record."
    )
  }
}

# Each subject's time zero (in the order of the sorted identifiers `keys`;
# `rank`: each record's subject among them), its days since 1970-01-01 when
# the records are dates, and the `column` it came from: NULL without a time
# zero; each subject's first record with "first_record"; otherwise read from
# `time_zero$values` by the rule of a column constant within a subject. With
# records in numbers, a time zero places them in calendar time: a Date or
# date-time, or a calendar number in the unit of the records.
subject_time_zero <- function(time_zero, days, calendar, rank, keys, runs) {
  if (is.null(time_zero)) {
    return(NULL)
  }
  if (identical(time_zero, "first_record")) {
    if (!calendar) {
      vornix_abort(
        "`time_zero = \"first_record\"` counts dates from each subject's first record; ",
        "the times are numbers, already counted from a time zero."
      )
    }
    ord <- order(rank, days)
    earliest <- ord[!duplicated(rank[ord])]
    first <- rep(NA_real_, length(keys))
    first[rank[earliest]] <- days[earliest]
    return(list(values = structure(first, class = "Date"), days = first, column = "first_record"))
  }
  column <- time_zero$column
  values <- subject_values(
    list(values = time_zero$values, column = column,
         missing = "Every subject needs its time zero.", varies = "changes within a subject",
         hint = "A subject has one time zero, the same on all of its records."),
    rank, keys, runs
  )
  if (!is_calendar(values) && !(is.numeric(values) && is.null(dim(values)))) {
    vornix_abort(
      "Column `", column, "` (`time_zero`) must hold dates, date-times or calendar numbers; ",
      "it is of class ", paste(class(values), collapse = "/"), "."
    )
  }
  if (calendar && !is_calendar(values)) {
    vornix_abort(
      "Column `", column, "` (`time_zero`) holds numbers, but the records' times are dates: ",
      "give the time zero as dates or date-times."
    )
  }
  list(values = values, days = if (calendar) calendar_days(values), column = column)
}

check_fill <- function(fill) {
  if (is.null(fill) || identical(fill, "first")) {
    return(fill)
  }
  ok <- (is.numeric(fill) || is.logical(fill)) && length(fill) == 1L && is.finite(fill)
  if (!ok) {
    vornix_abort(
      "`fill_before_first` must be NULL, a single finite value or \"first\"; got ",
      describe_value(fill), "."
    )
  }
  as.double(fill)
}

# Times, status codes and the end-of-follow-up record of every subject;
# returns each subject's end time and end status, and, for records grouped
# by subject (`runs`: each subject's number of records), whether they are
# in order at distinct times (NULL otherwise).
check_records <- function(times, codes, code, keys, columns, runs = NULL) {
  if (!all_finite(times)) {
    bad <- !is.finite(times)
    abort_subjects(columns$time, "has missing or infinite values", keys[code[bad]])
  }
  if (anyNA(codes)) {
    abort_subjects(columns$status, "has missing values", keys[code[is.na(codes)]])
  }
  # Only records not coded 1 can hold a wrong code; checking those alone
  # spares temporaries as long as the records.
  end_rows <- which(codes != 1)
  end_codes <- codes[end_rows]
  bad <- end_codes != 0 & end_codes != 2
  if (any(bad)) {
    abort_subjects(
      columns$status,
      "holds codes other than 0 (censored), 1 (visit) and 2 (terminal event)",
      keys[code[end_rows[bad]]]
    )
  }
  end_code <- code[end_rows]
  n_end <- tabulate(end_code, nbins = length(keys))
  if (any(n_end != 1L)) {
    abort_subjects(
      columns$status, "does not hold exactly one end record (status 0 or 2)",
      keys[n_end != 1L],
      hint = paste0(
        "Visit rows with the follow-up time and status on each row, or in a table ",
        "of one row per subject, get their end records from vornix_from_visits()."
      )
    )
  }
  end_time <- end_status <- numeric(length(keys))
  end_time[end_code] <- times[end_rows]
  end_status[end_code] <- end_codes
  ends <- list(end_time = end_time, end_status = end_status, in_order = NULL)
  if (!is.null(runs)) {
    ends$in_order <- in_order_at_distinct_times(code, times)
    # In order, no record follows the end record when it is every
    # subject's last; the comparison of every record with its subject's end
    # time is then spared.
    if (ends$in_order && identical(end_rows, cumsum(runs))) {
      return(ends)
    }
  }
  after_end <- times > end_time[code]
  if (any(after_end)) {
    abort_subjects(
      columns$time, "has records after the end record (status 0 or 2)",
      keys[code[after_end]]
    )
  }
  ends
}

# Arm levels and each record's and subject's arm as an integer code; one arm
# "all" when there is no arm column. `runs`: the subjects' numbers of
# records when the records come grouped by subject, or NULL.
code_arms <- function(arms, code, keys, column, runs = NULL) {
  if (is.null(arms)) {
    return(list(
      levels = "all", record_arm = rep.int(1L, length(code)),
      subject_arm = rep.int(1L, length(keys))
    ))
  }
  if (anyNA(arms)) {
    abort_subjects(column, "has missing values", keys[code[is.na(arms)]])
  }
  if (is.factor(arms)) {
    lv <- levels(droplevels(arms))
    arm_code <- match(levels(arms), lv)[as.integer(arms)]
  } else {
    # The arms are coded from one record of each subject (its last); when
    # every record's arm is its subject's, that coding holds for every
    # record. Otherwise every record is coded, for the check below to name
    # the subjects whose arm changes. Records grouped by subject repeat
    # each subject's arm over its run of records.
    subject_value <- if (!is.null(runs)) {
      run_values(arms, runs)
    } else {
      last_rows <- integer(length(keys))
      last_rows[code] <- seq_along(code)
      last_value <- arms[last_rows]
      if (!any(arms != last_value[code])) last_value
    }
    if (!is.null(subject_value)) {
      distinct <- sort(unique(subject_value))
      lv <- as.character(distinct)
      check_distinct_labels(distinct, lv, column)
      subject_arm <- match(subject_value, distinct)
      record_arm <- if (!is.null(runs)) rep.int(subject_arm, runs) else subject_arm[code]
      return(list(levels = lv, record_arm = record_arm, subject_arm = subject_arm))
    }
    distinct <- sort(unique(arms))
    lv <- as.character(distinct)
    check_distinct_labels(distinct, lv, column)
    arm_code <- match(arms, distinct)
  }
  subject_arm <- integer(length(keys))
  subject_arm[code] <- arm_code
  changed <- arm_code != subject_arm[code]
  if (any(changed)) {
    abort_subjects(column, "changes within a subject", keys[code[changed]])
  }
  list(levels = lv, record_arm = arm_code, subject_arm = subject_arm)
}

# The value of `x` in each run of rows (`runs`: the runs' lengths, in
# order) when it is the same on every row of its run; NULL otherwise. One
# comparison of `x` with the runs' values repeated, no test per row.
run_values <- function(x, runs) {
  values <- x[cumsum(runs)]
  if (identical(x, rep.int(values, runs))) values
}

# Numbers that differ only beyond the 15 significant digits of their labels
# (0.3 and 0.1 + 0.2) would be two arms under one label.
check_distinct_labels <- function(distinct, labels, column) {
  alike <- labels %in% labels[duplicated(labels)]
  if (any(alike)) {
    vornix_abort(
      "Column `", column, "` has arms that differ only beyond 15 significant digits and ",
      "print alike: ", paste(format(distinct[alike], digits = 17), collapse = ", "),
      ". Round the column (for example `round(", column, ", 10)`) or give the arms as text."
    )
  }
}

# Records of a subject at one time must agree on the value (missing values
# aside): otherwise which one counts would depend on the order of the rows.
check_same_time_values <- function(records, keys, id_rank, column) {
  n <- nrow(records)
  time <- records$time
  # pairs of neighbours at one time, then those of one subject
  at <- which(time[-1L] == time[-n])
  at <- at[records$code[at] == records$code[at + 1L]]
  if (length(at) == 0L) {
    return(invisible())
  }
  # within a run of records at one time, compare each non-missing value with
  # the run's first non-missing one
  rows <- sort(unique(c(at, at + 1L)))
  run <- cumsum(!(rows - 1L) %in% at)
  value <- records$value[rows]
  observed <- !is.na(value)
  rows <- rows[observed]
  run <- run[observed]
  value <- value[observed]
  clash <- value != value[match(run, run)]
  if (any(clash)) {
    abort_subjects(
      column, "holds different values at the same time",
      subject_keys(keys, id_rank, records$code[rows[clash]]),
      hint = paste0(
        "Keep one record per subject and time, or records with the same value ",
        "(such as a visit and the end record)."
      )
    )
  }
}

# Identifiers of the subjects numbered `code`, in the order of the sorted
# identifiers (`id_rank`: the rank of each subject's identifier).
subject_keys <- function(keys, id_rank, code) keys[sort(unique(id_rank[code]))]

# The origin given, or the earliest record time; no record may precede it
# and every arm must have a record there. Subjects are listed in the order
# of their identifiers.
resolve_origin <- function(origin, subjects, id_rank, subject_rows, column) {
  first_time <- subjects$first_time
  ids_where <- function(rows) subjects$id[rows][order(id_rank[rows])]
  if (is.null(origin)) {
    negative <- first_time < 0
    if (any(negative)) {
      abort_subjects(
        column, "has negative times", ids_where(negative),
        hint = "Give `origin` when times are measured from an earlier point."
      )
    }
    origin <- min(first_time)
  }
  before <- first_time < origin
  if (any(before)) {
    abort_subjects(
      column, paste0("has records before the origin (", format(origin), ")"),
      ids_where(before)
    )
  }
  arm_first <- vapply(arm_slices(first_time, subject_rows, levels(subjects$arm)), min,
                      numeric(1))
  late <- arm_first > origin
  if (any(late)) {
    vornix_abort(
      "Every arm is integrated from the origin, time ", format(origin), ", but ",
      if (sum(late) == 1L) "arm " else "arms ",
      paste0("`", names(arm_first)[late], "` (first record at ", format(arm_first[late]), ")",
             collapse = ", "),
      if (sum(late) == 1L) " has" else " have",
      " no record there. Add a baseline record at ", format(origin),
      " for the subjects, or set `origin` to a time at which every arm has a ",
      "record (records before it are refused)."
    )
  }
  origin
}

# Missing values after a subject's first non-missing value take the last
# one before them, as the estimator carries values forward; before it they
# are refused unless `fill` gives their value. Records are sorted by
# subject, so each subject's records are contiguous.
fill_missing_values <- function(records, keys, id_rank, column, fill) {
  value <- records$value
  if (!anyNA(value)) {
    return(list(value = value, n = 0L))
  }
  missing <- is.na(value)
  code <- records$code
  n <- length(value)
  position <- seq_len(n)
  source <- cummax(ifelse(missing, 0L, position))
  subject_start <- cummax(ifelse(c(TRUE, code[-1L] != code[-n]), position, 0L))
  no_source <- missing & source < subject_start
  # a missing value at the time of the subject's first value takes that value
  following <- rev(cummin(rev(ifelse(missing, n + 1L, position))))
  ahead <- pmin(following, n)
  same_time <- no_source & following <= n & code[ahead] == code &
    records$time[ahead] == records$time
  source[same_time] <- following[same_time]
  before_first <- no_source & !same_time
  if (any(before_first) && is.null(fill)) {
    abort_subjects(
      column, "has missing values before the subject's first non-missing value",
      subject_keys(keys, id_rank, code[before_first]),
      hint = paste0(
        "There is nothing to carry forward; give `fill_before_first` (for ",
        "example 0 for a count, or \"first\" to carry the first value back) or ",
        "drop those records."
      )
    )
  }
  if (identical(fill, "first")) {
    no_value <- before_first & (following > n | code[ahead] != code)
    if (any(no_value)) {
      abort_subjects(
        column, "has no non-missing value to carry back",
        subject_keys(keys, id_rank, code[no_value]),
        hint = "Give `fill_before_first` a value or drop those subjects."
      )
    }
    source[before_first] <- following[before_first]
    carried <- missing
  } else {
    carried <- missing & !before_first
    value[before_first] <- fill
  }
  value[carried] <- value[source[carried]]
  message(
    "Column `", column, "` has ", sum(missing), " missing ",
    if (sum(missing) == 1L) "value" else "values",
    if (length(unique(code[missing])) == 1L) " (subject " else " (subjects ",
    list_subjects(subject_keys(keys, id_rank, code[missing])), "); ",
    describe_fill(sum(carried), sum(before_first), fill), "."
  )
  list(value = value, n = sum(missing))
}

# Subjects whose first record comes after the origin (`late`) have no
# value there: they are refused unless `fill` says what it is.
check_late_subjects <- function(subjects, id_rank, late, origin, column, fill) {
  if (is.null(fill)) {
    abort_subjects(
      column, paste0("starts after the origin (", format(origin), ")"),
      subjects$id[late][order(id_rank[late])],
      hint = paste0(
        "The value before a subject's first record is unknown: add a record at the ",
        "origin, or give `fill_before_first` (0 for a count that starts at zero, ",
        "\"first\" to carry each subject's first value back)."
      )
    )
  }
}

# A record at the origin (status 1) for each subject whose first record
# comes later (`late`, by subject number), holding `fill` or, for "first",
# the subject's first value.
add_origin_records <- function(records, late, origin, fill) {
  first_row <- match(which(late), records$code)
  rows <- sort(c(seq_len(nrow(records)), first_row))
  added <- c(rows[-1L] == rows[-length(rows)], FALSE)
  out <- do.call(new_records, lapply(records, `[`, rows))
  out$time[added] <- origin
  out$status[added] <- 1
  if (!identical(fill, "first")) out$value[added] <- fill
  out
}

describe_fill <- function(n_carried, n_before, fill) {
  parts <- c(
    if (n_carried > 0L) {
      paste0(
        if (n_before > 0L) paste(n_carried, "are") else "each is",
        " replaced by the subject's last non-missing value"
      )
    },
    if (n_before > 0L) {
      paste0(
        if (n_carried > 0L) paste(n_before, "before") else "each comes before",
        " the subject's first value and is set to ",
        if (identical(fill, "first")) {
          "that value (`fill_before_first` = \"first\")"
        } else {
          paste("`fill_before_first` =", format(fill))
        }
      )
    }
  )
  paste(parts, collapse = "; ")
}

# One row per subject, in the order of their numbers: by arm, then
# identifier (`counts`: the number of records of each identifier). Each
# subject is a run of its number of records in the sorted records, so the
# runs' first rows are found from the counts alone.
summarise_subjects <- function(records, keys, id_rank, counts, arm_info, ends) {
  n_records <- counts[id_rank]
  first_row <- cumsum(n_records) - n_records + 1L
  data.frame(
    id = keys[id_rank],
    arm = structure(arm_info$subject_arm[id_rank], levels = arm_info$levels, class = "factor"),
    n_records = n_records,
    first_time = records$time[first_row],
    end_time = ends$end_time[id_rank],
    end_status = ends$end_status[id_rank]
  )
}

# The prepared data of the subjects `keep` (a logical vector over the rows
# of `vd$subjects`) alone, as preparing their records again with the same
# origin would give them: subjects and records keep their order and are
# numbered afresh, and every subject-level column is cut alike. The records
# are already checked and filled in, so nothing is checked again.
subset_subjects <- function(vd, keep) {
  subject_number <- cumsum(keep)
  rec <- vd$records
  kept_records <- keep[rec$code]
  records <- new_records(
    code = as.double(subject_number[rec$code[kept_records]]), time = rec$time[kept_records],
    status = rec$status[kept_records], value = rec$value[kept_records],
    arm = rec$arm[kept_records]
  )
  subjects <- vd$subjects[keep, , drop = FALSE]
  rownames(subjects) <- NULL
  n_arms <- length(vd$arms)
  vd$records <- records
  vd$subjects <- subjects
  vd$arm_rows <- row_ranges(records$arm, n_arms)
  vd$subject_rows <- row_ranges(as.integer(subjects$arm), n_arms)
  vd$as_given <- FALSE
  if (!is.null(vd$baseline)) {
    vd$baseline <- do.call(new_records, lapply(vd$baseline, `[`, keep))
  }
  old_ranks <- vd$id_rank[keep]
  vd$id_rank <- rank(old_ranks, ties.method = "first")
  if (!is.null(vd$appearance)) {
    new_rank <- integer(length(keep))
    new_rank[old_ranks] <- vd$id_rank
    vd$appearance <- new_rank[vd$appearance][new_rank[vd$appearance] > 0L]
  }
  vd
}

# Whether each record's value `x` is its subject's (`at_subject`, the
# subject's value repeated on each of its records), a missing value being
# the same as a missing value only: the rule of a column constant within a
# subject, for the analyses' subject-level columns and the converters' kept
# columns alike.
same_as_subject <- function(x, at_subject) {
  (is.na(x) & is.na(at_subject)) | (!is.na(x) & !is.na(at_subject) & x == at_subject)
}

# The rows of vd$subjects in the order the subjects first appear in the data.
subjects_in_data_order <- function(vd) {
  subject_of_rank <- integer(length(vd$id_rank))
  subject_of_rank[vd$id_rank] <- seq_along(vd$id_rank)
  if (is.null(vd$appearance)) subject_of_rank else subject_of_rank[vd$appearance]
}

# First and last row of each group in rows sorted by group (`group`: the
# group codes 1 to `n_groups` of the rows).
row_ranges <- function(group, n_groups) {
  n <- tabulate(group, nbins = n_groups)
  cbind(first = cumsum(c(1L, n[-n_groups])), last = cumsum(n))
}

#' @rdname vornix_data
#' @param x A `vornix_data` object, for `print()`: it shows the numbers of
#'   subjects, records and terminal events, the value (its label, when the
#'   data carry one, and its column), the follow-up in its unit of time and
#'   the arms.
#' @param digits For `print()`, significant digits of the times shown.
#' @export
print.vornix_data <- function(x, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_data)), first = "x")
  digits <- check_digits(digits)
  subj <- x$subjects
  n_arm <- table(subj$arm)
  cat(
    "VORNIX data: ", nrow(subj), " subjects, ", nrow(x$records), " records, ",
    sum(subj$end_status == 2), " terminal events\n", sep = ""
  )
  cat("Value: ", describe_data_value(x), "\n", sep = "")
  cat("Follow-up from ", format_number(x$origin, digits), " to ",
      format_time(max(subj$end_time), x$time_unit, digits), "\n", sep = "")
  if (!is.null(x$columns$arm)) {
    cat("Arms (`", x$columns$arm, "`): ",
      paste0(names(n_arm), " (", n_arm, ")", collapse = ", "), "\n", sep = ""
    )
  }
  if (x$n_filled > 0L) {
    cat("Missing values filled in:", x$n_filled, "\n")
  }
  design <- design_words(x$design, x$baseline)
  if (!is.null(design)) cat("Design kept for the analyses: ", design, "\n", sep = "")
  invisible(x)
}

# The design prepared data keep for their analyses, in words: "cluster
# `site` (12 clusters); covariates ~ age; strata ~ region"; NULL without one.
design_words <- function(design, baseline) {
  parts <- c(
    if (!is.null(design$cluster)) {
      paste0("cluster `", design$cluster, "` (", length(unique(baseline$.cluster)), " clusters)")
    },
    if (!is.null(design$covariates)) paste("covariates", deparse1(design$covariates)),
    if (!is.null(design$strata)) paste("strata", deparse1(design$strata))
  )
  if (length(parts) > 0L) paste(parts, collapse = "; ")
}

# The value as print() of prepared data names it: its label with the column
# it comes from, else the column as the fits name it.
describe_data_value <- function(x) {
  column <- describe_value_column(x$columns$value)
  if (is.null(x$label)) column else paste0(x$label, " (", column, ")")
}

# A function taking rows `range[1]` to `range[2]` of a vector of length n:
# the identity when that is the whole vector.
row_slicer <- function(range, n) {
  if (range[[1]] == 1L && range[[2]] == n) {
    return(identity)
  }
  rows <- seq.int(range[[1]], range[[2]])
  function(x) x[rows]
}

# `x`, one entry per subject (in the order of the subjects' table), cut into
# the arms' runs: a list named by the arms.
arm_slices <- function(x, subject_rows, arms) {
  out <- lapply(seq_along(arms), function(j) row_slicer(subject_rows[j, ], length(x))(x))
  stats::setNames(out, arms)
}
