#' Simulation-based power of the comparison of two arms
#'
#' Estimates, for each sample size in `n`, the power of the test of no
#' difference between two arms' estimands (by default the areas under the
#' mean curves), as [vornix_auc()] performs it: trials are simulated with
#' [simulate_vornix()] from the parameters given in `...`, each trial is
#' analysed at `tau`, and the power is the proportion of trials whose
#' two-sided p-value of the difference (second arm minus first) is below
#' `1 - conf.level`.
#'
#' Each trial is analysed exactly as `vornix_auc(trial, arm = "arm", tau =
#' tau, inference = inference, n_samples = n_samples, estimand = estimand,
#' after_terminal = after_terminal, terminal_adds = terminal_adds)` would
#' analyse it, without building the parts of a fit that the test does not
#' need. A trial
#' in which an arm's follow-up ends before `tau` cannot be analysed at `tau`;
#' it counts as not significant, with a warning saying how often it
#' happened, and the means of the estimates and standard errors leave it
#' out.
#'
#' With the true difference set to 0 (the same parameters in both arms) the
#' result is the type I error rate of the test, which should be close to
#' `1 - conf.level`.
#'
#' @section Estimands and the value after death:
#' The simulated value is a count of events, which occur at rate `rate`
#' until death, of rate `death_rate`, independently of each other. The true
#' value of each estimand has a closed form, with
#' \eqn{R(\tau) = (1 - e^{-\gamma\tau}) / \gamma} the restricted mean time
#' alive (\eqn{\tau} without deaths) for the death rate \eqn{\gamma} and the
#' event rate \eqn{\lambda}: under `after_terminal = "zero"` the mean curve
#' is \eqn{\lambda t e^{-\gamma t}} (see [simulate_vornix()]); a number
#' \eqn{c} adds \eqn{c (1 - e^{-\gamma t})}; under `"last"` the count
#' frozen at death, plus `terminal_adds` \eqn{w} at death, has the mean
#' \eqn{\lambda R(t) + w (1 - e^{-\gamma t})}, whose area up to \eqn{\tau}
#' is \eqn{(\lambda / \gamma + w) (\tau - R(\tau))}. The mean at tau is
#' the curve at \eqn{\tau}, the while-alive mean the area over
#' \eqn{R(\tau)}, the rate while alive the curve at \eqn{\tau} over
#' \eqn{R(\tau)} (for a count frozen at death, \eqn{\lambda} plus
#' \eqn{w} times the deaths by \eqn{\tau} per unit of time alive).
#'
#' @section Reproducibility:
#' Trials draw from R's random-number generator, so [set.seed()] makes the
#' result reproducible. With `parallel = FALSE` trials are simulated one
#' after the other on R's own stream; with `parallel = TRUE` every trial has
#' a parallel-safe stream of its own and the trials are spread over the
#' workers of the current [future::plan()] (see [vornix-parallel]). The
#' two modes simulate different, equally valid trials.
#'
#' @section Checkpoints:
#' A long study, above all one spread over the jobs of a scheduler, can stop
#' part-way: a job killed, pre-empted or out of time, or the session
#' interrupted. With `checkpoint = "dir"` every chunk of 100 trials is saved
#' in a subdirectory of `dir` as soon as it is finished; run the same call
#' again after the same [set.seed()] and only the missing chunks are
#' computed. The trials draw exactly the random numbers they would draw
#' without a checkpoint, so the result is identical to that of an
#' uninterrupted run, with or without `checkpoint`. The subdirectory is named
#' by a hash of the trials' sizes and parameters, the inference, `parallel`
#' and the state of the random-number generator, so a different call (or
#' another seed) never reuses its files; `conf.level` is not part of it, as
#' the same trials serve every level. Every chunk also records the run and
#' the place in it it was saved for: a file copied in from another run,
#' renamed, or that cannot be read is named in a message and its trials are
#' computed again. Delete the directory once the result is kept elsewhere.
#'
#' @param n Numbers of subjects per arm (the same in both arms), one power
#'   estimate for each; sorted, repeats dropped.
#' @param tau Truncation time of the areas compared; at most `follow_up`.
#' @param ... Parameters of the trials for [simulate_vornix()]: `rate`,
#'   `death_rate`, `censor_rate`, `follow_up` and `arms`, each recycled to
#'   two arms (for example `rate = c(1, 0.7)`). They must describe exactly
#'   two arms.
#' @param n_sim Number of simulated trials per sample size.
#' @param inference Inference of the test, as in [vornix_auc()]:
#'   `"influence"` (default), `"perturbation"` or `"bootstrap"`, matched
#'   exactly.
#' @param conf.level The test rejects when the p-value is below
#'   `1 - conf.level`.
#' @param n_samples Number of resamples per arm and trial for
#'   `"perturbation"` and `"bootstrap"` inference.
#' @param parallel Whether to spread the trials over the workers of the
#'   current [future::plan()]; see [vornix-parallel].
#' @param estimand,after_terminal,terminal_adds The estimand compared and the
#'   value from death on, as in [vornix_auc()]: the simulated records carry
#'   no rule, so `after_terminal` is `"zero"` unless given.
#' @param looks `NULL` (one analysis at the end), or the looks of a
#'   group-sequential trial: with `look_by = "calendar"` the calendar times
#'   of the data cuts, increasing; with `look_by = "information"` a number of
#'   equally spaced looks or their planned information fractions,
#'   increasing and ending at 1. The trials then need staggered entry,
#'   `accrual` (and optionally `ramp_up`) in `...` as [simulate_vornix()]
#'   takes them. See "Group-sequential trials" below.
#' @param spending,gamma The alpha-spending function of the looks and the
#'   parameter of the Hwang-Shih-DeCani function, as in [vornix_monitor()].
#' @param look_by `"calendar"` (default): `looks` are calendar times;
#'   `"information"`: `looks` are information fractions, each trial cut
#'   where its information reaches them.
#' @param max_information With `look_by = "information"`, the planned
#'   maximum information (1 / variance of the difference), the denominator
#'   of the fractions; `NULL` (default) takes each trial's information at
#'   the end of its follow-up. From a design of [vornix_sample_size()]
#'   for a difference `d` at one-sided level `alpha` and power `p`, it is
#'   `inflation * ((qnorm(1 - alpha) + qnorm(p)) / d)^2` (the attribute
#'   `sequential` holds `inflation`).
#' @param futility `NULL` (no futility boundary) or the beta-spending
#'   function of non-binding futility boundaries, one of the types of
#'   `spending`, as in [vornix_monitor()].
#' @param beta,futility_gamma The type-II error the futility boundaries
#'   spend and the parameter of a Hwang-Shih-DeCani beta-spending function.
#' @param effect The planned difference of the areas (second arm minus
#'   first) under which the futility boundaries spend `beta`, and whose
#'   sign sets the direction of the test; `NULL` (default) takes the true
#'   difference of the scenario. Needed with `futility` when that is 0.
#' @param checkpoint `NULL`, or a directory in which each finished chunk of
#'   100 trials is saved as soon as it is done (by the worker that ran it, so
#'   under a scheduler the directory must be on a file system the nodes
#'   share). A rerun with the same arguments after the same [set.seed()]
#'   computes only the chunks that are missing and returns the result of an
#'   uninterrupted run; see "Checkpoints" below.
#'
#' @return An object of class `vornix_power`, a data frame with one row per
#'   sample size and the columns `n` (subjects per arm), `power`, `mc.se`
#'   (its Monte Carlo standard error), `estimate` (mean estimated
#'   difference), `sd.estimate` (standard deviation of the estimated
#'   differences), `std.error` (mean standard error) and `truth` (the true
#'   difference of the estimands). The attributes `truth` (the parameters and
#'   true areas by arm; with another estimand or rule than the area of the
#'   value counted as 0 from death on, also the true estimand, `value`),
#'   `tau`, `conf.level`, `inference`, `n_sim`, `parallel` and `call` record
#'   the scenario, and with another estimand or rule `estimand`,
#'   `after_terminal` and `terminal_adds` too. It has [`print()`][print.vornix_power],
#'   [`plot()`][plot.vornix_power] and [`autoplot()`][autoplot.vornix_power]
#'   methods.
#'
#'   With `looks`, the columns are `n`, `power` (the probability of
#'   crossing an efficacy boundary at some look), `mc.se`, `expected.n`
#'   (the mean number of subjects entered by the look at which the trial
#'   stops), `expected.duration` (the mean calendar time of that look),
#'   `stop.1`, `stop.2`, ... (the probability of stopping at each look; the
#'   last look ends every trial that goes on to it) and `truth`. With
#'   `futility`, `power` is the probability of rejecting when the futility
#'   boundaries are obeyed, `power.ignoring.futility` that of crossing an
#'   efficacy boundary were they ignored (under the null, the type-I error
#'   the non-binding boundaries hold), and `futility.1`, ... the probability
#'   of stopping for futility at each interim look. With `look_by =
#'   "information"`, `fraction.1`, ... and `time.1`, ... are the mean
#'   information fraction and calendar time of each look, over the trials
#'   that had it.
#'
#' @section Group-sequential trials:
#' With `looks`, each simulated trial is cut at its looks ([vornix_cut()],
#' the subjects' time zeros being their entry) and monitored as
#' [vornix_monitor()] monitors it: at each look the difference of the areas
#' up to `tau`, its z statistic in the direction of the planned effect
#' (`effect`, else the true difference; one-sided at `(1 - conf.level) /
#' 2`, so that the level of the single analysis is kept), the information
#' fractions and the efficacy boundaries of the spending function under
#' the looks' correlation estimated from the subjects' influence values.
#' The trial stops at the first crossing. A trial in which an arm has not
#' been followed to `tau` at some look is unusable and counts as not
#' stopping early nor rejecting. Only `inference = "influence"` is offered.
#'
#' With `look_by = "calendar"` the cuts are at the calendar times `looks`
#' and the fractions are against the last look's information. With
#' `look_by = "information"` each trial is cut where its information
#' reaches each planned fraction of the maximum (`max_information`, by
#' default the trial's information at the end of its follow-up): the
#' information is read on a grid of calendar times from the first at which
#' both arms have a subject followed to `tau` to the end of follow-up, and
#' the last rise through the target refined to within 0.2% of it. The
#' information stops growing once every subject is followed to `tau`: a
#' fraction it never reaches is taken there, and that look ends the trial.
#' A fraction already passed at the earliest possible cut gives a look
#' there, with its larger fraction. The boundaries are computed at the
#' observed fractions, the last look spending what is left. Each look by
#' information takes a few analyses to find, so these trials take several
#' times as long as trials cut at calendar times.
#'
#' Futility boundaries (`futility`) are non-binding, as in
#' [vornix_monitor()]: the efficacy boundaries are computed without them,
#' and a futility boundary at each interim look spends the type-II error
#' `beta` under the planned `effect` at the looks' observed information.
#' A trial stops for futility when its z statistic falls to the boundary
#' at an interim look before crossing an efficacy boundary; `power`,
#' `stop.*`, `expected.n` and `expected.duration` describe trials that obey
#' the futility boundaries, `power.ignoring.futility` trials that do not.
#'
#' @seealso [simulate_vornix()] for the trials and their true areas.
#' @examples
#' set.seed(4)
#' pw <- vornix_power(n = c(50, 100), tau = 2, rate = c(1, 0.6),
#'                    death_rate = 0.3, follow_up = 2, n_sim = 50)
#' pw
#' plot(pw)
#'
#' # the mean number of events by tau, death as a competing event
#' set.seed(5)
#' vornix_power(n = 100, tau = 2, rate = c(1, 0.6), death_rate = 0.3,
#'              follow_up = 2, n_sim = 50, estimand = "mean_at_tau",
#'              after_terminal = "last")
#'
#' # three looks at information fractions 1/3, 2/3 and 1, with a
#' # non-binding futility boundary
#' if (requireNamespace("mvtnorm", quietly = TRUE)) {
#'   set.seed(6)
#'   vornix_power(n = 120, tau = 1.5, rate = c(1, 0.6), death_rate = 0.2,
#'                follow_up = 3, accrual = 2, looks = c(1/3, 2/3, 1),
#'                look_by = "information", futility = "obrien_fleming", n_sim = 20)
#' }
#' @export
vornix_power <- function(n, tau, ..., n_sim = 1000,
                         inference = c("influence", "perturbation", "bootstrap"),
                         conf.level = 0.95, n_samples = 200, parallel = FALSE,
                         checkpoint = NULL,
                         estimand = c("area", "while_alive", "mean_at_tau", "while_alive_rate"),
                         after_terminal = "zero", terminal_adds = 0, looks = NULL,
                         spending = "obrien_fleming", gamma = -4,
                         look_by = c("calendar", "information"), max_information = NULL,
                         futility = NULL, beta = 0.2, futility_gamma = -2, effect = NULL) {
  n <- check_sample_sizes(n)
  check_dots_names(dots_names(...), simulation_parameters, first = "tau")
  sim_args <- list(...)
  n_sim <- check_count(n_sim, "n_sim")
  inference <- check_choice(inference, c("influence", "perturbation", "bootstrap"), "inference")
  conf.level <- check_conf_level(conf.level)
  n_samples <- check_count(n_samples, "n_samples")
  parallel <- check_flag(parallel, "parallel")
  rule <- terminal_rule(after_terminal, terminal_adds, NULL)
  estimand <- resolve_estimand(estimand, rule)
  analysis <- power_analysis(estimand, rule)
  check_power_size(n_sim, length(n))
  if (inference != "influence") {
    check_resample_count_size(n_samples, 2L, 1L)
  }
  checkpoint <- check_checkpoint(checkpoint)
  truth <- scenario_truth(tau, sim_args)
  if (!is.null(analysis)) {
    truth$value <- true_estimand(truth$rate, truth$death_rate, tau, estimand, rule)
  }
  design <- if (!is.null(looks)) {
    if (!is.null(analysis)) {
      vornix_abort(
        "Group-sequential trials (`looks`) are simulated for the area with the value ",
        "counted as 0 from the terminal event on; leave `estimand` and `after_terminal` ",
        "at their defaults with `looks`, or simulate one analysis without `looks`."
      )
    }
    sequential_trials(looks, look_by, max_information, spending, gamma, conf.level, inference,
                      sim_args, truth, futility, beta, futility_gamma, effect)
  }

  trial_sizes <- rep(n, each = n_sim)
  run_trial <- function(size) {
    power_trial(size, tau, sim_args, inference, n_samples, estimand, rule, design)
  }
  trials <- if (!is.null(checkpoint)) {
    trial_args <- c(list(tau = tau, sim_args = sim_args, inference = inference,
                         n_samples = n_samples), analysis,
                    if (!is.null(design)) list(design = design))
    run_checkpointed(checkpoint, trial_sizes, trial_args, run_trial, parallel)
  } else if (parallel) {
    parallel_lapply(trial_sizes, power_trial,
      tau = tau, sim_args = sim_args, inference = inference, n_samples = n_samples,
      estimand = estimand, rule = rule, design = design,
      weight = function(size) 1, label = "VORNIX power", per_future = trials_per_chunk
    )
  } else {
    run_with_bar(trial_sizes, run_trial, "VORNIX power")
  }
  trials <- do.call(rbind, trials)
  warn_unusable(trials, trial_sizes, tau, if (is.null(design)) "p.value" else "reject")
  out <- if (is.null(design)) {
    summarise_power(trials, trial_sizes, 1 - conf.level)
  } else {
    summarise_sequential(trials, trial_sizes, design)
  }
  true_values <- if (is.null(analysis)) truth$area else truth$value
  out$truth <- true_values[2] - true_values[1]
  out <- structure(out,
    class = c("vornix_power", "data.frame"),
    truth = truth, tau = tau, conf.level = conf.level, inference = inference,
    n_sim = n_sim, parallel = parallel, sequential = design, call = match.call()
  )
  # only studies of another estimand or rule name them, so that studies of
  # the area read as before
  if (!is.null(analysis)) {
    attr(out, "estimand") <- estimand
    attr(out, "after_terminal") <- rule_label(rule)
    attr(out, "terminal_adds") <- rule$adds
  }
  out
}

