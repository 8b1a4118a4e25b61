# Checkpointed power studies: a run that fails part-way leaves its finished
# chunks on disk, and the rerun computes only the rest and returns exactly
# what an uninterrupted run returns, with or without a checkpoint.

checkpoint_study <- function(parallel, checkpoint = NULL, n_sim = 130) {
  set.seed(77)
  vornix_power(n = c(10, 16), tau = 1, rate = c(1, 0.5), death_rate = 0.3,
               follow_up = 2, n_sim = n_sim, parallel = parallel, checkpoint = checkpoint)
}

# Replaces power_trial() for the duration of `code` by a copy that counts
# its calls in `calls$n` and fails at call number `fail_at`.
with_counted_trials <- function(code, calls, fail_at = Inf) {
  ns <- asNamespace("VORNIX")
  real <- internal("power_trial")
  unlockBinding("power_trial", ns)
  assign("power_trial", function(...) {
    calls$n <- calls$n + 1L
    if (calls$n == fail_at) stop("trial lost on purpose")
    real(...)
  }, envir = ns)
  on.exit({
    assign("power_trial", real, envir = ns)
    lockBinding("power_trial", ns)
  })
  code
}

test_that("a study that fails part-way reruns only its missing chunks, to the uninterrupted result", {
  modes <- c(FALSE, if (requireNamespace("future.apply", quietly = TRUE) &&
                       requireNamespace("progressr", quietly = TRUE)) TRUE)
  old_plan <- if (any(modes)) future::plan(future::sequential)
  on.exit(if (!is.null(old_plan)) future::plan(old_plan), add = TRUE)
  for (parallel in modes) {
    store <- tempfile("checkpoint-")
    uninterrupted <- checkpoint_study(parallel)
    after_uninterrupted <- runif(1)

    # 260 trials in chunks of 100: the third chunk fails at its fifth trial
    calls <- new.env()
    calls$n <- 0L
    expect_error(
      with_counted_trials(checkpoint_study(parallel, store), calls, fail_at = 205L),
      "trial lost on purpose"
    )
    saved <- list.files(store, recursive = TRUE)
    expect_length(saved, 2L)

    calls$n <- 0L
    rerun <- with_counted_trials(checkpoint_study(parallel, store), calls)
    expect_identical(calls$n, 60L, info = paste("parallel:", parallel))
    expect_identical(rerun, uninterrupted, info = paste("parallel:", parallel))
    # the caller's stream moves on as after an uninterrupted run
    expect_identical(runif(1), after_uninterrupted)

    # a complete checkpoint is read, not recomputed
    calls$n <- 0L
    expect_identical(with_counted_trials(checkpoint_study(parallel, store), calls), uninterrupted)
    expect_identical(calls$n, 0L)
    unlink(store, recursive = TRUE)
  }
})

test_that("a chunk of another run, another index or unreadable is named and computed again", {
  modes <- c(FALSE, if (requireNamespace("future.apply", quietly = TRUE) &&
                       requireNamespace("progressr", quietly = TRUE)) TRUE)
  old_plan <- if (any(modes)) future::plan(future::sequential)
  on.exit(if (!is.null(old_plan)) future::plan(old_plan), add = TRUE)
  # each case spoils chunk 2 (trials 101 to 200) of a complete run
  spoil <- list(
    `another run` = function(file, other) file.copy(file.path(other, "chunk-00002.rds"), file, overwrite = TRUE),
    `another index` = function(file, other) file.copy(sub("00002", "00001", file), file, overwrite = TRUE),
    truncated = function(file, other) writeBin(readBin(file, "raw", 1e6)[1:200], file),
    `not a saved object` = function(file, other) writeLines("no chunk here", file)
  )
  reasons <- c(`another run` = "is not a chunk of this run", `another index` = "holds chunk 1 of this run, not chunk 2",
               truncated = "cannot be read", `not a saved object` = "cannot be read \\(unknown input format\\)")
  for (parallel in modes) {
    store <- tempfile("checkpoint-")
    other <- tempfile("checkpoint-")
    uninterrupted <- checkpoint_study(parallel, store)
    set.seed(78)
    vornix_power(n = c(10, 16), tau = 1, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
                 n_sim = 130, parallel = parallel, checkpoint = other)
    other_run <- list.files(other, full.names = TRUE)
    chunk <- list.files(store, pattern = "chunk-00002", recursive = TRUE, full.names = TRUE)
    for (case in names(spoil)) {
      info <- paste(case, "parallel:", parallel)
      spoil[[case]](chunk, other_run)
      calls <- new.env()
      calls$n <- 0L
      expect_message(
        rerun <- with_counted_trials(checkpoint_study(parallel, store), calls),
        paste0("checkpoint file .*chunk-00002\\.rds ", reasons[[case]], ".*computed again")
      )
      expect_identical(rerun, uninterrupted, info = info)
      expect_identical(calls$n, 100L, info = info)
      # the file was replaced by the chunk of this run
      expect_silent(checkpoint_study(parallel, store))
    }
    unlink(c(store, other), recursive = TRUE)
  }
})

