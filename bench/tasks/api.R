# The analysis functions users call next to the engine calls of the same
# work on the same records, so that the analysis layer's own cost shows.
# Rows on prepared data (vornix_data() run beforehand, untimed) use the
# simulated records of simulate_records(), one group of subjects (arm
# "all"):
#   - vornix_auc(), influence inference, at 2 x 10^5 subjects next to
#     EstimatorR + InfluenceR, and next to the three engine calls the fit
#     makes (with its compact curve), which separates the layer's own cost
#     from the curve's;
#   - vornix_auc() with 200 bootstrap / 1000 perturbation resamples at
#     2 x 10^4 subjects, progress bar on, next to EstimatorR plus one
#     BootstrapSamplesR / PerturbationR call of as many resamples;
#   - vornix_curve(bands = TRUE, n_samples = 200) at 2 x 10^5 subjects next
#     to one BootstrapSamplesR call of 200 curves on the display grid;
#   - the same vornix_auc() on prepared data against its figure of
#     `prepared_reference` (lib/args.R), read as its ratio to its three
#     engine calls, so that a change in the analysis layer shows apart from
#     the machine's speed.
# Rows on a raw data frame, as users pass it:
#   - vornix_auc(), influence inference, one tau, on a data frame of
#     simulate_vornix() with two arms and about 10^6 records sorted by
#     subject and time, next to EstimatorR + InfluenceR on each arm's
#     prepared columns: the checks and preparation of the data are timed
#     (a guard that the cost does not grow);
#   - from one row per subject, as survival data come: vornix_from_survival()
#     and vornix_auc(method = "right") on 10^6 subjects in two arms (the
#     restricted mean survival time of each arm and their difference), next
#     to survival::survfit() and summary(rmean =), the same areas from the
#     Kaplan-Meier fit (left out without survival);
#   - the peak memory of vornix_curve(bands = TRUE) (fresh R process, from
#     the data frame of the 2 x 10^5 subjects above) against the input
#     columns, shown next to the peak of its BootstrapSamplesR call alone
#     (fresh R process, given the prepared records), the part of the peak
#     that the analysis layer does not hold.
# Rows of the answers built on the influence values, at 2 x 10^5 subjects:
#   - vornix_auc(estimand = "while_alive") next to vornix_auc() (two areas
#     and their influence values against one), on prepared data;
#   - vornix_auc(cluster = "site") next to vornix_auc(), both from the data
#     frame with a column of 1,000 sites;
#   - vornix_pseudo() next to vornix_influence(), on prepared data;
#   - vornix_sample_size() from a fit, in seconds.
# Rows of the value after the terminal event, at 2 x 10^5 subjects on
# prepared data, each next to the fit of the default rule (the value 0 from
# the terminal event on):
#   - vornix_auc(after_terminal = "last"), the area under the frozen value's
#     curve (for a count, the mean number of events with death competing);
#   - vornix_auc(estimand = "mean_at_tau") under each rule, next to the area
#     fit of the same rule;
#   - vornix_auc(estimand = "while_alive_rate"), the frozen value at tau per
#     unit of time alive.
# And the size of a vornix_auc() fit against the input columns.
# Subgroups, on the 2 x 10^5 subjects split into two arms as for the
# adjustment rows below: vornix_subgroups() by one binary factor of a
# baseline table next to one vornix_auc() of all subjects.
# Adjustment, on the 2 x 10^5 subjects above split into two arms by
# identifier, with 5 covariate columns from a baseline table (three normal,
# one binary, one factor of two levels), each next to the same call
# unadjusted:
#   - vornix_auc(covariates =), influence inference, one tau;
#   - vornix_area_curve(covariates =) on a grid of 50 taus.

# Runs of each task at least, so that a median is read even of tasks that
# run for seconds.
api_min_runs <- 3L

# The raw data frame: simulate_vornix() with its default rates expects about
# 4.6 records per subject, so about 10^6 records in all.
raw_subjects_per_arm <- 109000L
raw_tau <- 4

# The simulated records at n subjects as engine columns (`d`), as a data
# frame (`df`), prepared by vornix_data() (`vd`) and as the prepared arm's
# engine columns (`rec`). The cost accumulates from entry, so it is 0
# before a subject's first record.
api_data <- function(n) {
  set.seed(n)
  d <- simulate_records(n)
  df <- data.frame(id = d$idx, time = d$time, status = d$status, value = d$value)
  vd <- VORNIX::vornix_data(df, fill_before_first = 0)
  list(d = d, df = df, vd = vd, rec = prepared_arms(vd)[[1]])
}

