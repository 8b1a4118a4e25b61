# Coverage of the pointwise bootstrap bands of vornix_curve(bands = TRUE),
# with independent subjects or with subjects nested in clusters whose whole
# clusters the bands resample (the trials of clustered-trials.R).
#
#   Rscript inst/simulations/curve-band-coverage.R [trials [resamples [clusters [label]]]]
#
# `resamples`: n_samples of every fit (default 1000). `clusters`: 0 (the
# default) for two arms of 300 independent subjects with the rates, death
# and censoring rates and follow-up of clustered-trials.R; otherwise the
# number of clusters in all, as in clustered-coverage.R, for both designs,
# the bands then resampling whole clusters (`cluster = "site"`). Each fit
# gives 95% bands at the times 0.5, 1, ..., 2.5; the script prints, per arm,
# the range over those times of the proportion of trials whose band covers
# the true mean curve, its mean, and the proportions of trials in which the
# truth lies above the band and below it. The figures go to results.csv
# (see results.R) under the setting "independent subjects" or
# "<design>, <G> clusters per arm" and the analysis "<resamples> resamples"
# followed by `label` when one is given (to tell apart runs of the same
# setting with different builds). Trials run on SIMULATION_CORES cores
# (default 8).
library(VORNIX)
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "clustered-trials.R"))
source(file.path(script_dir, "results.R"))

args <- commandArgs(TRUE)
n_trials <- if (length(args) >= 1L) as.integer(args[1]) else 1000L
n_samples <- if (length(args) >= 2L) as.integer(args[2]) else 1000L
n_clusters <- if (length(args) >= 3L) as.integer(args[3]) else 0L
label <- if (length(args) >= 4L) args[4] else ""
analysis <- trimws(paste(n_samples, "resamples", label))
times <- seq(0.5, 2.5, by = 0.5)
rates <- clustered_setting$rate
truth <- c(true_curve(rates[["control"]], times), true_curve(rates[["treatment"]], times))

independent_trial <- function() {
  setting <- clustered_setting
  sim <- simulate_vornix(n = 300, rate = unname(setting$rate), death_rate = setting$death_rate,
                         censor_rate = setting$censor_rate, follow_up = setting$follow_up,
                         arms = names(setting$rate))
  vornix_curve(sim$data, arm = "arm", times = times, bands = TRUE, n_samples = n_samples)
}
clustered_trial <- function(design) {
  data <- simulate_clustered(design, n_clusters)
  vornix_curve(data, arm = "treatment", times = times, bands = TRUE, n_samples = n_samples,
               cluster = "site")
}

# Whether the truth lies above the band, then below it, at each arm and
# time (control first).
misses <- function(fit) {
  curves <- fit$curves[order(fit$curves$arm != "control", fit$curves$time), ]
  c(truth > curves$conf.high, truth < curves$conf.low)
}

started <- Sys.time()
settings <- if (n_clusters == 0L) {
  list(`independent subjects` = independent_trial)
} else {
  designs <- c("cluster-randomised", "randomised within clusters")
  stats::setNames(lapply(designs, function(design) function() clustered_trial(design)),
                  sprintf("%s, %d clusters per arm", designs,
                          vapply(designs, clusters_per_arm, numeric(1), n_clusters)))
}
for (setting in names(settings)) {
  runs <- run_trials(n_trials, function() misses(settings[[setting]]()))
  k <- length(truth)
  above <- matrix(colMeans(runs[, seq_len(k)]), ncol = 2)
  below <- matrix(colMeans(runs[, k + seq_len(k)]), ncol = 2)
  coverage <- 1 - above - below
  terms <- names(rates)
  summary <- data.frame(
    term = terms, pointwise.low = apply(coverage, 2, min),
    pointwise.high = apply(coverage, 2, max), pointwise.mean = colMeans(coverage),
    above = colMeans(above), below = colMeans(below)
  )
  cat("\n", setting, ": ", n_trials, " trials, ", analysis, "\n", sep = "")
  print(summary, digits = 3, row.names = FALSE)
  cat("Monte Carlo standard error of a coverage of 95%:",
      sprintf("%.2f%%", 100 * sqrt(0.95 * 0.05 / n_trials)), "\n")
  figures <- data.frame(
    analysis = analysis, term = rep(terms, 5),
    statistic = rep(names(summary)[-1], each = 2), value = unlist(summary[-1], use.names = FALSE)
  )
  record_results(file.path(script_dir, "results.csv"), figures, "curve-band-coverage",
                 setting, n_trials)
}
cat("\nElapsed:", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
