# The summary figures of the simulation scripts, kept in results.csv beside
# them: the scripts write their rows, the vignettes read them from the
# installed package, so that a figure is typed nowhere. One row per figure:
#   script     the script's name without .R
#   setting    what the script was asked to simulate, as it names it
#   trials     the number of simulated trials
#   analysis   how the trials were analysed, where the script has several
#              ways ("" otherwise)
#   term       the arm or contrast the figure is for
#   statistic  what the figure is (a coverage, a ratio of standard errors...)
#   value      the figure; coverages are proportions

results_columns <- c("script", "setting", "trials", "analysis", "term", "statistic", "value")

read_results <- function(path) {
  results <- utils::read.csv(path, colClasses = c(rep("character", 2), "integer",
                                                  rep("character", 3), "numeric"),
                             na.strings = character())
  results[results_columns]
}

# Replaces the rows of one run (script, setting, trials, and the analyses
# of `rows`) of the results file at `path` by `rows`, a data frame with the
# columns analysis, term, statistic and value: runs of the same setting
# that differ in their analysis (a number of resamples, a build) keep
# their rows side by side.
record_results <- function(path, rows, script, setting, trials) {
  rows <- data.frame(script = script, setting = setting, trials = as.integer(trials),
                     rows[c("analysis", "term", "statistic", "value")])
  results <- if (file.exists(path)) read_results(path) else rows[0, ]
  same_run <- results$script == script & results$setting == setting &
    results$trials == trials & results$analysis %in% rows$analysis
  results <- rbind(results[!same_run, ], rows)
  results <- results[order(results$script, results$setting, results$trials), ]
  utils::write.csv(results, path, row.names = FALSE)
  cat("Figures written to", path, "\n")
}

# The figures of one statistic, one per term in the order of `terms`; with
# `trials` NULL, from the run of the most trials.
simulation_figures <- function(results, script, setting, statistic, analysis = "",
                               terms = c("A", "B", "B - A"), trials = NULL) {
  rows <- results[results$script == script & results$setting == setting &
                    results$analysis == analysis & results$statistic == statistic, ]
  rows <- rows[rows$trials == if (is.null(trials)) max(rows$trials) else trials, ]
  values <- rows$value[match(terms, rows$term)]
  if (anyNA(values)) {
    stop("No figure ", statistic, " of ", script, " (", setting, ", ", analysis, ") for ",
         paste(terms[is.na(values)], collapse = ", "), call. = FALSE)
  }
  values
}

# Figures in the words of the text: "94.7%, 94.8% and 95.3%".
listed <- function(x) {
  if (length(x) < 2L) {
    return(x)
  }
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}
percents <- function(x) listed(sprintf("%.1f%%", 100 * x))
ratios <- function(x) listed(sprintf("%.3f", x))