# One row per subject in two arms (`arm`), follow-up `t` ending in death
# (`e` = 1) or censoring, as survival data come; tau at the 70% quantile of
# follow-up.
survival_rows <- function(n) {
  death <- stats::rexp(n, 0.15)
  censor <- stats::runif(n, 2, 12)
  t <- pmin(death, censor)
  list(
    rows = data.frame(t = t, e = as.numeric(death <= censor), arm = sample(c("A", "B"), n, TRUE)),
    tau = stats::quantile(t, 0.7, names = FALSE)
  )
}

survival_tasks <- function(data) {
  rows <- data$rows
  tau <- data$tau
  list(
    `vornix_from_survival()+vornix_auc()` = function() {
      records <- VORNIX::vornix_from_survival(rows, time = "t", status = "e")
      VORNIX::vornix_auc(records, arm = "arm", tau = tau, method = "right")
    },
    `survfit()+summary(rmean)` = function() {
      summary(survival::survfit(survival::Surv(t, e) ~ arm, data = rows), rmean = tau)$table
    }
  )
}

influence_tasks <- function(data) {
  rec <- data$rec
  tau <- data$d$tau
  compact_grid <- compact_curve_grid(data$vd, rec, tau)
  list(
    `vornix_auc(prepared)` = function() VORNIX::vornix_auc(data$vd, tau = tau),
    `EstimatorR+InfluenceR` = function() {
      routine_area(rec, tau)
      routine_influence(rec, tau)
    },
    `EstimatorR+InfluenceR+curve` = function() {
      routine_area(rec, tau)
      routine_influence(rec, tau)
      routine_curve(rec, compact_grid)
    }
  )
}

band_tasks <- function(data) {
  rec <- data$rec
  display <- display_grid(rec)
  list(
    `vornix_curve(bands)` = function() VORNIX::vornix_curve(data$vd, bands = TRUE, n_samples = n_bootstrap),
    `BootstrapSamplesR(display grid)` = function() {
      routine_bootstrap(rec, n_bootstrap, display, NULL, area_only = FALSE)
    }
  )
}

# Peak memory of the bands from the data frame and of their engine call
# alone, each in a fresh process; NULL where the kernel's figures are
# missing.
band_peaks <- function(data, vornix_lib) {
  if (!can_measure_peaks()) {
    return(NULL)
  }
  list(
    bands = child_peak(data$df, function(df) {
      VORNIX::vornix_curve(df, bands = TRUE, n_samples = 200L, fill_before_first = 0)
    }, vornix_lib),
    engine = child_peak(c(data$rec, list(display = display_grid(data$rec))), function(d) {
      routine_bootstrap(d, 200L, d$display, NULL, area_only = FALSE)
    }, vornix_lib)
  )
}

raw_frame_tasks <- function(frame) {
  arms <- prepared_arms(VORNIX::vornix_data(frame, arm = "arm"))
  list(
    `vornix_auc(data frame)` = function() VORNIX::vornix_auc(frame, arm = "arm", tau = raw_tau),
    `EstimatorR+InfluenceR, each arm` = function() {
      for (rec in arms) {
        routine_area(rec, raw_tau)
        routine_influence(rec, raw_tau)
      }
    }
  )
}

# The prepared records in two arms (odd and even identifiers) and a
# baseline table of 5 covariate columns, one row per subject. Each arm
# needs a record at the common origin: subjects 1 and 2 get one at time 0,
# value 0, which the others, entering later, share through their value 0
# before entry.
adjusted_data <- function(data) {
  df <- data$df
  df <- rbind(data.frame(id = c(1, 2), time = 0, status = 1, value = 0), df)
  df$arm <- ifelse(df$id %% 2 == 0, "even", "odd")
  ids <- unique(df$id)
  baseline <- data.frame(
    id = ids, x1 = stats::rnorm(length(ids)), x2 = stats::rnorm(length(ids)),
    x3 = stats::runif(length(ids)), flag = stats::rbinom(length(ids), 1, 0.4),
    site = factor(sample(c("north", "south"), length(ids), replace = TRUE))
  )
  list(vd = VORNIX::vornix_data(df, arm = "arm", fill_before_first = 0), baseline = baseline,
       tau = data$d$tau)
}

