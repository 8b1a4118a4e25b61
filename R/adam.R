#' Long-format records from CDISC ADaM data sets
#'
#' Builds the records of [vornix_data()] from a subject-level data set
#' (ADSL) and one data set of outcomes: a score from a BDS data set (such
#' as ADQS), events from occurrence rows (one row per event, such as ADAE
#' or a data set of hospitalisations), or the time to an event from ADTTE.
#' Times are days from each subject's time zero, an ADSL date column
#' (`RANDDT`, randomisation, by default; `TRTSDT` for the first dose).
#'
#' @section The records:
#' * `bds`: the rows of parameter `paramcd`; the value is `AVAL` at the
#'   date `date`. Derived rows (a non-empty `DTYPE`, such as LOCF) are
#'   dropped, with a message, unless `keep_derived = TRUE`: the estimator
#'   carries each subject's last value forward itself, up to the end of its
#'   follow-up. Subjects of the population without a row of the parameter
#'   have no value and are dropped, named in a message. The end record
#'   carries the subject's last value.
#' * `occurrences`: one row per event at the date `date`; the value is the
#'   number of events so far (0 at time zero, and for subjects without
#'   events throughout).
#' * `adtte` alone: the time to the event of the parameter `adtte_paramcd`
#'   at `ADT`, `CNSR` 0 the event (the terminal event here) and 1 a
#'   censoring; the value is 1 while the subject is followed, so that the
#'   area is the restricted mean time to the event. `death`, `follow_up`
#'   and `last_contact` do not apply.
#'
#' @section Death and the end of follow-up:
#' Death is the terminal event. With `death` an ADSL column, the subjects
#' flagged `DTHFL = "Y"` (or, without `DTHFL`, those with a date) die at the
#' date it holds; with `death = "adtte"`, the subjects whose row of the ADTTE
#' parameter has `CNSR = 0` die at its `ADT`. Any other subject's follow-up
#' ends by the rule `follow_up`, said in a message:
#' * `"last_contact_or_record"`: the later of the last contact date (the
#'   ADSL column `last_contact`) and the subject's last record;
#' * `"last_contact"`: the last contact date;
#' * `"adtte"`: the `ADT` of the subject's row of the ADTTE parameter.
#'
#' Records after a subject's death or end of follow-up, and records,
#' deaths or ends before its time zero, are refused, naming the USUBJIDs.
#'
#' @param adsl The subject-level data set: one row per subject, keyed by
#'   `USUBJID`.
#' @param bds,occurrences,adtte The outcome data sets, keyed by `USUBJID`:
#'   give `bds` or `occurrences` (with `adtte` for death or the end of
#'   follow-up if wanted), or `adtte` alone.
#' @param ... Not used; an unknown argument is an error, so the arguments
#'   after it must be named in full.
#' @param paramcd The `PARAMCD` of the score in `bds` (may be omitted when
#'   `bds` holds one parameter).
#' @param adtte_paramcd The `PARAMCD` of `adtte` to take (may be omitted
#'   when `adtte` holds one parameter).
#' @param population The name of an ADSL population flag (such as
#'   `"EFFFL"`): only subjects flagged `"Y"` are taken. `NULL` takes every
#'   subject of `adsl`.
#' @param arm The ADSL column of the treatment arm. When ADSL also holds its
#'   numeric code (`TRT01PN` beside `TRT01P`), the arms are in its order.
#' @param time_zero The ADSL date column of each subject's time zero.
#' @param follow_up The rule ending follow-up of subjects who do not die;
#'   see *Death and the end of follow-up*.
#' @param last_contact The ADSL date column of the last contact (such as
#'   `LSTALVDT`, or `RFENDT` in older ADSLs).
#' @param death The ADSL date column of death, `"adtte"` to take the events
#'   of the ADTTE parameter as deaths, or `NULL` for no terminal event.
#' @param date The date column of `bds` or `occurrences` (`ADT`; `ASTDT`
#'   in ADAE).
#' @param keep_derived Whether to keep the derived rows of `bds`.
#' @param fill_before_first For `bds`, the value of a subject before its
#'   first record when that comes after its time zero (`"first"` carries the
#'   first value back); by default such subjects are refused by
#'   [vornix_data()].
#' @param label The label of the value in printed output and plots; by
#'   default the `PARAM` of the score, "Number of events" for occurrences.
#' @return A data frame with one row per record and the columns `id` (the
#'   USUBJID), `time` (days from time zero), `status`, `value` and `arm`,
#'   followed by the columns of `adsl`, one value per subject, so that
#'   `covariates = ~ AGE` reads them from the records. Attributes:
#'   `fill_before_first`, `time_unit` (`"days"`), and the value's `label`
#'   (on the column `value`), which analyses print and plot.
#' @seealso [vornix_from_visits()], [vornix_from_counting()] and
#'   [vornix_from_survival()] for other layouts.
#' @examples
#' adsl <- data.frame(
#'   USUBJID = c("S-01", "S-02", "S-03"), TRT01P = c("Placebo", "Drug", "Drug"),
#'   RANDDT = as.Date(c("2024-01-10", "2024-01-15", "2024-02-01")),
#'   LSTALVDT = as.Date(c("2024-07-01", "2024-04-20", "2024-08-01")),
#'   DTHFL = c("", "Y", ""), DTHDT = as.Date(c(NA, "2024-04-20", NA)),
#'   AGE = c(64, 71, 58)
#' )
#' hospitalisations <- data.frame(
#'   USUBJID = c("S-01", "S-02", "S-02"),
#'   ADT = as.Date(c("2024-03-01", "2024-02-10", "2024-04-01"))
#' )
#' records <- vornix_from_adam(adsl, occurrences = hospitalisations)
#' records[c("id", "time", "status", "value", "arm")]
#' vornix_data(records, arm = "arm", covariates = ~ AGE)
#' @export
vornix_from_adam <- function(adsl, bds = NULL, occurrences = NULL, adtte = NULL, ...,
                             paramcd = NULL, adtte_paramcd = NULL, population = NULL,
                             arm = "TRT01P", time_zero = "RANDDT",
                             follow_up = c("last_contact_or_record", "last_contact", "adtte"),
                             last_contact = "LSTALVDT", death = "DTHDT", date = "ADT",
                             keep_derived = FALSE, fill_before_first = NULL, label = NULL) {
  check_dots_names(dots_names(...), names(formals(vornix_from_adam)), first = "adsl")
  follow_up <- check_choice(follow_up, c("last_contact_or_record", "last_contact", "adtte"),
                            "follow_up")
  keep_derived <- check_flag(keep_derived, "keep_derived")
  if (!is.null(label) && !(is.character(label) && length(label) == 1L && !is.na(label))) {
    vornix_abort("`label` must be NULL or a single string; got ", describe_value(label), ".")
  }
  if (!is.null(death) && !(is.character(death) && length(death) == 1L && !is.na(death))) {
    vornix_abort("`death` must be the name of an ADSL date column, \"adtte\" or NULL; got ",
                 describe_value(death), ".")
  }
  kind <- adam_outcome_kind(bds, occurrences, adtte)
  if (kind != "adtte") {
    if (!is.null(death) && !identical(death, "adtte")) {
      check_column_names(adsl, list(death = death), character(), "adsl")
    }
    uses_adtte <- identical(death, "adtte") || follow_up == "adtte"
    if (is.null(adtte) && uses_adtte) {
      vornix_abort("`death = \"adtte\"` and `follow_up = \"adtte\"` need `adtte`.")
    }
    if (!is.null(adtte) && !uses_adtte) {
      vornix_abort(
        "`adtte` is given but not used: give `death = \"adtte\"` or ",
        "`follow_up = \"adtte\"` to take deaths or the end of follow-up from it."
      )
    }
  }
  fill_before_first <- check_fill(fill_before_first)
  subjects <- adam_subjects(adsl, population, arm, time_zero)

  if (kind == "bds") {
    rows <- adam_parameter_rows(bds, "bds", paramcd, "paramcd")
    check_column_names(rows, list(AVAL = "AVAL"), character(), "bds")
    rows <- adam_measured_rows(rows, keep_derived)
    if (is.null(label) && "PARAM" %in% names(rows)) label <- as.character(rows$PARAM[1])
    if (is.null(label)) label <- as.character(rows$PARAMCD[1])
    subjects <- adam_subjects_with_rows(subjects, rows, "bds", as.character(rows$PARAMCD[1]))
  } else if (kind == "occurrences") {
    rows <- adam_rows(occurrences, "occurrences")
    if (is.null(label)) label <- "Number of events"
  }
  tte <- if (!is.null(adtte)) {
    adam_tte(adtte, adtte_paramcd, subjects, time_zero)
  }
  if (kind == "adtte") {
    if (is.null(label)) label <- paste0("Event-free (", tte$param, ")")
    end <- list(time = tte$time, died = tte$event)
    records <- list(
      code = rep(seq_along(end$time), each = 2L),
      time = as.vector(rbind(0, end$time)),
      status = as.vector(rbind(1, 2 * end$died)),
      value = rep(1, 2L * length(end$time))
    )
    fill_before_first <- "first"
  } else {
    check_column_names(rows, list(date = date), character(), kind)
    code <- match(as.character(rows$USUBJID), subjects$id)
    outside <- is.na(code)
    unknown <- outside & !as.character(rows$USUBJID) %in% as.character(adsl$USUBJID)
    if (any(unknown)) {
      abort_subjects("USUBJID", paste0("of `", kind, "` holds subjects absent from `adsl`"),
                     rows$USUBJID[unknown])
    }
    rows <- rows[!outside, , drop = FALSE]
    code <- code[!outside]
    time <- adam_days(rows[[date]], subjects$time_zero[code], date, kind, subjects$id[code],
                      time_zero)
    end <- adam_ends(adsl, subjects, code, time, follow_up, last_contact, death, tte, time_zero)
    late <- time > end$time[code]
    if (any(late)) {
      abort_subjects(
        date, paste0("of `", kind, "` holds dates after the end of follow-up"),
        subjects$id[sort(code[late])],
        hint = "Records must end at death or the end of follow-up; correct or drop them."
      )
    }
    ord <- order(code, time, method = "radix")
    if (kind == "bds") {
      records <- visit_records(code[ord], time[ord], as.double(rows$AVAL[ord]),
                               list(follow_up = end$time, status = as.double(end$died)),
                               terminal_codes = 1)
    } else {
      records <- occurrence_records(code[ord], time[ord], end)
      fill_before_first <- 0
    }
  }

  kept <- renamed_columns(rows_of(adsl, subjects$row))
  columns <- c(list(arm = subjects$arm), kept$columns)
  out <- converted_records(subjects$id[records$code], records, columns, records$code,
                           fill_before_first = fill_before_first, renamed = kept$renamed)
  validate_converted(out, list(id = "USUBJID", time = if (kind == "adtte") "ADT" else date,
                               status = "status", value = if (kind == "bds") "AVAL" else "value"))
  attr(out$value, "label") <- label
  attr(out, "time_unit") <- "days"
  out
}

