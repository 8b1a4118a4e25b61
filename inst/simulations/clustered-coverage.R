# Coverage of the 95% intervals of the areas and of their difference when
# subjects are nested in clusters (sites) whose members share a frailty:
# intervals from the subjects' influence values taken as independent
# (naive) against intervals from the cluster sums of the influence values
# (cluster-robust: vornix_auc(cluster =), with its small-sample factor and
# its t reference with clusters - 1 degrees of freedom).
#
# Every cluster has a gamma frailty W (mean 1, variance `frailty_variance`)
# multiplying the event rate of its subjects; deaths and censoring are
# independent of it. The true area of an arm is therefore that of its base
# rate (E[W] = 1), as simulate_vornix() reports it.
# * cluster-randomised: whole clusters are assigned to an arm;
# * randomised within clusters: every cluster has subjects in both arms, so
#   the two arms' areas are correlated through the shared frailties.
#
# Run from the package root:
#   Rscript inst/simulations/clustered-coverage.R [replicates] [clusters]
library(VORNIX)
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "coverage-summary.R"))

n_rep <- replicates_from_args(1000)
n_clusters <- if (length(commandArgs(TRUE)) >= 2L) as.integer(commandArgs(TRUE)[2]) else 120
cluster_size <- 10
frailty_variance <- 0.5
tau <- 3
base <- list(rate = c(control = 1, treatment = 0.7), death_rate = 0.3, censor_rate = 0.2,
             follow_up = 3)

# One trial: each (cluster, arm) pair is simulated as an arm of its own by
# simulate_vornix() with the cluster's frailty times the arm's rate.
simulate_clustered <- function(design) {
  frailty <- stats::rgamma(n_clusters, shape = 1 / frailty_variance, rate = 1 / frailty_variance)
  units <- if (design == "cluster-randomised") {
    data.frame(cluster = seq_len(n_clusters),
               arm = rep(names(base$rate), length.out = n_clusters), n = cluster_size)
  } else {
    data.frame(cluster = rep(seq_len(n_clusters), each = 2),
               arm = rep(names(base$rate), n_clusters), n = cluster_size / 2)
  }
  sim <- simulate_vornix(
    n = units$n, rate = base$rate[units$arm] * frailty[units$cluster],
    death_rate = base$death_rate, censor_rate = base$censor_rate,
    follow_up = base$follow_up, tau = tau, arms = seq_len(nrow(units))
  )
  unit <- as.integer(sim$data$arm)
  data.frame(sim$data[c("id", "time", "status", "value")],
             treatment = units$arm[unit], site = units$cluster[unit])
}

# Each arm's area and the difference, with standard errors and intervals
# from vornix_auc() without and with `cluster`.
one_trial <- function(design) {
  data <- simulate_clustered(design)
  naive <- vornix_auc(data, arm = "treatment", tau = tau)
  robust <- vornix_auc(data, arm = "treatment", tau = tau, cluster = "site")
  rows <- function(fit, column) {
    c(fit$estimates[[column]], fit$contrasts[[column]][fit$contrasts$type == "difference"])
  }
  c(rows(naive, "estimate"),
    rows(naive, "std.error"), rows(naive, "conf.low"), rows(naive, "conf.high"),
    rows(robust, "std.error"), rows(robust, "conf.low"), rows(robust, "conf.high"))
}

truth <- simulate_vornix(n = 1, rate = base$rate, death_rate = base$death_rate,
                         follow_up = base$follow_up, tau = tau)$truth$area
truth <- c(truth, truth[2] - truth[1])
quantities <- c("control", "treatment", "treatment - control")

set.seed(20261216)
started <- Sys.time()
for (design in c("cluster-randomised", "randomised within clusters")) {
  runs <- t(replicate(n_rep, one_trial(design)))
  column <- function(k) runs[, 3 * k + 1:3]
  estimate <- `colnames<-`(column(0), quantities)
  naive <- summarise_coverage(estimate, column(1), truth, lower = column(2), upper = column(3))
  robust <- summarise_coverage(estimate, column(4), truth, lower = column(5), upper = column(6))
  cat("\n", design, ": ", n_rep, " trials, ", n_clusters, " clusters of ", cluster_size,
      " subjects, frailty variance ", frailty_variance, ", tau = ", tau, "\n", sep = "")
  table <- data.frame(naive[c("quantity", "truth", "bias", "sd")],
                      naive.se = naive$mean.se, naive.coverage = naive$coverage,
                      robust.se = robust$mean.se, robust.coverage = robust$coverage,
                      mc.se = robust$coverage.mc.se)
  print(format(table, digits = 3), row.names = FALSE)
  report_check(abs(robust$coverage - 0.95) <= 0.02,
               paste0(design, ": cluster-robust 95% intervals cover within 95% +/- 2%"))
}
cat("\nElapsed:", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
