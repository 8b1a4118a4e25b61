#' Area under the mean curve, by arm, with contrasts between arms
#'
#' Estimates for each arm the area under the mean curve of the value up to
#' the truncation time `tau`, with a standard error and a confidence
#' interval, and, with two or more arms, contrasts of every arm against a
#' reference arm: the difference and the ratio of the areas, each with a
#' confidence interval and a two-sided p-value.
#'
#' @section Mean curve and area:
#' At time t the mean curve is `surv(t) * d(t) / y(t)`: the Kaplan-Meier
#' probability of being free of the terminal event just before t, times the
#' mean value of the subjects still followed at t (`d / y`, the mean
#' carried-forward value over all subjects divided by the proportion still
#' followed). It is evaluated at every distinct record time of the arm and
#' integrated from the origin (the first record time, common to every arm;
#' see [vornix_data()]) up to `tau` with the rule
#' `method`: `"trapezoid"` (linear between record times), `"left"` or
#' `"right"` (the curve held constant from the left or right end of every
#' interval). When the value is a cumulative count of events, the area is
#' the mean number of events experienced while alive, summed over time.
#'
#' @section Truncation time:
#' `tau` must lie inside the follow-up of every arm: greater than the latest
#' of the arms' first record times and at most the earliest of the arms' last
#' follow-up times, so that every arm has subjects under observation up to
#' `tau`. When `tau` is not given it is that upper end (the time up to which
#' every arm is followed, as usual for restricted mean survival), and the
#' printed result says that it was chosen by default. Often only a few
#' subjects of one arm are still followed there; when an arm has fewer than
#' 10 subjects, or fewer than 5% of its subjects, followed at the default
#' `tau`, a message says so and suggests the latest `tau` at which every arm
#' still has that many. The column `n.tau` of the estimates gives the number
#' followed at `tau` in every arm.
#'
#' Several truncation times may be given at once, as in `tau = c(1, 2, 3)`:
#' every table then has one block of rows per `tau` (in increasing order),
#' marked by its column `tau`. Each area is exactly the one a call with that
#' `tau` alone gives.
#'
#' @section Inference:
#' * `"influence"` (default): the standard error of an arm's area is
#'   `sqrt(sum(psi^2)) / n`, with `psi` the subjects' influence values
#'   ([vornix_influence()]) and `n` the arm's number of subjects; Wald
#'   intervals.
#' * `"perturbation"`: the influence values are multiplied by independent
#'   standard normal weights, `n_samples` times; the standard error is the
#'   standard deviation of the resampled means; Wald intervals.
#' * `"bootstrap"`: `n_samples` resamples of whole subjects, drawn within
#'   each arm; the standard error is the standard deviation of the resampled
#'   areas and the intervals are percentile intervals. A resample in which
#'   nobody is followed up to some time before `tau` adds no area after that
#'   time.
#'
#' Resampling draws from R's random-number generator, so [set.seed()] makes
#' it reproducible; long runs show a progress bar. With several `tau`, every
#' `tau` uses the same resamples (the same subjects drawn, or the same
#' weights): the generator is set back to its state before the first `tau`
#' for each further one, and afterwards is where a single run leaves it. The
#' resampled areas of an arm at the different `tau` therefore come from the
#' same resampled data sets, and the results at each `tau` are exactly those
#' of a call with that `tau` alone from the same state of the generator.
#'
#' Arms are independent. For `"influence"` and `"perturbation"`, the
#' difference has standard error `sqrt(se1^2 + se0^2)` and the log ratio
#' `sqrt((se1 / a1)^2 + (se0 / a0)^2)` (delta method); intervals for the
#' ratio are formed on the log scale and transformed back. Adjusted arms are
#' correlated (section *Covariate adjustment*): their covariance `cov` then
#' enters as `- 2 * cov` and `- 2 * cov / (a1 * a0)` under the square roots.
#' For
#' `"bootstrap"`, contrasts are computed resample by resample, with
#' percentile intervals. P-values are two-sided Wald tests of no difference
#' (difference 0, log ratio 0). The ratio is reported only when both areas
#' are positive. The `std.error` given for a ratio is `ratio * se(log ratio)`.
#' With `"bootstrap"`, a resample in which an area is not positive has no
#' log ratio: when there is one or more, the ratio's standard error, interval
#' and p-value are `NA`, and a message gives their number (the difference is
#' unaffected). A contrast whose standard error is 0 (areas without variance,
#' as when every value is 0) has no test: its statistic and p-value are `NA`,
#' with a message.
#'
#' @section While-alive mean:
#' With `estimand = "while_alive"` each arm's estimate is its area divided
#' by its restricted mean time alive and followed up to `tau`: the mean value
#' per unit of time alive, the "while alive" strategy for a terminal event.
#' The time alive is the area of the value 1 under the exact rule for a step
#' curve (`"right"`), that is the restricted mean survival time of the
#' terminal event from the origin; subjects lost to follow-up count as in
#' the Kaplan-Meier curve. With no terminal event it is `tau` minus the
#' origin. It is reported in the column `time.alive` of the estimates. The
#' influence values of the ratio follow from those of the two areas by the
#' delta method, `(psi_area - mean * psi_time) / time`, and give the
#' standard errors, intervals and contrasts as for areas. A value constant
#' at `c` gives a while-alive mean of exactly `c` with `method = "right"`
#' and, with the other rules, `c` up to the difference between the rules on
#' the survival curve's steps. Perturbation draws from its influence values;
#' the bootstrap re-estimates both areas on every resample.
#'
#' @section After the terminal event:
#' `after_terminal` says what a subject's value is from its terminal event
#' on (see `vignette("choosing-the-estimand")`):
#' * `"zero"` (default): 0, the mean curve above; for a score on which death
#'   is the worst state, the composite strategy.
#' * `"last"`: the value stays at its level at the terminal event, plus
#'   `terminal_adds` (1 counts death as one more event). For a count this is
#'   `N(min(t, D))`, the mean number of events with death as a competing
#'   event. The curve at t is the sum over record times u up to t of the
#'   Kaplan-Meier survival just before u times the increments of the value
#'   at u of the subjects followed at u over their number (the value of a
#'   subject's first record counting as its first increment): Nelson's mean
#'   cumulative function weighted by survival (Ghosh and Lin 2000). Without
#'   terminal events it is Nelson's mean cumulative function, which differs
#'   from the mean among those followed (the curve under `"zero"`) where
#'   censoring removes subjects with high values. It steps at record times,
#'   so the `"left"` rule gives its exact area. This is the default for
#'   records made by [vornix_from_counting()].
#' * a number `c`: the value every subject takes from its terminal event on,
#'   such as the worst score: the curve under `"zero"` plus `c` times one
#'   minus the Kaplan-Meier survival just before each time.
#'
#' Under `"last"`, events at the same time count together: at a time with
#' `d` events and `e` deaths among `y` subjects followed, the curve steps by
#' the survival just before it times `d / y` and the survival falls by the
#' factor `1 - e / y`. Estimators that break tied times one event at a time
#' (`mets::recurrentMarginal()`) let the subject of each tied event leave the
#' risk set before the next, which adds `1 / y + 1 / (y - 1) + ...` in place
#' of `d / y`: right for a terminal event, where it gives the same
#' Kaplan-Meier factor, but too much for recurrent events, whose subjects stay
#' at risk. Without ties the two agree; on `survival::bladder1`, whose times
#' are whole months, the mean number of recurrences by `tau` from 10 to 50
#' months is 2.3% to 3.0% below that estimator's (see
#' `vignette("choosing-the-estimand")`).
#'
#' `estimand = "mean_at_tau"` estimates the curve at `tau` itself (with
#' `"last"` and a count, the mean number of events by `tau`);
#' `estimand = "while_alive_rate"`, which needs `after_terminal = "last"`,
#' the curve at `tau` divided by the restricted mean time alive (column
#' `time.alive`): for a count, events per unit of time alive. Each comes
#' with its influence values, so that standard errors, contrasts, intervals,
#' adjustment and clusters work as for areas; `"perturbation"` draws from
#' these influence values and `"bootstrap"` re-estimates the estimand on
#' every resample.
#'
#' @section Clustered subjects:
#' With `cluster` (a column name, or a one-sided formula such as `~ site`,
#' read from the data frame of the records) subjects of one cluster may be
#' correlated, clusters are independent. The influence values are summed
#' over the subjects of each cluster and the sums take the place of the
#' subjects' values: `se = sqrt(c * sum(S^2)) / n` for an arm of `n`
#' subjects in `G` clusters, with the small-sample factor
#' `c = G (n - 1) / ((G - 1) n)`, the cluster jackknife's `G / (G - 1)`
#' relative to the subjects' `n / (n - 1)`. Intervals and p-values refer to
#' t with `G - 1` degrees of freedom (a contrast: the smaller of its two
#' arms'), shown in the column `df`. Each arm needs at least two clusters. A
#' cluster holding subjects of several arms makes these arms' estimates
#' correlated; the contrasts then use their covariance (`vcov()` gives it).
#' With one subject per cluster every standard error is exactly the one
#' without clusters (`c = 1`); the intervals then refer to t with `n - 1`
#' degrees of freedom, a hair wider than the normal ones. The cluster must
#' be given on every record and be the same on all records of a subject.
#' Only `inference = "influence"` is offered: the perturbation and the
#' bootstrap do not draw whole clusters. Clusters combine with covariate
#' adjustment (a cluster-randomised trial with baseline covariates): the
#' adjusted estimates' linear representation (see *Covariate adjustment*)
#' is summed by cluster, with the small-sample factor over all arms'
#' clusters and subjects, and the intervals refer to t as above. The
#' cluster may also come with the data: see the section *Design* of
#' [vornix_data()]. A cluster that is the subject identifier itself is
#' refused: every subject would be a cluster of its own.
#'
#' @section Covariate adjustment:
#' In a randomised trial, `covariates = ~ age + sex` adjusts the areas for
#' baseline covariates and `strata = ~ region` for the factors of
#' stratified randomisation (each joint level a stratum, entering as
#' indicators). Within each arm the subjects' influence values are regressed
#' on the centred covariates, and the arm's area becomes its area minus the
#' coefficients times the arm's mean covariates less their mean over all
#' arms: an estimate of the same, unconditional, area with a smaller
#' variance when the covariates predict the value or the terminal event.
#' The standard errors come from the adjusted influence values and are valid
#' whether or not the linear working model holds; the residuals' part counts
#' `(n - 1) / (n - 1 - q)` times for the `q` coefficients fitted in an arm
#' of `n` subjects, which needs `n >= q + 2`. Covariates may be on any
#' scale (age in seconds beside a 0/1 indicator): the fit does not depend on
#' their units. A covariate column constant in an arm, or collinear with
#' others there, gets no coefficient in that arm; such columns are named in
#' a message, in print and in `adjustment$dropped`. Under stratified
#' randomisation the strata should be given, or the standard errors are
#' conservative. The adjustment correlates the arms: contrasts and `vcov()`
#' use the joint covariance. See `vignette("adjusted-analyses")` and the
#' methods vignette.
#'
#' Covariates are read from the records' columns, which must then be
#' constant within each subject, or from `baseline`, a data frame with one
#' row per subject and the identifier column (needed when `data` comes from
#' [vornix_data()]). Missing values are refused, naming the subjects, unless
#' `missing_covariates = "indicator"`: a covariate's missing values are then
#' set to 0 (a factor's to a level `"(missing)"`) and an indicator of them
#' joins the covariates. A stratum with fewer than 5 subjects in some arm is
#' refused unless `pool_strata = TRUE`: such strata are then merged into one,
#' and that one, if still too small, into the largest stratum, as print and
#' `adjustment$pooled_into` say. Adjustment needs `inference = "influence"`
#' and two arms or more: within one arm the covariates' overall mean is the
#' arm's own, so the adjusted area would be the unadjusted one.
#'
#' @param data A data frame of long-format records, or the result of
#'   [vornix_data()]. With the formula form, the data frame in which the
#'   formula's columns are found: `vornix_auc(Vx(id, time, status, value) ~
#'   arm, data = d)` (see [Vx()]).
#' @param ... When `data` is a data frame, the column names for
#'   [vornix_data()] (`id`, `time`, `status`, `value` and `arm`) and its
#'   other arguments (`origin`, `fill_before_first`, `time_unit`); or the formula, which
#'   arrives here unnamed. Any other argument here is an error (so
#'   misspelled argument names are caught).
#' @param tau Truncation time, or several; see the section *Truncation
#'   time*.
#' @param reference The reference arm of the contrasts; by default the first
#'   arm.
#' @param method Integration rule: `"trapezoid"` (default), `"left"` or
#'   `"right"`, matched exactly.
#' @param inference `"influence"` (default), `"perturbation"` or
#'   `"bootstrap"`, matched exactly.
#' @param conf.level Confidence level of the intervals.
#' @param n_samples Number of resamples for `"perturbation"` and
#'   `"bootstrap"` inference, at least 2.
#' @param parallel Whether to spread the resamples over the workers of a
#'   future plan (opt-in; it draws from other random-number streams); see
#'   [vornix-parallel].
#' @param estimand `"area"` (default), `"while_alive"`, `"mean_at_tau"` or
#'   `"while_alive_rate"`, matched exactly; see the sections *While-alive
#'   mean* and *After the terminal event*.
#' @param after_terminal The value of a subject from its terminal event on:
#'   `"zero"`, `"last"` or a number; by default what the data carry (records
#'   from [vornix_from_counting()] carry `"last"`), otherwise `"zero"`. See
#'   the section *After the terminal event*.
#' @param terminal_adds With `after_terminal = "last"`, what the terminal
#'   event adds to the value it freezes (1 counts death as an event).
#' @param cluster `NULL` (independent subjects), or the cluster of the
#'   subjects: a column name or a one-sided formula; see the section
#'   *Clustered subjects*.
#'
#' @param covariates A one-sided formula of baseline covariates to adjust
#'   for, such as `~ age + sex`; see the section *Covariate adjustment*.
#' @param strata A one-sided formula of the factors of stratified
#'   randomisation, such as `~ region + severity`.
#' @param baseline A data frame with one row per subject, keyed by the
#'   identifier column, holding the covariates and strata; by default they
#'   are read from the records.
#' @param pool_strata Whether to merge strata with fewer than 5 subjects in
#'   some arm into one, rather than refuse them.
#' @param missing_covariates `"refuse"` (default) or `"indicator"`: what to
#'   do with missing covariate values.
#'
#' @return An object of class `vornix_auc`. Use [`print()`][print.vornix_auc],
#'   [`summary()`][summary.vornix_auc], [`coef()`][coef.vornix_auc], [`confint()`][confint.vornix_auc], [`vcov()`][vcov.vornix_auc],
#'   [`tidy()`][tidy.vornix_auc], [`glance()`][glance.vornix_auc],
#'   [`as.data.frame()`][as.data.frame.vornix_auc], [`nobs()`][nobs.vornix_auc], [`plot()`][plot.vornix_auc] and
#'   [`autoplot()`][autoplot.vornix_auc] on it. Its elements include
#'   * `estimates`: one row per arm and `tau`, with the columns `arm`, `tau`,
#'     `n` (subjects), `n.tau` (subjects still followed at `tau`),
#'     `estimate`, `std.error`, `conf.low` and `conf.high`, for the
#'     while-alive mean `time.alive`, and with clusters `df`;
#'   * `contrasts`: two rows, difference and ratio, per non-reference arm and
#'     `tau`;
#'   * `tau` (one or several), `tau_defaulted`, `method`, `inference`,
#'     `estimand`, `n_clusters` (`NA` without clusters) and, with clusters,
#'     `covariances`: the arms' covariance matrix at each `tau` (`NULL` unless
#'     a cluster holds subjects of several arms);
#'   * for resampling, `resamples`: one column per row of `estimates`;
#'   * `curves`: each arm's mean curve over its whole follow-up, with the
#'     columns of [vornix_curve()], kept for plots at every record time when
#'     an arm has at most 1,000 of them and otherwise at about 1,000 record
#'     times and each `tau` (the values are those of the curve on all record
#'     times, read at these times);
#'   * `arms`, the follow-up of each arm, and the subjects' `end_times` and
#'     `first_times` by arm;
#'   * `call`, the call that made the fit, printed first;
#'   * with covariates or strata, `covariances`, the covariance matrix of
#'     the arms' areas at each `tau`, and `adjustment`: what was adjusted for
#'     (`covariates`, `strata`, `n_strata`), `pooled` (whether strata were
#'     pooled) and `pooled_into` (the stratum each pooled one joined, named
#'     by it), `dropped` (the covariate columns without a coefficient, with
#'     the reason, named by the column) and `covariance`, the joint
#'     covariance of all arms' areas at all `tau` (rows arms within tau, as
#'     in `estimates`).
#' @seealso [vornix_curve()] for the curves themselves,
#'   [vornix_influence()] for the subjects' influence values.
#' @examples
#' fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2.5)
#' fit
#' tidy(fit)
#' confint(fit, level = 0.9)
#'
#' # the reference arm and the integration rule
#' vornix_auc(vornix_trial, arm = "arm", reference = "treatment", method = "left")
#'
#' # several truncation times at once
#' vornix_auc(vornix_trial, arm = "arm", tau = c(1, 2, 3))
#'
#' # the mean value per unit of time alive
#' vornix_auc(vornix_trial, arm = "arm", tau = 2.5, estimand = "while_alive")
#'
#' # hospitalisations with death as a competing event: the mean number by
#' # tau and the events per year alive
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   cgd_records <- vornix_from_counting(survival::cgd, id = "id", start = "tstart",
#'                                       stop = "tstop", event = "status")
#'   print(vornix_auc(cgd_records, arm = "treat", tau = 300, estimand = "mean_at_tau"))
#' }
#' # death counted as an event: the value 0 frozen plus 1 at death gives 1 - S
#' vornix_auc(vornix_trial, arm = "arm", tau = 2.5, estimand = "mean_at_tau",
#'            after_terminal = "last", terminal_adds = 1)
#'
#' # subjects nested in sites
#' trial <- vornix_trial
#' trial$site <- paste0("site", as.integer(factor(trial$id)) %% 12)
#' vornix_auc(trial, arm = "arm", tau = 2.5, cluster = ~ site)
#'
#' # bootstrap inference (use more resamples in practice)
#' set.seed(1)
#' vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 50)
#' # adjusted for baseline covariates and the strata of randomisation
#' set.seed(2)
#' sim <- simulate_vornix(n = 150, rate = c(1, 0.7), follow_up = 3,
#'                        rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5),
#'                        randomisation = "stratified")
#' vornix_auc(sim$data, arm = "arm", tau = 3, covariates = ~ continuous,
#'            strata = ~ binary)
#' @export
vornix_auc <- function(data, ..., tau = NULL, reference = NULL,
                       method = c("trapezoid", "left", "right"),
                       inference = c("influence", "perturbation", "bootstrap"),
                       conf.level = 0.95, n_samples = 1000, parallel = FALSE,
                       estimand = c("area", "while_alive", "mean_at_tau", "while_alive_rate"),
                       after_terminal = NULL, terminal_adds = 0, cluster = NULL,
                       covariates = NULL, strata = NULL, baseline = NULL,
                       pool_strata = FALSE, missing_covariates = c("refuse", "indicator")) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_auc)),
                     .design = design_request(cluster, covariates, strata, baseline = baseline))
  auc_fit(analysis_design(vd, cluster, covariates, strata), tau, reference, method, inference,
          conf.level, n_samples, parallel, estimand, after_terminal, terminal_adds, baseline,
          pool_strata, missing_covariates, call = match.call())
}