adam_outcome_kind <- function(bds, occurrences, adtte) {
  if (!is.null(bds) && !is.null(occurrences)) {
    vornix_abort("Give one of `bds` (a score) and `occurrences` (events), not both.")
  }
  if (!is.null(bds)) "bds" else if (!is.null(occurrences)) "occurrences" else if (!is.null(adtte)) {
    "adtte"
  } else {
    vornix_abort("Give the outcomes: `bds` (a score), `occurrences` (events) or `adtte`.")
  }
}

# A data set keyed by USUBJID, named `name` in messages.
adam_rows <- function(data, name) {
  check_column_names(data, list(USUBJID = "USUBJID"), character(), name)
  check_no_missing_ids(data$USUBJID, "USUBJID")
  data
}

# The subjects of the population, sorted by USUBJID: identifier, row of
# `adsl`, arm and time zero.
adam_subjects <- function(adsl, population, arm, time_zero) {
  adam_rows(adsl, "adsl")
  check_column_names(adsl, list(arm = arm, time_zero = time_zero, population = population),
                     "population", "adsl")
  twice <- duplicated(adsl$USUBJID)
  if (any(twice)) {
    abort_subjects("USUBJID", "of `adsl` holds more than one row", adsl$USUBJID[twice],
                   hint = "ADSL has one row per subject.")
  }
  taken <- rep(TRUE, nrow(adsl))
  if (!is.null(population)) {
    taken <- adsl[[population]] %in% "Y"
    message("Took the ", sum(taken), " subjects of `adsl` with ", population,
            " = \"Y\" (of ", nrow(adsl), ").")
    if (!any(taken)) vornix_abort("No subject of `adsl` has ", population, " = \"Y\".")
  }
  ids <- as.character(adsl$USUBJID)
  row <- which(taken)[order(ids[taken], method = "radix")]
  zero <- adsl[[time_zero]][row]
  check_date_column(zero, time_zero, "adsl")
  unknown <- is.na(zero)
  if (any(unknown)) {
    abort_subjects(time_zero, "of `adsl` (the time zero) has missing dates", ids[row][unknown],
                   hint = "Drop those subjects (a population flag), or give another `time_zero`.")
  }
  arms <- adsl[[arm]]
  code_column <- paste0(arm, "N")
  if (!is.factor(arms) && code_column %in% names(adsl)) {
    codes <- adsl[[code_column]]
    levels <- unique(arms[order(codes)])
    arms <- factor(arms, levels = levels[!is.na(levels)])
  }
  list(id = ids[row], row = row, arm = arms[row], time_zero = as.Date(zero))
}