# The records in the two arms of adjusted_data() with a baseline table of
# one binary factor, `sex`. Each arm of each subgroup needs a record at the
# common origin: subjects 1 to 4, one of each arm and sex, get one at time
# 0, value 0.
subgroup_data <- function(data) {
  df <- rbind(data.frame(id = 1:4, time = 0, status = 1, value = 0), data$df)
  df$arm <- ifelse(df$id %% 2 == 0, "even", "odd")
  ids <- unique(df$id)
  sex <- sample(c("female", "male"), length(ids), replace = TRUE)
  sex[1:4] <- c("female", "female", "male", "male")
  list(vd = VORNIX::vornix_data(df, arm = "arm", fill_before_first = 0),
       baseline = data.frame(id = ids, sex = factor(sex)), tau = data$d$tau)
}

subgroup_tasks <- function(data) {
  list(
    `vornix_auc(two arms)` = function() VORNIX::vornix_auc(data$vd, tau = data$tau),
    `vornix_subgroups(by = ~ sex)` = function() {
      VORNIX::vornix_subgroups(data$vd, by = ~ sex, baseline = data$baseline, tau = data$tau)
    }
  )
}

# The records of adjusted_data()'s two arms in calendar time: subjects
# enter uniformly over 10 units of time (subjects 1 and 2, holding the
# records at the origin, at 0), and three cuts take the data at tau + 0.5,
# tau + 4 and after every record, so the last look is the whole data; the
# interim looks then have about 0.29 and 0.66 of the information, near the
# third and two thirds of planned looks.
monitor_data <- function(data) {
  df <- rbind(data.frame(id = c(1, 2), time = 0, status = 1, value = 0), data$df)
  df$arm <- ifelse(df$id %% 2 == 0, "even", "odd")
  entry <- c(0, 0, stats::runif(max(df$id) - 2, 0, 10))
  df$entry <- entry[df$id]
  tau <- data$d$tau
  list(vd = VORNIX::vornix_data(df, arm = "arm", fill_before_first = 0, time_zero = "entry"),
       tau = tau, cuts = c(tau + 0.5, tau + 4, max(df$entry + df$time) + 1))
}

monitor_tasks <- function(data) {
  list(
    `vornix_auc(final data)` = function() VORNIX::vornix_auc(data$vd, tau = data$tau),
    `vornix_monitor(3 looks)` = function() {
      VORNIX::vornix_monitor(data$vd, cuts = data$cuts, tau = data$tau)
    }
  )
}

adjustment_tasks <- function(data) {
  covariates <- ~ x1 + x2 + x3 + flag + site
  taus <- seq(data$tau / 50, data$tau, length.out = 50)
  list(
    `vornix_auc(unadjusted)` = function() VORNIX::vornix_auc(data$vd, tau = data$tau),
    `vornix_auc(5 covariates)` = function() {
      VORNIX::vornix_auc(data$vd, tau = data$tau, covariates = covariates, baseline = data$baseline)
    },
    `vornix_area_curve(unadjusted)` = function() VORNIX::vornix_area_curve(data$vd, tau = taus),
    `vornix_area_curve(5 covariates)` = function() {
      VORNIX::vornix_area_curve(data$vd, tau = taus, covariates = covariates,
                                baseline = data$baseline)
    }
  )
}

estimand_tasks <- function(data) {
  tau <- data$d$tau
  sited <- data$df
  sited$site <- data$df$id %% 1000
  fit <- VORNIX::vornix_auc(data$vd, tau = tau)
  list(
    `vornix_auc(prepared)` = function() VORNIX::vornix_auc(data$vd, tau = tau),
    `vornix_auc(while_alive)` = function() {
      VORNIX::vornix_auc(data$vd, tau = tau, estimand = "while_alive")
    },
    `vornix_auc(data frame)` = function() {
      VORNIX::vornix_auc(sited, tau = tau, fill_before_first = 0)
    },
    `vornix_auc(data frame, cluster)` = function() {
      VORNIX::vornix_auc(sited, tau = tau, fill_before_first = 0, cluster = "site")
    },
    `vornix_influence(prepared)` = function() VORNIX::vornix_influence(data$vd, tau = tau),
    `vornix_pseudo(prepared)` = function() VORNIX::vornix_pseudo(data$vd, tau = tau),
    `vornix_sample_size(fit)` = function() VORNIX::vornix_sample_size(fit, difference = 0.1)
  )
}

