#' Mean curves by arm
#'
#' Computes, for every arm, the mean curve of the value in the presence of
#' the terminal event together with the quantities it is built from, on the
#' arm's distinct record times or on a grid of your choice, optionally cut
#' at `tau` and with pointwise bootstrap bands.
#'
#' @section Columns:
#' The element `curves` has one row per arm and time, with the columns
#'
#' | column | content |
#' |---|---|
#' | `arm` | the arm (a factor with the arms as levels) |
#' | `time` | the time |
#' | `n.followed` | number of subjects still followed at the time (whose follow-up ends at or after it) |
#' | `prop.followed` | `n.followed` divided by the arm's number of subjects |
#' | `surv` | Kaplan-Meier probability of being free of the terminal event just before the time |
#' | `mean.all` | mean value over all subjects of the arm, counting 0 for those no longer followed |
#' | `mean.followed` | mean value among the subjects still followed: `mean.all / prop.followed` |
#' | `curve` | the mean curve, `surv * mean.followed`, whose area [vornix_auc()] reports |
#' | `conf.low`, `conf.high` | with `bands = TRUE`: the pointwise bootstrap band of `curve` |
#'
#' A subject's value at a time is the value of its latest record at or
#' before that time (carried forward). The curve is always the curve on all
#' of an arm's record times: its values at the times of a grid you give do
#' not depend on how coarse that grid is. At times after an arm's last
#' follow-up nobody is followed, and `mean.followed` and `curve` are `NaN`.
#'
#' @section Bands:
#' Bands are pointwise percentile intervals of the curve over `n_samples`
#' bootstrap resamples of whole subjects drawn within each arm; a resample
#' in which nobody is followed at a time does not count at that time.
#' Resampling draws from R's random-number generator, so [set.seed()] makes
#' the bands reproducible. The default of 1,000 resamples (formerly 200)
#' gives bands whose coverage no longer depends noticeably on the number
#' of resamples: in simulations with 300 subjects per arm the pointwise
#' coverage of 95% bands was 93.0-94.0% with 200 resamples against
#' 94.0-94.8% with 1,000 (see `vignette("methods")`); a smaller
#' `n_samples` is quicker for a first look.
#'
#' Bands are computed at display times only: the times you give, or by
#' default the arm's record times when there are at most 1,000 of them, and
#' otherwise about 1,000 record times spread over the follow-up (the rows of
#' `curves` are then those times). Memory therefore grows with `n_samples`
#' times the number of display times, not with the number of records. Each
#' resampled curve is evaluated on the display times together with, in
#' every gap between two of them, the latest end of follow-up that falls
#' inside it; this makes the resampled curve at a display time exactly the
#' curve that resample has on all of its record times, so the band belongs
#' to the same estimator as `curve` and does not depend on how coarse the
#' display grid is.
#'
#' @section Clustered subjects:
#' With `cluster` (a column name, or a one-sided formula such as `~ site`,
#' read from the data frame of the records; only with `bands = TRUE`), the
#' bands resample whole clusters rather than subjects: each of the
#' `n_samples` resamples draws, with replacement, as many clusters as there
#' are, within each arm when clusters are nested in arms, and jointly for all
#' arms when a cluster holds subjects of several arms (each arm then takes
#' its subjects of the drawn clusters, so that arms sharing clusters are
#' resampled together). Every subject of a drawn cluster enters with all of
#' its records, and each resample's curve is computed by the same estimator
#' on the same grid as above. The cluster must be given on every record and
#' be the same on all records of a subject. These resamples are drawn with
#' [sample.int()] from R's random-number stream, a different use of the
#' stream than the bootstrap of subjects: the same seed reproduces them, but
#' with one subject per cluster the bands agree with those without `cluster`
#' only in distribution, not number for number. With `parallel = TRUE` they
#' are drawn on the workers' streams, as resamples of subjects are. A
#' resample that holds no subject of an arm (possible only when clusters
#' span arms) does not count for that arm. Each resampled curve is one call
#' of the estimator, so these bands take longer than those of subjects.
#'
#' As clusters are few, the limits are not the plain percentiles: they are
#' the bias-corrected and accelerated (BCa) percentiles of the resampled
#' curves, the acceleration from the curves without each cluster in turn
#' (one more call of the estimator per cluster, no random numbers), then
#' stretched about the curve `e`, `e + k * (q - e)` with
#' `k = sqrt(G / (G - 1)) * qt(p, G - 1) / qnorm(p)`, `p = (1 + conf.level) / 2`
#' and `G` the arm's number of clusters (all clusters when they span arms).
#' Resampling `G` clusters gives `(G - 1) / G` of the variance, and a
#' statistic standardised by `G` cluster totals follows t with `G - 1`
#' degrees of freedom, as in the clustered intervals of [vornix_auc()]; `k`
#' is 1.061 for 30 clusters, 1.029 for 60, and tends to 1. The BCa limits
#' follow the skewness of cluster totals, whose percentile limits miss
#' mostly on one side. In simulations with 30 clusters per arm and a strong
#' frailty the pointwise coverage of 95% bands rose from 91-93% (plain
#' percentiles) to 93-95%; see `vignette("methods")` for the figures and
#' the remaining shortfall with few clusters.
#'
#' @inheritParams vornix_auc
#' @param times Grid of times at which to evaluate the curves; by default
#'   each arm's distinct record times (with `bands = TRUE`, at most about
#'   1,000 of them; see *Bands*). Sorted, and repeats dropped.
#' @param tau Optional truncation time: the grid is cut at `tau`, which
#'   becomes its last time. It must lie inside the follow-up of every arm (as
#'   in [vornix_auc()]). By default the curves are not cut.
#' @param bands Whether to add pointwise bootstrap bands.
#' @param n_samples Number of bootstrap resamples for the bands, at least 2.
#' @param conf.level Confidence level of the bands.
#' @param cluster `NULL` (independent subjects), or the cluster of the
#'   subjects, a column name or a one-sided formula, whose whole clusters the
#'   bands resample; see the section *Clustered subjects*. Needs
#'   `bands = TRUE`.
#'
#' @return An object of class `vornix_curve`: a list with `curves` (see
#'   *Columns*), `tau` (`NULL` when the curves are not cut), `method`
#'   (`"trapezoid"`, the rule that joins the points of a curve),
#'   `bands`, `n_samples`, `conf.level`, `cluster` (with clusters only: the name
#'   of the clusters whose resamples gave the bands), the subjects' `end_times` and
#'   `first_times` by arm, `value_column`, `arm_levels` and the `call`. It has
#'   [`print()`][print.vornix_curve], [`plot()`][plot.vornix_curve],
#'   [`autoplot()`][autoplot.vornix_curve], [`tidy()`][tidy.vornix_curve], [`nobs()`][nobs.vornix_curve] and [`as.data.frame()`][as.data.frame.vornix_curve] methods.
#' @examples
#' cv <- vornix_curve(vornix_trial, arm = "arm", times = seq(0, 3, by = 0.5))
#' cv
#'
#' set.seed(2)
#' cv <- vornix_curve(vornix_trial, arm = "arm", tau = 2.5, bands = TRUE,
#'                    n_samples = 50)
#' plot(cv)
#'
#' # bands that resample whole sites
#' trial <- vornix_trial
#' trial$site <- paste0("site", as.integer(factor(trial$id)) %% 12)
#' vornix_curve(trial, arm = "arm", tau = 2.5, bands = TRUE, n_samples = 50,
#'              cluster = ~ site)
#' @export
vornix_curve <- function(data, ..., times = NULL, tau = NULL, bands = FALSE,
                         n_samples = 1000, conf.level = 0.95, parallel = FALSE,
                         cluster = NULL, after_terminal = NULL, terminal_adds = 0) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_curve)),
                     .design = design_request(cluster))
  design <- analysis_design(vd, cluster)
  vd <- design$vd
  if (!is.null(times)) {
    times <- sort(unique(check_times(times, "times")))
  }
  bands <- check_flag(bands, "bands")
  n_samples <- check_count(n_samples, "n_samples")
  if (bands) {
    check_resample_count(n_samples, "`bands = TRUE`")
  }
  if (!bands && !is.null(cluster)) {
    vornix_abort("`cluster` applies to bands, which resample whole clusters: ",
                 "use `bands = TRUE`, or leave `cluster` out.")
  }
  clusters <- if (bands) resolve_cluster(design$cluster, vd)
  rule <- terminal_rule(after_terminal, terminal_adds, vd)
  if (!is.null(clusters) && !today_rule(rule)) {
    vornix_abort(
      "Bands of whole clusters are drawn for the value counted as 0 from the terminal event ",
      "on: leave out `cluster`, or use `after_terminal = \"zero\"`."
    )
  }
  conf.level <- check_conf_level(conf.level)
  parallel <- check_flag(parallel, "parallel")
  tau_value <- if (is.null(tau)) NULL else resolve_tau(tau, vd)$value

  end_times <- subjects_by_arm(vd, "end_time")
  arm_table <- function(a) {
    rec <- arm_records(vd, a)
    display <- if (is.null(times) && bands) display_times(rec, tau_value) else times
    support <- if (!is.null(display)) ends_support(end_times[[a]], display, tau_value)
    tab <- curve_after_terminal(curve_rows(rec, a, vd$arms, support, tau_value), rec, rule)
    if (bands) {
      check_resample_grid_size(n_samples, 2 * nrow(tab))
      pool <- if (!is.null(clusters)) cluster_pool(clusters, a)
      draws <- if (today_rule(rule)) {
        resample_curves(rec, a, n_samples, display, tau_value, parallel, support, pool)
      } else {
        run_resamples(rule_curve_draw(rec, tab$time, tau_value, rule), n_samples, "bootstrap",
                      arm_label("VORNIX curve bands", a), parallel)
      }
      ci <- if (is.null(pool)) {
        t(apply(draws, 2, percentile_interval, level = conf.level))
      } else {
        jackknife <- cluster_jackknife_curves(rec, pool, support, tau_value)
        small_cluster_interval(bca_interval(draws, tab$curve, jackknife, conf.level),
                               tab$curve, length(pool$pool), conf.level)
      }
      tab$conf.low <- ci[, 1]
      tab$conf.high <- ci[, 2]
    }
    tab
  }
  # arms sharing clusters replay one stream, so that they draw the same clusters
  tables <- if (clusters_span_arms(clusters)) {
    replay_stream(length(vd$arms), function(j) arm_table(vd$arms[j]))
  } else {
    lapply(vd$arms, arm_table)
  }
  fit <- structure(
    list(
      curves = stack_rows(tables),
      tau = tau_value,
      method = "trapezoid",
      bands = bands,
      n_samples = if (bands) n_samples else NA_integer_,
      conf.level = conf.level,
      end_times = end_times,
      first_times = subjects_by_arm(vd, "first_time"),
      value_column = vd$columns$value,
      value_label = vd$label,
      time_unit = vd$time_unit,
      arm_levels = vd$arms,
      after_terminal = rule_label(rule),
      terminal_adds = rule$adds,
      call = match.call()
    ),
    class = "vornix_curve"
  )
  # only bands of clusters name them, so that fits without are as before
  fit$cluster <- attr(clusters, "label")
  fit
}

