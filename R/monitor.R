# Monitoring a trial: one analysis at each data cut, through vornix_auc()'s
# fit of the data as they stood then, the looks' joint distribution from
# the same subjects' influence values, spending-function boundaries and
# inference that accounts for the looks (spending.R).

#' Monitor a trial over data cuts: group-sequential boundaries and inference
#'
#' Analyses the data as they stood at each data cut ([vornix_cut()]) with
#' the arguments of [vornix_auc()], and tests the contrast of two arms
#' (the other arm minus the reference) against boundaries from an
#' alpha-spending function recomputed at the information observed at each
#' look. The looks' estimates are correlated, since the subjects of an
#' early look are followed further at the later ones; their correlation is
#' estimated from the influence values of the subjects present at both
#' cuts, with no assumption of independent increments, and shown beside the
#' canonical `sqrt(I_j / I_k)` that holds under them (a `tau` fixed over the
#' looks, an efficient estimate).
#'
#' At look k the contrast's estimate `D_k` has standard error `se_k` (as
#' [vornix_auc()] gives it at that cut), z statistic `D_k / se_k` (its
#' negative with `alternative = "less"`), information `I_k = 1 / se_k^2` and
#' information fraction `t_k = I_k / max_information` (by default the last
#' look's information; or the `fractions` given). The one-sided efficacy boundary `b_k` spends the
#' error `alpha(t_k) - alpha(t_(k-1))` of the spending function: the
#' probability under the null of crossing first at look k, from the
#' multivariate normal distribution of the z statistics (package mvtnorm).
#' A non-binding futility boundary (`futility`) spends the type-II error
#' `beta` likewise under the planned `effect`; the efficacy boundaries do
#' not rely on it being obeyed.
#'
#' Monitoring stops at the first look whose z crosses a boundary (later
#' looks are still shown). The repeated confidence intervals `D_k -+ b_k
#' se_k` cover the contrast at every look simultaneously with probability
#' `1 - 2 alpha`. At the look where monitoring stopped (or the last) the
#' p-value, a median-unbiased estimate and its interval of level
#' `conf.level` come from the stagewise ordering of the outcomes: a stop at
#' an earlier look is more extreme than any later one, and within a look a
#' larger z is more extreme. See the methods vignette, section "Interim
#' analyses", and `vignette("interim-analyses")`.
#'
#' @param data Records with each subject's time zero, as [vornix_cut()]
#'   takes them.
#' @param cuts The data cuts of the looks, increasing: dates or date-times,
#'   or calendar numbers, as the subjects' time zeros are.
#' @param ... The arguments of [vornix_data()] when `data` is a data frame
#'   (with `time_zero`), or the formula.
#' @param tau The truncation time: one, fixed across the looks, or one per
#'   look.
#' @param reference,method,estimand,after_terminal,terminal_adds,cluster,covariates,strata,baseline,pool_strata,missing_covariates
#'   As in [vornix_auc()]; inference is by influence values.
#' @param alternative `"greater"` (default: the other arm's area is larger
#'   than the reference's) or `"less"`, the direction of the one-sided
#'   test.
#' @param alpha One-sided significance level of the monitored test.
#' @param spending The alpha-spending function: `"obrien_fleming"`
#'   (Lan-DeMets O'Brien-Fleming type), `"pocock"` (Lan-DeMets Pocock type)
#'   or `"hwang_shih_decani"` with parameter `gamma`.
#' @param gamma The parameter of the Hwang-Shih-DeCani function (negative:
#'   conservative early, as -4; 1: close to Pocock's).
#' @param futility `NULL` (no futility boundary) or the beta-spending
#'   function of non-binding futility boundaries, one of the types of
#'   `spending`; needs `effect`.
#' @param beta,futility_gamma The type-II error spent by the futility
#'   boundaries and the parameter of a Hwang-Shih-DeCani beta-spending
#'   function.
#' @param effect The planned contrast (the difference of the areas) under
#'   which the futility boundaries spend `beta`.
#' @param max_information The planned maximum information, the
#'   denominator of the information fractions; by default that of the last
#'   look.
#' @param fractions The information fractions along which the error is
#'   spent, one per look, in place of the observed information over
#'   `max_information`: for a `tau` that moves with the looks, whose
#'   variance can grow faster than the data, the planned fractions (such as
#'   the proportion of the planned subjects or of the calendar time).
#' @param correlation `"estimated"` (default): boundaries under the
#'   correlation of the looks estimated from the influence values;
#'   `"canonical"`: under `sqrt(I_j / I_k)`.
#' @param conf.level The level of the interval at the look where
#'   monitoring stopped.
#' @return An object of class `vornix_monitor`: `looks`, one row per look
#'   (`look`, `cut`, `tau`, `n` subjects, `estimate`, `std.error`,
#'   `statistic`, `information`, `fraction`, the boundaries `efficacy` and
#'   `futility` on the z scale, `decision`, and the repeated interval
#'   `rci.low`, `rci.high`); `correlation`, the estimated correlation matrix
#'   of the looks' estimates, and `canonical`, the canonical one; `final`,
#'   the stagewise p-value, median-unbiased estimate and interval at the
#'   look `final$look`; `fits`, the [vornix_auc()] fit of each look; and
#'   the settings. Use `print()`, [`tidy()`][tidy.vornix_monitor] and
#'   [`plot()`][plot.vornix_monitor] on it.
#' @references Lan KKG, DeMets DL (1983). Discrete sequential boundaries for
#'   clinical trials. Biometrika 70, 659-663.
#'
#'   Jennison C, Turnbull BW (2000). Group Sequential Methods with
#'   Applications to Clinical Trials. Chapman & Hall/CRC.
#'
#'   Murray S, Tsiatis AA (1999). Sequential methods for comparing years of
#'   life saved in the two-sample censored data problem. Biometrics 55,
#'   1085-1092.
#' @seealso [vornix_cut()] for the data at one cut.
#' @examples
#' trial <- vornix_trial
#' # the subjects randomised over 600 days from 1 January 2024
#' set.seed(1)
#' ids <- unique(trial$id)
#' entry <- data.frame(id = ids, randomised = as.Date("2024-01-01") + sample(0:599))
#' trial <- merge(trial, entry)
#' monitored <- vornix_monitor(
#'   trial, cuts = as.Date(c("2025-06-01", "2025-12-01", "2027-01-01")), tau = 1,
#'   arm = "arm", time_zero = "randomised", time_unit = "years"
#' )
#' monitored
#' tidy(monitored)
#' plot(monitored)
#' @export
vornix_monitor <- function(data, cuts, ..., tau = NULL, reference = NULL,
                           method = c("trapezoid", "left", "right"), estimand = "area",
                           after_terminal = NULL, terminal_adds = 0, cluster = NULL, covariates = NULL, strata = NULL, baseline = NULL,
                           pool_strata = FALSE, missing_covariates = c("refuse", "indicator"),
                           alternative = c("greater", "less"), alpha = 0.025,
                           spending = "obrien_fleming", gamma = -4, futility = NULL,
                           beta = 0.2, futility_gamma = -2, effect = NULL,
                           max_information = NULL, fractions = NULL,
                           correlation = c("estimated", "canonical"), conf.level = 0.95) {
  require_mvtnorm()
  vd <- resolve_data(data, ..., .allowed = names(formals(vornix_monitor)),
                     .design = design_request(cluster, covariates, strata, baseline = baseline))
  cuts <- check_cuts(cuts)
  taus <- check_look_taus(tau, length(cuts))
  alternative <- check_choice(alternative, c("greater", "less"), "alternative")
  correlation <- check_choice(correlation, c("estimated", "canonical"), "correlation")
  spending <- check_choice(spending, spending_types, "spending")
  alpha <- check_error_rate(alpha, "alpha", 0.5)
  gamma <- check_spending_parameter(gamma, "gamma")
  futility_gamma <- check_spending_parameter(futility_gamma, "futility_gamma")
  conf.level <- check_conf_level(conf.level)
  if (!is.null(futility)) {
    futility <- check_choice(futility, spending_types, "futility")
    beta <- check_error_rate(beta, "beta", 0.5)
    if (!is.numeric(effect) || length(effect) != 1L || !is.finite(effect) || effect == 0) {
      vornix_abort(
        "Futility boundaries spend `beta` under the planned contrast: give `effect`, a ",
        "single non-zero number; got ", describe_value(effect), "."
      )
    }
  }
  if (length(vd$arms) != 2L) {
    vornix_abort(
      "Monitoring tests the contrast of two arms; the data have ", length(vd$arms),
      " (", paste0("`", vd$arms, "`", collapse = ", "), ")."
    )
  }
  reference <- resolve_reference(reference, vd$arms)
  direction <- if (alternative == "greater") 1 else -1
  call <- match.call()

  looks <- lapply(seq_along(cuts), function(k) {
    design <- analysis_design(cut_data(vd, cuts[[k]]), cluster, covariates, strata)
    fit <- auc_fit(design, taus[[k]], reference, method, "influence", conf.level, 1000, FALSE,
                   estimand, after_terminal, terminal_adds, baseline, pool_strata,
                   missing_covariates, call = call, curves = FALSE)
    list(fit = fit, units = contrast_influence(fit, design, reference, baseline, pool_strata,
                                               missing_covariates))
  })
  fits <- lapply(looks, `[[`, "fit")
  contrast <- stack_rows(lapply(fits, function(fit) {
    fit$contrasts[fit$contrasts$type == "difference", , drop = FALSE]
  }))
  estimate <- contrast$estimate
  std_error <- contrast$std.error
  information <- 1 / std_error^2
  max_information <- check_max_information(max_information, information)
  fraction <- if (is.null(fractions)) {
    information / max_information
  } else {
    check_fractions(fractions, length(cuts))
  }
  if (is.unsorted(fraction, strictly = TRUE)) {
    vornix_abort(
      "The information (1 / variance of the contrast) must grow from look to look for the ",
      "error to be spent along it; it is ", paste(format_number(information, 4), collapse = ", "),
      " at the cuts given. A `tau` that grows with the looks can make the variance grow ",
      "faster than the data: fix `tau`, or give the `fractions` along which to spend it."
    )
  }
  estimated <- look_correlation(lapply(looks, `[[`, "units"))
  canonical <- `dimnames<-`(canonical_correlation(information), dimnames(estimated))
  corr <- if (correlation == "estimated") estimated else canonical

  z <- direction * estimate / std_error
  efficacy <- efficacy_bounds(fraction, corr, alpha, spending, gamma)
  lower <- if (!is.null(futility)) {
    futility_bounds(fraction, corr, efficacy, direction * effect * sqrt(information), beta,
                    futility, futility_gamma)
  } else {
    rep(-Inf, length(cuts))
  }
  decision <- ifelse(z >= efficacy, "efficacy", ifelse(z <= lower, "futility", "continue"))
  decision[length(cuts)] <- if (z[length(cuts)] >= efficacy[length(cuts)]) "efficacy" else
    "no efficacy"
  stopped <- which(decision != "continue")[1L]
  if (stopped < length(cuts)) decision[seq.int(stopped + 1L, length(cuts))] <- "after the stop"
  final <- stagewise_inference(z[stopped], stopped, efficacy, information, corr, conf.level)

  structure(
    list(
      looks = data.frame(
        look = seq_along(cuts), cut = cuts, tau = taus, n = vapply(fits, function(fit) {
          sum(fit$estimates$n[fit$estimates$tau == fit$tau[1L]])
        }, numeric(1)),
        estimate = estimate, std.error = std_error, statistic = z,
        information = information, fraction = fraction, efficacy = efficacy,
        futility = if (!is.null(futility)) lower else NA_real_, decision = decision,
        rci.low = estimate - efficacy * std_error, rci.high = estimate + efficacy * std_error
      ),
      correlation = estimated,
      canonical = canonical,
      final = data.frame(
        look = stopped, p.value = final$p.value,
        estimate = direction * final$estimate,
        conf.low = if (direction > 0) final$conf.low else -final$conf.high,
        conf.high = if (direction > 0) final$conf.high else -final$conf.low
      ),
      contrast = paste(setdiff(vd$arms, reference), "-", reference),
      alternative = alternative, alpha = alpha, spending = spending, gamma = gamma,
      futility = futility, beta = beta, futility_gamma = futility_gamma, effect = effect,
      boundaries_from = correlation,
      max_information = max_information, conf.level = conf.level, estimand = fits[[1]]$estimand,
      time_unit = vd$time_unit, fits = fits, call = call
    ),
    class = "vornix_monitor"
  )
}

