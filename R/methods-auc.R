#' Methods for area estimates
#'
#' Printing, summaries and the usual extractors for the result of
#' [vornix_auc()]. `coef()` and `vcov()` concern the areas of the arms (or
#' their while-alive means; arms are independent, so `vcov()` is diagonal,
#' unless a `cluster` holds subjects of several arms or the areas are
#' adjusted for covariates); `confint()` gives the
#' intervals of the areas and, asked for by name or position, of the
#' contrasts; `summary()`, `tidy()` and `as.data.frame()` show both.
#'
#' Printed numbers carry `digits` significant digits each, without zeros
#' added to line them up (`-1.287`, `97.46`); p-values below 0.0001 are shown
#' as `<1e-04`.
#'
#' @param x,object A `vornix_auc` object.
#' @param digits Number of significant digits printed.
#' @param parm Terms whose intervals are wanted, by name or by position in
#'   the order of `tidy()`: the arms (`"control"`), then the contrasts
#'   (`"treatment - control"`, `"treatment / control"`). By default the arms.
#'   An unknown name is an error that lists the terms.
#' @param level,conf.level Confidence level of the intervals; by default the
#'   fit's. At another level the intervals are recomputed: Wald intervals
#'   from the stored standard errors, percentile intervals (bootstrap) from
#'   the stored resamples.
#' @param conf.int Whether `tidy()` gives the columns `conf.low` and
#'   `conf.high`.
#' @param row.names,optional Ignored; present for compatibility with
#'   [as.data.frame()].
#' @param ... Not used; an unknown argument to `print()`, `summary()`,
#'   `tidy()` or `glance()` is an error.
#'
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `summary.vornix_auc`. `coef()` gives the named areas, `vcov()`
#'   their covariance matrix, `confint()` a matrix with one row per term and
#'   the lower and upper limits as columns. `tidy()` and `as.data.frame()`
#'   give one row per area and per contrast with the columns `term`, `type`
#'   (`"area"`, `"difference"` or `"ratio"`), `estimate`, `std.error`,
#'   `statistic`, `p.value` (these two only for contrasts), `conf.low` and
#'   `conf.high`, in broom's order, and `estimand` (the fit's, such as
#'   `"area"` or `"while_alive_rate"`); with clustered subjects a column `df`
#'   follows `std.error`. `glance()` gives one row describing the analysis
#'   (`tau`, `tau.defaulted`, `method`, `inference`, `conf.level`,
#'   `n.samples`, `n.arms`, `nobs`, `estimand`, `n.clusters` (`NA` without
#'   clusters) and, for adjusted areas, `adjusted.for`) and `nobs()` the
#'   number of subjects.
#'
#'   With several `tau`, `tidy()` has a column `tau` after `type`, with one
#'   row per term and tau; `coef()` names each area by its arm and tau
#'   (`"control (tau = 1)"`), and `confint()` names its rows so, contrasts
#'   too; a term named in `parm` gives a row for each tau, a name of that
#'   form the row at its tau; `glance()` lists the taus in its column `tau`;
#'   and `vcov()` is an error, since the areas of an arm at several tau are
#'   correlated.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm")
#' print(fit)
#' summary(fit)
#' coef(fit)
#' vcov(fit)
#' confint(fit, "treatment", level = 0.9)
#' confint(fit, c("treatment - control", "treatment / control"))
#' tidy(fit)
#' glance(fit)
#' nobs(fit)
#' @name vornix_auc-methods
NULL

#' @rdname vornix_auc-methods
#' @export
print.vornix_auc <- function(x, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.vornix_auc)), first = "x")
  digits <- check_digits(digits)
  print_call(x$call)
  cat(auc_header(x), sep = "\n")
  heading <- estimand_heading(x$estimand)
  print_by_tau(x$estimates, heading, digits)
  print_by_tau(x$contrasts[setdiff(names(x$contrasts), c("type", "arm", "reference", "statistic"))],
               paste("Contrasts against", x$reference), digits)
  invisible(x)
}