check_date_column <- function(x, column, data_name) {
  if (!inherits(x, c("Date", "POSIXt"))) {
    vornix_abort("Column `", column, "` of `", data_name, "` must hold dates (Date or POSIXct); ",
                 "it is of class ", paste(class(x), collapse = "/"), ".")
  }
}

# Days from each row's time zero (`zero`) to the dates `x`, one per row of
# the subjects `ids`; missing dates and dates before time zero are refused.
adam_days <- function(x, zero, column, data_name, ids, time_zero) {
  check_date_column(x, column, data_name)
  days <- as.double(as.Date(x)) - as.double(zero)
  unknown <- is.na(days)
  if (any(unknown)) {
    abort_subjects(column, paste0("of `", data_name, "` has missing dates"), ids[unknown])
  }
  early <- days < 0
  if (any(early)) {
    abort_subjects(
      column, paste0("of `", data_name, "` holds dates before the time zero (`", time_zero, "`)"),
      ids[early], hint = "Records start at time zero; correct those dates or give another `time_zero`."
    )
  }
  days
}

# The rows of one parameter of a BDS or ADTTE data set.
adam_parameter_rows <- function(data, name, code, arg) {
  adam_rows(data, name)
  check_column_names(data, list(PARAMCD = "PARAMCD"), character(), name)
  present <- unique(as.character(data$PARAMCD))
  if (is.null(code)) {
    if (length(present) != 1L) {
      vornix_abort("`", name, "` holds ", length(present), " parameters (",
                   list_subjects(sort(present)), "); choose one with `", arg, "`.")
    }
    code <- present
  }
  if (!is.character(code) || length(code) != 1L || !code %in% present) {
    vornix_abort("`", arg, "` must be one of the PARAMCD values of `", name, "` (",
                 list_subjects(sort(present)), "); got ", describe_value(code), ".")
  }
  data[data$PARAMCD %in% code, , drop = FALSE]
}

