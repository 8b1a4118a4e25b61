# Coverage of the 95% intervals and bands of the areas and of their
# difference when subjects are nested in clusters (sites) whose members
# share a frailty (the trials of clustered-trials.R).
#
#   Rscript inst/simulations/clustered-coverage.R [replicates [clusters [analysis [label]]]]
#
# `clusters`: the number of clusters in all (default 120): whole clusters
# randomised put half of them in each arm, randomisation within clusters
# puts every cluster in both arms. `analysis`:
# * "areas" (the default): intervals at tau = 3 from the subjects'
#   influence values taken as independent (naive, vornix_auc() without
#   `cluster`) against intervals from their cluster sums (cluster-robust:
#   vornix_auc(cluster =), with its small-sample factor and its t reference
#   with clusters - 1 degrees of freedom);
# * "bands": the simultaneous 95% bands of vornix_area_curve(cluster =) over
#   20 truncation times from 0.3 to 3 (1,000 multiplier draws): the
#   proportion of trials whose band covers the true areas at every tau, and
#   the range over the grid of the coverage of the pointwise intervals. The
#   figures go to results.csv (see results.R) under the setting
#   "<design>, <G> clusters per arm", the analysis `label` (default
#   "t draws", the draws of the package; the figures of the Gaussian draws
#   that preceded them came from the same script run with the earlier
#   build under the label "normal draws").
# The bands' trials run on SIMULATION_CORES cores (default 8); the areas'
# run in one process.
library(VORNIX)
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "coverage-summary.R"))
source(file.path(script_dir, "clustered-trials.R"))
source(file.path(script_dir, "results.R"))

args <- commandArgs(TRUE)
n_rep <- replicates_from_args(1000)
n_clusters <- if (length(args) >= 2L) as.integer(args[2]) else 120L
analysis <- if (length(args) >= 3L) args[3] else "areas"
label <- if (length(args) >= 4L) args[4] else "t draws"
tau <- 3
taus <- seq(0.3, 3, length.out = 20L)
rates <- clustered_setting$rate
quantities <- c("control", "treatment", "treatment - control")

# Each arm's area and the difference, with standard errors and intervals
# from vornix_auc() without and with `cluster`.
area_trial <- function(design) {
  data <- simulate_clustered(design, n_clusters)
  naive <- vornix_auc(data, arm = "treatment", tau = tau)
  robust <- vornix_auc(data, arm = "treatment", tau = tau, cluster = "site")
  rows <- function(fit, column) {
    c(fit$estimates[[column]], fit$contrasts[[column]][fit$contrasts$type == "difference"])
  }
  c(rows(naive, "estimate"),
    rows(naive, "std.error"), rows(naive, "conf.low"), rows(naive, "conf.high"),
    rows(robust, "std.error"), rows(robust, "conf.low"), rows(robust, "conf.high"))
}

# Whether each arm's and the difference's band covers the truth at every
# tau (3 values), then whether each pointwise interval covers it (3 x 20).
truth_over_taus <- list(true_area(rates[["control"]], taus), true_area(rates[["treatment"]], taus))
truth_over_taus[[3]] <- truth_over_taus[[2]] - truth_over_taus[[1]]
band_trial <- function(design) {
  data <- simulate_clustered(design, n_clusters)
  fit <- vornix_area_curve(data, arm = "treatment", tau = taus, cluster = "site",
                           n_multiplier = 1000)
  tables <- list(fit$estimates[fit$estimates$arm == "control", ],
                 fit$estimates[fit$estimates$arm == "treatment", ], fit$contrasts)
  covers <- function(tab, truth, low, high) tab[[low]] <= truth & truth <= tab[[high]]
  bands <- mapply(function(tab, truth) all(covers(tab, truth, "band.low", "band.high")),
                  tables, truth_over_taus)
  pointwise <- mapply(covers, tables, truth_over_taus, "conf.low", "conf.high")
  c(bands, pointwise)
}

started <- Sys.time()
designs <- c("cluster-randomised", "randomised within clusters")
if (analysis == "areas") {
  truth <- true_area(rates, tau)
  truth <- c(truth, truth[2] - truth[1])
  # sequential, on the stream of the runs the vignette quotes
  set.seed(20261216)
  for (design in designs) {
    runs <- t(replicate(n_rep, area_trial(design)))
    column <- function(k) runs[, 3 * k + 1:3]
    estimate <- `colnames<-`(column(0), quantities)
    naive <- summarise_coverage(estimate, column(1), truth, lower = column(2), upper = column(3))
    robust <- summarise_coverage(estimate, column(4), truth, lower = column(5), upper = column(6))
    cat("\n", design, ": ", n_rep, " trials, ", n_clusters, " clusters of ",
        clustered_setting$cluster_size, " subjects, frailty variance ",
        clustered_setting$frailty_variance, ", tau = ", tau, "\n", sep = "")
    table <- data.frame(naive[c("quantity", "truth", "bias", "sd")],
                        naive.se = naive$mean.se, naive.coverage = naive$coverage,
                        robust.se = robust$mean.se, robust.coverage = robust$coverage,
                        mc.se = robust$coverage.mc.se)
    print(format(table, digits = 3), row.names = FALSE)
    report_check(abs(robust$coverage - 0.95) <= 0.02,
                 paste0(design, ": cluster-robust 95% intervals cover within 95% +/- 2%"))
  }
} else if (analysis == "bands") {
  for (design in designs) {
    runs <- run_trials(n_rep, function() band_trial(design))
    band <- colMeans(runs[, 1:3])
    pointwise <- matrix(colMeans(runs[, -(1:3)]), ncol = 3)
    setting <- sprintf("%s, %d clusters per arm", design, clusters_per_arm(design, n_clusters))
    cat("\n", setting, ": ", n_rep, " trials, ", label, "\n", sep = "")
    print(data.frame(quantity = quantities, band.coverage = band,
                     pointwise.low = apply(pointwise, 2, min),
                     pointwise.high = apply(pointwise, 2, max)), digits = 3, row.names = FALSE)
    cat("Monte Carlo standard error of a coverage of 95%:",
        sprintf("%.2f%%", 100 * sqrt(0.95 * 0.05 / n_rep)), "\n")
    figures <- data.frame(
      analysis = label, term = rep(quantities, 3),
      statistic = rep(c("band.coverage", "pointwise.low", "pointwise.high"), each = 3),
      value = c(band, apply(pointwise, 2, min), apply(pointwise, 2, max))
    )
    record_results(file.path(script_dir, "results.csv"), figures, "clustered-coverage",
                   setting, n_rep)
  }
} else {
  stop("`analysis` is \"areas\" or \"bands\", not \"", analysis, "\".", call. = FALSE)
}
cat("\nElapsed:", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