# The estimand and the rule after death of the trials' analysis, as the
# checkpoints' key holds them: NULL for the area with the value counted as 0
# from death on, so that the studies of the area keep the keys they had.
power_analysis <- function(estimand, rule) {
  if (estimand == "area" && today_rule(rule)) {
    return(NULL)
  }
  list(estimand = estimand, rule = rule)
}

simulation_parameters <- c("rate", "death_rate", "censor_rate", "follow_up", "arms", "accrual",
                           "ramp_up")

# The design of group-sequential trials: the calendar times of the cuts
# (`cuts`), or the planned information fractions (`fractions`) and the
# planned maximum information (`max_information`, NULL for each trial's
# information at the end of its follow-up); the one-sided level and
# direction of the test (that of the planned effect, else of the true
# difference) and the spending function; with `futility`, the beta-spending
# function of non-binding futility boundaries, its error `beta` and the
# planned effect. Only the parts a design uses are in it, so that the
# designs of calendar looks without futility keep their checkpoints' keys.
sequential_trials <- function(looks, look_by, max_information, spending, gamma, conf.level,
                              inference, sim_args, truth, futility = NULL, beta = 0.2,
                              futility_gamma = -2, effect = NULL) {
  require_mvtnorm()
  look_by <- check_choice(look_by, c("calendar", "information"), "look_by")
  if (look_by == "calendar" && (!is.numeric(looks) || length(looks) < 2L ||
      !all(is.finite(looks)) || any(looks <= 0) || is.unsorted(looks, strictly = TRUE))) {
    vornix_abort("`looks` must be the calendar times of two or more data cuts, increasing ",
                 "and positive; got ", describe_value(looks), ".")
  }
  if (is.null(sim_args$accrual)) {
    vornix_abort("Group-sequential trials are cut in calendar time: give `accrual`, the ",
                 "period over which subjects enter, in `...`.")
  }
  if (inference != "influence") {
    vornix_abort("`looks` needs `inference = \"influence\"`: the looks' correlation comes ",
                 "from the subjects' influence values.")
  }
  if (!is.null(effect) && (!is.numeric(effect) || length(effect) != 1L ||
      !is.finite(effect) || effect == 0)) {
    vornix_abort("`effect` must be a single non-zero number, the planned difference of the ",
                 "areas; got ", describe_value(effect), ".")
  }
  true_difference <- truth$area[2] - truth$area[1]
  planned <- if (is.null(effect)) true_difference else effect
  design <- if (look_by == "calendar") {
    list(cuts = as.double(looks))
  } else {
    list(fractions = check_looks(looks),
         max_information = if (!is.null(max_information)) {
           check_max_information(max_information, NULL)
         })
  }
  design <- c(design, list(
    alpha = (1 - conf.level) / 2,
    direction = if (planned < 0) -1 else 1,
    spending = check_choice(spending, spending_types, "spending"),
    gamma = check_spending_parameter(gamma, "gamma")
  ))
  if (!is.null(futility)) {
    if (planned == 0) {
      vornix_abort("Futility boundaries spend `beta` under the planned difference, and the ",
                   "true difference of the trials is 0: give `effect`, the planned difference ",
                   "of the areas.")
    }
    design$futility <- list(
      spending = check_choice(futility, spending_types, "futility"),
      beta = check_error_rate(beta, "beta", 0.5),
      gamma = check_spending_parameter(futility_gamma, "futility_gamma"),
      effect = abs(planned)
    )
  }
  design
}

