#!/usr/bin/env Rscript
# The next parallel call after an interrupted one, with VORNIX installed
# (the workers load it from the library):
#
#   Rscript bench/interrupt.R
#
# Under plan(multisession, workers = 2), starts a bootstrap of 20,000
# resamples of two arms of 20,000 subjects, interrupts it after 3 s (SIGINT
# to this session, as Ctrl-C would) and times the next call, a bootstrap of
# 500 resamples of a small trial, against the same call on idle workers.
# A stopped run must leave each worker no more than the chunk it is
# running; VORNIX then starts the workers afresh, so the next call costs
# about a chunk's time plus the new workers' loading of VORNIX (a second or
# two), not the rest of the stopped run. Linux or macOS (it sends itself a
# signal). The output ends with a PASS/FAIL line; nothing is asserted.

target_seconds <- 5

suppressPackageStartupMessages(library(VORNIX))
options(cli.progress_show_after = Inf)

elapsed <- function(expr) system.time(expr)[["elapsed"]]

set.seed(1)
large <- simulate_vornix(n = 2e4, rate = c(1, 0.7), death_rate = 0.3, censor_rate = 0.2,
                         follow_up = 2)$data
small_call <- function() {
  vornix_auc(vornix_trial, arm = "arm", inference = "bootstrap", n_samples = 500,
             parallel = TRUE)
}

future::plan(future::multisession, workers = 2)
invisible(small_call())
idle <- median(replicate(3, elapsed(small_call())))

system(sprintf("(sleep 3; kill -INT %d) &", Sys.getpid()))
stopped <- tryCatch(
  vornix_auc(large, arm = "arm", tau = 1.5, inference = "bootstrap", n_samples = 20000,
             parallel = TRUE),
  interrupt = function(e) "interrupted"
)
after <- elapsed(small_call())
future::plan(future::sequential)

cat(sprintf("Long run: %s\n", if (identical(stopped, "interrupted")) "interrupted after 3 s" else
  "finished before the interrupt (the figures below say nothing)"))
cat(sprintf("Next call: %.2f s after the interrupt, %.2f s on idle workers\n", after, idle))
cat(sprintf("%s: the next call after an interrupt at most %g s: %.2f s\n",
            if (after <= target_seconds) "PASS" else "FAIL", target_seconds, after))
