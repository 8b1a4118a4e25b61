# Compares the results of the exported functions between two builds of the
# package, bit for bit.
#
#   Rscript tools/compare-api.R OLD_LIBRARY NEW_LIBRARY
#
# Each build runs in its own Rscript process (started by this script with
# `--collect LIBRARY FILE`), which computes every result below from fixed
# seeds and saves them with saveRDS(); the two lists are then compared with
# identical(), a fit also agreeing when the new build only adds elements
# to it (same_results()). The element `call`, which newer fits store, is left out, and
# so is its "Call:" block in printed output. vornix_data() is compared in
# the subject order of the identifiers, since the subject table may be laid
# out in another order. Prints the number of results and of differences,
# and exits with status 1 when any result differs.

collect <- function(library_path, file) {
  suppressPackageStartupMessages(library(VORNIX, lib.loc = library_path))
  quiet <- function(expr) suppressMessages(suppressWarnings(expr))
  printed <- function(x) drop_call_lines(utils::capture.output(print(x)))
  seeded <- function(seed, expr) {
    set.seed(seed)
    list(value = expr, after = stats::runif(1))
  }

  # Three arms whose identifiers interleave, as strings, with records
  # shuffled: arm order and subject order differ.
  set.seed(11)
  sim <- simulate_vornix(n = c(40, 35, 30), rate = c(1, 0.8, 0.6), death_rate = 0.3,
                         follow_up = 3)$data
  sim$id <- sprintf("p%03d", (sim$id * 37L) %% 211L)
  sim <- sim[sample(nrow(sim)), ]
  trial <- vornix_trial
  formula <- Vx(id, time, status, value) ~ arm

  out <- list()
  prepared <- quiet(vornix_data(sim, arm = "arm"))
  out$data_sim <- canonical_data(prepared)
  out$data_trial <- canonical_data(vornix_data(trial, arm = "arm"))
  out$data_formula <- canonical_data(vornix_data(formula, data = trial))
  out$data_print <- printed(prepared)
  # Numbered subjects already sorted by subject and time, with repeated
  # times (a visit at the end time), and the same records shuffled.
  set.seed(13)
  ordered <- simulate_vornix(n = c(30, 25), rate = 1, death_rate = 0.3, follow_up = 2)$data
  ends <- ordered[ordered$status != 1, ]
  ends$status <- 1
  tied <- rbind(ordered, ends)
  tied <- tied[order(tied$id, tied$time, tied$status != 1), ]
  out$data_ordered <- canonical_data(vornix_data(ordered, arm = "arm"))
  out$data_tied <- canonical_data(vornix_data(tied, arm = "arm"))
  out$data_tied_shuffled <- canonical_data(vornix_data(tied[sample(nrow(tied)), ], arm = "arm"))
  out$auc_tied <- drop_call(quiet(vornix_auc(tied, arm = "arm", tau = c(1, 1.5))))
  out$auc_ordered_one_arm <- drop_call(quiet(vornix_auc(ordered, tau = 1.5)))

  auc_cases <- list(
    influence = list(inference = "influence"),
    influence_left = list(inference = "influence", method = "left", reference = "treatment"),
    perturbation = list(inference = "perturbation", n_samples = 200),
    bootstrap = list(inference = "bootstrap", n_samples = 150),
    bootstrap_right = list(inference = "bootstrap", n_samples = 120, method = "right")
  )
  for (tau in list(NULL, 2, c(1, 2, 2.5))) {
    for (case in names(auc_cases)) {
      key <- paste0("auc_", case, "_tau", paste(tau, collapse = "-"))
      fit <- seeded(5, quiet(do.call(vornix_auc, c(list(trial, arm = "arm", tau = tau),
                                                    auc_cases[[case]]))))
      out[[key]] <- drop_call(fit)
      out[[paste0(key, "_print")]] <- printed(fit$value)
      out[[paste0(key, "_summary")]] <- printed(summary(fit$value))
      out[[paste0(key, "_tidy")]] <- tidy(fit$value)
      out[[paste0(key, "_glance")]] <- glance(fit$value)
      out[[paste0(key, "_confint")]] <- stats::confint(fit$value, level = 0.8)
    }
  }
  out$auc_sim <- drop_call(seeded(6, quiet(vornix_auc(sim, arm = "arm", tau = c(1.5, 2.5),
                                                      inference = "bootstrap",
                                                      n_samples = 100))))
  out$auc_sim_influence <- drop_call(quiet(vornix_auc(prepared, reference = "B")))
  out$auc_formula <- drop_call(quiet(vornix_auc(formula, data = trial, tau = 2)))
  out$auc_one_arm <- drop_call(quiet(vornix_auc(trial, tau = 2)))

  out$curve <- drop_call(quiet(vornix_curve(trial, arm = "arm")))
  out$curve_grid <- drop_call(quiet(vornix_curve(trial, arm = "arm", times = seq(0, 3, 0.25),
                                                 tau = 2.5)))
  out$curve_bands <- drop_call(seeded(7, quiet(vornix_curve(trial, arm = "arm", bands = TRUE,
                                                            n_samples = 60))))
  out$curve_bands_tau <- drop_call(seeded(8, quiet(vornix_curve(sim, arm = "arm", tau = 2,
                                                                bands = TRUE,
                                                                n_samples = 40))))
  out$curve_print <- printed(out$curve_bands$value)

  out$area_curve <- drop_call(seeded(9, quiet(vornix_area_curve(trial, arm = "arm",
                                                               n_multiplier = 300))))
  out$area_curve_sim <- drop_call(seeded(10, quiet(vornix_area_curve(
    sim, arm = "arm", taus = seq(0.5, 2.5, 0.5), reference = "C", n_multiplier = 200
  ))))
  out$area_curve_print <- printed(out$area_curve$value)
  out$area_curve_summary <- printed(summary(out$area_curve$value))
  out$area_curve_tidy <- tidy(out$area_curve$value, component = "test")

  for (inference in c("influence", "perturbation", "bootstrap")) {
    power <- seeded(12, quiet(vornix_power(n = c(20, 30), tau = 2, rate = c(1, 0.6),
                                           death_rate = 0.3, follow_up = 2, n_sim = 8,
                                           inference = inference, n_samples = 30)))
    out[[paste0("power_", inference)]] <- drop_call(power)
    out[[paste0("power_", inference, "_print")]] <- printed(power$value)
  }

  out$influence <- quiet(vornix_influence(trial, arm = "arm", tau = 2))
  out$influence_sim <- quiet(vornix_influence(sim, arm = "arm", method = "left"))
  out$interpolate <- quiet(vornix_interpolate(sim, arm = "arm", times = c(0, 0.5, 1.7, 3)))
  out$interpolate_constant <- quiet(vornix_interpolate(trial, times = seq(0, 3, 0.3),
                                                       type = "constant"))

  if (requireNamespace("survival", quietly = TRUE)) {
    out$from_counting <- vornix_from_counting(survival::bladder1, id = "id", start = "start",
                                              stop = "stop", event = "status",
                                              terminal = "status", event_codes = 1,
                                              terminal_codes = c(2, 3))
    deaths <- subset(survival::colon, etype == 2)
    out$from_survival <- vornix_from_survival(deaths, time = "time", status = "status",
                                              id = "id")
  }
  # Adjusted, clustered and while-alive fits, subgroups, pseudo-values and
  # the sample size, each through the paths they share.
  set.seed(21)
  cov_sim <- simulate_vornix(n = 120, rate = c(1, 0.7), follow_up = 3,
                             rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5),
                             randomisation = "stratified")$data
  cov_sim$site <- paste0("s", as.integer(factor(cov_sim$id)) %% 9L)
  cov_sim$own_site <- paste0("a", as.integer(cov_sim$arm == cov_sim$arm[1]),
                             "s", as.integer(factor(cov_sim$id)) %% 7L)
  baseline <- cov_sim[!duplicated(cov_sim$id), c("id", "continuous", "binary")]
  trial_sites <- trial
  trial_sites$site <- paste0("site", as.integer(factor(trial_sites$id)) %% 12)
  out$auc_adjusted <- drop_call(quiet(vornix_auc(cov_sim, arm = "arm", tau = c(2, 3),
                                                 covariates = ~ continuous, strata = ~ binary)))
  out$auc_adjusted_baseline <- drop_call(quiet(vornix_auc(
    vornix_data(cov_sim, arm = "arm"), tau = 2.5, covariates = ~ continuous + binary,
    baseline = baseline
  )))
  out$auc_adjusted_print <- printed(out$auc_adjusted)
  out$auc_adjusted_tidy <- tidy(out$auc_adjusted)
  out$auc_adjusted_vcov <- stats::vcov(quiet(vornix_auc(cov_sim, arm = "arm", tau = 2,
                                                     covariates = ~ continuous)))
  out$auc_while_alive_adjusted <- drop_call(quiet(vornix_auc(
    cov_sim, arm = "arm", tau = 2.5, estimand = "while_alive", covariates = ~ continuous
  )))
  out$auc_cluster_spanning <- drop_call(quiet(vornix_auc(cov_sim, arm = "arm", tau = c(1.5, 2.5),
                                                         cluster = "site")))
  out$auc_cluster_within <- drop_call(quiet(vornix_auc(cov_sim, arm = "arm", tau = 2.5,
                                                       cluster = ~ own_site)))
  out$auc_cluster_print <- printed(out$auc_cluster_spanning)
  out$auc_while_alive <- drop_call(quiet(vornix_auc(trial, arm = "arm", tau = c(2, 2.5),
                                                    estimand = "while_alive")))
  out$auc_while_alive_cluster <- drop_call(quiet(vornix_auc(trial_sites, arm = "arm", tau = 2.5,
                                                            estimand = "while_alive",
                                                            cluster = "site")))
  out$area_curve_adjusted <- drop_call(seeded(31, quiet(vornix_area_curve(
    cov_sim, arm = "arm", taus = seq(0.5, 2.5, 0.5), covariates = ~ continuous,
    strata = ~ binary, n_multiplier = 200
  ))))
  out$area_curve_cluster <- drop_call(seeded(32, quiet(vornix_area_curve(
    cov_sim, arm = "arm", taus = seq(0.5, 2.5, 0.5), cluster = "site", n_multiplier = 200
  ))))
  out$area_curve_cluster_within <- drop_call(seeded(33, quiet(vornix_area_curve(
    cov_sim, arm = "arm", taus = seq(0.5, 2.5, 0.5), cluster = "own_site", n_multiplier = 200
  ))))
  out$area_curve_while_alive <- drop_call(seeded(34, quiet(vornix_area_curve(
    trial, arm = "arm", taus = seq(0.5, 2.5, 0.5), estimand = "while_alive", n_multiplier = 200
  ))))
  out$curve_cluster_bands <- drop_call(seeded(35, quiet(vornix_curve(
    cov_sim, arm = "arm", bands = TRUE, n_samples = 40, cluster = "site"
  ))))
  out$subgroups <- drop_call(quiet(vornix_subgroups(cov_sim, arm = "arm", by = ~ binary,
                                                    tau = 2.5)))
  out$subgroups_adjusted <- drop_call(quiet(vornix_subgroups(
    cov_sim, arm = "arm", by = ~ binary, tau = 2.5, covariates = ~ continuous,
    contrast = "ratio"
  )))
  out$subgroups_print <- printed(out$subgroups)
  out$pseudo <- quiet(vornix_pseudo(sim, arm = "arm", tau = c(1.5, 2.5)))
  out$pseudo_by_arm <- quiet(vornix_pseudo(trial, arm = "arm", tau = 2, by = "arm"))
  pilot <- quiet(vornix_auc(trial, arm = "arm", tau = c(2, 2.5)))
  out$sample_size <- drop_call(quiet(vornix_sample_size(pilot, difference = 0.3)))
  out$sample_size_ratio <- drop_call(quiet(vornix_sample_size(pilot, ratio = 0.8, tau = 2)))
  out$sample_size_print <- printed(out$sample_size)
  out$errors <- lapply(list(
    quote(vornix_auc(trial, arm = "arm", tua = 2)),
    quote(vornix_data(transform(trial, status = replace(status, 1, 7)), arm = "arm")),
    quote(vornix_data(transform(sim, time = time - 1), arm = "arm")),
    quote(vornix_curve(trial, arm = "arm", tau = 99)),
    quote(vornix_data(formula, data = trial, id = "x"))
  ), function(e) tryCatch(eval(e), error = conditionMessage))
  saveRDS(out, file)
}

