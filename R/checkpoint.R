# Checkpointed power simulations. The trials of a vornix_power() run are cut
# into chunks of a fixed number, and each chunk is saved to disk as soon as
# it is finished, by the process that ran it. A run that stops part-way (a
# scheduler job killed, pre-empted or out of time, an interrupt) can then be
# started again with the same arguments after the same set.seed(): it reads
# the chunks on disk, computes only the missing ones and returns the result
# an uninterrupted run would have returned.
#
# Every trial draws exactly the random numbers it would draw without a
# checkpoint: in sequential mode each saved chunk keeps the state of R's
# generator after it, from which the next chunk continues; in parallel mode
# each trial gets the L'Ecuyer-CMRG stream that future.apply gives it when
# it runs one future element per trial.

# Trials per saved chunk, and per future in parallel mode under local
# workers (see parallel_lapply()): fixed, so that the files of a run fit its
# rerun.
trials_per_chunk <- 100L

check_checkpoint <- function(checkpoint) {
  if (is.null(checkpoint)) return(NULL)
  if (!is.character(checkpoint) || length(checkpoint) != 1L || is.na(checkpoint) ||
      !nzchar(checkpoint)) {
    vornix_abort(
      "`checkpoint` must be the path of a directory, or NULL; got ",
      describe_value(checkpoint), "."
    )
  }
  if (!dir.exists(checkpoint) && !dir.create(checkpoint, recursive = TRUE, showWarnings = FALSE)) {
    vornix_abort("`checkpoint`: cannot create the directory \"", checkpoint, "\".")
  }
  checkpoint
}

# The directory of one run's chunks inside `checkpoint`, named by a hash of
# everything the trials depend on (the trials' sizes and parameters, the
# inference, the mode and the state of R's generator at the start), so that
# a different call never reads them. The level of the test is left out:
# the same trials serve every level.
checkpoint_store <- function(checkpoint, trial_sizes, trial_args, parallel) {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1)
  key <- list(
    trial_sizes = trial_sizes, trial_args = trial_args, parallel = parallel,
    chunk_size = trials_per_chunk,
    seed = get(".Random.seed", envir = globalenv(), inherits = FALSE)
  )
  bytes <- tempfile()
  on.exit(unlink(bytes), add = TRUE)
  writeBin(serialize(key, NULL, version = 3L), bytes)
  store <- file.path(normalizePath(checkpoint), paste0("vornix-power-", unname(tools::md5sum(bytes))))
  dir.create(store, showWarnings = FALSE)
  store
}

chunk_file <- function(store, k) file.path(store, sprintf("chunk-%05d.rds", k))

read_chunk <- function(store, k) {
  file <- chunk_file(store, k)
  if (file.exists(file)) readRDS(file) else NULL
}

# Written under a temporary name and renamed, so that a process killed while
# writing leaves no half file behind.
write_chunk <- function(store, k, value) {
  partial <- tempfile("chunk-", tmpdir = store, fileext = ".partial")
  saveRDS(value, partial)
  if (!file.rename(partial, chunk_file(store, k))) {
    vornix_abort("`checkpoint`: cannot write ", chunk_file(store, k), ".")
  }
}

# The trials of `trial_sizes`, each analysed by `run_trial(size)` (sequential
# mode) or `power_trial(size, ...)` with `trial_args` (parallel mode), as a
# list of their results in order.
run_checkpointed <- function(checkpoint, trial_sizes, trial_args, run_trial, parallel) {
  store <- checkpoint_store(checkpoint, trial_sizes, trial_args, parallel)
  chunks <- split(seq_along(trial_sizes), (seq_along(trial_sizes) - 1L) %/% trials_per_chunk)
  names(chunks) <- NULL
  done <- file.exists(chunk_file(store, seq_along(chunks)))
  if (parallel) {
    seeds <- trial_streams(length(trial_sizes))
    missing <- which(!done)
    if (length(missing) > 0L) {
      parallel_lapply(missing, run_chunk_saving,
        store = store, chunks = chunks, trial_sizes = trial_sizes, seeds = seeds,
        trial_args = trial_args,
        weight = function(k) length(chunks[[k]]), label = "VORNIX power",
        future_seed = seeds[vapply(chunks[missing], `[`, integer(1), 1L)]
      )
    }
    check_chunks_written(store, length(chunks))
    trials <- lapply(seq_along(chunks), function(k) read_chunk(store, k)$trials)
  } else {
    trials <- run_with_bar(seq_along(chunks), function(k) {
      saved <- read_chunk(store, k)
      if (is.null(saved)) {
        saved <- list(trials = lapply(trial_sizes[chunks[[k]]], run_trial))
        saved$seed <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
        write_chunk(store, k, saved)
      } else {
        restore_seed(saved$seed)
      }
      saved$trials
    }, "VORNIX power")
  }
  unlist(trials, recursive = FALSE)
}

# The workers write the chunks; where they see another file system than the
# session (a node's own temporary directory), the session finds none.
check_chunks_written <- function(store, n_chunks) {
  missing <- which(!file.exists(chunk_file(store, seq_len(n_chunks))))
  if (length(missing) > 0L) {
    vornix_abort(
      "`checkpoint`: the workers finished, but ", length(missing), " of the ", n_chunks,
      " chunks of trials are not in \"", store, "\". The workers write them, so the ",
      "directory must be on a file system they share with this session."
    )
  }
}

# One chunk of trials on a worker, each trial on its own stream, saved
# before the next chunk starts.
run_chunk_saving <- function(k, store, chunks, trial_sizes, seeds, trial_args) {
  trials <- lapply(chunks[[k]], function(i) {
    assign(".Random.seed", seeds[[i]], envir = globalenv())
    do.call(power_trial, c(list(trial_sizes[i]), trial_args))
  })
  write_chunk(store, k, list(trials = trials))
  invisible(NULL)
}

# The L'Ecuyer-CMRG streams that future.apply's `future.seed = TRUE` gives to
# `count` elements, drawn the same way from R's generator, which moves on by
# the same single draw.
trial_streams <- function(count) {
  current <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  stream <- if (RNGkind()[1] == "L'Ecuyer-CMRG") {
    current
  } else {
    RNGkind("L'Ecuyer-CMRG")
    lecuyer <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
    assign(".Random.seed", current, envir = globalenv())
    lecuyer
  }
  sample.int(1L)
  seeds <- vector("list", count)
  for (i in seq_len(count)) {
    seeds[[i]] <- parallel::nextRNGSubStream(stream)
    stream <- parallel::nextRNGStream(stream)
  }
  seeds
}