check_sample_sizes <- function(n) {
  ok <- is.numeric(n) && length(n) > 0L && all(is.finite(n)) && all(n >= 2) &&
    all(n == round(n)) && all(n <= .Machine$integer.max)
  if (!ok) {
    vornix_abort(
      "`n` must hold whole numbers of subjects per arm, each at least 2; got ",
      describe_value(n), "."
    )
  }
  sort(unique(as.integer(n)))
}

# Parameters and true areas of the two arms. simulate_vornix() checks the
# parameters and reports the truth with every trial; a trial of one subject
# per arm, with R's random-number state put back afterwards, gives both
# before any trial is drawn, so that the trials take the stream from where
# the caller left it.
scenario_truth <- function(tau, sim_args) {
  seed <- saved_seed()
  on.exit(restore_seed(seed), add = TRUE)
  truth <- do.call(simulate_vornix, c(list(n = 1, tau = tau), sim_args))$truth
  truth$n <- NULL
  if (nrow(truth) != 2L) {
    vornix_abort(
      "The trials must have two arms; the parameters in `...` describe ", nrow(truth),
      ". Give two values to `rate`, `death_rate` or `censor_rate`, for example ",
      "`rate = c(1, 0.7)`."
    )
  }
  truth
}

# One simulated trial: the estimated difference of the estimands (second
# arm minus first), its standard error and the p-value, as vornix_auc()
# computes them; NA when an arm's follow-up ends before tau. The simulated
# records start at time 0, the origin of the time alive. With `design`, a
# whole group-sequential trial (sequential_trial()).
power_trial <- function(size, tau, sim_args, inference, n_samples, estimand = "area",
                        rule = terminal_rule(NULL, 0, NULL), design = NULL) {
  if (!is.null(design)) {
    return(sequential_trial(size, tau, sim_args, design))
  }
  sim <- do.call(simulate_vornix, c(list(n = size, tau = tau), sim_args))$data
  arms <- split(sim[c("id", "status", "time", "value")], factor(sim$arm, unique(sim$arm)))
  recs <- lapply(arms, function(a) engine_records(as.double(a$id), a$status, a$time, a$value))
  if (any(vapply(recs, function(r) max(r$time) < tau, logical(1)))) {
    return(c(estimate = NA_real_, std.error = NA_real_, p.value = NA_real_))
  }
  areas <- lapply(names(recs), function(arm) {
    if (inference == "influence") {
      return(with_std_error(arm_influence(recs[[arm]], tau, "trapezoid", estimand, 0, rule)))
    }
    area <- if (estimand == "area" && today_rule(rule)) {
      arm_resampled_areas(recs[[arm]], arm, tau, "trapezoid", inference, n_samples,
                          parallel = FALSE)
    } else {
      arm_resampled_estimand(recs[[arm]], arm, tau, "trapezoid", estimand, 0, rule, inference,
                             n_samples, parallel = FALSE)
    }
    area$resamples <- area$resamples[[1]]
    area
  })
  difference <- area_difference(areas[[2]], areas[[1]], inference)
  c(estimate = difference$estimate, std.error = difference$std.error,
    p.value = difference$p.value)
}

