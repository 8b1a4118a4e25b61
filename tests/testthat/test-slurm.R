# Parallel runs as jobs of a Slurm cluster, through future.batchtools with
# the template and resources the package documents: the numbers are those
# of a sequential plan, a lost job costs a checkpointed power study only its
# own chunks, and what goes wrong says what to do.
#
# These tests need a Slurm cluster that answers (tools/slurm-local.sh starts
# one on this machine) and skip without one; with VORNIX_REQUIRE_SLURM=true,
# as continuous integration sets it, a missing cluster is a failure instead.

slurm_unavailable <- function() {
  for (package in c("future", "future.apply", "progressr", "future.batchtools")) {
    if (!requireNamespace(package, quietly = TRUE)) {
      return(paste("the package", package, "is not installed"))
    }
  }
  if (!nzchar(Sys.which("sbatch")) || !nzchar(Sys.which("sinfo"))) {
    return("no Slurm commands (sbatch, sinfo) on the PATH")
  }
  states <- suppressWarnings(system2(
    "sinfo", c("--noheader", "--responding", "--format=%t"), stdout = TRUE, stderr = TRUE
  ))
  if (!is.null(attr(states, "status")) || !any(grepl("^(idle|mix|alloc)", states))) {
    return(paste0("no Slurm node answers (sinfo: ", paste(states, collapse = " "), ")"))
  }
  if (!nzchar(Sys.getenv("USER"))) {
    return("USER is not set (batchtools asks the scheduler for the jobs of $USER)")
  }
  workers_cannot_load_vornix()
}

local({
  reason <- slurm_unavailable()
  if (is.null(reason)) return()
  if (identical(Sys.getenv("VORNIX_REQUIRE_SLURM"), "true")) {
    test_that("a Slurm cluster answers (VORNIX_REQUIRE_SLURM=true)", fail(reason))
  }
  skip(paste("no Slurm cluster to test on:", reason))
})

slurm_template <- system.file("batchtools", "slurm.tmpl", package = "VORNIX")
# future.batchtools keeps the files of its jobs under the working directory
# unless told otherwise; the jobs run on this machine, so a temporary
# directory serves
old_options <- options(future.cache.path = file.path(tempdir(), "future-batchtools"))

use_slurm <- function(resources = list(walltime = 600, memory = 1024)) {
  future::plan(future.batchtools::batchtools_slurm,
    template = slurm_template, resources = resources, workers = 2
  )
}

slurm_trial <- local({
  set.seed(22)
  simulate_vornix(n = c(40, 35), rate = c(1, 0.6), death_rate = 0.4, follow_up = 2)$data
})

# Every call whose work parallel mode spreads over workers, drawn after one
# seed; vornix_area_curve() draws its multipliers in the session under any
# plan and must not be disturbed by one.
slurm_results <- function() {
  set.seed(13)
  list(
    bootstrap = vornix_auc(slurm_trial, arm = "arm", tau = 1.5, inference = "bootstrap",
                           n_samples = 600, parallel = TRUE),
    perturbation = vornix_auc(slurm_trial, arm = "arm", tau = 1.5, inference = "perturbation",
                              n_samples = 2100, parallel = TRUE),
    bands = vornix_curve(slurm_trial, arm = "arm", tau = 1.5, times = c(0.5, 1),
                         bands = TRUE, n_samples = 300, parallel = TRUE),
    area_curve = vornix_area_curve(slurm_trial, arm = "arm", tau = c(0.5, 1, 1.5),
                                   n_multiplier = 200),
    power = vornix_power(n = c(15, 25), tau = 1.5, rate = c(1, 0.5), death_rate = 0.3,
                         follow_up = 2, n_sim = 8, parallel = TRUE)
  )
}

old_plan <- future::plan(future::sequential)
reference <- slurm_results()

test_that("jobs of a Slurm cluster give the numbers of a sequential plan", {
  use_slurm()
  on.exit(future::plan(future::sequential), add = TRUE)
  expect_identical(slurm_results(), reference)
})

test_that("a checkpointed power study run as jobs reruns only the chunks that are missing", {
  store <- tempfile("checkpoint-")
  on.exit(unlink(store, recursive = TRUE), add = TRUE)
  study <- function(checkpoint = NULL) {
    set.seed(31)
    vornix_power(n = c(10, 20), tau = 1.5, rate = c(1, 0.5), death_rate = 0.3,
                 follow_up = 2, n_sim = 150, parallel = TRUE, checkpoint = checkpoint)
  }
  uninterrupted <- study()
  use_slurm()
  on.exit(future::plan(future::sequential), add = TRUE)
  expect_identical(study(store), uninterrupted)

  # the jobs wrote the chunks; two of them lost, the rerun redoes only those
  files <- list.files(store, recursive = TRUE, full.names = TRUE)
  expect_length(files, 3L)
  lost <- files[c(1, 3)]
  kept <- setdiff(files, lost)
  kept_time <- file.mtime(kept)
  unlink(lost)
  Sys.sleep(1.1)
  expect_identical(study(store), uninterrupted)
  expect_true(all(file.exists(lost)))
  expect_identical(file.mtime(kept), kept_time)
})

test_that("a job the scheduler cancels is named in the error, with the scheduler's reason", {
  use_slurm()
  on.exit(future::plan(future::sequential), add = TRUE)
  user <- Sys.getenv("USER")
  # cancels the job vornix-1 a second after it starts running
  canceller <- sprintf(paste(
    "for i in $(seq 1 300); do",
    "id=$(squeue --noheader --user=%1$s --name=vornix-1 --states=RUNNING --format=%%i);",
    "if [ -n \"$id\" ]; then sleep 1; scancel $id; break; fi; sleep 0.2; done"
  ), user)
  system2("bash", c("-c", shQuote(canceller)), wait = FALSE)
  set.seed(1)
  expect_message(
    err <- tryCatch(
      vornix_power(n = 50, tau = 1.5, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
                   n_sim = 20000, parallel = TRUE),
      error = identity
    ),
    "vornix-<number> may still be queued or running"
  )
  # the other job of the run is still at work
  system2("scancel", c(paste0("--user=", user), "--name=vornix-2"))
  expect_s3_class(err, "vornix_error")
  expect_match(conditionMessage(err), "scheduler job vornix-1 \\(job id [0-9]+\\) failed")
  expect_match(conditionMessage(err), "CANCELLED")
})

test_that("a template without the resources it needs says what to set", {
  use_slurm(resources = list(walltime = 600))
  on.exit(future::plan(future::sequential), add = TRUE)
  # batchtools prints the template's error as well; that stays out of the
  # test output
  utils::capture.output(type = "message", {
    err <- tryCatch(
      vornix_auc(slurm_trial, arm = "arm", tau = 1.5, inference = "bootstrap",
                 n_samples = 300, parallel = TRUE),
      error = identity
    )
  })
  expect_match(conditionMessage(err), "vornix-1 could not be submitted")
  expect_match(conditionMessage(err), "needs the resource `memory`: set plan\\(batchtools_slurm")
})

future::plan(old_plan)
options(old_options)
