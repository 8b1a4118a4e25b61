# Resampling runner: perturbation and bootstrap resamples of one arm, drawn
# by the engine, either sequentially on R's own random-number stream or in
# parallel under the user's future plan (see parallel.R).

# Areas of n_samples resamples of one arm: perturbation or bootstrap.
resample_areas <- function(rec, arm, inference, n_samples, tau, method,
                           parallel = FALSE) {
  run_resamples(area_draw(rec, inference, tau, method), n_samples, inference,
                arm_label(paste("VORNIX", inference), arm), parallel)
}

# A function of k drawing the areas of k resamples in one engine call.
area_draw <- function(rec, inference, tau, method) {
  switch(inference,
    perturbation = function(k) engine_perturbation(rec, k, tau, method),
    bootstrap = {
      grid <- sort(unique(rec$time))
      function(k) engine_bootstrap(rec, k, grid, tau, method, area_only = TRUE)
    }
  )
}

# Bootstrap curves of one arm read at the display grid `times` (NULL: the
# arm's record times) cut at `tau` as the estimator cuts a grid: a matrix
# with one row per resample and one column per grid time, NaN where nobody
# of a resample is followed. `support`: the grid they are computed on, when
# the caller has it already. `clusters`: NULL to resample subjects (drawn by
# the engine), or the arm's subjects' clusters and the clusters drawn from
# (cluster_pool()) to resample whole clusters.
resample_curves <- function(rec, arm, n_samples, times, tau, parallel = FALSE,
                            support = curve_support(rec, times, tau), clusters = NULL) {
  draw <- if (is.null(clusters)) {
    function(k) {
      curves <- engine_bootstrap(rec, k, support$grid, tau, "trapezoid", area_only = FALSE)
      curves[, support$columns, drop = FALSE]
    }
  } else {
    cluster_curve_draw(rec, clusters, support, tau)
  }
  run_resamples(draw, n_samples, "bootstrap", arm_label("VORNIX curve bands", arm),
                parallel)
}

# The clusters an arm's resamples draw from: its own when clusters are
# nested in arms; every cluster when one spans arms, each arm then taking
# its subjects of the drawn clusters (the arms replay the same draws). With
# the arm's subjects' clusters (`subject`) as resample_curves() takes them.
cluster_pool <- function(clusters, arm) {
  pool <- if (clusters_span_arms(clusters)) unlist(clusters, use.names = FALSE) else clusters[[arm]]
  list(subject = clusters[[arm]], pool = unique(pool))
}

# A function of k computing the curves of k resamples of whole clusters:
# each resample draws as many clusters as the pool holds, with replacement,
# by sample.int() on R's random-number stream (one call for the k
# resamples, which draws what k calls would, so chunks do not change the
# draws), and takes all records of their subjects in the arm under fresh
# subject numbers, a cluster drawn twice giving its subjects twice. A
# resample left without subjects of the arm has no curve (NaN).
cluster_curve_draw <- function(rec, clusters, support, tau) {
  curve_of <- clusters_curve(rec, clusters, support, tau)
  n_pool <- length(clusters$pool)
  function(k) {
    drawn <- matrix(sample.int(n_pool, n_pool * k, replace = TRUE), nrow = k, byrow = TRUE)
    do.call(rbind, lapply(seq_len(k), function(b) curve_of(drawn[b, ])))
  }
}

# The arm's curves without each cluster of the pool in turn (the cluster
# jackknife), one row per cluster of the pool: no random numbers. A cluster
# of the pool without subjects in the arm (clusters spanning arms) leaves
# the arm's curve as it is.
cluster_jackknife_curves <- function(rec, clusters, support, tau) {
  curve_of <- clusters_curve(rec, clusters, support, tau)
  pool <- seq_along(clusters$pool)
  do.call(rbind, lapply(pool, function(g) curve_of(pool[-g])))
}

# A function of the indices of clusters in the pool (repeats allowed)
# giving the arm's curve on the records of their subjects, at the display
# columns of `support`: NaN when they hold no subject of the arm.
clusters_curve <- function(rec, clusters, support, tau) {
  runs <- subject_runs(rec)
  # the arm's subjects grouped by cluster, in the order of the pool
  by_cluster <- order(match(clusters$subject, clusters$pool))
  subject_counts <- tabulate(match(clusters$subject, clusters$pool), length(clusters$pool))
  cluster_start <- cumsum(c(1L, subject_counts))[seq_along(subject_counts)]
  no_curve <- rep(NaN, length(support$columns))
  function(drawn) {
    counts <- subject_counts[drawn]
    subjects <- by_cluster[sequence(counts, from = cluster_start[drawn])]
    if (length(subjects) == 0L) {
      return(no_curve)
    }
    engine_curve(subjects_records(rec, runs, subjects), support$grid, tau)$exp[support$columns]
  }
}

# Where each subject's records lie among an arm's records (sorted by
# subject and time, as arm_records() gives them): its first record and its
# number of records.
subject_runs <- function(rec) {
  n <- length(rec$idx)
  first <- which(c(TRUE, rec$idx[-1L] != rec$idx[-n]))
  list(first = first, counts = diff(c(first, n + 1L)))
}

# The records of `subjects` (numbers of the arm's subjects, repeats
# allowed; `runs` from subject_runs()), each subject under a fresh number
# in the order given, so that a subject given twice counts twice.
subjects_records <- function(rec, runs, subjects) {
  counts <- runs$counts[subjects]
  rows <- sequence(counts, from = runs$first[subjects])
  engine_records(rep(as.double(seq_along(subjects)), counts),
                 rec$status[rows], rec$time[rows], rec$value[rows])
}

