# The resampling runner: bootstrap curves at a display grid, how runs are cut
# into engine calls, and interrupts reported as themselves.

runner_records <- local({
  set.seed(21)
  sim <- simulate_vornix(n = 25, rate = 1, death_rate = 0.4, follow_up = 2)$data
  list(idx = as.double(sim$id), status = sim$status, time = sim$time, value = sim$value)
})

test_that("bootstrap curves at a coarse display grid equal curves on all record times read there", {
  rec <- runner_records
  full_grid <- function(times) sort(unique(c(rec$time, times)))
  cases <- list(
    list(times = c(0, 0.3, 0.7, 1.1, 1.6, 2, 3), tau = NULL),
    list(times = c(0, 0.3, 0.7, 1.1, 1.6, 2, 3), tau = 1.5),
    list(times = NULL, tau = 1.2)
  )
  for (case in cases) {
    set.seed(4)
    curves <- internal("resample_curves")(rec, "all", 30L, case$times, case$tau)
    set.seed(4)
    on_all <- engine("BootstrapSamplesR", 30L, full_grid(case$times), rec$idx, rec$status,
                     rec$time, rec$value, "trapezoid", FALSE, FALSE, case$tau)
    display <- internal("cut_grid")(sort(unique(c(case$times, if (is.null(case$times)) rec$time))),
                                    case$tau)
    full_cut <- internal("cut_grid")(full_grid(case$times), case$tau)
    expect_identical(curves, on_all[, match(display, full_cut), drop = FALSE],
                     label = paste("tau", format(case$tau)))
  }
  # the fixture has follow-up ending between display times, where curves
  # computed on the display grid alone would be wrong
  set.seed(4)
  coarse <- engine("BootstrapSamplesR", 30L, cases[[1]]$times, rec$idx, rec$status,
                   rec$time, rec$value, "trapezoid", FALSE, FALSE, NULL)
  set.seed(4)
  curves <- internal("resample_curves")(rec, "all", 30L, cases[[1]]$times, NULL)
  expect_false(isTRUE(all.equal(coarse, curves)))
  # after everyone's follow-up nobody is left: NaN in every resample
  expect_true(all(is.nan(curves[, 7])))
  expect_false(anyNA(curves[, 1:6]))
})

test_that("runs of the usual size are one engine call; long runs repeat the set-up at most a tenth of the time", {
  calls <- integer()
  counting_draw <- function(k) {
    calls <<- c(calls, k)
    rep(1, k)
  }
  cases <- data.frame(
    kind = c("bootstrap", "perturbation", "bootstrap", "perturbation"),
    n_samples = c(200, 1000, 20000, 200000),
    setup = c(30, 100, 30, 100)
  )
  for (i in seq_len(nrow(cases))) {
    calls <- integer()
    out <- internal("run_resamples")(counting_draw, cases$n_samples[i], cases$kind[i], "test",
                                     parallel = FALSE)
    expect_length(out, cases$n_samples[i])
    expect_equal(sum(calls), cases$n_samples[i])
    expect_lte(length(calls), 20)
    expect_lte((length(calls) - 1) * cases$setup[i], 0.1 * cases$n_samples[i])
  }
  calls <- integer()
  internal("run_resamples")(counting_draw, 200, "bootstrap", "test", parallel = FALSE)
  expect_identical(calls, 200)
})

test_that("a time limit during resampling is reported as itself, not as a failure of the progress bar", {
  # the progress bar's clean-up fails as it does when an interrupt leaves it
  # half updated
  suppressMessages(trace("cli_progress_done", quote(stop("argument is of length zero")),
                         where = asNamespace("cli"), print = FALSE))
  on.exit(suppressMessages(untrace("cli_progress_done", where = asNamespace("cli"))))
  busy_draw <- function(k) {
    start <- proc.time()[["elapsed"]]
    while (proc.time()[["elapsed"]] - start < 0.2) NULL
    rep(0, k)
  }
  err <- tryCatch({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    internal("resample_chunked")(busy_draw, 100L, "test", chunk_size = 10L)
  }, error = identity)
  setTimeLimit()
  expect_match(conditionMessage(err), "time limit")
})
