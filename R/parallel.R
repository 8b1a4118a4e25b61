#' Parallel resampling and simulation with future
#'
#' Bootstrap and perturbation inference ([vornix_auc()]), bootstrap bands
#' ([vornix_curve()]) and power simulations ([vornix_power()]) repeat the
#' same computation many times over. With `parallel = TRUE` these repeats are
#' spread over the workers of the [future][future::plan] framework: local
#' cores, other machines or the jobs of a scheduler, whichever
#' [future::plan()] you set. Parallel mode is opt-in; the default
#' `parallel = FALSE` runs everything in the current R session.
#'
#' @section Choosing where the work runs:
#' Set a plan once, before the analysis; VORNIX never sets one itself.
#' ```
#' future::plan(future::multisession, workers = 4)   # 4 background R sessions
#' fit <- vornix_auc(d, arm = "arm", inference = "bootstrap",
#'                   n_samples = 10000, parallel = TRUE)
#' future::plan(future::sequential)                  # back to one session
#' ```
#' `multisession` works on every system; `multicore` (forked processes, not
#' on Windows or in RStudio) starts faster; `cluster` runs on other machines
#' reachable over SSH, for example
#' `future::plan(future::cluster, workers = c("node1", "node2"))`. Workers
#' load VORNIX themselves, so it must be installed where they run.
#'
#' @section What is sent where:
#' The resamples of one arm are cut into chunks of a fixed size (250
#' bootstrap or 1,000 perturbation resamples, each one engine call), and the
#' trials of a power simulation into chunks of 100. Under local or SSH
#' workers each chunk is one future, sent with the arm's records (or the
#' trial parameters): a second or so of work, so that a run stopped by an
#' interrupt or an error leaves each worker at most the chunk it is running
#' (see "Errors" below). Under a scheduler's plan (future.batchtools) every
#' future is a job, and a job takes seconds to start, so each worker's whole
#' share of the chunks is one job. A run of fewer resamples than one chunk
#' is a single engine call on one worker, so parallel mode pays off for long
#' runs (thousands of resamples, or large data).
#'
#' @section Reproducibility:
#' Parallel mode draws from parallel-safe L'Ecuyer-CMRG random-number
#' streams (`future.seed = TRUE`), one stream per chunk (per simulated
#' trial in [vornix_power()]), derived from the current state of R's
#' generator. After [set.seed()] the results therefore depend on the seed
#' and `n_samples` (or `n_sim`) only, never on the plan or the number of
#' workers: a laptop with two cores and a cluster with fifty give the same
#' numbers.
#'
#' Sequential mode (`parallel = FALSE`) draws from R's own stream, exactly
#' as a direct call of the engine would. The two modes draw different
#' resamples, so their results differ by Monte Carlo error; both are equally
#' valid. Switching modes is like changing the seed.
#'
#' @section Progress:
#' Sequential runs show a progress bar in the console. Parallel runs report
#' progress through the progressr package, which relays it from the
#' workers; turn it on with `progressr::handlers(global = TRUE)` once per
#' session, or for one call with `progressr::with_progress(...)`.
#'
#' @section Errors:
#' An error on a worker ends the call with the same message (and condition
#' class `vornix_error` for the package's own errors) as in a sequential
#' run. Failures of the workers themselves come back saying what to do:
#' * A worker process that died (killed, out of memory) leaves its plan
#'   unusable: every later call fails with "failed to call grmall()". The
#'   plan must be set again to start new workers; VORNIX says so, and does
#'   it for local and SSH workers. Run the call again. The workers of a
#'   cluster you made yourself (`future::plan(future::cluster, workers =
#'   cl)`) cannot be started afresh by VORNIX or by the plan: create a new
#'   cluster with [parallel::makeCluster()] and call [future::plan()] with it.
#' * A run stopped by an interrupt, a time limit of [setTimeLimit()] (which
#'   ends the call with R's own time-limit error, as in a sequential run) or
#'   a failure of the workers' machinery starts local and SSH workers
#'   afresh, with a message, so that the next call finds them free; they
#'   stop after the chunk they are running.
#' * A scheduler job that failed (cancelled, out of time or memory, or a
#'   package missing on the node) gives an error naming the job
#'   (`vornix-<number>`, its job id) and what future.batchtools reported,
#'   which ends with the scheduler's reason from the job's log. When a run
#'   under a scheduler stops before all its jobs are collected, a message
#'   says which jobs may still be queued or running, and how to cancel them.
#' * Under a batchtools plan, `USER` must be set (see below); a call without
#'   it is refused before anything is submitted.
#'
#' @section Clusters and schedulers:
#' On a high-performance computing cluster, the future.batchtools package
#' provides plans that submit futures as jobs to Slurm, SGE, Torque/PBS or
#' LSF. VORNIX ships a Slurm job template, tested on a Slurm cluster in
#' the package's continuous integration; the numbers are those of a
#' sequential plan with the same seed:
#' ```
#' Sys.setenv(USER = Sys.info()[["user"]])   # where the shell does not set it
#' future::plan(
#'   future.batchtools::batchtools_slurm,
#'   template = system.file("batchtools", "slurm.tmpl", package = "VORNIX"),
#'   resources = list(walltime = 3600, memory = 2048),  # seconds; MB per CPU
#'   workers = 20                                       # jobs per run
#' )
#' set.seed(1)
#' pw <- vornix_power(n = c(100, 200, 300), tau = 2, rate = c(1, 0.7),
#'                    death_rate = 0.3, follow_up = 2, n_sim = 5000,
#'                    parallel = TRUE, checkpoint = "~/scratch/power")
#' ```
#' * **Resources.** `walltime` (seconds a job may run) and `memory`
#'   (megabytes per CPU) are required; the template refuses to submit
#'   without them and says what to set. Optional: `ncpus` (CPUs per job,
#'   default 1, as a job runs one engine call at a time), `partition`, and
#'   `r_libs`.
#' * **Library paths on the nodes.** The jobs load VORNIX, future and
#'   batchtools from the library paths the template exports as `R_LIBS`: by
#'   default those of the submitting session ([.libPaths()]), which fits
#'   clusters whose nodes share the home and project file systems. Where the
#'   nodes see the libraries elsewhere, give their paths as
#'   `resources = list(..., r_libs = c("/apps/R/library", ...))`.
#' * **`USER`.** batchtools asks the scheduler for the jobs of `$USER`;
#'   without it (in containers, some batch environments) it takes jobs that
#'   have finished for lost ones and reports them as "expired". Set it as
#'   above, or with `export USER=$(id -un)` in the shell that starts R.
#' * **Shared files.** future.batchtools keeps the jobs' files under
#'   `.future/` in the working directory (the option `future.cache.path`),
#'   and `checkpoint` writes from the jobs: both must be on a file system
#'   the nodes share.
#' * **Jobs per run.** These plans count 100 workers unless told otherwise
#'   (`workers`, or the option `future.batchtools.workers`), and a run is
#'   split into up to that many jobs. A job costs seconds before its work
#'   starts and after it ends (figures in the package's `bench/README.md`),
#'   so give each job minutes of work.
#' * **Lost jobs.** A job killed, pre-empted or out of time ends the call
#'   with an error naming it. For power studies, `checkpoint` (see
#'   [vornix_power()]) keeps every chunk of trials a job finished, and the
#'   same call run again computes only the rest.
#'
#' The script `tools/slurm-local.sh` in the package's sources starts a
#' single-node Slurm cluster on a Debian machine for trying this out.
#'
#' @section Packages needed:
#' Parallel mode needs the packages future, future.apply and progressr
#' (install them with
#' `install.packages(c("future", "future.apply", "progressr"))`), and
#' future.batchtools for a scheduler.
#'
#' @name vornix-parallel
#' @aliases vornix_parallel
#' @examplesIf requireNamespace("future.apply", quietly = TRUE) && requireNamespace("progressr", quietly = TRUE)
#' old <- future::plan(future::sequential)
#' set.seed(1)
#' fit <- vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap",
#'                   n_samples = 300, parallel = TRUE)
#' fit$estimates
#' future::plan(old)
NULL

