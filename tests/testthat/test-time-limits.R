# A time limit of setTimeLimit() reached inside a compiled routine reaches R
# as an interrupt; the package raises it again as the error R raises for a
# time limit, so that try() and tryCatch(error = ) catch it, while a Ctrl-C
# stays an interrupt.

interrupt_condition <- function() structure(class = c("interrupt", "condition"), list())

# The condition ending `call` under an elapsed time limit, and what was
# printed to the console meanwhile.
under_time_limit <- function(call, limit = 0.5) {
  cond <- NULL
  printed <- utils::capture.output(type = "message", {
    cond <- tryCatch({
      setTimeLimit(elapsed = limit, transient = TRUE)
      call()
      NULL
    }, error = identity, interrupt = identity)
    setTimeLimit()
  })
  list(cond = cond, printed = printed)
}

test_that("a time limit inside the engine is R's time-limit error, printed by no one else", {
  bars_before <- cli::cli_progress_num()
  runs <- list(
    bootstrap = function() {
      vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 1e5)
    },
    perturbation = function() {
      vornix_auc(vornix_trial, arm = "arm", inference = "perturbation", n_samples = 1e7)
    }
  )
  for (name in names(runs)) {
    set.seed(1)
    out <- under_time_limit(runs[[name]])
    expect_s3_class(out$cond, "simpleError")
    expect_identical(conditionMessage(out$cond), "reached elapsed time limit", info = name)
    expect_identical(out$printed, character(), info = name)
    expect_identical(cli::cli_progress_num(), bars_before, info = name)
  }
  expect_s3_class(
    local({
      setTimeLimit(elapsed = 0.5, transient = TRUE)
      on.exit(setTimeLimit())
      try(runs$bootstrap(), silent = TRUE)
    }),
    "try-error"
  )
})

test_that("an interrupt is a time limit only when R has just reported one", {
  interrupted <- function() {
    internal("with_engine")(signalCondition(interrupt_condition()), "a test")
    "not interrupted"
  }
  caught <- function() tryCatch(interrupted(), interrupt = function(i) "interrupt", error = conditionMessage)
  # A Ctrl-C: nothing reported.
  expect_identical(caught(), "interrupt")
  # A time limit reported while the routine runs.
  expect_identical(
    tryCatch(internal("with_engine")({
      try(stop("reached CPU time limit"), silent = TRUE)
      signalCondition(interrupt_condition())
    }, "a test"), error = conditionMessage),
    "reached CPU time limit"
  )
  # A time limit reported before the routine ran is not taken for this one.
  try(stop("reached elapsed time limit"), silent = TRUE)
  expect_identical(caught(), "interrupt")
})