# The measured rows of a BDS parameter: rows derived by imputation (a
# non-empty DTYPE, such as LOCF) repeat a value the estimator carries
# forward itself, and are dropped unless asked for.
adam_measured_rows <- function(rows, keep_derived) {
  if (keep_derived || !"DTYPE" %in% names(rows)) {
    return(rows)
  }
  derived <- !is.na(rows$DTYPE) & rows$DTYPE != ""
  if (any(derived)) {
    types <- sort(unique(as.character(rows$DTYPE[derived])))
    message("Dropped ", sum(derived), " derived ", if (sum(derived) == 1L) "row" else "rows",
            " of ", rows$PARAMCD[1], " (DTYPE ", paste(types, collapse = ", "),
            "); give `keep_derived = TRUE` to keep them.")
  }
  rows[!derived, , drop = FALSE]
}

# Subjects of the population with a row of the score; the others have no
# value and are dropped, named.
adam_subjects_with_rows <- function(subjects, rows, name, param) {
  has_rows <- subjects$id %in% as.character(rows$USUBJID)
  if (!all(has_rows)) {
    message("Dropped ", sum(!has_rows), " ", if (sum(!has_rows) == 1L) "subject" else "subjects",
            " without a row of ", param, " in `", name, "`: ", list_subjects(subjects$id[!has_rows]),
            ".")
    if (!any(has_rows)) vornix_abort("No subject of the population has a row of ", param, ".")
  }
  lapply(subjects, `[`, has_rows)
}