# The fit of vornix_auc() from the prepared data and design of a call
# (analysis_design()) and its other arguments as vornix_auc() takes them.
# `curves`: whether to keep each arm's compact curve for plots, which fits
# read only for their numbers (the subgroups') go without.
auc_fit <- function(design, tau, reference, method, inference, conf.level, n_samples, parallel,
                    estimand, after_terminal, terminal_adds, baseline, pool_strata,
                    missing_covariates, call, curves = TRUE) {
  vd <- design$vd
  method <- check_choice(method, c("trapezoid", "left", "right"), "method")
  inference <- check_choice(inference, c("influence", "perturbation", "bootstrap"), "inference")
  rule <- terminal_rule(after_terminal, terminal_adds, vd)
  estimand <- resolve_estimand(estimand, rule)
  clusters <- resolve_cluster(design$cluster, vd)
  check_influence_only(inference, clusters)
  conf.level <- check_conf_level(conf.level)
  n_samples <- check_count(n_samples, "n_samples")
  if (inference != "influence") {
    check_resample_count(n_samples, paste0("`inference = \"", inference, "\"`"))
  }
  parallel <- check_flag(parallel, "parallel")
  check_arm_sizes(vd)
  end_times <- subjects_by_arm(vd, "end_time")
  first_times <- subjects_by_arm(vd, "first_time")
  tau_info <- resolve_tau(tau, vd, several = TRUE, tau_bounds(vd, first_times, end_times))
  taus <- tau_info$value
  if (inference != "influence") {
    check_resample_count_size(n_samples, length(vd$arms), length(taus))
  }
  reference <- resolve_reference(reference, vd$arms)
  adjustment <- resolve_adjustment(
    vd, design$covariates, design$strata, baseline,
    pool_strata, missing_covariates, inference
  )
  if (tau_info$defaulted) {
    note_sparse_tau(vd, end_times, taus)
  }

  # One arm at a time, so that only one arm's records are held besides the
  # data: its areas (and resamples) at every tau and its compact curve. The
  # fit keeps each arm's curve for plots read at about 1,000 record times,
  # with exactly the values of the curve on all record times (curve_rows()).
  # That costs about one more area estimate per arm; the curve on all record
  # times would cost more than twice that and hold a row per record time,
  # and a curve computed only when plotted would need the fit to keep the
  # records, many times the size of this.
  per_arm <- lapply(vd$arms, function(a) {
    rec <- with_terminal_pieces(arm_records(vd, a), rule)
    list(
      areas = if (inference == "influence") {
        arm_influence(rec, taus, method, estimand, vd$origin, rule)
      } else if (estimand == "area" && today_rule(rule)) {
        arm_resampled_areas(rec, a, taus, method, inference, n_samples, parallel)
      } else {
        arm_resampled_estimand(rec, a, taus, method, estimand, vd$origin, rule, inference,
                               n_samples, parallel)
      },
      curve = if (curves) {
        curve_after_terminal(
          curve_rows(rec, a, vd$arms, ends_support(end_times[[a]], display_times(rec, taus))),
          rec, rule
        )
      }
    )
  })
  areas <- stats::setNames(lapply(per_arm, `[[`, "areas"), vd$arms)
  influence <- NULL
  covariances <- NULL
  if (inference == "influence") {
    influence <- adjust_step(cluster_step(influence_object(areas), clusters), adjustment)
    areas <- influence$arms
    covariances <- influence_covariances(influence)
  }
  estimates <- area_table(vd$arms, taus, list(
    n = matrix(lengths(end_times, use.names = FALSE), nrow = length(vd$arms), ncol = length(taus)),
    n.tau = followed_at(taus, end_times),
    estimate = by_arm_and_tau(areas, "estimate"),
    std.error = by_arm_and_tau(areas, "std.error")
  ))
  warn_non_finite(estimates, vd$records$value)
  if (estimand %in% c("while_alive", "while_alive_rate")) {
    estimates$time.alive <- as.vector(by_arm_and_tau(areas, "time.alive"))
  }
  estimates <- with_df_column(estimates, if (!is.null(clusters)) {
    rep(influence_df(influence), times = length(taus))
  })
  resamples <- if (inference == "influence") NULL else resample_matrix(areas, vd$arms, taus)
  ci <- area_intervals(estimates, resamples, conf.level, inference)
  estimates$conf.low <- ci[, 1]
  estimates$conf.high <- ci[, 2]

  fit <- structure(
    list(
      estimates = estimates,
      contrasts = contrasts_by_tau(estimates, resamples, reference, conf.level, inference,
                                   covariances),
      tau = taus,
      tau_defaulted = tau_info$defaulted,
      tau_bounds = tau_info$bounds,
      reference = reference,
      method = method,
      inference = inference,
      estimand = estimand,
      after_terminal = rule_label(rule),
      terminal_adds = rule$adds,
      n_clusters = count_clusters(clusters),
      covariances = covariances,
      conf.level = conf.level,
      n_samples = if (inference == "influence") NA_integer_ else n_samples,
      resamples = resamples,
      arms = describe_arms(vd, first_times, end_times),
      curves = stack_rows(lapply(per_arm, `[[`, "curve")),
      end_times = end_times,
      first_times = first_times,
      value_column = vd$columns$value,
      value_label = vd$label,
      time_unit = vd$time_unit,
      arm_levels = vd$arms,
      subjects = fit_subjects(vd, influence),
      call = call
    ),
    class = "vornix_auc"
  )
  with_adjustment(fit, influence$adjustment, influence$covariance)
}