auc_header <- function(x) {
  inference <- switch(x$inference,
    influence = "influence function, Wald intervals",
    perturbation = paste0("perturbation (", x$n_samples, " resamples), Wald intervals"),
    bootstrap = paste0("bootstrap (", x$n_samples, " resamples), percentile intervals")
  )
  c(
    paste0(estimand_title(x$estimand), " of ",
           describe_value_column(x$value_column, x$value_label),
           after_terminal_words(x$after_terminal, x$terminal_adds),
           if (x$estimand %in% c("mean_at_tau", "while_alive_rate")) " at " else " up to ",
           describe_tau(x$tau, x$tau_defaulted), describe_time_unit(x$time_unit)),
    paste0("Integration rule: ", x$method, "; inference: ", inference, "; ",
           format(100 * x$conf.level), "% confidence level"),
    if (isTRUE(x$n_clusters > 0L)) {
      paste0("Standard errors robust to clustering: ", x$n_clusters, " clusters; ",
             "intervals and tests from t with `df` degrees of freedom")
    },
    adjustment_words(x$adjustment)
  )
}

# A table under its heading; a table with several truncation times is shown
# as one block per tau.
print_by_tau <- function(tab, heading, digits) {
  if (nrow(tab) == 0L) {
    return(invisible())
  }
  taus <- if ("tau" %in% names(tab)) unique(tab$tau)
  blocks <- if (length(taus) > 1L) split(tab, factor(tab$tau, levels = taus)) else list(tab)
  for (i in seq_along(blocks)) {
    suffix <- if (length(taus) > 1L) paste0(" up to tau = ", format_number(taus[i], digits))
    cat("\n", heading, suffix, ":\n", sep = "")
    block <- blocks[[i]]
    block$tau <- NULL
    print(format_table(block, digits), row.names = FALSE)
  }
}

# Every number with `digits` significant digits and no more: each one is
# formatted on its own, so that column alignment pads none with zeros.
format_table <- function(tab, digits) {
  for (col in names(tab)) {
    if (col == "p.value") {
      tab[[col]] <- vapply(tab[[col]], format.pval, character(1),
                           digits = max(2, digits - 2), eps = 1e-4)
    } else if (is.double(tab[[col]])) {
      tab[[col]] <- format_number(tab[[col]], digits)
    }
  }
  tab
}

#' @rdname vornix_auc-methods
#' @export
summary.vornix_auc <- function(object, conf.level = object$conf.level, ...) {
  check_dots_names(dots_names(...), names(formals(summary.vornix_auc)), first = "object")
  structure(at_conf_level(object, conf.level), class = "summary.vornix_auc")
}

#' @rdname vornix_auc-methods
#' @export
print.summary.vornix_auc <- function(x, digits = 4, ...) {
  check_dots_names(dots_names(...), names(formals(print.summary.vornix_auc)), first = "x")
  digits <- check_digits(digits)
  print_call(x$call)
  cat(auc_header(x), sep = "\n")
  print_tau_bounds(x$tau_bounds, digits)
  cat("\nFollow-up by arm:\n")
  print(format_table(x$arms, digits), row.names = FALSE)
  heading <- estimand_heading(x$estimand)
  print_by_tau(x$estimates, heading, digits)
  print_by_tau(x$contrasts[setdiff(names(x$contrasts), c("type", "arm", "reference"))],
               paste("Contrasts against", x$reference), digits)
  invisible(x)
}

#' @rdname vornix_auc-methods
#' @export
coef.vornix_auc <- function(object, ...) {
  est <- object$estimates
  stats::setNames(est$estimate, term_labels(est$arm, est$tau, several_taus(object)))
}

# Names of the terms of coef() and the rows of confint(): with several tau,
# each term at each tau ("control (tau = 1)").
term_labels <- function(terms, taus, several) {
  if (several) paste0(terms, " (tau = ", format_number(taus, 4), ")") else terms
}

#' @rdname vornix_auc-methods
#' @export
vcov.vornix_auc <- function(object, ...) {
  if (several_taus(object)) {
    vornix_abort(
      "vcov() needs a fit with a single `tau`: the areas of an arm at several tau are ",
      "correlated, and their covariances are not kept."
    )
  }
  if (!is.null(object$covariances)) {
    return(object$covariances[[1]])
  }
  arms <- object$estimates$arm
  out <- diag(object$estimates$std.error^2, nrow = length(arms))
  dimnames(out) <- list(arms, arms)
  out
}

several_taus <- function(x) length(x$tau) > 1L

#' @rdname vornix_auc-methods
#' @export
confint.vornix_auc <- function(object, parm, level = object$conf.level, ...) {
  level <- check_conf_level(level, "level")
  tab <- tidy.vornix_auc(at_conf_level(object, level))
  labels <- term_labels(tab$term, tab$tau, several_taus(object))
  rows <- if (missing(parm)) which(tab$type == "area") else resolve_parm(parm, tab$term, labels)
  percents <- format(100 * c(1 - level, 1 + level) / 2, trim = TRUE, digits = 3)
  ci <- cbind(tab$conf.low, tab$conf.high)
  colnames(ci) <- paste(percents, "%")
  rownames(ci) <- labels
  ci[rows, , drop = FALSE]
}

