# The design of an analysis: what it needs of each subject beyond the
# records (the cluster, baseline covariates, strata, subgrouping factors).
# A call asks for it once (design_request()); the columns are read from the
# records' data frame while the records are prepared, one value per
# subject by the data contract's one rule (subject_values()), and kept in
# the prepared data (`baseline`, `design`). Prepared data made with a
# design carry it to every analysis of them (analysis_design()).

# What a call asks for: `cluster` (a column name or a one-sided formula),
# the one-sided formulas `covariates`, `strata` and `by`, and `baseline`, a
# table of one row per subject that then holds the covariates, strata and
# factors in place of the records. `keep`: whether the formulas become the
# design of the prepared data (vornix_data()), as opposed to the variables
# one analysis reads.
design_request <- function(cluster = NULL, covariates = NULL, strata = NULL, by = NULL,
                           baseline = NULL, keep = FALSE) {
  list(
    cluster = cluster, covariates = covariates, strata = strata, by = by,
    baseline = baseline, keep = keep,
    variables = unique(unlist(lapply(list(covariates, strata, by), function(f) {
      if (inherits(f, "formula")) all.vars(f)
    })))
  )
}

check_cluster_argument <- function(cluster) {
  is_name <- is.character(cluster) && length(cluster) == 1L && !is.na(cluster)
  is_formula <- inherits(cluster, "formula") && length(cluster) == 2L
  if (!is_name && !is_formula) {
    vornix_abort(
      "`cluster` must be a column name or a one-sided formula such as `~ site`; got ",
      describe_value(cluster), "."
    )
  }
}

# The name that labels a cluster: the column, or the formula's right side.
cluster_label <- function(cluster) {
  if (is.character(cluster)) cluster else deparse1(cluster[[2]])
}

# The columns `request` reads per subject from `frame`, the records' data
# frame (NULL when the records come from vectors alone): a list with
# `columns` (named as they are kept: `.cluster` for the cluster, the
# variable's own name otherwise; each the rule of subject_values()) and the
# `design` the prepared data keep. `n_records`: the number of records; `id`:
# the name of the identifier column, which a cluster must not be.
design_columns <- function(request, frame, n_records, id) {
  if (request$keep) {
    check_design_formulas(request, if (!is.null(request$baseline)) request$baseline else frame)
  }
  columns <- list()
  if (!is.null(request$cluster)) {
    columns$.cluster <- cluster_column(request$cluster, frame, n_records, id)
  }
  if (is.null(request$baseline) && is.data.frame(frame)) {
    for (v in intersect(request$variables, names(frame))) {
      columns[[v]] <- list(
        values = frame[[v]], column = v, varies = "changes within a subject",
        hint = "Covariates are baseline values, one per subject; give them as `baseline =`."
      )
    }
  }
  design <- list(
    cluster = if (!is.null(request$cluster)) cluster_label(request$cluster),
    covariates = if (request$keep) request$covariates,
    strata = if (request$keep) request$strata,
    # whether an analysis read its variables from the records' data frame
    # itself, so that a variable it lacks is one the data frame lacks
    from_records_frame = !request$keep && is.data.frame(frame)
  )
  # what a converter dropped, for messages about a variable the data lack
  if (is.data.frame(frame)) design$dropped <- attr(frame, "dropped")
  list(columns = columns, design = design)
}

# The cluster of every record, from a column name or a one-sided formula
# evaluated in `frame`. A cluster that is the subject identifier itself
# would make every subject a cluster of its own; where a converter renamed
# a column of that name (the attribute `renamed` of its result: new names
# by old ones), the message gives the new name.
cluster_column <- function(cluster, frame, n_records, id) {
  check_cluster_argument(cluster)
  label <- cluster_label(cluster)
  if (!is.data.frame(frame)) {
    vornix_abort(
      "`cluster` is read from the data frame of the records; give the records as a ",
      "data frame with that column."
    )
  }
  if (identical(label, id)) {
    renamed <- attr(frame, "renamed")
    vornix_abort(
      "`cluster` names the subject identifier `", id, "`: every cluster would be one ",
      "subject, and the standard errors those of independent subjects.",
      if (label %in% names(renamed)) {
        paste0(" The converter renamed the data's column `", label, "` to `",
               renamed[[label]], "`: use `cluster = \"", renamed[[label]], "\"`.")
      }
    )
  }
  values <- if (is.character(cluster)) {
    if (!cluster %in% names(frame)) {
      vornix_abort("`cluster` names column `", cluster, "`, which the data do not have.",
                   dropped_columns_note(frame, cluster))
    }
    frame[[cluster]]
  } else {
    eval(cluster[[2]], frame, environment(cluster))
  }
  if (length(values) != n_records) {
    vornix_abort(
      "`cluster` (`", label, "`) must give one value per record: ", n_records,
      "; got ", length(values), "."
    )
  }
  list(
    values = values, column = label, missing = "Every record needs the cluster of its subject.",
    varies = "varies within the subject",
    hint = "A subject belongs to one cluster on all of its records."
  )
}

