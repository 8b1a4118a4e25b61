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
#' bootstrap or 1,000 perturbation resamples, each one engine call) and the
#' chunks are handed out with [future.apply::future_lapply()], which by
#' default makes one future per worker holding a share of the chunks. The
#' arm's records therefore travel to each worker once per arm and call, not
#' once per chunk. A run of fewer resamples than one chunk is a single
#' engine call on one worker, so parallel mode pays off for long runs
#' (thousands of resamples, or large data). Power simulations send one
#' share of the simulated trials to each worker in the same way.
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
#' run.
#'
#' @section Clusters and schedulers:
#' On a high-performance computing cluster, the future.batchtools package
#' provides plans that submit futures as jobs to Slurm, SGE, Torque/PBS or
#' LSF, for example
#' `future::plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl")`.
#' Each worker's share of the chunks then becomes one job. These plans count
#' 100 workers unless told otherwise (their argument `workers`, or the
#' option `future.batchtools.workers`), so a run is split into up to 100
#' jobs; as a job takes seconds to minutes to start, this pays off for runs
#' of hours (very large data, or power studies with many scenarios). This
#' set-up is not tested with VORNIX; the results are the same as under any
#' other plan.
#'
#' @section Packages needed:
#' Parallel mode needs the packages future, future.apply and progressr
#' (install them with
#' `install.packages(c("future", "future.apply", "progressr"))`).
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
# through progressr. The default scheduling makes one future per worker, so
# the objects in `...` are sent to each worker once.
parallel_lapply <- function(X, FUN, ..., weight, label) {
  check_parallel_packages()
  # While it waits for the workers, this session polls them, by default
  # every 0.01 s at first; on a machine with as many cores as workers that
  # takes a noticeable share of a core from them. Chunks run for seconds, so
  # polling every 0.1 s delays nothing. A value the user set is kept.
  if (is.null(getOption("future.wait.interval"))) {
    old <- options(future.wait.interval = 0.1)
    on.exit(options(old), add = TRUE)
  }
  progress <- progressr::progressor(steps = sum(vapply(X, weight, numeric(1))), label = label)
  future.apply::future_lapply(
    X, run_reporting,
    .f = FUN, weight = weight, progress = progress, ...,
    future.seed = TRUE, future.packages = "VORNIX", future.label = "vornix-%d"
  )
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