# One simulated group-sequential trial (`design` from sequential_trials()):
# whether it crossed an efficacy boundary (`reject`: obeying the futility
# boundaries; `reject.ignoring.futility`: were they ignored), the look at
# which it stopped (`look`), whether that stop was for futility, the
# subjects entered by then and the calendar time of that look; with looks by
# information, each look's information fraction and calendar time (NA for
# looks the trial ended before). NA when an arm's follow-up ends before tau
# at some look.
sequential_trial <- function(size, tau, sim_args, design) {
  sim <- do.call(simulate_vornix, c(list(n = size, tau = tau), sim_args))$data
  vd <- prepare_records(
    list(id = sim$id, time = sim$time, status = sim$status, value = sim$value, arm = sim$arm),
    list(id = "id", time = "time", status = "status", value = "value", arm = "arm"),
    NULL, NULL, time_zero = list(values = sim$entry, column = "entry")
  )
  by_information <- !is.null(design$fractions)
  looks <- if (by_information) {
    information_looks(vd, tau, design$fractions, design$max_information)
  } else {
    lapply(design$cuts, function(at) look_at(vd, at, tau))
  }
  n_planned <- if (by_information) length(design$fractions) else length(design$cuts)
  if (any(vapply(looks, is.null, logical(1)))) {
    return(c(reject = NA_real_, look = NA_real_, n = NA_real_, duration = NA_real_,
             reject.ignoring.futility = NA_real_, futility = NA_real_,
             if (by_information) look_columns(rep(NA_real_, n_planned), rep(NA_real_, n_planned))))
  }
  information <- 1 / vapply(looks, `[[`, numeric(1), "variance")
  z <- design$direction * vapply(looks, `[[`, numeric(1), "estimate") * sqrt(information)
  fraction <- if (by_information) {
    look_fractions(information, design$max_information)
  } else {
    information / information[length(information)]
  }
  corr <- look_correlation(lapply(looks, `[[`, "units"))
  efficacy <- efficacy_bounds(fraction, corr, design$alpha, design$spending, design$gamma)
  crossed <- z >= efficacy
  rule <- design$futility
  lower <- if (is.null(rule)) {
    rep(-Inf, length(looks))
  } else {
    futility_bounds(fraction, corr, efficacy, rule$effect * sqrt(information), rule$beta,
                    rule$spending, rule$gamma)
  }
  # the last look ends the trial whatever its z; a futility stop is one
  # below the futility boundary at an interim look
  below <- c(z[-length(z)] <= lower[-length(z)], FALSE)
  stops <- which(crossed | below)
  stopped <- if (length(stops) > 0L) stops[1L] else length(looks)
  out <- c(reject = as.double(crossed[stopped]), look = stopped, n = looks[[stopped]]$n,
           duration = looks[[stopped]]$at, reject.ignoring.futility = as.double(any(crossed)),
           futility = as.double(below[stopped]))
  if (by_information) {
    taken <- seq_along(looks)
    out <- c(out, look_columns(
      replace(rep(NA_real_, n_planned), taken, fraction),
      replace(rep(NA_real_, n_planned), taken, vapply(looks, `[[`, numeric(1), "at"))
    ))
  }
  out
}

