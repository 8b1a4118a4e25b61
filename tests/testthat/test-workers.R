# What goes wrong between the session and the workers of a plan comes back
# saying what to do: USER missing under a batchtools plan, a worker that
# died. (Failures of scheduler jobs are tested in test-slurm.R.)

skip_if_not_installed("future")
skip_if_not_installed("future.apply")
skip_if_not_installed("progressr")

# The session's open socket connections (to the workers of a plan), as
# connection objects.
socket_connections <- function() {
  open <- showConnections()
  lapply(as.integer(rownames(open)[open[, "class"] == "sockconn"]), getConnection)
}

# Whether `con` is still open: its number is open and still its own, not
# taken by a new connection since it was closed.
still_open <- function(con) {
  number <- as.integer(con)
  number %in% as.integer(rownames(showConnections())) &&
    identical(attr(getConnection(number), "conn_id"), attr(con, "conn_id"))
}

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
  old_connections <- socket_connections()
  on.exit(for (con in Filter(still_open, old_connections)) close(con), add = TRUE)
  tools::pskill(pids[1])
  Sys.sleep(0.5)
  run <- function() {
    set.seed(3)
    vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 600,
               parallel = TRUE)
  }
  expect_message(
    expect_error(run(), "no longer running.*must be set again", class = "vornix_error"),
    "workers of the plan were started afresh"
  )
  # the plan was set again, so the next call runs
  expect_s3_class(run(), "vornix_auc")
  expect_false(any(pids %in% unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid()))))
  # the old workers' connections are closed, not left to the garbage collector
  expect_false(any(vapply(old_connections, still_open, logical(1))))
})

test_that("after a worker of the user's own cluster died, the error says to make a new cluster", {
  skip_unless_installed_for_workers()
  skip_on_os("windows")
  cl <- parallel::makeCluster(2)
  old_plan <- future::plan(future::cluster, workers = cl)
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  on.exit({
    future::plan(old_plan)
    parallel::stopCluster(cl[2])
    close(cl[[1]]$con)
  })
  tools::pskill(pids[1])
  Sys.sleep(0.5)
  run <- function() {
    set.seed(3)
    vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 600,
               parallel = TRUE)
  }
  # the plan cannot restart the cluster, so each call fails and says what to do
  for (attempt in 1:2) {
    expect_message(
      expect_error(run(), "no longer running.*parallel::makeCluster\\(\\).*future::plan\\(future::cluster",
                   class = "vornix_error"),
      "cannot start afresh"
    )
  }
})

test_that("a time limit reached while collecting the futures is R's time-limit error", {
  skip_unless_installed_for_workers()
  skip_on_os("windows")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan))
  bars_before <- cli::cli_progress_num()
  # far more trials than a second holds on any machine
  expect_message(
    stopped <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      vornix_power(n = 50, tau = 1.5, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
                   n_sim = 1e5, parallel = TRUE)
    }, error = identity),
    "workers of the plan were started afresh"
  )
  setTimeLimit()
  expect_s3_class(stopped, "simpleError")
  expect_identical(conditionMessage(stopped), "reached elapsed time limit")
  expect_identical(cli::cli_progress_num(), bars_before)
  # the workers are in step for the next call
  set.seed(1)
  expect_s3_class(
    vornix_power(n = 10, tau = 1, rate = c(1, 0.5), follow_up = 2, n_sim = 4, parallel = TRUE),
    "vornix_power"
  )
})

test_that("an interrupted run starts local workers afresh, and an error on a worker does not", {
  skip_unless_installed_for_workers()
  skip_on_os("windows")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan))
  worker_pids <- function() unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid()))
  pids <- worker_pids()
  # an error of the engine on a worker: the workers stay
  expect_error(
    internal("resample_areas")(list(idx = c(1, 2), status = c(0, 0), time = c(1, 2),
                                    value = c(1, 1)), "all", "bootstrap", 300L, 1.5, "none",
                               parallel = TRUE),
    "Invalid integration method"
  )
  expect_setequal(worker_pids(), pids)

  system(sprintf("(sleep 2; kill -INT %d) &", Sys.getpid()))
  expect_message(
    stopped <- tryCatch(
      vornix_power(n = 50, tau = 1.5, rate = c(1, 0.5), death_rate = 0.3, follow_up = 2,
                   n_sim = 1e5, parallel = TRUE),
      interrupt = function(e) "interrupted"
    ),
    "workers of the plan were started afresh"
  )
  expect_identical(stopped, "interrupted")
  expect_false(any(pids %in% worker_pids()))
})
