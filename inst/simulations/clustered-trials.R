# Shared by the simulation scripts of clustered subjects: trials whose
# subjects are nested in clusters (sites) whose members share a frailty,
# the true areas and mean curves, and the trials spread over cores.
#
# Every cluster has a gamma frailty W (mean 1, variance `frailty_variance`)
# multiplying the event rate of its subjects; deaths and censoring are
# independent of it. The true area and mean curve of an arm are therefore
# those of its base rate (E[W] = 1), as simulate_vornix() reports them.
# * cluster-randomised: whole clusters are assigned to an arm, alternately;
# * randomised within clusters: every cluster has subjects in both arms, so
#   the two arms' estimates are correlated through the shared frailties.

clustered_setting <- list(
  cluster_size = 10, frailty_variance = 0.5,
  rate = c(control = 1, treatment = 0.7), death_rate = 0.3, censor_rate = 0.2,
  follow_up = 3
)

# One trial of `n_clusters` clusters: each (cluster, arm) pair is simulated
# as an arm of its own by simulate_vornix() with the cluster's frailty times
# the arm's rate. The arm is in `treatment`, the cluster in `site`.
simulate_clustered <- function(design, n_clusters, setting = clustered_setting) {
  frailty <- stats::rgamma(n_clusters, shape = 1 / setting$frailty_variance,
                           rate = 1 / setting$frailty_variance)
  units <- if (design == "cluster-randomised") {
    data.frame(cluster = seq_len(n_clusters),
               arm = rep(names(setting$rate), length.out = n_clusters), n = setting$cluster_size)
  } else {
    data.frame(cluster = rep(seq_len(n_clusters), each = 2),
               arm = rep(names(setting$rate), n_clusters), n = setting$cluster_size / 2)
  }
  sim <- simulate_vornix(
    n = units$n, rate = setting$rate[units$arm] * frailty[units$cluster],
    death_rate = setting$death_rate, censor_rate = setting$censor_rate,
    follow_up = setting$follow_up, tau = setting$follow_up, arms = seq_len(nrow(units))
  )
  unit <- as.integer(sim$data$arm)
  data.frame(sim$data[c("id", "time", "status", "value")],
             treatment = units$arm[unit], site = units$cluster[unit])
}

# Clusters of each arm under a design with `n_clusters` clusters in all.
clusters_per_arm <- function(design, n_clusters) {
  if (design == "cluster-randomised") n_clusters / 2 else n_clusters
}

# The true mean curve rate * t * exp(-death_rate * t) of an arm whose value
# counts events of rate `rate` until death, and its area up to tau.
true_curve <- function(rate, times, death_rate = clustered_setting$death_rate) {
  rate * times * exp(-death_rate * times)
}
true_area <- function(rate, taus, death_rate = clustered_setting$death_rate) {
  rate * (1 - exp(-death_rate * taus) * (1 + death_rate * taus)) / death_rate^2
}

# `n_trials` calls of `trial()` (each returning a vector) as the rows of a
# matrix, spread over `cores` forked processes, each with its own stream
# (L'Ecuyer-CMRG from a fixed seed: the same cores give the same figures).
run_trials <- function(n_trials, trial, cores = simulation_cores()) {
  RNGkind("L'Ecuyer-CMRG")
  set.seed(20261216)
  chunks <- split(seq_len(n_trials), rep_len(seq_len(cores), n_trials))
  rows <- parallel::mclapply(chunks, function(chunk) {
    do.call(rbind, lapply(chunk, function(i) trial()))
  }, mc.cores = cores, mc.set.seed = TRUE)
  failed <- vapply(rows, inherits, logical(1), "try-error")
  if (any(failed)) stop("A worker failed: ", rows[failed][[1]], call. = FALSE)
  do.call(rbind, rows)
}

# Cores for the trials: the environment variable SIMULATION_CORES, or 8.
simulation_cores <- function() as.integer(Sys.getenv("SIMULATION_CORES", "8"))
