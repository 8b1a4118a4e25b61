# Regression of the area on covariates through pseudo-values: the pooled
# area plus each subject's influence value (vornix_pseudo()), regressed with
# glm() and robust (sandwich) standard errors. Censoring does not depend on
# the covariates, so the coefficients should be unbiased and the robust 95%
# intervals should cover at 95% +/- 2%.
#
# Two binary covariates, z (treatment, P = 0.5) and x (P = 0.4), define four
# cells; each cell is simulated by simulate_vornix(), whose true areas give
# the true coefficients.
# * identity link: the death rate depends on z, so the area is linear in
#   (1, z, x, z:x) and the model pseudo ~ z * x is exact;
# * log link: the event rate is multiplicative in z and x and the death rate
#   common, so log(area) is linear in (1, z, x) and pseudo ~ z + x is exact.
#
# A log-link fit is biased at any finite n even on complete data (the log of
# a mean estimate is on average below the log of the mean: by about half the squared
# relative standard error), so each link is also fitted to trials without
# censoring, where every subject is followed to tau and its pseudo-value is
# its own area. The check on bias is then that the pseudo-values of censored
# trials give the coefficients that the subjects' own areas give: their
# difference in mean is within Monte Carlo error. The bias against the truth
# is printed too.
#
# Run from the package root:
#   Rscript inst/simulations/pseudo-regression.R [replicates] [subjects] [links]
# with links "identity,log" (default) or one of them.
library(VORNIX)
if (!requireNamespace("sandwich", quietly = TRUE)) stop("This script needs the package sandwich.")
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "coverage-summary.R"))

n_rep <- replicates_from_args(1000)
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 2L) as.integer(args[2]) else 400
links <- if (length(args) >= 3L) strsplit(args[3], ",")[[1]] else c("identity", "log")
tau <- 3
follow_up <- 4
censor_rate <- 0.25
cells <- expand.grid(z = 0:1, x = 0:1)
cell_prob <- ifelse(cells$z == 1, 0.5, 0.5) * ifelse(cells$x == 1, 0.4, 0.6)

scenarios <- list(
  identity = list(
    rate = 1 + 0.5 * cells$z + 0.8 * cells$x,
    death_rate = 0.3 * exp(0.6 * cells$z),
    formula = pseudo ~ z * x,
    family = stats::gaussian()
  ),
  log = list(
    rate = exp(-0.4 * cells$z + 0.5 * cells$x),
    death_rate = rep(0.3, 4),
    formula = pseudo ~ z + x,
    family = stats::gaussian(link = "log")
  )
)

# True coefficients: the model fitted to the true cell areas (exact fit).
true_coefficients <- function(s) {
  area <- simulate_vornix(n = 1, rate = s$rate, death_rate = s$death_rate,
                          censor_rate = 0, follow_up = follow_up, tau = tau)$truth$area
  truth <- cbind(cells, pseudo = area)
  stats::coef(stats::glm(s$formula, family = s$family, data = truth,
                         start = if (s$family$link == "log") c(0, 0, 0)))
}

one_trial <- function(s, censor_rate) {
  counts <- as.vector(stats::rmultinom(1, n, cell_prob))
  sim <- simulate_vornix(n = counts, rate = s$rate, death_rate = s$death_rate,
                         censor_rate = censor_rate, follow_up = follow_up, tau = tau,
                         arms = seq_len(4))
  # pseudo-values of the pooled area (no arm column given)
  pseudo <- vornix_pseudo(sim$data, tau = tau)
  cell <- as.integer(sim$data$arm[match(pseudo$id, sim$data$id)])
  data <- data.frame(cells[cell, ], pseudo = pseudo$pseudo)
  start <- if (s$family$link == "log") c(log(mean(data$pseudo)), rep(0, 2))
  fit <- stats::glm(s$formula, family = s$family, data = data, start = start)
  c(stats::coef(fit), sqrt(diag(sandwich::sandwich(fit))))
}

set.seed(20261216)
started <- Sys.time()
for (name in links) {
  s <- scenarios[[name]]
  truth <- true_coefficients(s)
  k <- length(truth)
  runs <- t(replicate(n_rep, one_trial(s, censor_rate)))
  complete <- t(replicate(n_rep, one_trial(s, 0)))
  summary <- summarise_coverage(runs[, seq_len(k), drop = FALSE],
                                runs[, k + seq_len(k), drop = FALSE], truth)
  reference <- summarise_coverage(complete[, seq_len(k), drop = FALSE],
                                  complete[, k + seq_len(k), drop = FALSE], truth)
  difference <- summary$mean - reference$mean
  difference_mc_se <- sqrt(summary$bias.mc.se^2 + reference$bias.mc.se^2)
  cat("\n", name, " link, ", n_rep, " trials of ", n, " subjects, tau = ", tau,
      ", censoring rate ", censor_rate, "\n", sep = "")
  print(format(summary, digits = 3), row.names = FALSE)
  cat("The same without censoring (pseudo-values = the subjects' own areas):\n")
  print(format(reference[c("quantity", "mean", "bias", "bias.mc.se", "coverage")], digits = 3),
        row.names = FALSE)
  cat("Censored minus complete, mean coefficient (Monte Carlo SE):",
      paste0(format(difference, digits = 2), " (", format(difference_mc_se, digits = 2), ")",
             collapse = ", "), "\n")
  report_check(abs(difference) < 2.58 * difference_mc_se,
               paste(name, "link: every coefficient from censored data unbiased for the",
                     "complete-data one within 2.58 Monte Carlo SE"))
  report_check(abs(summary$coverage - 0.95) <= 0.02,
               paste(name, "link: robust 95% intervals cover within 95% +/- 2%"))
}
cat("\nElapsed:", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