# Resamples per chunk in parallel mode. Fixed, so that the resamples drawn
# depend on the seed and n_samples only; large enough that the set-up of
# each engine call costs about a tenth of the chunk.
parallel_chunk_size <- c(bootstrap = 250L, perturbation = 1000L)

parallel_packages <- c("future", "future.apply", "progressr")

is_installed <- function(package) requireNamespace(package, quietly = TRUE)

check_parallel_packages <- function() {
  missing <- parallel_packages[!vapply(parallel_packages, is_installed, logical(1))]
  if (length(missing) > 0L) {
    vornix_abort(
      "`parallel = TRUE` needs the ", if (length(missing) == 1L) "package " else "packages ",
      paste(missing, collapse = ", "), "; install ",
      if (length(missing) == 1L) "it" else "them", " with install.packages(",
      if (length(missing) == 1L) paste0("\"", missing, "\"") else
        paste0("c(", paste0("\"", missing, "\"", collapse = ", "), ")"),
      ")."
    )
  }
}

# future_lapply() over `X` under the user's plan, each element with its own
# L'Ecuyer-CMRG stream, reporting `weight(x)` steps of progress per element
# through progressr. `future_seed` may give the streams of the elements (as
# future.apply's `future.seed`).
#
# Under a scheduler every future is a job, whose start takes seconds, so each
# worker gets one future with its whole share of `X`. Elsewhere a future
# holds `per_future` elements (a second or so of work), so that a run stopped
# by an interrupt or an error leaves each worker no more than that to finish
# before it is free for the next call; the objects in `...` then travel with
# every future.
parallel_lapply <- function(X, FUN, ..., weight, label, future_seed = TRUE, per_future = 1L) {
  check_parallel_packages()
  # While it waits for the workers, this session polls them, by default
  # every 0.01 s at first; on a machine with as many cores as workers that
  # takes a noticeable share of a core from them. Chunks run for seconds, so
  # polling every 0.1 s delays nothing. A value the user set is kept.
  if (is.null(getOption("future.wait.interval"))) {
    old <- options(future.wait.interval = 0.1)
    on.exit(options(old), add = TRUE)
  }
  check_plan_ready()
  progress <- progressr::progressor(steps = sum(vapply(X, weight, numeric(1))), label = label)
  collect_futures(future.apply::future_lapply(
    X, run_reporting,
    .f = FUN, weight = weight, progress = progress, ...,
    future.seed = future_seed, future.packages = "VORNIX", future.label = "vornix-%d",
    future.chunk.size = if (inherits(future::plan("next"), "batchtools")) NULL else per_future
  ))
}

run_reporting <- function(x, .f, weight, progress, ...) {
  out <- .f(x, ...)
  progress(amount = weight(x))
  out
}

# Parallel counterpart of resample_chunked(): the chunks of one arm's run,
# each drawn by one engine call on a worker.
resample_parallel <- function(draw, n_samples, chunk_size, label) {
  chunks <- parallel_lapply(
    chunk_sizes(n_samples, chunk_size), draw_chunk,
    draw = draw, weight = identity, label = label
  )
  bind_resamples(chunks)
}

draw_chunk <- function(k, draw) draw(k)

chunk_sizes <- function(n_samples, chunk_size) {
  sizes <- c(rep(chunk_size, n_samples %/% chunk_size), n_samples %% chunk_size)
  sizes[sizes > 0]
}

bind_resamples <- function(chunks) {
  if (is.matrix(chunks[[1]])) do.call(rbind, chunks) else unlist(chunks)
}