# The fit without its `call` element (or attribute), at any depth of `x`.
drop_call <- function(x) {
  attr(x, "call") <- NULL
  if (is.list(x) && !is.data.frame(x)) {
    x$call <- NULL
    x[] <- lapply(x, drop_call)
  }
  x
}

drop_call_lines <- function(lines) {
  start <- which(lines == "Call:")
  if (length(start) == 0L) {
    return(lines)
  }
  end <- start[1] + match("", lines[-seq_len(start[1])])
  lines[-seq(start[1], end)]
}

# Prepared data in the order of the sorted identifiers: subjects by id and
# records by id and time, with identifiers in place of internal codes.
canonical_data <- function(vd) {
  subjects <- vd$subjects[order(vd$subjects$id), ]
  rownames(subjects) <- NULL
  rec <- vd$records
  ids <- vd$subjects$id[rec$code]
  ord <- order(ids, rec$time, seq_along(ids))
  records <- data.frame(id = ids[ord], time = rec$time[ord], status = rec$status[ord],
                        value = rec$value[ord], arm = rec$arm[ord])
  list(subjects = subjects, records = records, arms = vd$arms, columns = vd$columns,
       origin = vd$origin, n_filled = vd$n_filled)
}

compare <- function(old_library, new_library) {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  files <- c(old = tempfile(fileext = ".rds"), new = tempfile(fileext = ".rds"))
  libraries <- c(old = old_library, new = new_library)
  for (build in names(files)) {
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c(shQuote(script), "--collect", shQuote(libraries[[build]]),
                        shQuote(files[[build]])))
    if (status != 0L) stop("collecting the results of the ", build, " build failed")
  }
  old <- readRDS(files[["old"]])
  new <- readRDS(files[["new"]])
  keys <- union(names(old), names(new))
  differing <- keys[!vapply(keys, function(k) same_results(old[[k]], new[[k]]), logical(1))]
  extended <- keys[vapply(keys, function(k) !identical(old[[k]], new[[k]]), logical(1))]
  cat("results compared:", length(keys), "\n")
  cat("differences:", length(differing), "\n")
  cat("results with elements added by the new build:",
      length(setdiff(extended, differing)), "\n")
  if (length(differing) > 0L) {
    cat("differing results:", paste(differing, collapse = ", "), "\n")
    quit(status = 1)
  }
}

# Whether `new` gives every result `old` gives, bit for bit: identical, or
# a fit (a list, not a data frame) of the same class holding each of the
# old elements unchanged, at any depth, beside elements the new build adds.
same_results <- function(old, new) {
  if (identical(old, new)) {
    return(TRUE)
  }
  if (!is.list(old) || is.data.frame(old) || !is.list(new) || is.data.frame(new) ||
    !identical(class(old), class(new)) || is.null(names(old)) ||
    !all(names(old) %in% names(new))) {
    return(FALSE)
  }
  all(vapply(names(old), function(k) same_results(old[[k]], new[[k]]), logical(1)))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3L && args[1] == "--collect") {
  collect(args[2], args[3])
} else if (length(args) == 2L) {
  compare(args[1], args[2])
} else {
  stop("usage: Rscript tools/compare-api.R OLD_LIBRARY NEW_LIBRARY")
}