check_cuts <- function(cuts) {
  if (length(cuts) == 0L || anyNA(cuts) || !(is_calendar(cuts) || is.numeric(cuts))) {
    vornix_abort(
      "`cuts` must be the data cuts of the looks, dates or numbers without missing values; ",
      "got ", describe_value(cuts), "."
    )
  }
  if (is.unsorted(cuts, strictly = TRUE)) {
    vornix_abort("`cuts` must increase from look to look; got ", paste(format(cuts), collapse = ", "), ".")
  }
  cuts
}

check_look_taus <- function(tau, n_looks) {
  if (!is.numeric(tau) || !length(tau) %in% c(1L, n_looks) || !all(is.finite(tau))) {
    vornix_abort(
      "`tau` must be one truncation time, fixed across the looks, or one per look (",
      n_looks, "); got ", describe_value(tau), "."
    )
  }
  rep_len(as.double(tau), n_looks)
}

check_fractions <- function(fractions, n_looks) {
  ok <- is.numeric(fractions) && length(fractions) == n_looks && all(is.finite(fractions)) &&
    all(fractions > 0) && !is.unsorted(fractions, strictly = TRUE)
  if (!ok) {
    vornix_abort(
      "`fractions` must be increasing positive numbers, one per look (", n_looks, "); got ",
      describe_value(fractions), "."
    )
  }
  as.double(fractions)
}