terminal_tasks <- function(data) {
  tau <- data$d$tau
  fit <- function(...) VORNIX::vornix_auc(data$vd, tau = tau, ...)
  list(
    `vornix_auc(zero)` = function() fit(),
    `vornix_auc(last)` = function() fit(after_terminal = "last"),
    `vornix_auc(zero, mean_at_tau)` = function() fit(estimand = "mean_at_tau"),
    `vornix_auc(last, mean_at_tau)` = function() fit(after_terminal = "last", estimand = "mean_at_tau"),
    `vornix_auc(last, while_alive_rate)` = function() {
      fit(after_terminal = "last", estimand = "while_alive_rate")
    }
  )
}

resampling_tasks <- function(data) {
  rec <- data$rec
  tau <- data$d$tau
  grid <- sort(unique(rec$time))
  list(
    `vornix_auc(bootstrap)` = function() {
      VORNIX::vornix_auc(data$vd, tau = tau, inference = "bootstrap", n_samples = n_bootstrap)
    },
    `EstimatorR+BootstrapSamplesR` = function() {
      routine_area(rec, tau)
      routine_bootstrap(rec, n_bootstrap, grid, tau, replace_na = TRUE)
    },
    `vornix_auc(perturbation)` = function() {
      VORNIX::vornix_auc(data$vd, tau = tau, inference = "perturbation", n_samples = n_perturbation)
    },
    `EstimatorR+PerturbationR` = function() {
      routine_area(rec, tau)
      routine_perturbation(rec, n_perturbation, tau)
    }
  )
}