look_columns <- function(fraction, at) {
  k <- seq_along(fraction)
  c(stats::setNames(fraction, paste0("fraction.", k)), stats::setNames(at, paste0("time.", k)))
}

# The looks of a trial by information: at each planned fraction, the
# calendar time at which the information of the difference last rises to
# that fraction of the maximum (to within `information_tolerance`). The
# maximum is `max_information`, or when NULL the information at the end of
# the trial's follow-up. The information stops growing once every subject
# is followed to tau (or has ended follow-up): a fraction it does not
# reach is taken where it stops growing, and the trial ends at that look,
# the looks after it never happening. The information is read on a grid
# of 17 calendar times from the first at which both arms have a subject
# followed to tau up to the end of follow-up, and the crossing refined
# between two of them; it can fall between two early cuts, hence the last
# crossing. A planned fraction already passed at the first grid time, or
# at the previous look, adds no look. A list of look_at() results, or one
# NULL when the trial is unusable.
information_looks <- function(vd, tau, fractions, max_information) {
  end <- max(vd$subjects$time_zero + vd$subjects$end_time)
  last <- look_at(vd, end, tau)
  if (is.null(last)) {
    return(list(NULL))
  }
  maximum <- if (is.null(max_information)) information_of(last) else max_information
  times <- seq(earliest_look(vd, tau), end, length.out = 17L)
  grid <- c(lapply(times[-17L], function(at) look_at(vd, at, tau)), list(last))
  information <- vapply(grid, information_of, numeric(1))
  final <- information[[17L]]
  looks <- list()
  for (fraction in fractions) {
    target <- min(fraction * maximum, final)
    below <- which(information < target * (1 - information_tolerance))
    look <- if (length(below) == 0L) {
      grid[[1L]]
    } else {
      j <- max(below)
      first_reaching(vd, tau, target, times[j], information[j], grid[[j + 1L]])
    }
    if (length(looks) == 0L || look$at > looks[[length(looks)]]$at) {
      looks[[length(looks) + 1L]] <- look
    }
    if (target == final) break
  }
  looks
}

