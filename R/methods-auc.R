#' Methods for area estimates
#'
#' Printing, summaries and the usual extractors for the result of
#' [vornix_auc()]. `coef()`, `vcov()` and `confint()` concern the areas of
#' the arms (arms are independent, so `vcov()` is diagonal); the contrasts
#' between arms are in `summary()`, `tidy()` and `as.data.frame()`.
#'
#' @param x,object A `vornix_auc` object.
#' @param digits Number of significant digits printed.
#' @param parm Arms whose intervals are wanted (names or positions); all by
#'   default.
#' @param level Confidence level; for bootstrap inference the interval is
#'   recomputed from the stored resamples.
#' @param row.names,optional Ignored; present for compatibility with
#'   [as.data.frame()].
#' @param ... Not used.
#'
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `summary.vornix_auc`. `coef()` gives the named areas, `vcov()`
#'   their covariance matrix, `confint()` a matrix with one row per arm.
#'   `tidy()` and `as.data.frame()` give one row per area and per contrast
#'   with the columns `term`, `type` (`"area"`, `"difference"` or
#'   `"ratio"`), `estimate`, `std.error`, `conf.low`, `conf.high`,
#'   `statistic` and `p.value` (the last two only for contrasts).
#'   `glance()` gives one row describing the analysis.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm")
#' print(fit)
#' summary(fit)
#' coef(fit)
#' vcov(fit)
#' confint(fit, "treatment", level = 0.9)
#' tidy(fit)
#' glance(fit)
#' @name vornix_auc-methods
NULL

#' @rdname vornix_auc-methods
#' @export
print.vornix_auc <- function(x, digits = 4, ...) {
  cat(auc_header(x), sep = "\n")
  cat("\nAreas by arm:\n")
  print(format_table(x$estimates, digits), row.names = FALSE)
  if (nrow(x$contrasts) > 0L) {
    cat("\nContrasts against ", x$reference, ":\n", sep = "")
    print(format_table(x$contrasts[c("contrast", "estimate", "std.error", "conf.low",
                                     "conf.high", "p.value")], digits),
          row.names = FALSE)
  }
  invisible(x)
}

auc_header <- function(x) {
  inference <- switch(x$inference,
    influence = "influence function, Wald intervals",
    perturbation = paste0("perturbation (", x$n_samples, " resamples), Wald intervals"),
    bootstrap = paste0("bootstrap (", x$n_samples, " resamples), percentile intervals")
  )
  c(
    paste0("Area under the mean curve of `", x$value_column, "` up to ",
           describe_tau(x$tau, x$tau_defaulted)),
    paste0("Integration rule: ", x$method, "; inference: ", inference, "; ",
           format(100 * x$conf.level), "% confidence level")
  )
}

format_table <- function(tab, digits) {
  for (col in names(tab)) {
    if (col == "p.value") {
      tab[[col]] <- format.pval(tab[[col]], digits = max(2, digits - 2), eps = 1e-4)
    } else if (is.double(tab[[col]])) {
      tab[[col]] <- signif(tab[[col]], digits)
    }
  }
  tab
}

#' @rdname vornix_auc-methods
#' @export
summary.vornix_auc <- function(object, ...) {
  structure(object, class = "summary.vornix_auc")
}

#' @rdname vornix_auc-methods
#' @export
print.summary.vornix_auc <- function(x, digits = 4, ...) {
  cat(auc_header(x), sep = "\n")
  bounds <- x$tau_bounds
  cat("Admissible tau: greater than ", format(bounds[["lower"]], digits = digits),
      " and at most ", format(bounds[["upper"]], digits = digits), "\n", sep = "")
  cat("\nFollow-up by arm:\n")
  print(format_table(x$arms, digits), row.names = FALSE)
  cat("\nAreas by arm:\n")
  print(format_table(x$estimates, digits), row.names = FALSE)
  if (nrow(x$contrasts) > 0L) {
    cat("\nContrasts against ", x$reference, ":\n", sep = "")
    print(format_table(x$contrasts[setdiff(names(x$contrasts), c("arm", "reference", "type"))],
                       digits), row.names = FALSE)
  }
  invisible(x)
}

#' @rdname vornix_auc-methods
#' @export
coef.vornix_auc <- function(object, ...) {
  stats::setNames(object$estimates$estimate, object$estimates$arm)
}

#' @rdname vornix_auc-methods
#' @export
vcov.vornix_auc <- function(object, ...) {
  arms <- object$estimates$arm
  out <- diag(object$estimates$std.error^2, nrow = length(arms))
  dimnames(out) <- list(arms, arms)
  out
}

#' @rdname vornix_auc-methods
#' @export
confint.vornix_auc <- function(object, parm, level = object$conf.level, ...) {
  level <- check_conf_level(level)
  tab <- object$estimates
  ci <- area_intervals(tab, object$resamples, level, object$inference)
  percents <- format(100 * c(1 - level, 1 + level) / 2, trim = TRUE, digits = 3)
  dimnames(ci) <- list(tab$arm, paste(percents, "%"))
  if (missing(parm)) ci else ci[parm, , drop = FALSE]
}

#' @rdname vornix_auc-methods
#' @export
tidy.vornix_auc <- function(x, ...) {
  areas <- x$estimates
  contrasts <- x$contrasts
  data.frame(
    term = c(areas$arm, contrasts$contrast),
    type = c(rep("area", nrow(areas)), contrasts$type),
    estimate = c(areas$estimate, contrasts$estimate),
    std.error = c(areas$std.error, contrasts$std.error),
    conf.low = c(areas$conf.low, contrasts$conf.low),
    conf.high = c(areas$conf.high, contrasts$conf.high),
    statistic = c(rep(NA_real_, nrow(areas)), contrasts$statistic),
    p.value = c(rep(NA_real_, nrow(areas)), contrasts$p.value)
  )
}

#' @rdname vornix_auc-methods
#' @export
glance.vornix_auc <- function(x, ...) {
  data.frame(
    tau = x$tau, tau.defaulted = x$tau_defaulted, method = x$method,
    inference = x$inference, conf.level = x$conf.level, n.samples = x$n_samples,
    n.arms = nrow(x$estimates), nobs = sum(x$estimates$n)
  )
}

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