# Clustered subjects take their standard errors from influence values
# summed by cluster; resampling would have to draw whole clusters, which it
# does not.
check_influence_only <- function(inference, clusters) {
  if (inference != "influence" && !is.null(clusters)) {
    vornix_abort(
      "`cluster` cannot be used with `inference = \"", inference,
      "\"`: use `inference = \"influence\"`."
    )
  }
}

# Follow-up of each arm: subjects, records, how follow-up ended, times.
# `first_times` and `end_times` are the subjects' times split by arm.
# The records of an arm are one run of the sorted records (vd$arm_rows);
# subjects are counted by arm and end status (0 or 2) in one pass.
describe_arms <- function(vd, first_times, end_times) {
  k <- length(vd$arms)
  ended <- tabulate(as.integer(vd$subjects$arm) + k * (vd$subjects$end_status == 2), 2L * k)
  data.frame(
    arm = vd$arms,
    subjects = lengths(end_times, use.names = FALSE),
    records = unname(vd$arm_rows[, "last"] - vd$arm_rows[, "first"] + 1L),
    terminal = ended[k + seq_len(k)],
    censored = ended[seq_len(k)],
    first_time = vapply(first_times, min, numeric(1), USE.NAMES = FALSE),
    last_time = vapply(end_times, max, numeric(1), USE.NAMES = FALSE)
  )
}

# What augment() reads of the subjects: their identifiers (in the order of
# the arms, as the influence values), the order in which they first appear
# in the data, the identifier column's name and, under influence-function
# inference, the influence values (one column per tau). NULL for resampling
# fits, whose subjects' values are not computed.
fit_subjects <- function(vd, influence) {
  if (is.null(influence)) {
    return(NULL)
  }
  list(
    id = vd$subjects$id, in_data = subjects_in_data_order(vd), id_column = vd$columns$id,
    psi = do.call(rbind, lapply(influence$arms, `[[`, "psi"))
  )
}