# How near a look by information comes to its target, relatively.
information_tolerance <- 0.002

information_of <- function(look) {
  if (is.null(look)) 0 else 1 / look$variance
}

# The information fractions of looks by information: each look's
# information over the maximum, the last look's being 1, since the final
# analysis spends whatever error is left.
look_fractions <- function(information, max_information) {
  maximum <- if (is.null(max_information)) information[length(information)] else max_information
  fraction <- information / maximum
  fraction[length(fraction)] <- 1
  fraction
}

# The first calendar time at which each arm has a subject followed to tau:
# before it no look can estimate the areas.
earliest_look <- function(vd, tau) {
  subjects <- vd$subjects
  reached <- subjects$end_time >= tau
  max(tapply(subjects$time_zero[reached] + tau, subjects$arm[reached], min))
}

# The look at which the information reaches `target` (to within
# `information_tolerance`) between the calendar time `from`, where it is
# `from_information` (below), and the look `high`, where it is reached.
# The information grows roughly linearly in calendar time between events,
# so the time is sought by regula falsi (Illinois variant), keeping a
# bracket whose upper end always reaches the target from below; it stops
# once that end is within the tolerance above the target too, or the
# bracket is 2^-10 of the first.
first_reaching <- function(vd, tau, target, from, from_information, high) {
  gap <- function(information) information / target - 1 + information_tolerance
  a <- from
  b <- high$at
  width <- b - a
  g_low <- gap(from_information)
  g_high <- gap(information_of(high))
  side <- 0
  while (g_high > 2 * information_tolerance && (b - a) > width * 2^-10) {
    at <- b - g_high * (b - a) / (g_high - g_low)
    at <- min(max(at, a + (b - a) / 64), b - (b - a) / 64)
    look <- look_at(vd, at, tau)
    g <- gap(information_of(look))
    if (g >= 0) {
      b <- at
      high <- look
      g_high <- g
      if (side == 1) g_low <- g_low / 2
      side <- 1
    } else {
      a <- at
      g_low <- g
      if (side == -1) g_high <- g_high / 2
      side <- -1
    }
  }
  high
}