# Each subject's row of one ADTTE parameter: days from time zero to `ADT`
# and whether `CNSR` marks the event (0) rather than a censoring (1).
adam_tte <- function(adtte, adtte_paramcd, subjects, time_zero) {
  rows <- adam_parameter_rows(adtte, "adtte", adtte_paramcd, "adtte_paramcd")
  check_column_names(rows, list(ADT = "ADT", CNSR = "CNSR"), character(), "adtte")
  param <- as.character(if ("PARAM" %in% names(rows)) rows$PARAM[1] else rows$PARAMCD[1])
  ids <- as.character(rows$USUBJID)
  twice <- duplicated(ids)
  if (any(twice)) {
    abort_subjects("USUBJID", paste0("of `adtte` holds more than one row of ", rows$PARAMCD[1]),
                   ids[twice])
  }
  at <- match(subjects$id, ids)
  if (anyNA(at)) {
    abort_subjects("USUBJID", paste0("has no row of ", rows$PARAMCD[1], " in `adtte`"),
                   subjects$id[is.na(at)])
  }
  check_status_codes(rows$CNSR[at], "CNSR", list(event = 0, censored = 1), subjects$id)
  message("Took ADTTE parameter ", rows$PARAMCD[1], " (", param, "): CNSR 0 is its event.")
  list(
    param = param,
    time = adam_days(rows$ADT[at], subjects$time_zero, "ADT", "adtte", subjects$id, time_zero),
    event = as.double(rows$CNSR[at]) == 0
  )
}

# Each subject's end of follow-up (`time`, days from time zero) and whether
# it is death (`died`): death from ADSL or ADTTE, otherwise the rule
# `follow_up`, which a message states.
adam_ends <- function(adsl, subjects, code, time, follow_up, last_contact, death, tte,
                      time_zero) {
  n <- length(subjects$id)
  died <- rep(FALSE, n)
  death_time <- rep(NA_real_, n)
  if (identical(death, "adtte")) {
    died <- tte$event
    death_time[died] <- tte$time[died]
    said <- paste0("at death (CNSR 0 of ", tte$param, ")")
  } else if (!is.null(death)) {
    dates <- adsl[[death]][subjects$row]
    check_date_column(dates, death, "adsl")
    died <- if ("DTHFL" %in% names(adsl)) adsl$DTHFL[subjects$row] %in% "Y" else !is.na(dates)
    death_time[died] <- adam_days(dates[died], subjects$time_zero[died], death, "adsl",
                                  subjects$id[died], time_zero)
    said <- paste0("at death (`", death, "`", if ("DTHFL" %in% names(adsl)) " where DTHFL = \"Y\"",
                   ")")
  }
  rule <- if (follow_up == "adtte") {
    list(time = tte$time, said = paste0("at ADT of ", tte$param))
  } else {
    check_column_names(adsl, list(last_contact = last_contact), character(), "adsl")
    contact <- adam_days(adsl[[last_contact]][subjects$row], subjects$time_zero, last_contact,
                         "adsl", subjects$id, time_zero)
    if (follow_up == "last_contact") {
      list(time = contact, said = paste0("at the last contact (`", last_contact, "`)"))
    } else {
      last_record <- rep(0, n)
      last_record[sort(unique(code))] <- vapply(split(time, code), max, numeric(1))
      list(time = pmax(contact, last_record),
           said = paste0("at the later of the last contact (`", last_contact,
                         "`) and the last record"))
    }
  }
  message("Follow-up ends ", if (!is.null(death)) paste0(said, ", else "), rule$said,
          " (rule \"", follow_up, "\"); times in days from `", time_zero, "`.")
  list(time = ifelse(died, death_time, rule$time), died = died)
}

# Records of occurrences (sorted by subject and time): a record at time
# zero with value 0, one at each event carrying the count so far, and the
# end record carrying the subject's total.
occurrence_records <- function(code, time, end) {
  n <- length(end$time)
  all_code <- c(code, seq_len(n))
  stop <- c(time, end$time)
  is_end <- rep(c(FALSE, TRUE), c(length(code), n))
  ord <- order(all_code, stop, is_end, method = "radix")
  all_code <- all_code[ord]
  stop <- stop[ord]
  is_end <- is_end[ord]
  rows <- counting_rows(all_code, rep(0, length(stop)), stop, !is_end, TRUE,
                        is_end & end$died[all_code])
  counting_records(rows)
}