# The design an analysis of the prepared data `vd` uses: its own
# `cluster`, `covariates` and `strata` where given, else those kept with
# the data. The cluster must be one the data hold: the one they were
# prepared with, or a column kept per subject.
analysis_design <- function(vd, cluster = NULL, covariates = NULL, strata = NULL) {
  kept <- vd$design
  if (!is.null(cluster)) {
    check_cluster_argument(cluster)
    label <- cluster_label(cluster)
    if (!identical(label, kept$cluster)) {
      if (!label %in% names(vd$baseline)) {
        vornix_abort(
          "`cluster` (`", label, "`) is not among the columns the prepared data keep ",
          "per subject: give `cluster = ", deparse1(cluster), "` to vornix_data(), or give ",
          "the data frame of the records here."
        )
      }
      vd$baseline$.cluster <- vd$baseline[[label]]
      kept$cluster <- label
    }
  }
  list(
    vd = vd,
    cluster = kept$cluster,
    covariates = if (!is.null(covariates)) covariates else kept$covariates,
    strata = if (!is.null(strata)) strata else kept$strata
  )
}

# The formulas of a design kept with prepared data, each one-sided, naming
# columns of `source` (the baseline table, or the records' data frame),
# checked when the data are prepared rather than at each analysis.
check_design_formulas <- function(request, source) {
  for (arg in c("covariates", "strata")) {
    if (!is.null(request[[arg]])) check_formula_columns(request[[arg]], arg, source)
  }
}

# One row per subject of `vd`, in its order, with the identifier and the
# columns `variables` (those present): from `baseline`, a table of one row
# per subject keyed by the identifier column (or, when it has no column of
# that name, by a column holding every subject's identifier, such as
# ADSL's USUBJID beside converted records' `id`), or else from the values the
# prepared data hold per subject (read from the records' data frame, where
# they must be constant within a subject; see design_columns()), then with the
# attribute `dropped` of the columns a converter dropped from that frame.
subject_baseline <- function(vd, baseline, variables) {
  ids <- vd$subjects$id
  id_column <- vd$columns$id
  if (!is.null(baseline)) {
    if (!is.data.frame(baseline)) {
      vornix_abort(
        "`baseline` must be a data frame with one row per subject and the identifier ",
        "column `", id_column, "`; got ", describe_value(baseline), "."
      )
    }
    key <- baseline_key(baseline, id_column, ids)
    keys <- baseline[[key]]
    at <- if (identical(keys, ids)) seq_along(ids) else match(ids, keys)
    # Every subject found among as many keys as subjects: the keys are the
    # subjects, each once, and need no search for repeats.
    if (length(keys) != length(ids) || anyNA(at)) {
      repeated <- keys[duplicated(keys)]
      if (length(repeated) > 0L) {
        abort_subjects(key, "of `baseline` has more than one row", repeated)
      }
      if (anyNA(at)) {
        abort_subjects(key, "of `baseline` has no row", ids[is.na(at)])
      }
    }
    if (key != id_column) {
      baseline[[id_column]] <- baseline[[key]]
    }
    return(baseline_rows(baseline, at, c(id_column, variables)))
  }
  kept <- intersect(variables, names(vd$baseline))
  if (length(kept) < length(variables) && !isTRUE(vd$design$from_records_frame)) {
    vornix_abort(
      "Give the subjects' covariates as `baseline =`, a data frame with one row per ",
      "subject, or to vornix_data() with the records: they can be read from the records ",
      "only when these are a data frame with the identifier column `", id_column, "`."
    )
  }
  out <- do.call(new_records, c(stats::setNames(list(ids), id_column), as.list(vd$baseline[kept])))
  attr(out, "dropped") <- vd$design$dropped
  out
}

# The column of `baseline` keying its rows: the records' identifier column
# `id_column`, or else the first column holding every subject's identifier.
baseline_key <- function(baseline, id_column, ids) {
  if (id_column %in% names(baseline)) {
    return(id_column)
  }
  holds_ids <- vapply(baseline, function(x) {
    is_key_type(x) && !anyNA(match(ids, x))
  }, logical(1))
  if (!any(holds_ids)) {
    vornix_abort(
      "`baseline` has no identifier column `", id_column, "` and no column holding every ",
      "subject's identifier; its columns are: ",
      paste0("`", names(baseline), "`", collapse = ", "), "."
    )
  }
  names(baseline)[which(holds_ids)[1]]
}

# Rows `at` of the columns `columns` (those present) of a data frame, taken
# column by column: at hundreds of thousands of rows, `[.data.frame` spends
# as long again on row names.
baseline_rows <- function(frame, at, columns) {
  do.call(new_records, lapply(frame[intersect(columns, names(frame))], `[`, at))
}