# A function of k drawing the curves of k bootstrap resamples of one arm's
# subjects under `rule` (terminal_rule()), read at `times` (cut at `tau`
# unless it is NULL): a matrix with one row per resample, each curve being
# the one its resample has on all of its record times.
rule_curve_draw <- function(rec, times, tau, rule) {
  resample <- subject_resampler(rec)
  function(k) {
    curves <- lapply(seq_len(k), function(b) {
      drawn <- resample()
      tab <- curve_rows(drawn, "all", "all", curve_support(drawn, times, tau), tau)
      curve_after_terminal(tab, drawn, rule)$curve
    })
    matrix(unlist(curves, use.names = FALSE), nrow = k, byrow = TRUE)
  }
}

# One arm's curve on `support` (from ends_support(): a grid and the columns
# of the display times in it; NULL: every record time of the arm), cut at
# `tau` unless it is NULL, under the names of the curve columns. Reading at
# a coarser grid must give the values the curve has on all record times:
# the support adds the few times that make it so, and the table keeps only
# the rows of the display times.
curve_rows <- function(rec, arm, levels, support, tau = NULL) {
  tab <- if (is.null(support)) {
    engine_curve(rec, NULL, tau)
  } else {
    engine_curve(rec, support$grid, tau)[support$columns, ]
  }
  data.frame(
    arm = factor(rep(arm, nrow(tab)), levels = levels),
    time = tab$time,
    n.followed = tab$nar,
    prop.followed = tab$y,
    surv = tab$surv,
    mean.all = tab$d,
    mean.followed = tab$d / tab$y,
    curve = tab$exp
  )
}

# Times at which a curve is kept for display: every record time of the arm
# when there are at most `max_points`; otherwise about `max_points` record
# times spread over the follow-up as the records are (taken from a regular
# sample of at most 20 x `max_points` records, so that large data are not
# sorted for it; only when the sample shows few distinct times are all
# records searched for theirs). The arm's first and last record times and
# `taus` are always among them.
display_times <- function(rec, taus = NULL, max_points = 1000L) {
  n <- length(rec$time)
  pool_size <- 20L * max_points
  sampled <- n > pool_size
  pool <- if (sampled) rec$time[seq.int(1L, n, by = n %/% pool_size)] else rec$time
  times <- sort(unique(pool))
  if (sampled && length(times) <= max_points) {
    times <- sort(unique(rec$time))
  }
  if (length(times) > max_points) {
    times <- times[spread_indices(length(times), max_points)]
  }
  # min() and max() rather than range(), which copies the times first
  sort(unique(c(min(rec$time), max(rec$time), times, taus)))
}

#' Per-subject influence values of the area
#'
#' Returns every subject's value of the influence function of its arm's
#' area under the mean curve up to `tau` (see [vornix_auc()]): three terms,
#' from the survival (`i1`), the mean value (`i2`) and the proportion at
#' risk (`i3`), and their sum `psi`. The standard error of an arm's area is
#' `sqrt(sum(psi^2)) / n`.
#'
#' @inheritParams vornix_auc
#' @param tau Truncation time, a single number; as in [vornix_auc()], by
#'   default the end of the shortest follow-up among the arms.
#' @return A data frame with one row per subject, in the order of the sorted
#'   subject identifiers, with the columns `id` (as given), `arm` (when the
#'   data have an arm column), `i1`, `i2`, `i3` and `psi`. The attributes
#'   `tau`, `tau_defaulted` and `method` record how it was computed.
#' @examples
#' infl <- vornix_influence(vornix_trial, arm = "arm", tau = 2)
#' head(infl)
#' # standard errors of the two areas
#' tapply(infl$psi, infl$arm, function(psi) sqrt(sum(psi^2)) / length(psi))
#' @export
vornix_influence <- function(data, ..., tau = NULL,
                             method = c("trapezoid", "left", "right")) {
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_influence)))
  method <- check_choice(method, c("trapezoid", "left", "right"), "method")
  tau_info <- resolve_tau(tau, vd)
  tables <- lapply(vd$arms, function(a) {
    engine_influence(arm_records(vd, a), tau_info$value, method)
  })
  tab <- do.call(rbind, tables)
  tab <- tab[order(vd$id_rank[tab$idx]), ]
  out <- data.frame(id = vd$subjects$id[tab$idx])
  if (!is.null(vd$columns$arm)) {
    out$arm <- vd$subjects$arm[tab$idx]
  }
  out <- cbind(out, tab[c("i1", "i2", "i3", "psi")])
  rownames(out) <- NULL
  attr(out, "tau") <- tau_info$value
  attr(out, "tau_defaulted") <- tau_info$defaulted
  attr(out, "method") <- method
  out
}