api_targets <- function(timed, peaks, fit, input, raw_records, clock) {
  ratio <- function(part, task, reference) median_ratio(timed[[part]], task, reference, clock)
  at_large <- sprintf("at n = %s", count_text(large_n))
  at_resample <- sprintf("at n = %s", count_text(resample_n))
  band_peak <- if (is.null(peaks)) NA_real_ else peaks$bands$peak
  engine_peak <- if (is.null(peaks)) NA_real_ else peaks$engine$peak
  reset <- !is.null(peaks) && peaks$bands$reset && peaks$engine$reset
  over_engine <- ratio("influence", "vornix_auc(prepared)", "EstimatorR+InfluenceR+curve")
  rbind(
    target_rows(
      paste("vornix_auc() influence inference on prepared data vs EstimatorR + InfluenceR", at_large),
      ratio("influence", "vornix_auc(prepared)", "EstimatorR+InfluenceR"), 1.5,
      note = sprintf("%.2fx its three engine calls (area, influence, compact curve)", over_engine)
    ),
    target_rows(
      paste("An analysis of a vornix_data() object made once: vornix_auc() on prepared data",
            "vs its figure at", prepared_reference$version, at_large),
      over_engine / prepared_reference$over_engine, 1.1,
      note = sprintf("%.2fx its three engine calls, against %.3gx then", over_engine,
                     prepared_reference$over_engine)
    ),
    target_rows(
      sprintf(
        "vornix_auc() influence inference on a raw data frame of %s records in two arms vs EstimatorR + InfluenceR on each arm's prepared columns (a guard)",
        count_text(raw_records)
      ),
      ratio("raw", "vornix_auc(data frame)", "EstimatorR+InfluenceR, each arm"), 2.0
    ),
    target_rows(
      sprintf(
        "vornix_from_survival() + vornix_auc(method = \"right\"), two arms, vs survfit() + summary(rmean =) at n = %s",
        count_text(survival_n)
      ),
      ratio("survival", "vornix_from_survival()+vornix_auc()", "survfit()+summary(rmean)"), 1.0
    ),
    target_rows(
      paste("vornix_monitor() with 3 looks vs one vornix_auc() of the final data, two arms,",
            at_large),
      ratio("monitoring", "vornix_monitor(3 looks)", "vornix_auc(final data)"), 3.5
    ),
    target_rows(
      paste("vornix_subgroups(by = ~ one binary factor) vs one vornix_auc(), two arms,", at_large),
      ratio("subgroups", "vornix_subgroups(by = ~ sex)", "vornix_auc(two arms)"), 2.2
    ),
    target_rows(
      sprintf("vornix_auc() %s, %d resamples, progress bar on, vs the engine calls %s",
              c("bootstrap", "perturbation"), c(n_bootstrap, n_perturbation), at_resample),
      c(ratio("resampling", "vornix_auc(bootstrap)", "EstimatorR+BootstrapSamplesR"),
        ratio("resampling", "vornix_auc(perturbation)", "EstimatorR+PerturbationR")), 1.1
    ),
    target_rows(
      sprintf("vornix_curve(bands = TRUE, n_samples = %d) vs BootstrapSamplesR on the display grid %s",
              n_bootstrap, at_large),
      ratio("bands", "vornix_curve(bands)", "BootstrapSamplesR(display grid)"), 1.5
    ),
    target_rows(
      paste("vornix_curve(bands = TRUE) peak memory above the data frame", at_large), band_peak / input, 4,
      note = sprintf(
        "%s above the input columns' %s; its BootstrapSamplesR call alone: %s = %.2fx%s",
        bytes_text(band_peak), bytes_text(input), bytes_text(engine_peak), engine_peak / input,
        if (reset) "" else "; peak not reset before the call"
      )
    ),
    target_rows(
      sprintf("vornix_%s() adjusted for 5 covariates vs unadjusted %s",
              c("auc", "area_curve"), c(at_large, paste(at_large, "on 50 taus"))),
      c(ratio("adjustment", "vornix_auc(5 covariates)", "vornix_auc(unadjusted)"),
        ratio("adjustment", "vornix_area_curve(5 covariates)", "vornix_area_curve(unadjusted)")),
      1.2
    ),
    target_rows(
      paste("vornix_auc(estimand = \"while_alive\") vs vornix_auc() on prepared data", at_large),
      ratio("estimands", "vornix_auc(while_alive)", "vornix_auc(prepared)"), 2.2
    ),
    target_rows(
      paste("vornix_auc(after_terminal = \"last\") vs vornix_auc() on prepared data", at_large),
      ratio("terminal", "vornix_auc(last)", "vornix_auc(zero)"), 2
    ),
    target_rows(
      sprintf("vornix_auc(estimand = \"mean_at_tau\") vs the area's fit, after_terminal = \"%s\", %s",
              c("zero", "last"), at_large),
      c(ratio("terminal", "vornix_auc(zero, mean_at_tau)", "vornix_auc(zero)"),
        ratio("terminal", "vornix_auc(last, mean_at_tau)", "vornix_auc(last)")), 1.3
    ),
    target_rows(
      paste("vornix_auc(estimand = \"while_alive_rate\", after_terminal = \"last\") vs vornix_auc()",
            "on prepared data", at_large),
      ratio("terminal", "vornix_auc(last, while_alive_rate)", "vornix_auc(zero)"), 2.5
    ),
    target_rows(
      paste("vornix_auc(cluster = \"site\"), 1,000 sites, vs vornix_auc() from the data frame", at_large),
      ratio("estimands", "vornix_auc(data frame, cluster)", "vornix_auc(data frame)"), 1.1
    ),
    target_rows(
      paste("vornix_pseudo() vs vornix_influence() on prepared data", at_large),
      ratio("estimands", "vornix_pseudo(prepared)", "vornix_influence(prepared)"), 1.2
    ),
    target_rows(
      paste("vornix_sample_size() from a fit", at_large),
      timed$estimands[[clock]][timed$estimands$task == "vornix_sample_size(fit)"], 1, unit = " s"
    ),
    target_rows(
      paste("Size of a vornix_auc() fit but its subjects' values", at_large),
      fit$size / input, 0.2,
      note = sprintf("%s against the input columns' %s: estimates, %d curve rows, subjects' first and end times",
                     bytes_text(fit$size), bytes_text(input), fit$curve_rows)
    ),
    target_rows(
      paste("The subjects' values a vornix_auc() fit keeps for augment(), per subject", at_large),
      fit$subject_bytes / fit$n_subjects, 24, unit = " bytes",
      note = "identifier, order in the data and influence value at one tau"
    )
  )
}

