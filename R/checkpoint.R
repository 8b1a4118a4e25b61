# Checkpointed power simulations: the store of a run's chunks on disk. The
# trials of a vornix_power() run are cut into chunks of a fixed number, and
# each chunk is saved as soon as it is finished, by the process that ran it.
# A run that stops part-way (a scheduler job killed, pre-empted or out of
# time, an interrupt) can then be started again with the same arguments
# after the same set.seed(): it reads the chunks on disk, computes only the
# missing ones and returns the result an uninterrupted run would have
# returned (run_checkpointed() in power.R runs the trials against a store).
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

# The store of one run's chunks: its key, a hash of everything the trials
# depend on (the trials' sizes and parameters, the inference, the mode and
# the state of R's generator at the start), and the directory inside
# `checkpoint` named by it, so that a different call never looks there.
# The level of the test is left out: the same trials serve every level.
# Every chunk also carries the key and its own index, so that a file copied
# in from another run's directory, or renamed, is not taken for a chunk of
# this run.
checkpoint_store <- function(checkpoint, trial_sizes, trial_args, parallel) {
  key <- list(
    trial_sizes = trial_sizes, trial_args = trial_args, parallel = parallel,
    chunk_size = trials_per_chunk, seed = started_seed()
  )
  bytes <- tempfile()
  on.exit(unlink(bytes), add = TRUE)
  writeBin(serialize(key, NULL, version = 3L), bytes)
  key <- unname(tools::md5sum(bytes))
  dir <- file.path(normalizePath(checkpoint), paste0("vornix-power-", key))
  dir.create(dir, showWarnings = FALSE)
  list(dir = dir, key = key)
}

chunk_file <- function(store, k) file.path(store$dir, sprintf("chunk-%05d.rds", k))

# Chunk `k` of the run (its trials, and in sequential mode the generator's
# state after them), or NULL when it is not saved yet. A file that cannot be
# read, or holds another run's chunk or another chunk of this run, is named:
# with `recompute` in a message, and NULL has its trials computed again and
# the file replaced; otherwise the run is refused.
read_chunk <- function(store, k, recompute = TRUE) {
  file <- chunk_file(store, k)
  if (!file.exists(file)) {
    return(NULL)
  }
  # A time limit reached while the file is read is no fault of the file.
  chunk <- tryCatch(readRDS(file), error = function(e) if (is_time_limit_error(e)) stop(e) else e)
  problem <- chunk_problem(chunk, store$key, k)
  if (is.null(problem)) {
    return(chunk)
  }
  if (!recompute) {
    vornix_abort("`checkpoint`: ", file, " ", problem, ".")
  }
  message("VORNIX: the checkpoint file ", file, " ", problem, "; its trials are computed again.")
  NULL
}

# What is wrong with `chunk`, read as chunk `k` of the run keyed `key`, or
# NULL.
chunk_problem <- function(chunk, key, k) {
  if (inherits(chunk, "error")) {
    return(paste0("cannot be read (", conditionMessage(chunk), ")"))
  }
  if (!is.list(chunk) || !identical(chunk$key, key) || !is.list(chunk$trials)) {
    return("is not a chunk of this run: another run, or another version of VORNIX, saved it")
  }
  if (!identical(chunk$index, as.integer(k))) {
    return(paste0("holds chunk ", format(chunk$index), " of this run, not chunk ", k))
  }
  NULL
}

# Written under a temporary name and renamed, so that a process killed while
# writing leaves no half chunk behind, and one stopped by an error or a time
# limit leaves no temporary file either.
write_chunk <- function(store, k, trials, seed = NULL) {
  partial <- tempfile("chunk-", tmpdir = store$dir, fileext = ".partial")
  on.exit(unlink(partial), add = TRUE)
  saveRDS(list(key = store$key, index = as.integer(k), trials = trials, seed = seed), partial)
  if (!file.rename(partial, chunk_file(store, k))) {
    vornix_abort("`checkpoint`: cannot write ", chunk_file(store, k), ".")
  }
}

# The workers write the chunks; where they see another file system than the
# session (a node's own temporary directory), the session finds none.
check_chunks_written <- function(store, chunks) {
  missing <- chunks[!file.exists(chunk_file(store, chunks))]
  if (length(missing) > 0L) {
    vornix_abort(
      "`checkpoint`: the workers finished, but ", length(missing), " of the ", length(chunks),
      " chunks of trials they ran are not in \"", store$dir, "\". The workers write them, ",
      "so the directory must be on a file system they share with this session."
    )
  }
}
