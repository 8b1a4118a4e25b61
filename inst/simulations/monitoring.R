# Group-sequential monitoring by vornix_monitor() against simulation. Trials
# of 2 x 200 subjects enter uniformly over 1.5 years (each subject's time
# zero a calendar number in years) and are looked at three times, at
# calendar cuts whose information fractions are close to 1/3, 2/3 and 1,
# with tau fixed at 0.75 and O'Brien-Fleming-type spending at one-sided
# alpha = 0.025, the alternative being a smaller value in the second arm. Under the null (equal arms), for the area and for the
# while-alive mean:
#   * the type-I error of the monitored test (a crossing at any look) should
#     be 2.5% +/- 0.35 points;
#   * the mean estimated correlation of each pair of looks should be within
#     0.02 of the Monte Carlo correlation of the looks' estimates;
#   * the repeated 95% intervals should cover the true difference at every
#     look at once in 95% +/- 1.5 points of the trials.
# Under an alternative (rates 1 and 0.7, the area) the trials have the
# maximum size vornix_sample_size(looks =) gives for power 80% from a pilot
# of 20,000 simulated subjects per arm, and the simulated power should be
# within 2.5 points of the power it promises; the looks at which trials
# stop are reported.
#
# Run from the package root: Rscript inst/simulations/monitoring.R [trials] [cores]
library(VORNIX)
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "coverage-summary.R"))
source(file.path(script_dir, "results.R"))

n_sim <- replicates_from_args(10000)
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args) > 1L) as.integer(args[2]) else 2L
cuts <- c(0.95, 1.45, 2.3)
tau <- 0.75
settings <- list(
  "null, area" = list(rate = c(1, 1), estimand = "area", n = 200),
  "null, while-alive mean" = list(rate = c(1, 1), estimand = "while_alive", n = 200),
  "rates 1 and 0.7, area" = list(rate = c(1, 0.7), estimand = "area")
)
# the fractions the cuts give on average (under the null, 0.37 and 0.71)
planned_fractions <- c(0.37, 0.71, 1)

# The maximum size of the design for power 80% under rates 1 and 0.7, from
# a large pilot of the scenario with the follow-up of the final look.
design_size <- function(s) {
  pilot <- simulate_vornix(n = 20000, rate = s$rate, death_rate = 0.2, censor_rate = 0.1,
                           follow_up = 3, tau = tau)
  difference <- diff(pilot$truth$area)
  ss <- vornix_sample_size(vornix_auc(pilot$data, arm = "arm", tau = tau),
                           difference = difference, power = 0.8, looks = planned_fractions)
  cat("Design: ", ss$n.reference, " subjects per arm for a difference of ",
      format(difference, digits = 4), ", promised power ", format(ss$power, digits = 4),
      ", inflation ", format(attr(ss, "sequential")$inflation, digits = 4), "\n", sep = "")
  list(n = ss$n.reference, promised = ss$power)
}

# One trial: the looks' estimates, z, boundaries, repeated intervals and
# estimated correlations, or NULL when a look cannot be analysed (an arm
# without follow-up to tau at the first cut, which these sizes make rare).
one_trial <- function(s) {
  sim <- simulate_vornix(n = c(s$n, s$n), rate = s$rate, death_rate = 0.2, censor_rate = 0.1,
                         follow_up = 3, tau = tau)
  truth <- diff(sim$truth$area)
  entry <- stats::runif(2 * s$n, 0, 1.5)
  records <- sim$data
  records$entry <- entry[records$id]
  monitored <- tryCatch(
    vornix_monitor(records, cuts = cuts, tau = tau, arm = "arm", time_zero = "entry",
                   estimand = s$estimand, alternative = "less"),
    vornix_error = function(e) NULL
  )
  if (is.null(monitored)) {
    return(NULL)
  }
  looks <- monitored$looks
  list(
    estimate = looks$estimate, z = looks$statistic, efficacy = looks$efficacy,
    fraction = looks$fraction,
    covered = all(looks$rci.low <= truth & truth <= looks$rci.high),
    correlation = monitored$correlation[lower.tri(monitored$correlation)],
    canonical = monitored$canonical[lower.tri(monitored$canonical)]
  )
}

set.seed(20270103, kind = "L'Ecuyer-CMRG")
started <- Sys.time()
figures <- lapply(names(settings), function(name) {
  s <- settings[[name]]
  if (is.null(s$n)) s[c("n", "promised")] <- design_size(s)
  trials <- Filter(Negate(is.null), parallel::mclapply(seq_len(n_sim), function(i) one_trial(s),
                                                       mc.cores = cores))
  take <- function(what) do.call(rbind, lapply(trials, `[[`, what))
  z <- take("z")
  efficacy <- take("efficacy")
  crossed <- z >= efficacy
  first <- apply(crossed, 1L, function(x) if (any(x)) which(x)[1L] else NA_integer_)
  estimate <- take("estimate")
  mc <- stats::cor(estimate)
  pairs <- c("1-2", "1-3", "2-3")
  rows <- data.frame(
    analysis = "",
    term = c("", "", pairs, pairs, pairs, paste("look", 1:3), paste("look", 1:3)),
    statistic = c("rejection", "rci.coverage", rep("mean.correlation", 3),
                  rep("mc.correlation", 3), rep("mean.canonical", 3),
                  rep("mean.fraction", 3), rep("stop.probability", 3)),
    value = c(mean(!is.na(first)), mean(vapply(trials, `[[`, logical(1), "covered")),
              colMeans(take("correlation")), mc[lower.tri(mc)], colMeans(take("canonical")),
              colMeans(take("fraction")), tabulate(first, 3L) / length(trials))
  )
  if (!is.null(s$promised)) {
    rows <- rbind(rows, data.frame(analysis = "", term = "", statistic = c("promised.power", "n.per.arm"),
                                   value = c(s$promised, s$n)))
  }
  cat("\n", name, ": ", length(trials), " trials analysed of ", n_sim, "\n", sep = "")
  print(rows[-1L], row.names = FALSE, digits = 4)
  if (startsWith(name, "null")) {
    cat(if (abs(rows$value[1] - 0.025) <= 0.0035) "PASS" else "FAIL",
        "type-I error", format(rows$value[1], digits = 3), "(target 0.025 +/- 0.0035)\n")
    gap <- max(abs(rows$value[3:5] - rows$value[6:8]))
    cat(if (gap <= 0.02) "PASS" else "FAIL", "largest gap between mean estimated and",
        "Monte Carlo correlation", format(gap, digits = 3), "(target 0.02)\n")
    cat(if (abs(rows$value[2] - 0.95) <= 0.015) "PASS" else "FAIL",
        "simultaneous coverage of the repeated intervals", format(rows$value[2], digits = 3),
        "(target 0.95 +/- 0.015)\n")
  }
  if (!is.null(s$promised)) {
    cat(if (abs(rows$value[1] - s$promised) <= 0.025) "PASS" else "FAIL", "simulated power",
        format(rows$value[1], digits = 3), "against the promised", format(s$promised, digits = 3),
        "(target within 0.025)\n")
  }
  record_results(file.path(script_dir, "results.csv"), rows, "monitoring", name, length(trials))
  rows
})
cat("Took", format(round(difftime(Sys.time(), started, units = "mins"), 1)), "\n")