# look_difference() of the data cut at calendar time `at`, which it records.
look_at <- function(vd, at, tau) {
  look <- look_difference(cut_data(vd, at), tau)
  if (!is.null(look)) look$at <- at
  look
}

# The difference of the two arms' areas up to tau (second minus first) in
# the data at one cut, its variance and its subjects' terms (as
# look_correlation() takes them); NULL when an arm is not followed to tau.
look_difference <- function(vd, tau) {
  if (any(tabulate(as.integer(vd$subjects$arm), 2L) < 2L)) {
    return(NULL)
  }
  ends <- subjects_by_arm(vd, "end_time")
  if (any(vapply(ends, max, numeric(1)) < tau)) {
    return(NULL)
  }
  fits <- lapply(vd$arms, function(a) with_std_error(arm_influence(arm_records(vd, a), tau,
                                                                   "trapezoid")))
  sign <- c(-1, 1)
  terms <- unlist(lapply(1:2, function(j) sign[j] * fits[[j]]$psi[, 1L] / fits[[j]]$n))
  list(
    estimate = fits[[2]]$estimate - fits[[1]]$estimate,
    variance = fits[[1]]$std.error^2 + fits[[2]]$std.error^2,
    units = list(key = vd$subjects$id, term = terms), n = nrow(vd$subjects)
  )
}

# The trials of `trial_sizes` against the store of their chunks in
# `checkpoint` (see checkpoint.R), each analysed by `run_trial(size)`
# (sequential mode) or `power_trial(size, ...)` with `trial_args` (parallel
# mode), as a list of their results in order. Only the chunks not saved
# yet are run.
run_checkpointed <- function(checkpoint, trial_sizes, trial_args, run_trial, parallel) {
  store <- checkpoint_store(checkpoint, trial_sizes, trial_args, parallel)
  chunks <- split(seq_along(trial_sizes), (seq_along(trial_sizes) - 1L) %/% trials_per_chunk)
  names(chunks) <- NULL
  if (parallel) {
    seeds <- trial_streams(length(trial_sizes))
    saved <- lapply(seq_along(chunks), read_chunk, store = store)
    missing <- which(vapply(saved, is.null, logical(1)))
    if (length(missing) > 0L) {
      parallel_lapply(missing, run_chunk_saving,
        store = store, chunks = chunks, trial_sizes = trial_sizes, seeds = seeds,
        trial_args = trial_args,
        weight = function(k) length(chunks[[k]]), label = "VORNIX power",
        future_seed = seeds[vapply(chunks[missing], `[`, integer(1), 1L)]
      )
      check_chunks_written(store, missing)
      saved[missing] <- lapply(missing, read_chunk, store = store, recompute = FALSE)
    }
    trials <- lapply(saved, `[[`, "trials")
  } else {
    trials <- run_with_bar(seq_along(chunks), function(k) {
      saved <- read_chunk(store, k)
      if (is.null(saved)) {
        saved <- list(trials = lapply(trial_sizes[chunks[[k]]], run_trial), seed = saved_seed())
        write_chunk(store, k, saved$trials, saved$seed)
      } else {
        restore_seed(saved$seed)
      }
      saved$trials
    }, "VORNIX power")
  }
  unlist(trials, recursive = FALSE)
}