# Grid on which bootstrap curves are computed so that their values at the
# display times equal those of curves computed on all record times. On a
# coarser grid, a subject whose follow-up ends between two grid times still
# carries its last value to the next grid time while no longer counting
# among those followed there. Adding, in every gap of the display grid, the
# latest end of follow-up that falls inside it closes every such subject's
# row before the next display time; the Kaplan-Meier part already runs over
# all record times whatever the grid. At most one time per gap is added, so
# the resample matrices stay of the order of the display grid. `ends`: the
# end times of the arm's subjects, in any order; `times`: the display times.
ends_support <- function(ends, times, tau = NULL) {
  display <- cut_grid(sort(unique(times)), tau)
  ends <- sort(ends)
  # The latest end before each display time lies in the gap that time
  # closes unless it falls on or before the time opening that gap.
  before <- findInterval(display, ends, left.open = TRUE)
  found <- before > 0L
  latest <- ends[before[found]]
  opening <- c(-Inf, display[-length(display)])[found]
  grid <- sort(c(display, latest[latest > opening]))
  list(grid = grid, columns = match(display, grid))
}

# The same from an arm's records (`times` NULL: their record times). Relies
# on the records being sorted by subject and time (arm_records()), so that a
# subject's last record holds its end of follow-up.
curve_support <- function(rec, times, tau = NULL) {
  n <- length(rec$idx)
  last_record <- c(rec$idx[-1L] != rec$idx[-n], n > 0L)
  ends_support(rec$time[last_record], if (is.null(times)) rec$time else times, tau)
}

# A grid cut at `tau` as the estimator cuts it: times beyond `tau` become
# `tau`, so that `tau` closes the grid; a grid within `tau` stays as it is.
cut_grid <- function(grid, tau) {
  if (is.null(tau) || !any(grid > tau)) grid else c(grid[grid < tau], tau)
}

arm_label <- function(what, arm) {
  if (identical(arm, "all")) what else paste0(what, ", arm ", arm)
}

# Runs n_samples resamples through `draw(k)`, which returns k resamples (a
# vector, or a matrix with one row per resample) from one engine call.
run_resamples <- function(draw, n_samples, kind, label, parallel) {
  if (parallel) {
    resample_parallel(draw, n_samples, parallel_chunk_size[[kind]], label)
  } else {
    resample_chunked(draw, n_samples, label, sequential_chunk_size(n_samples, kind))
  }
}

# Cost of setting up one engine call (converting and ordering the records,
# and for perturbation the influence values), in resamples of the same data:
# measured at 2e4 and 2e5 subjects, about 25 bootstrap and 45 to 80
# perturbation resamples, rounded up.
setup_cost <- c(bootstrap = 30, perturbation = 100)

# Sequential runs split into at most 20 calls, so that the progress bar
# advances, but only into chunks of at least ten set-ups' worth, so that
# repeating the set-up costs at most a tenth of the run. Runs of the usual
# size are one engine call.
sequential_chunk_size <- function(n_samples, kind) {
  max(ceiling(n_samples / 20), 10 * setup_cost[[kind]])
}

# Resampling in chunks. Every engine call continues R's random-number stream
# where the previous one stopped, so the chunks joined are exactly the
# resamples of a single call of n_samples; chunking only lets the progress
# bar advance.
resample_chunked <- function(draw, n_samples, label, chunk_size) {
  sizes <- chunk_sizes(n_samples, chunk_size)
  on.exit(close_progress_bar(environment()), add = TRUE)
  bar <- cli::cli_progress_bar(label, total = n_samples, clear = TRUE, .auto_close = FALSE)
  chunks <- vector("list", length(sizes))
  for (i in seq_along(sizes)) {
    chunks[[i]] <- draw(sizes[i])
    cli::cli_progress_update(inc = sizes[i], id = bar)
  }
  bind_resamples(chunks)
}

# Closes the progress bar of the function whose frame is `envir`. The
# closing is set up before the bar is made, so that a bar is closed however
# the function ends, even by an interrupt or time limit while the bar is
# being made. The bar only displays progress: an interrupt or time limit can
# land while it redraws and leave it half updated; its clean-up must then not
# replace the interrupt or error that ends the run with one of its own. A
# time limit can also be reached in the clean-up itself, before the bar is
# unregistered: R clears a time limit once reached, so the bar is closed
# again, and the time-limit error is raised rather than lost.
close_progress_bar <- function(envir) {
  close <- function() cli::cli_progress_done(.envir = envir)
  tryCatch(close(), error = function(e) {
    if (is_time_limit_error(e)) {
      try(close(), silent = TRUE)
      stop(e)
    }
  })
}

# Estimates, standard errors and resamples of one arm's areas under
# perturbation or bootstrap inference, one element per tau: the resampling
# path, beside the influence object of influence-function inference.
arm_resampled_areas <- function(rec, arm, taus, method, inference, n_samples, parallel) {
  estimate <- arm_estimates(rec, taus, method)
  draws <- replay_stream(length(taus), function(k) {
    resample_areas(rec, arm, inference, n_samples, taus[k], method, parallel)
  })
  list(estimate = estimate, std.error = vapply(draws, stats::sd, numeric(1)), resamples = draws)
}
