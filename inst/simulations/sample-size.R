# vornix_sample_size() against simulation: for three scenarios (effect
# sizes, censoring levels, allocation 1 and 2), the sample size is computed
# from a large pilot sample of the scenario, and the power of the trial of
# that size is then simulated. The simulated power should be within 2.5
# points of the target.
#
# With allocation 1 the power comes from vornix_power(); it simulates equal
# arms only, so with allocation 2 the trials are simulated with
# simulate_vornix() and analysed with vornix_auc() in the same way.
#
# Run from the package root: Rscript inst/simulations/sample-size.R [trials]
library(VORNIX)
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "coverage-summary.R"))

n_sim <- replicates_from_args(2000)
pilot_size <- 20000
scenarios <- list(
  "light censoring, power 0.8" = list(
    rate = c(1, 0.7), death_rate = 0.3, censor_rate = 0.1, follow_up = 3, tau = 3,
    power = 0.8, allocation = 1
  ),
  "heavy censoring, power 0.8" = list(
    rate = c(1, 0.7), death_rate = 0.2, censor_rate = 0.6, follow_up = 3, tau = 2.5,
    power = 0.8, allocation = 1
  ),
  "allocation 2, power 0.9" = list(
    rate = c(1, 0.6), death_rate = c(0.3, 0.25), censor_rate = 0.3, follow_up = 3, tau = 3,
    power = 0.9, allocation = 2
  )
)

# Power of trials of n0 reference and n1 compared subjects: the proportion
# of trials whose p-value of the difference is below 0.05.
simulated_power <- function(s, n0, n1) {
  if (n0 == n1) {
    pw <- vornix_power(n = n0, tau = s$tau, rate = s$rate, death_rate = s$death_rate,
                       censor_rate = s$censor_rate, follow_up = s$follow_up, n_sim = n_sim)
    return(pw$power)
  }
  reject <- replicate(n_sim, {
    sim <- simulate_vornix(n = c(n0, n1), rate = s$rate, death_rate = s$death_rate,
                           censor_rate = s$censor_rate, follow_up = s$follow_up, tau = s$tau)
    fit <- vornix_auc(sim$data, arm = "arm", tau = s$tau)
    fit$contrasts$p.value[fit$contrasts$type == "difference"] < 0.05
  })
  mean(reject)
}

set.seed(20261216)
started <- Sys.time()
rows <- lapply(names(scenarios), function(name) {
  s <- scenarios[[name]]
  pilot <- simulate_vornix(n = pilot_size, rate = s$rate, death_rate = s$death_rate,
                           censor_rate = s$censor_rate, follow_up = s$follow_up, tau = s$tau)
  difference <- pilot$truth$area[2] - pilot$truth$area[1]
  fit <- vornix_auc(pilot$data, arm = "arm", tau = s$tau)
  ss <- vornix_sample_size(fit, difference = difference, power = s$power,
                           allocation = s$allocation)
  power <- simulated_power(s, ss$n.reference, ss$n)
  data.frame(scenario = name, difference = difference, n.reference = ss$n.reference,
             n = ss$n, target = s$power, planned = ss$power, simulated = power,
             mc.se = sqrt(power * (1 - power) / n_sim))
})
table <- do.call(rbind, rows)
cat("Sample size from a pilot of ", pilot_size, " subjects per arm; ", n_sim,
    " simulated trials per scenario\n", sep = "")
print(format(table, digits = 3), row.names = FALSE)
report_check(abs(table$simulated - table$target) <= 0.025,
             "simulated power within 2.5 points of the target in every scenario")
cat("\nElapsed:", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