# The fit with every interval at `level`: Wald intervals from the stored
# standard errors, percentile intervals from the stored resamples.
at_conf_level <- function(object, level) {
  level <- check_conf_level(level)
  if (level == object$conf.level) {
    return(object)
  }
  ci <- area_intervals(object$estimates, object$resamples, level, object$inference)
  object$estimates$conf.low <- ci[, 1]
  object$estimates$conf.high <- ci[, 2]
  object$contrasts <- contrasts_by_tau(object$estimates, object$resamples, object$reference,
                                       level, object$inference, object$covariances)
  object$conf.level <- level
  object
}

# Rows of confint() asked for by position among the rows of `terms`, or by
# name: every row of each term named (one per tau), or the row of a term at
# one tau named by its label (a name of coef()), in the order asked.
resolve_parm <- function(parm, terms, labels = terms) {
  if (is.numeric(parm)) {
    bad <- parm[is.na(parm) | parm < 1 | parm > length(terms) | parm != round(parm)]
    if (length(bad) > 0L) {
      vornix_abort(
        "`parm` positions must be whole numbers from 1 to ", length(terms), "; got ",
        paste(bad, collapse = ", "), "."
      )
    }
    return(parm)
  }
  if (!is.character(parm)) {
    vornix_abort("`parm` must give names or positions of terms; got ", describe_value(parm), ".")
  }
  unknown <- setdiff(parm, c(terms, labels))
  if (length(unknown) > 0L) {
    vornix_abort(
      "Unknown `parm`: ", paste0("\"", unknown, "\"", collapse = ", "), ". The terms are ",
      paste0("\"", unique(terms), "\"", collapse = ", "), "."
    )
  }
  unlist(lapply(parm, function(p) which(terms == p | labels == p)))
}

#' @rdname vornix_auc-methods
#' @export
tidy.vornix_auc <- function(x, conf.int = TRUE, conf.level = x$conf.level, ...) {
  check_dots_names(dots_names(...), names(formals(tidy.vornix_auc)), first = "x")
  conf.int <- check_flag(conf.int, "conf.int")
  x <- at_conf_level(x, conf.level)
  areas <- x$estimates
  contrasts <- x$contrasts
  out <- data.frame(
    term = c(areas$arm, contrasts$contrast),
    type = c(rep("area", nrow(areas)), contrasts$type),
    tau = c(areas$tau, contrasts$tau),
    estimate = c(areas$estimate, contrasts$estimate),
    std.error = c(areas$std.error, contrasts$std.error),
    statistic = c(rep(NA_real_, nrow(areas)), contrasts$statistic),
    p.value = c(rep(NA_real_, nrow(areas)), contrasts$p.value),
    conf.low = c(areas$conf.low, contrasts$conf.low),
    conf.high = c(areas$conf.high, contrasts$conf.high)
  )
  out <- with_df_column(out, if (!is.null(areas$df)) c(areas$df, contrasts$df))
  out$estimand <- rep(x$estimand, nrow(out))
  if (!several_taus(x)) {
    out$tau <- NULL
  }
  if (!conf.int) {
    out[c("conf.low", "conf.high")] <- NULL
  }
  out
}

#' @rdname vornix_auc-methods
#' @export
nobs.vornix_auc <- function(object, ...) {
  sum(lengths(object$end_times))
}

#' @rdname vornix_auc-methods
#' @export
glance.vornix_auc <- function(x, ...) {
  check_dots_names(dots_names(...), names(formals(glance.vornix_auc)), first = "x")
  out <- data.frame(
    tau = tau_cell(x$tau), tau.defaulted = x$tau_defaulted,
    method = x$method, inference = x$inference, conf.level = x$conf.level,
    n.samples = x$n_samples, n.arms = length(x$arm_levels), nobs = nobs.vornix_auc(x),
    estimand = x$estimand, n.clusters = x$n_clusters
  )
  out$adjusted.for <- adjustment_columns(x$adjustment)
  out
}

# The truncation time(s) in one cell of a glance() row: a number, or a list
# holding the vector when there are several.
tau_cell <- function(taus) if (length(taus) > 1L) I(list(taus)) else taus

#' @rdname vornix_auc-methods
#' @export
as.data.frame.vornix_auc <- function(x, row.names = NULL, optional = FALSE, ...) {
  tidy.vornix_auc(x)
}

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance
