#' Areas across tau, with pointwise and simultaneous confidence bands
#'
#' Estimates, for each arm, the area under the mean curve (see
#' [vornix_auc()]) as a function of the truncation time: the area up to
#' every time of a grid `tau`, with its influence-function standard error,
#' a pointwise Wald interval and a simultaneous confidence band that holds
#' over the whole grid at once. With two or more arms it gives the same for
#' the difference of every arm against the reference arm, and a test of no
#' difference over the whole grid. This answers how a conclusion drawn at
#' one `tau` depends on that choice.
#'
#' @section Grid of truncation times:
#' Every time of `tau` must be admissible as a `tau` of [vornix_auc()]:
#' greater than the origin, from which the areas are integrated (see
#' [vornix_data()]), and at most the earliest of the arms' last follow-up
#' times. By default the grid holds 100 equally spaced times from the
#' origin, excluded (the area there is 0), to the default `tau` of
#' [vornix_auc()], the end of the shortest follow-up among the arms, where
#' often only a few subjects of one arm are left and the areas, and the test
#' over the grid, follow them. The grid therefore stops earlier when an arm
#' has fewer than 10 subjects, or fewer than 5% of its subjects, followed at
#' that time (the rule under which [vornix_auc()] warns about its default
#' `tau`): it then ends at the latest time at which every arm has that many,
#' rounded down to four significant digits, and a message says so; the
#' printed result says where the grid ends and why. Give `tau` to go
#' further. Given times are sorted and repeats dropped. The column `n.tau`
#' of the estimates gives the number of subjects still followed at each
#' `tau`.
#'
#' Near the start, where few subjects' values have changed yet, an area is
#' small and rests on a handful of events; the intervals and the band, which
#' rely on a normal approximation, then cover less often than their level
#' (see `vignette("areas-across-tau", package = "VORNIX")` for simulated
#' coverage). Start the grid where a fair number of values have changed.
#'
#' @section Pointwise intervals:
#' At each `tau` of the grid, the area, its standard error `sqrt(sum(psi^2)) / n`
#' from the subjects' influence values `psi` and its Wald interval are those
#' of `vornix_auc(tau = tau, inference = "influence")`. Arms are independent:
#' the difference has standard error `sqrt(se1^2 + se0^2)` (after adjustment
#' for covariates, `sqrt(se1^2 + se0^2 - 2 * cov)`).
#'
#' @section Simultaneous bands:
#' The band is built by the multiplier bootstrap of the influence values.
#' Given the data, an arm's multiplier process
#' `G(tau) = sum(g * psi(tau)) / n`, with independent standard normal
#' multipliers `g`, one per subject, is exactly Gaussian with covariance
#' matrix `crossprod(Psi) / n^2` over the grid (`Psi` holds one column of
#' influence values per `tau`). The draws are therefore taken from that
#' Gaussian distribution directly, through a symmetric square root of the
#' covariance (which may be singular): this is the multiplier bootstrap's
#' exact conditional distribution, at a cost that does not grow with the
#' number of subjects. For each of `n_multiplier` draws the largest
#' standardised deviation `max |G(tau) / se(tau)|` over the grid is taken;
#' its `conf.level` quantile is the *critical value*, and the band is the
#' estimate plus or minus the critical value times the pointwise standard
#' error. A maximum over the grid is at least the deviation at any one tau,
#' so this quantile can fall below the pointwise normal quantile only by the
#' error of the draws (on a grid of one tau, or of nearly identical ones);
#' the critical value is never taken below it, so the band always contains
#' the pointwise intervals. Differences use the draws of their two arms, subtracted.
#' Times at which a standard error is 0 (for instance before any value is
#' recorded) have no spread and are left out of the maxima.
#'
#' Draws come from R's normal generator, one block of `n_multiplier` times
#' the grid size per arm, arm after arm (with clusters, each block followed
#' by its `n_multiplier` chi-squared draws; see *While-alive means and
#' clusters*), so [set.seed()] makes the bands and the p-values
#' reproducible.
#'
#' @section Test over the grid:
#' For every contrast, the statistic `max |difference(tau) / se(tau)|` over
#' the grid is compared with the same multiplier distribution as the band
#' of the difference; the p-value is the proportion of draws whose maximum
#' is at least the statistic. Its resolution is `1 / n_multiplier`: a
#' p-value of 0 is printed as below that. The hypothesis is that the two arms'
#' areas agree at every `tau` of the grid; the test rejects at level
#' `1 - conf.level` when the simultaneous band of the difference excludes 0
#' somewhere. A difference whose standard error is 0 at every `tau` (areas
#' without variance, as when every value is 0) has no test: its statistic and
#' p-value are `NA`, with a message, as in [vornix_auc()].
#'
#' @section While-alive means and clusters:
#' With `estimand = "while_alive"` the curve is the while-alive mean at each
#' `tau` (the area divided by the restricted mean time alive; see
#' [vornix_auc()]), with the time alive in the column `time.alive`; its
#' influence values by the delta method give the bands and the test. With
#' `cluster`, the influence values are summed by cluster, with the
#' small-sample factor of [vornix_auc()], and the multipliers drawn per
#' cluster: the subjects of a cluster share one multiplier, in every arm.
#' Pointwise intervals refer to t with the arm's number of clusters less one
#' degrees of freedom (column `df`; a difference takes the smaller of its
#' two arms'), and the bands to the multivariate t with the same degrees of
#' freedom: each Gaussian draw is divided by `sqrt(W / df)`, with `W` drawn
#' from the chi-squared distribution with `df` degrees of freedom, one per
#' draw ([rchisq()], after the arm's Gaussian draws). With 30 clusters per
#' arm this raised the simulated coverage of the arms' bands by 1 to 2
#' points (see `vignette("methods")`). Bands are at least as wide as the
#' pointwise intervals. When no cluster holds subjects of two arms the draws
#' are taken arm after arm, each with its own degrees of freedom, and with
#' one subject per cluster every standard error is the one without clusters
#' (the band then differs from it by the t scaling with `n - 1` degrees of
#' freedom); otherwise all arms are drawn jointly, with one chi-squared draw
#' per draw and the smallest arm's degrees of freedom, and a difference's
#' standard error uses the arms' covariance. Without clusters the draws,
#' and the use of the random-number stream, are as before.
#'
#' @section Covariate adjustment:
#' With `covariates` or `strata`, every area of the grid is adjusted as by
#' [vornix_auc()] (see its section *Covariate adjustment*), with one
#' regression per arm serving all taus. The adjusted arms are correlated, so
#' the multiplier draws are taken jointly for all arms from the joint
#' covariance of their adjusted areas over the grid, and the differences'
#' standard errors, bands and test use that covariance; with `cluster` as
#' well, the joint draws follow the multivariate t of the smallest arm's
#' number of clusters less one.
#'
#' @inheritParams vornix_auc
#' @param ... When `data` is a data frame, the column names for
#'   [vornix_data()] (`id`, `time`, `status`, `value` and `arm`). Any other
#'   argument here is an error.
#' @param tau Grid of truncation times; see the section *Grid of truncation
#'   times*.
#' @param taus The former name of `tau`, still accepted (with a message) for
#'   one release.
#' @param conf.level Confidence level of the pointwise intervals and of the
#'   simultaneous bands.
#' @param n_multiplier Number of multiplier-bootstrap draws for the bands
#'   and the test.
#'
#' @return An object of class `vornix_area_curve`, with
#'   [`print()`][print.vornix_area_curve],
#'   [`summary()`][summary.vornix_area_curve], [`tidy()`][tidy.vornix_area_curve],
#'   [`plot()`][plot.vornix_area_curve] and
#'   [`autoplot()`][autoplot.vornix_area_curve] methods. Its elements include
#'   `estimates` (one row per arm and `tau`: `arm`, `tau`, `n.tau` (subjects
#'   still followed at `tau`), `estimate`, `std.error`, `conf.low`,
#'   `conf.high`, `band.low`, `band.high`),
#'   `contrasts` (the same for every difference against the reference, with
#'   `contrast`, `arm` and `reference`), `critical_values` (one row per arm
#'   and contrast: `term`, `type`, `critical.value`), `tests` (one row per
#'   contrast: `contrast`, `statistic`, `p.value`), `taus`, `method`,
#'   `taus_defaulted` and `taus_cut` (whether a default grid stops before the
#'   end of the shortest follow-up), `conf.level`, `n_multiplier` and the
#'   `call`; with covariates or strata, `adjustment`: what was adjusted for
#'   and `covariance`, the joint covariance of the areas (rows arms within
#'   tau).
#' @seealso [vornix_auc()] for the area at one or a few truncation times.
#' @examples
#' set.seed(1)
#' ac <- vornix_area_curve(vornix_trial, arm = "arm", tau = seq(0.5, 3, by = 0.25))
#' ac
#' ac$critical_values
#' head(tidy(ac))
#' tidy(ac, component = "test")
#' plot(ac)
#' # adjusted for a prognostic baseline covariate
#' set.seed(2)
#' sim <- simulate_vornix(n = 150, rate = c(1, 0.7), follow_up = 3,
#'                        rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5))
#' vornix_area_curve(sim$data, arm = "arm", tau = seq(0.5, 3, by = 0.5),
#'                   covariates = ~ continuous + binary)
#' @export
vornix_area_curve <- function(data, ..., tau = NULL, reference = NULL,
                              method = c("trapezoid", "left", "right"),
                              conf.level = 0.95, n_multiplier = 1000,
                              estimand = c("area", "while_alive", "mean_at_tau",
                                           "while_alive_rate"),
                              after_terminal = NULL, terminal_adds = 0, cluster = NULL,
                              covariates = NULL, strata = NULL, baseline = NULL,
                              pool_strata = FALSE,
                              missing_covariates = c("refuse", "indicator"), taus = NULL) {
  tau <- renamed_formal(tau, taus, "taus", "tau", !missing(tau))
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_area_curve)),
                     .design = design_request(cluster, covariates, strata, baseline = baseline))
  design <- analysis_design(vd, cluster, covariates, strata)
  vd <- design$vd
  method <- check_choice(method, c("trapezoid", "left", "right"), "method")
  rule <- terminal_rule(after_terminal, terminal_adds, vd)
  estimand <- resolve_estimand(estimand, rule)
  clusters <- resolve_cluster(design$cluster, vd)
  conf.level <- check_conf_level(conf.level)
  n_multiplier <- check_count(n_multiplier, "n_multiplier")
  check_arm_sizes(vd)
  reference <- resolve_reference(reference, vd$arms)
  grid <- resolve_taus(tau, vd)
  check_multiplier_size(n_multiplier, length(grid$taus), length(vd$arms))
  adjustment <- resolve_adjustment(
    vd, design$covariates, design$strata, baseline,
    pool_strata, missing_covariates, "influence"
  )

  influence <- influence_object(stats::setNames(lapply(vd$arms, function(a) {
    arm_influence(arm_records(vd, a), grid$taus, method, estimand, vd$origin, rule)
  }), vd$arms))
  influence <- adjust_step(cluster_step(influence, clusters), adjustment)
  covariances <- influence_covariances(influence)
  draws <- influence_draws(influence, n_multiplier)
  arm_df <- influence_df(influence)
  if (is.null(arm_df)) arm_df <- vector("list", length(vd$arms))
  per_arm <- unname(Map(function(fit, d, df) {
    fit <- c(fit[setdiff(names(fit), "psi")], list(draws = d, df = df))
    c(fit, band_curve(grid$taus, fit$estimate, fit$std.error, d, conf.level, df))
  }, influence$arms, draws, arm_df))
  others <- setdiff(vd$arms, reference)
  ref_fit <- per_arm[[match(reference, vd$arms)]]
  labels <- sprintf("%s - %s", others, reference)
  at_reference <- match(reference, vd$arms)
  differences <- Map(function(i, label) {
    shared <- if (is.null(covariances)) 0 else {
      vapply(covariances, function(m) m[i, at_reference], numeric(1))
    }
    difference_curve(per_arm[[i]], ref_fit, grid$taus, conf.level, label, shared)
  }, match(others, vd$arms), labels)
  tables <- lapply(per_arm, `[[`, "table")
  band_columns <- setdiff(names(tables[[1]]), "tau")
  estimates <- area_table(
    vd$arms, grid$taus,
    c(list(n.tau = followed_at(grid$taus, subjects_by_arm(vd, "end_time"))),
      stats::setNames(lapply(band_columns, function(col) by_arm_and_tau(tables, col)),
                      band_columns)),
    arms_within_tau = FALSE
  )
  warn_non_finite(estimates, vd$records$value)
  if (estimand %in% c("while_alive", "while_alive_rate")) {
    estimates$time.alive <- as.vector(t(by_arm_and_tau(per_arm, "time.alive")))
  }
  contrasts <- do.call(rbind, c(
    list(empty_area_contrasts(!is.null(clusters))),
    lapply(seq_along(others), function(i) {
      cbind(data.frame(contrast = labels[i], arm = others[i], reference = reference),
            differences[[i]]$table)
    })
  ))
  rownames(contrasts) <- NULL

  fit <- structure(
    list(
      estimates = estimates,
      contrasts = contrasts,
      critical_values = data.frame(
        term = c(vd$arms, labels),
        type = rep(c("area", "difference"), c(length(vd$arms), length(others))),
        critical.value = vapply(c(per_arm, differences), `[[`, numeric(1), "critical.value")
      ),
      tests = data.frame(
        contrast = labels, arm = others, reference = rep(reference, length(others)),
        statistic = vapply(differences, `[[`, numeric(1), "statistic"),
        p.value = vapply(differences, `[[`, numeric(1), "p.value")
      ),
      taus = grid$taus,
      taus_defaulted = grid$defaulted,
      taus_cut = grid$cut,
      tau_bounds = grid$bounds,
      reference = reference,
      method = method,
      conf.level = conf.level,
      n_multiplier = n_multiplier,
      estimand = estimand,
      after_terminal = rule_label(rule),
      terminal_adds = rule$adds,
      n_clusters = count_clusters(clusters),
      n = stats::setNames(vapply(per_arm, `[[`, integer(1), "n"), vd$arms),
      arm_levels = vd$arms,
      value_column = vd$columns$value,
      value_label = vd$label,
      time_unit = vd$time_unit,
      call = match.call()
    ),
    class = "vornix_area_curve"
  )
  with_adjustment(fit, influence$adjustment, influence$covariance)
}

empty_area_contrasts <- function(df = FALSE) {
  with_df_column(data.frame(
    contrast = character(), arm = character(), reference = character(),
    tau = numeric(), estimate = numeric(), std.error = numeric(),
    conf.low = numeric(), conf.high = numeric(), band.low = numeric(),
    band.high = numeric()
  ), if (df) numeric())
}
