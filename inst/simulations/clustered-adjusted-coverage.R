# Coverage of the 95% intervals of covariate-adjusted areas and of their
# difference in a cluster-randomised trial: whole sites are assigned to an
# arm, the subjects of a site share a frailty, and a baseline covariate of
# the site (`site_risk`, the log frailty measured with error) predicts it.
# Each trial is analysed three ways with vornix_auc(covariates = ~
# site_risk): as if subjects were independent (naive), with `cluster =
# "site"` (the cluster sums of the adjusted estimates' linear
# representation, with the small-sample factor and t with clusters - 1
# degrees of freedom), and unadjusted with `cluster` (for the gain of the
# adjustment).
#
# Every site has a gamma frailty W (mean 1, variance `frailty_variance`)
# multiplying its subjects' event rate; deaths and censoring do not depend on
# it. The value is the cumulative count of events, whose mean is linear in
# the rate, so the true area of an arm is that of its base rate (E[W] = 1),
# as simulate_vornix() reports it.
#
# Run from the package root (trials spread over `cores` processes):
#   Rscript inst/simulations/clustered-adjusted-coverage.R [trials] [clusters per arm] [cores]
library(VORNIX)
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "coverage-summary.R"))
source(file.path(script_dir, "results.R"))

args <- commandArgs(trailingOnly = TRUE)
n_rep <- replicates_from_args(2000)
clusters_per_arm <- if (length(args) >= 2L) as.integer(args[2]) else 30L
cores <- if (length(args) >= 3L) as.integer(args[3]) else 4L
cluster_size <- 10
frailty_variance <- 0.5
tau <- 3
base <- list(rate = c(control = 1, treatment = 0.7), death_rate = 0.3, censor_rate = 0.2,
             follow_up = 3)

simulate_trial <- function() {
  n_clusters <- 2L * clusters_per_arm
  frailty <- stats::rgamma(n_clusters, shape = 1 / frailty_variance, rate = 1 / frailty_variance)
  arm <- rep(names(base$rate), length.out = n_clusters)
  sim <- simulate_vornix(
    n = rep(cluster_size, n_clusters), rate = base$rate[arm] * frailty,
    death_rate = base$death_rate, censor_rate = base$censor_rate,
    follow_up = base$follow_up, tau = tau, arms = seq_len(n_clusters)
  )
  site <- as.integer(sim$data$arm)
  data.frame(sim$data[c("id", "time", "status", "value")], treatment = arm[site], site = site,
             site_risk = (log(frailty) + stats::rnorm(n_clusters, sd = 0.3))[site])
}

one_trial <- function(i) {
  data <- simulate_trial()
  fits <- list(
    naive = vornix_auc(data, arm = "treatment", tau = tau, covariates = ~ site_risk),
    clustered = vornix_auc(data, arm = "treatment", tau = tau, covariates = ~ site_risk,
                           cluster = "site"),
    unadjusted = vornix_auc(data, arm = "treatment", tau = tau, cluster = "site")
  )
  unlist(lapply(fits, function(fit) {
    difference <- fit$contrasts$type == "difference"
    c(fit$estimates$estimate, fit$contrasts$estimate[difference],
      fit$estimates$std.error, fit$contrasts$std.error[difference],
      fit$estimates$conf.low, fit$contrasts$conf.low[difference],
      fit$estimates$conf.high, fit$contrasts$conf.high[difference])
  }))
}

truth <- simulate_vornix(n = 1, rate = base$rate, death_rate = base$death_rate,
                         follow_up = base$follow_up, tau = tau)$truth$area
truth <- c(truth, truth[2] - truth[1])
quantities <- c("control", "treatment", "treatment - control")

RNGkind("L'Ecuyer-CMRG")
set.seed(20270103)
started <- Sys.time()
runs <- do.call(rbind, parallel::mclapply(seq_len(n_rep), one_trial, mc.cores = cores))
analyses <- c("naive", "clustered", "unadjusted")
summaries <- lapply(seq_along(analyses), function(a) {
  column <- function(k) runs[, (a - 1L) * 12L + 3L * k + 1:3, drop = FALSE]
  estimate <- `colnames<-`(column(0), quantities)
  cbind(analysis = analyses[a],
        summarise_coverage(estimate, column(1), truth, lower = column(2), upper = column(3)))
})
table <- do.call(rbind, summaries)
setting <- sprintf("%d clusters of %d per arm", clusters_per_arm, cluster_size)
cat("\nCluster-randomised, adjusted for a site covariate: ", n_rep, " trials, ", setting,
    ", frailty variance ", frailty_variance, ", tau = ", tau, "\n", sep = "")
print(format(table[c("analysis", "quantity", "truth", "bias", "sd", "mean.se", "coverage",
                     "coverage.mc.se")], digits = 3), row.names = FALSE)
clustered <- table[table$analysis == "clustered", ]
report_check(all(abs(clustered$coverage - 0.95) <= 0.02),
             "cluster-robust adjusted 95% intervals cover within 95% +/- 2%")
figures <- rbind(
  data.frame(analysis = table$analysis, term = table$quantity, statistic = "coverage",
             value = table$coverage),
  data.frame(analysis = table$analysis, term = table$quantity, statistic = "se/sd",
             value = table$mean.se / table$sd)
)
record_results(file.path(script_dir, "results.csv"), figures, "clustered-adjusted-coverage",
               setting, n_rep)
cat("\nElapsed:", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
