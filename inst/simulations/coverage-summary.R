# Shared by the simulation scripts of this folder: the number of replicates
# from the command line, and the summary of estimates and Wald intervals over
# replicates against the truth.

replicates_from_args <- function(default) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) > 0L) as.integer(args[1]) else default
}

# One row per quantity: the truth, the mean estimate, its bias with the
# Monte Carlo standard error of the mean, the empirical standard deviation,
# the mean standard error and the coverage of the Wald intervals (with its
# Monte Carlo standard error). `estimate` and `std_error` are matrices with
# one row per replicate and one column per quantity; `lower` and `upper`,
# matrices of the same shape, give the intervals the fits reported, in place
# of normal Wald intervals from the standard errors.
summarise_coverage <- function(estimate, std_error, truth, level = 0.95,
                               lower = NULL, upper = NULL) {
  z <- stats::qnorm((1 + level) / 2)
  n_rep <- nrow(estimate)
  truth_rows <- matrix(truth, n_rep, length(truth), byrow = TRUE)
  covered <- if (is.null(lower)) {
    abs(estimate - truth_rows) <= z * std_error
  } else {
    lower <= truth_rows & truth_rows <= upper
  }
  coverage <- colMeans(covered)
  data.frame(
    quantity = colnames(estimate),
    truth = truth,
    mean = colMeans(estimate),
    bias = colMeans(estimate) - truth,
    bias.mc.se = apply(estimate, 2, stats::sd) / sqrt(n_rep),
    sd = apply(estimate, 2, stats::sd),
    mean.se = colMeans(std_error),
    coverage = coverage,
    coverage.mc.se = sqrt(coverage * (1 - coverage) / n_rep),
    row.names = NULL
  )
}

# PASS or FAIL for a condition, with its description.
report_check <- function(ok, what) {
  cat(if (all(ok)) "PASS" else "FAIL", ": ", what, "\n", sep = "")
}