test_that("another seed or other arguments never reuse the chunks of a run", {
  store <- tempfile("checkpoint-")
  on.exit(unlink(store, recursive = TRUE))
  checkpoint_study(FALSE, store, n_sim = 10)
  checkpoint_study(FALSE, store, n_sim = 12)
  set.seed(78)
  vornix_power(n = c(10, 16), tau = 1, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
               n_sim = 10, checkpoint = store)
  expect_length(list.files(store), 3L)
  # the level of the test does not change the trials, so they are reused
  set.seed(77)
  vornix_power(n = c(10, 16), tau = 1, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
               n_sim = 10, checkpoint = store, conf.level = 0.9)
  expect_length(list.files(store), 3L)
})

test_that("a checkpoint that is not a directory path is refused", {
  for (bad in list(1, c("a", "b"), NA_character_, "")) {
    expect_error(checkpoint_study(FALSE, bad, n_sim = 2), "`checkpoint` must be the path",
                 class = "vornix_error")
  }
  file <- tempfile()
  writeLines("x", file)
  on.exit(unlink(file))
  expect_error(checkpoint_study(FALSE, file.path(file, "sub"), n_sim = 2),
               "cannot create the directory", class = "vornix_error")
})

test_that("a time limit ends a checkpointed run with R's error, its bar closed, no half chunk left", {
  store <- tempfile("checkpoint-")
  on.exit(unlink(store, recursive = TRUE))
  bars_before <- cli::cli_progress_num()
  # far more trials than half a second holds on any machine
  stopped <- tryCatch({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    checkpoint_study(FALSE, store, n_sim = 1e4)
  }, error = identity)
  setTimeLimit()
  expect_identical(conditionMessage(stopped), "reached elapsed time limit")
  expect_identical(cli::cli_progress_num(), bars_before)
  expect_length(list.files(store, pattern = "\\.partial$", recursive = TRUE), 0L)
})

test_that("checkpoints keep the estimand and the rule after death of a study", {
  modes <- c(FALSE, if (requireNamespace("future.apply", quietly = TRUE) &&
                       requireNamespace("progressr", quietly = TRUE)) TRUE)
  old_plan <- if (any(modes)) future::plan(future::sequential)
  on.exit(if (!is.null(old_plan)) future::plan(old_plan), add = TRUE)
  study <- function(parallel, checkpoint, estimand = "area", after_terminal = "zero") {
    set.seed(78)
    vornix_power(n = 10, tau = 1, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
                 n_sim = 20, parallel = parallel, checkpoint = checkpoint,
                 estimand = estimand, after_terminal = after_terminal)
  }
  for (parallel in modes) {
    store <- tempfile("checkpoint-")
    frozen <- study(parallel, NULL, "mean_at_tau", "last")
    expect_identical(study(parallel, store, "mean_at_tau", "last"), frozen,
                     info = paste("parallel:", parallel))
    # the area's study of the same trials finds none of those chunks
    area <- study(parallel, store)
    expect_identical(area, study(parallel, NULL), info = paste("parallel:", parallel))
    expect_false(isTRUE(all.equal(area$estimate, frozen$estimate)))
    expect_length(list.dirs(store, recursive = FALSE), 2L)
    unlink(store, recursive = TRUE)
  }
})
