# Builds the example data set `vornix_trial` with the package's own
# simulator. Run from the package root, with VORNIX installed:
#   Rscript data-raw/vornix_trial.R
library(VORNIX)

set.seed(20240611)
sim <- simulate_vornix(
  n = 300,
  rate = c(1.2, 0.8),
  death_rate = c(0.25, 0.2),
  censor_rate = 0.15,
  follow_up = 3,
  arms = c("control", "treatment")
)
vornix_trial <- sim$data
vornix_trial$id <- sprintf("P%03d", vornix_trial$id)
vornix_trial$time <- round(vornix_trial$time, 4)

# the records must pass the package's own checks
invisible(vornix_data(vornix_trial, arm = "arm"))
print(sim$truth)

save(vornix_trial, file = "data/vornix_trial.rda", compress = "xz", version = 2)
