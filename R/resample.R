# Resampling in chunks. `draw(k)` returns k resamples (a vector, or a matrix
# with one row per resample) from one engine call. Every call continues R's
# random-number stream where the previous one stopped, so the chunks joined
# are exactly the resamples of a single call of n_samples; chunking only lets
# the progress bar advance.
resample_chunked <- function(draw, n_samples, label,
                             chunk_size = max(1L, ceiling(n_samples / 20))) {
  sizes <- c(rep(chunk_size, n_samples %/% chunk_size), n_samples %% chunk_size)
  sizes <- sizes[sizes > 0]
  bar <- cli::cli_progress_bar(label, total = n_samples, clear = TRUE)
  chunks <- vector("list", length(sizes))
  for (i in seq_along(sizes)) {
    chunks[[i]] <- draw(sizes[i])
    cli::cli_progress_update(inc = sizes[i], id = bar)
  }
  cli::cli_progress_done(id = bar)
  if (is.matrix(chunks[[1]])) do.call(rbind, chunks) else unlist(chunks)
}

arm_label <- function(what, arm) {
  if (identical(arm, "all")) what else paste0(what, ", arm ", arm)
}

# Areas of n_samples resamples of one arm: perturbation or bootstrap.
resample_areas <- function(rec, arm, inference, n_samples, tau, method) {
  draw <- switch(inference,
    perturbation = function(k) engine_perturbation(rec, k, tau, method),
    bootstrap = function(k) {
      engine_bootstrap(rec, k, sort(unique(rec$time)), tau, method, area_only = TRUE)
    }
  )
  resample_chunked(draw, n_samples, arm_label(paste("VORNIX", inference), arm))
}

# Percentile interval of resamples.
percentile_interval <- function(x, level) {
  stats::quantile(x, c(1 - level, 1 + level) / 2, names = FALSE, na.rm = TRUE)
}

wald_interval <- function(estimate, se, level) {
  z <- stats::qnorm((1 + level) / 2)
  cbind(estimate - z * se, estimate + z * se)
}
