# R's random-number generator as the package reads, starts and puts back its
# state: one idiom for every place that keys a run by the state, replays
# a stream or hands trials streams of their own.

# The state of R's generator, NULL before it is first used.
saved_seed <- function() get0(".Random.seed", envir = globalenv(), inherits = FALSE)

restore_seed <- function(seed) {
  if (is.null(seed)) {
    suppressWarnings(rm(".Random.seed", envir = globalenv()))
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  }
}

# The state of R's generator, after one draw to start it if it has not been
# used yet (the draw R itself makes first), so that what follows can be
# repeated from this state.
started_seed <- function() {
  if (is.null(saved_seed())) {
    stats::runif(1)
  }
  saved_seed()
}

# The L'Ecuyer-CMRG streams that future.apply's `future.seed = TRUE` gives to
# `count` elements, drawn the same way from R's generator, which moves on by
# the same single draw.
trial_streams <- function(count) {
  current <- saved_seed()
  stream <- if (RNGkind()[1] == "L'Ecuyer-CMRG") {
    current
  } else {
    RNGkind("L'Ecuyer-CMRG")
    lecuyer <- saved_seed()
    restore_seed(current)
    lecuyer
  }
  sample.int(1L)
  seeds <- vector("list", count)
  for (i in seq_len(count)) {
    seeds[[i]] <- parallel::nextRNGSubStream(stream)
    stream <- parallel::nextRNGStream(stream)
  }
  seeds
}

# Runs run(1), ..., run(n), each from the same state of R's random-number
# generator, and leaves the generator where the last run left it. Every tau
# then gets the same resampled subjects (or perturbation weights), so the
# resamples of an arm's areas at several taus are those of one resampled
# data set, and a single tau draws exactly what one run draws.
replay_stream <- function(n, run) {
  if (n == 1L) {
    return(list(run(1L)))
  }
  seed <- started_seed()
  lapply(seq_len(n), function(k) {
    restore_seed(seed)
    run(k)
  })
}