# Times every analysis row, prints their tables and targets and returns the
# timings.
run_api_benchmarks <- function(vornix_lib, clock) {
  options(cli.progress_show_after = 0) # the progress bar is drawn, as for a user
  cat("\nAnalysis functions against the engine calls of the same work\n")
  timed <- list()

  message(sprintf("analysis: influence inference at n = %s", count_text(large_n)))
  big <- api_data(large_n)
  timed$influence <- measure(influence_tasks(big), min_runs = api_min_runs)
  input <- input_bytes(big$d)
  fit <- VORNIX::vornix_auc(big$vd, tau = big$d$tau)
  fit <- list(size = as.numeric(utils::object.size(fit[names(fit) != "subjects"])),
              subject_bytes = as.numeric(utils::object.size(fit$subjects)),
              n_subjects = length(fit$subjects$id), curve_rows = nrow(fit$curves))

  message(sprintf("analysis: adjustment for covariates and subgroups at n = %s", count_text(large_n)))
  timed$adjustment <- measure(adjustment_tasks(adjusted_data(big)), min_runs = api_min_runs)
  timed$subgroups <- measure(subgroup_tasks(subgroup_data(big)), min_runs = api_min_runs)
  if (requireNamespace("mvtnorm", quietly = TRUE)) {
    message(sprintf("analysis: monitoring over three data cuts at n = %s", count_text(large_n)))
    timed$monitoring <- measure(monitor_tasks(monitor_data(big)), min_runs = api_min_runs)
  }

  message(sprintf("analysis: while-alive mean, clusters, pseudo-values and sample size at n = %s",
                  count_text(large_n)))
  timed$estimands <- measure(estimand_tasks(big), min_runs = api_min_runs)

  message(sprintf("analysis: the value after the terminal event at n = %s", count_text(large_n)))
  timed$terminal <- measure(terminal_tasks(big), min_runs = api_min_runs)

  message(sprintf("analysis: bootstrap bands at n = %s", count_text(large_n)))
  timed$bands <- measure(band_tasks(big), min_runs = api_min_runs)
  peaks <- band_peaks(big, vornix_lib)
  rm(big)

  set.seed(raw_subjects_per_arm)
  frame <- VORNIX::simulate_vornix(n = raw_subjects_per_arm, arms = c("A", "B"))$data
  raw_records <- nrow(frame)
  message(sprintf("analysis: influence inference on a raw data frame of %s records", count_text(raw_records)))
  timed$raw <- measure(raw_frame_tasks(frame), min_runs = api_min_runs)
  rm(frame)

  if (requireNamespace("survival", quietly = TRUE)) {
    message(sprintf("analysis: one row per subject at n = %s", count_text(survival_n)))
    set.seed(survival_n)
    timed$survival <- measure(survival_tasks(survival_rows(survival_n)), min_runs = api_min_runs)
  }

  message(sprintf("analysis: resampling at n = %s", count_text(resample_n)))
  timed$resampling <- measure(resampling_tasks(api_data(resample_n)), min_runs = api_min_runs)

  sizes <- c(
    influence = sprintf("n = %s, prepared", count_text(large_n)),
    adjustment = sprintf("n = %s, prepared, two arms", count_text(large_n)),
    subgroups = sprintf("n = %s, prepared, two arms, baseline table", count_text(large_n)),
    monitoring = sprintf("n = %s, prepared, two arms, three cuts, tau fixed", count_text(large_n)),
    estimands = sprintf("n = %s, prepared or data frame", count_text(large_n)),
    terminal = sprintf("n = %s, prepared", count_text(large_n)),
    bands = sprintf("n = %s, prepared", count_text(large_n)),
    raw = sprintf("%s records, two arms, raw data frame", count_text(raw_records)),
    survival = sprintf("n = %s, one row per subject, two arms", count_text(survival_n)),
    resampling = sprintf("n = %s, prepared", count_text(resample_n))
  )
  for (part in names(timed)) {
    show_table(
      sprintf("%s (%s)", part, sizes[[part]]),
      data.frame(task = timed[[part]]$task, time = time_text(timed[[part]][[clock]], timed[[part]]$runs))
    )
  }
  report_targets("Targets of the analysis functions", api_targets(timed, peaks, fit, input, raw_records, clock))
  do.call(rbind, timed)
}
