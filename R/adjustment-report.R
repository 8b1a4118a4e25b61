# What a fit says of its adjustment: the words print and glance() use (the
# covariates, the strata and how small ones were pooled, the covariate
# columns left without a coefficient) and the adjustment recorded in the
# fit.

# A fit with its adjustment recorded: what print says it adjusted for (from
# the influence object's `adjustment`, which adjust_step() completes with
# the columns it dropped), the strata pooled and `covariance`, the joint
# covariance of the adjusted areas at all taus (rows arms within tau). A fit
# without adjustment is returned as it is.
with_adjustment <- function(fit, adjustment, covariance) {
  if (!is.null(adjustment)) {
    fit$adjustment <- c(
      adjustment[c("covariates", "strata", "n_strata", "pooled", "pooled_into", "dropped")],
      list(covariance = covariance)
    )
  }
  fit
}

# The lines a printed fit gives on its adjustment: "Adjusted for: age, sex;
# strata: region (4 strata, after pooling "north" into "south")", then the
# covariate columns it dropped, if any; none for `covariates = ~ 1`, which
# adjusts for nothing but keeps the joint covariance of the areas.
adjustment_words <- function(adjustment) {
  if (is.null(adjustment)) {
    return(NULL)
  }
  parts <- c(
    if (length(adjustment$covariates) > 0L) paste(adjustment$covariates, collapse = ", "),
    if (length(adjustment$strata) > 0L) {
      paste0("strata: ", paste(adjustment$strata, collapse = ", "),
             " (", adjustment$n_strata, " strata", pooling_words(adjustment), ")")
    }
  )
  c(
    if (length(parts) > 0L) paste0("Adjusted for: ", paste(parts, collapse = "; ")),
    if (length(adjustment$dropped) > 0L) dropped_words(adjustment$dropped)
  )
}

# Which strata were pooled into which: ", after pooling "1", "2" into
# "3"". Fits made before the pooled strata were kept say only that small
# ones were pooled.
pooling_words <- function(adjustment) {
  into <- adjustment$pooled_into
  if (!isTRUE(adjustment$pooled)) {
    return("")
  }
  if (is.null(into)) {
    return(", small ones pooled")
  }
  sources <- paste0("\"", names(into), "\"")
  paste0(", after pooling ", paste(sources, collapse = ", "), " into \"", into[[1]], "\"")
}

# What glance() says was adjusted for, "age, sex; strata: region"; no column
# for an unadjusted fit.
adjustment_columns <- function(adjustment) {
  words <- adjustment_words(adjustment)
  adjusted_for <- grep("^Adjusted for: ", words, value = TRUE)
  if (length(adjusted_for) > 0L) sub("^Adjusted for: ", "", adjusted_for)
}

# The sentence on covariate columns dropped from the adjustment, for the
# message when fitting and the printed fit.
dropped_words <- function(dropped) {
  paste0("Dropped from the adjustment, without a coefficient: ",
         paste0("`", names(dropped), "` (", dropped, ")", collapse = "; "))
}
