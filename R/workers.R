# What goes wrong between the session and the workers of a future plan, told
# in terms of what to do about it: a batchtools plan that cannot find its own
# jobs, a scheduler job that failed, a worker process that died, and a run
# that stopped before its futures were all collected.

# Refuses a plan that is known to fail before anything is sent to it.
check_plan_ready <- function() {
  if (inherits(future::plan("next"), "batchtools") && !nzchar(Sys.getenv("USER"))) {
    vornix_abort(
      "The environment variable USER is not set, and the batchtools plan needs it: it ",
      "asks the scheduler for the jobs of $USER, and without it takes jobs that have ",
      "finished for lost ones (\"expired\"). Set it before the run, with ",
      "Sys.setenv(USER = Sys.info()[[\"user\"]]) in R or `export USER=$(id -un)` in the ",
      "shell or job script that starts R."
    )
  }
}

# Evaluates `expr`, the collection of a run's futures. A run that ends
# before all of them are collected leaves the others running, and
# `release_workers()` then says what may still run. An interrupt, a time
# limit of setTimeLimit() reached in this session, or a failure of the
# machinery itself, can also come in the middle of a worker's reply and
# leave its connection out of step, so local and SSH workers are then
# started afresh; an error of the package's code on a worker comes back
# unchanged and leaves the workers as they are. Failures of the machinery
# are reported with what to do about them.
#
# The future machinery reads the workers' replies inside handlers that turn
# every error into a FutureError: a time limit reached there would come back
# as a failure to reach a worker, which tryCatch(error = ) takes for an
# error of the run rather than the time limit it is. It is raised again as
# R's own time-limit error.
collect_futures <- function(expr) {
  outcome <- "stopped"
  lost_workers <- NULL
  on.exit(if (outcome != "done") {
    release_workers(restart = outcome == "stopped", lost_workers = lost_workers)
  }, add = TRUE)
  out <- withCallingHandlers(expr, error = function(e) {
    limit <- time_limit_reached(e)
    if (!is.na(limit)) {
      stop(simpleError(limit))
    }
    if (inherits(e, "FutureError")) {
      lost_workers <<- failed_future_workers(e)
      explain_future_error(e)
    } else {
      outcome <<- "failed"
    }
  })
  outcome <- "done"
  out
}

# The message of R's time limit that `e` reports, or NA: the error R raises,
# or a FutureError whose reason it is.
time_limit_reached <- function(e) {
  if (!inherits(e, "FutureError")) {
    return(time_limit_in(conditionMessage(e)))
  }
  found <- Filter(function(limit) grepl(limit, conditionMessage(e), fixed = TRUE),
                  time_limit_messages())
  if (length(found) == 0L) NA_character_ else found[[1]]
}

# The cluster of the worker a FutureError is about, where the future says.
failed_future_workers <- function(e) {
  workers <- attr(e, "future", exact = TRUE)$workers
  if (inherits(workers, "cluster")) workers
}

# Whether the plan's workers are a cluster object the user made and gave to
# future::plan(future::cluster, workers = cl). The plan neither starts nor
# stops such a cluster, so setting the plan again restarts none of its
# workers; only the user can make new ones.
plan_on_own_cluster <- function(plan = future::plan("next")) {
  inherits(formals(plan)$workers, "cluster")
}

own_cluster_remedy <- paste0(
  "The workers are a cluster object given to future::plan(), which VORNIX cannot start ",
  "afresh: create a new cluster with parallel::makeCluster() and call ",
  "future::plan(future::cluster, workers = <the new cluster>) again"
)

explain_future_error <- function(e) {
  message <- conditionMessage(e)
  if (grepl("grmall()", message, fixed = TRUE)) {
    remedy <- if (plan_on_own_cluster()) {
      paste0(own_cluster_remedy, " (stop the old one with parallel::stopCluster() first).")
    } else {
      paste0("The plan must be set again to start new workers: VORNIX does so now for local ",
             "and SSH workers (see the message); otherwise call future::plan() again yourself.")
    }
    vornix_abort(
      "A worker of the current future plan is no longer running, and every run under ",
      "such a plan fails. ", remedy, " Then run the call again.\nThe plan reported: ",
      first_line(message)
    )
  }
  if (inherits(e, "BatchtoolsFutureError")) {
    job <- regmatches(message, regexpr("vornix-[0-9]+", message))
    job_id <- regmatches(message, regexpr("(?<=JOB )[0-9]+", message, perl = TRUE))
    vornix_abort(
      "The scheduler job ", if (length(job)) paste0(job, " ") else "",
      if (length(job_id)) paste0("(job id ", job_id, ") "),
      if (grepl("Failed to submit", message, fixed = TRUE)) "could not be submitted" else "failed",
      ". What future.batchtools reported (the job's log ends with the ",
      "scheduler's reason, if it gave one):\n", message
    )
  }
}

first_line <- function(text) sub("\n.*", "", trimws(text))

# Called when a run ends before its futures are collected. Under local and
# SSH workers each future holds a second or so of work; with `restart`, the
# workers are started afresh (those at work finish their future and quit),
# so that the next call finds them free and in step. A scheduler's jobs each
# hold a worker's whole share and run on until they end or are cancelled.
# `lost_workers`, the cluster of a worker that failed, may hold connections
# that setting the plan again leaves open: it stops the old workers one by
# one and gives up at the first that no longer runs, and the garbage
# collector would close the others later with a warning. They are closed
# here.
release_workers <- function(restart, lost_workers = NULL) {
  plan <- future::plan("next")
  if (inherits(plan, "batchtools")) {
    message(
      "VORNIX: the parallel run stopped before all its jobs were collected; jobs named ",
      "vornix-<number> may still be queued or running on the scheduler. List them with ",
      "`squeue --user=$USER` and cancel them with `scancel --user=$USER --name=<name>` (Slurm)."
    )
  } else if (restart && plan_on_own_cluster(plan)) {
    message(
      "VORNIX: the parallel run stopped before all its futures were collected. ",
      own_cluster_remedy, " if the next call fails."
    )
  } else if (restart && inherits(plan, "cluster")) {
    restarted <- tryCatch(
      {
        future::plan(future::plan("list"), substitute = FALSE, .skip = FALSE)
        "the workers of the plan were started afresh."
      },
      error = function(e) {
        paste0("starting the workers of the plan afresh failed (", conditionMessage(e),
               "); set the plan again with future::plan().")
      }
    )
    close_connections(lost_workers)
    message("VORNIX: the parallel run stopped before all its futures were collected; ", restarted)
  }
}

# Closes the connections of a cluster's nodes that are still open.
close_connections <- function(cluster) {
  for (node in cluster) {
    if (inherits(node$con, "connection")) {
      tryCatch(close(node$con), error = function(e) NULL)
    }
  }
}