# Each independent unit's term of the linear representation of a look's
# contrast (the other arm's estimate minus the reference's), keyed by the
# unit: subjects by their identifier, or, with clusters, clusters by their
# label with the subjects' terms summed. A subject's term is its influence
# value over its arm's size, signed by the arm; with covariates, the
# representation of the adjusted estimates: within each arm the residual
# of the influence values' regression on the centred covariates, plus the
# coefficients times the subject's covariates less their overall mean, over
# all subjects (see adjust_areas()). Only the correlation between looks is
# read from these terms, so factors common to a look's terms are left out.
contrast_influence <- function(fit, design, reference, baseline, pool_strata,
                               missing_covariates) {
  vd <- design$vd
  psi <- fit$subjects$psi[, 1L]
  arm <- vd$subjects$arm
  n_arm <- tabulate(as.integer(arm), length(vd$arms))
  sign <- ifelse(arm == reference, -1, 1)
  term <- sign * psi / n_arm[as.integer(arm)]
  adjustment <- resolve_adjustment(vd, design$covariates, design$strata, baseline, pool_strata,
                                   missing_covariates, "influence")
  if (!is.null(adjustment)) {
    x <- do.call(rbind, adjustment$x)
    rows <- arm_slices(seq_along(psi), vd$subject_rows, vd$arms)
    overall <- colMeans(x)
    for (a in seq_along(rows)) {
      r <- rows[[a]]
      centred <- sweep(x[r, , drop = FALSE], 2L, colMeans(x[r, , drop = FALSE]))
      coefficients <- qr.coef(qr(centred), psi[r])
      coefficients[is.na(coefficients)] <- 0
      residual <- psi[r] - drop(centred %*% coefficients)
      shared <- drop(sweep(x, 2L, overall) %*% coefficients) / length(psi)
      term[r] <- 0
      sign_a <- if (vd$arms[a] == reference) -1 else 1
      term <- term + sign_a * shared
      term[r] <- term[r] + sign_a * residual / length(r)
    }
  }
  if (!is.null(design$cluster)) {
    cluster <- vd$baseline$.cluster
    sums <- rowsum(term, cluster, reorder = FALSE)
    return(list(key = cluster[!duplicated(cluster)], term = sums[, 1L]))
  }
  list(key = vd$subjects$id, term = term)
}