# One chunk of trials on a worker, each trial on its own stream, saved
# before the next chunk starts.
run_chunk_saving <- function(k, store, chunks, trial_sizes, seeds, trial_args) {
  trials <- lapply(chunks[[k]], function(i) {
    restore_seed(seeds[[i]])
    do.call(power_trial, c(list(trial_sizes[i]), trial_args))
  })
  write_chunk(store, k, trials)
  invisible(NULL)
}

# lapply() with a console progress bar over the elements of X.
run_with_bar <- function(X, FUN, label) {
  on.exit(close_progress_bar(environment()), add = TRUE)
  bar <- cli::cli_progress_bar(label, total = length(X), clear = TRUE, .auto_close = FALSE)
  lapply(X, function(x) {
    out <- FUN(x)
    cli::cli_progress_update(id = bar)
    out
  })
}

warn_unusable <- function(trials, sizes, tau, column) {
  unusable <- tapply(is.na(trials[, column]), sizes, sum)
  unusable <- unusable[unusable > 0]
  if (length(unusable) > 0L) {
    warning(
      "In ", paste0(unusable, " trials at n = ", names(unusable), collapse = ", "),
      ", an arm's follow-up ended before tau = ", format(tau),
      "; they count as not significant.",
      call. = FALSE
    )
  }
}

summarise_power <- function(trials, sizes, alpha) {
  rows <- lapply(split(seq_along(sizes), sizes), function(i) {
    tr <- trials[i, , drop = FALSE]
    reject <- !is.na(tr[, "p.value"]) & tr[, "p.value"] < alpha
    power <- mean(reject)
    data.frame(
      n = sizes[i[1]],
      power = power,
      mc.se = sqrt(power * (1 - power) / length(i)),
      estimate = mean(tr[, "estimate"], na.rm = TRUE),
      sd.estimate = stats::sd(tr[, "estimate"], na.rm = TRUE),
      std.error = mean(tr[, "std.error"], na.rm = TRUE)
    )
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# Power, expected size and duration and the probability of stopping at
# each look, by sample size; an unusable trial counts as going on to the
# last look without rejecting. With futility boundaries, `power` is the
# probability of rejecting when they are obeyed, beside the probability of
# crossing an efficacy boundary were they ignored, and the probability of
# stopping for futility at each interim look; with looks by information,
# the mean information fraction and calendar time of each look.
summarise_sequential <- function(trials, sizes, design) {
  by_information <- !is.null(design$fractions)
  n_looks <- if (by_information) length(design$fractions) else length(design$cuts)
  rows <- lapply(split(seq_along(sizes), sizes), function(i) {
    tr <- trials[i, , drop = FALSE]
    rejected <- function(column) !is.na(tr[, column]) & tr[, column] == 1
    look <- ifelse(is.na(tr[, "look"]), n_looks, tr[, "look"])
    power <- mean(rejected("reject"))
    stops <- tabulate(look, n_looks) / length(i)
    row <- data.frame(
      n = sizes[i[1]], power = power, mc.se = sqrt(power * (1 - power) / length(i)),
      expected.n = mean(tr[, "n"], na.rm = TRUE),
      expected.duration = mean(tr[, "duration"], na.rm = TRUE),
      stats::setNames(as.list(stops), paste0("stop.", seq_len(n_looks)))
    )
    if (!is.null(design$futility)) {
      interim <- seq_len(n_looks - 1L)
      futile <- tabulate(look[rejected("futility")], n_looks)[interim] / length(i)
      row <- data.frame(
        row[c("n", "power", "mc.se")],
        power.ignoring.futility = mean(rejected("reject.ignoring.futility")),
        row[setdiff(names(row), c("n", "power", "mc.se"))],
        stats::setNames(as.list(futile), paste0("futility.", interim))
      )
    }
    if (by_information) {
      k <- seq_len(n_looks)
      means <- colMeans(tr[, c(paste0("fraction.", k), paste0("time.", k)), drop = FALSE],
                        na.rm = TRUE)
      row <- data.frame(row, as.list(means))
    }
    row
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}
