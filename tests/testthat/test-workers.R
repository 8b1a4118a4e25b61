# What goes wrong between the session and the workers of a plan comes back
# saying what to do: USER missing under a batchtools plan, a worker that
# died. (Failures of scheduler jobs are tested in test-slurm.R.)

skip_if_not_installed("future")
skip_if_not_installed("future.apply")
skip_if_not_installed("progressr")

test_that("a batchtools plan without USER is refused before anything is submitted", {
  skip_if_not_installed("future.batchtools")
  old_plan <- future::plan(future.batchtools::batchtools_slurm)
  user <- Sys.getenv("USER", unset = NA)
  Sys.unsetenv("USER")
  on.exit({
    if (!is.na(user)) Sys.setenv(USER = user)
    future::plan(old_plan)
  })
  expect_error(
    vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 300,
               parallel = TRUE),
    "USER is not set.*Sys.setenv\\(USER = Sys.info\\(\\)\\[\\[\"user\"\\]\\]\\)",
    class = "vornix_error"
  )
})

test_that("after a worker died, the error says to set the plan again", {
  skip_unless_installed_for_workers()
  skip_on_os("windows")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan))
  pids <- unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid()))
  tools::pskill(pids[1])
  Sys.sleep(0.5)
  run <- function() {
    set.seed(3)
    vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 600,
               parallel = TRUE)
  }
  expect_error(run(), "no longer running.*Set the plan again", class = "vornix_error")
  future::plan(future::multisession, workers = 2)
  expect_s3_class(run(), "vornix_auc")
})
