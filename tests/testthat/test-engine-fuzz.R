# Fuzz test of the eleven registered routines. Every call mixes well-formed
# long-format data with malformed arguments (wrong types, wrong lengths,
# special values, odd identifiers, unsorted or repeated grids, bad scalars).
# Each call must either return a result of the routine's shape or raise an R
# error with a message, and must leave R's random-number state valid and
# exactly where the uniforms it drew put it. The number of calls is taken
# from VORNIX_FUZZ_N when set; the sanitizer run raises it.

# Argument kinds of every routine, in positional order.
fuzz_routines <- list(
  ValueMatrixR = c(
    eval_times = "vector", idx = "vector", time = "vector", value = "vector"
  ),
  AtRiskMatrixR = c(eval_times = "vector", idx = "vector", time = "vector"),
  KaplanMeierR = c(
    eval_times = "vector", idx = "vector", status = "vector", time = "vector"
  ),
  EstimatorR = c(
    idx = "vector", status = "vector", time = "vector", value = "vector",
    eval_times = "nullable_vector", method = "string", replace_na = "flag",
    area_only = "flag", tau = "nullable_number"
  ),
  DrawBootstrapR = c(
    idx = "vector", status = "vector", time = "vector", value = "vector"
  ),
  BootstrapSamplesR = c(
    n_samples = "count", eval_times = "vector", idx = "vector",
    status = "vector", time = "vector", value = "vector", method = "string",
    replace_na = "flag", area_only = "flag", tau = "nullable_number"
  ),
  CalcMuR = c(
    d = "vector", surv = "vector", eval_times = "vector", y = "vector",
    method = "string"
  ),
  CalcMartingaleR = c(
    haz = "vector", idx = "vector", status = "vector", time = "vector",
    eval_times = "vector"
  ),
  InfluenceR = c(
    idx = "vector", status = "vector", time = "vector", tau = "number",
    value = "vector", method = "string"
  ),
  PerturbationR = c(
    idx = "vector", n_samples = "count", status = "vector", time = "vector",
    tau = "number", value = "vector", method = "string"
  ),
  InterpolateR = c(
    eval_times = "vector", idx = "vector", status = "vector",
    time = "vector", value = "vector"
  )
)

fuzz_n_calls <- function() {
  n <- Sys.getenv("VORNIX_FUZZ_N")
  if (nzchar(n)) as.integer(n) else 3000L
}

fuzz_pick <- function(choices) choices[[sample(length(choices), 1)]]

# ---- well-formed material --------------------------------------------------

# Up to six subjects with one to four records each, times ascending within a
# subject, the last record censored (0) or terminal (2); rows sometimes
# shuffled. Identifiers include 0, a fraction and a negative number.
fuzz_records <- function() {
  ids <- sample(c(0:8, 10, 20, 0.5, -3), sample(0:6, 1))
  counts <- sample(4, length(ids), replace = TRUE)
  per_subject <- function(f) as.numeric(unlist(lapply(counts, f)))
  records <- list(
    idx = rep(ids, counts),
    time = per_subject(function(k) cumsum(sample(c(0.5, 1, 2), k, TRUE))),
    status = per_subject(function(k) c(rep(1, k - 1), fuzz_pick(list(0, 2)))),
    value = round(runif(sum(counts), -1, 10), 1)
  )
  rows <- if (runif(1) < 0.3) sample(sum(counts)) else seq_len(sum(counts))
  lapply(records, `[`, rows)
}

# A grid built from the record times: as they are, with extra times, unsorted,
# with a repeat, empty or a single time.
fuzz_grid <- function(time) {
  times <- sort(unique(time[is.finite(time)]))
  extra <- sample(seq(0, 12, by = 0.5), 3)
  fuzz_pick(list(
    times,
    sort(unique(c(times, extra))),
    sample(c(times, extra)),
    sort(c(times, times[1], extra[1])),
    numeric(0),
    extra[1]
  ))
}

fuzz_well_formed <- function(kind, name, records, grid) {
  switch(kind,
    count = fuzz_pick(list(0L, 1L, 2L, 3L)),
    flag = fuzz_pick(list(TRUE, FALSE)),
    string = fuzz_pick(list("left", "right", "trapezoid")),
    number = ,
    nullable_number = fuzz_pick(list(
      max(c(records$time, 1)), stats::median(c(records$time, 1)), 2.5, 100
    )),
    nullable_vector = if (runif(1) < 0.4) NULL else grid,
    vector = switch(name,
      eval_times = grid,
      idx = , status = , time = , value = records[[name]],
      round(runif(length(grid)), 2)
    )
  )
}

# ---- malformed material ----------------------------------------------------

fuzz_special <- c(NaN, NA, Inf, -Inf, -0)

fuzz_wrong_type <- function(x) {
  fuzz_pick(list(
    NULL, as.character(x), as.list(x), as.complex(x), as.raw(abs(x) %% 256),
    as.logical(x), as.integer(x), "a", list(), matrix(x, ncol = 1), factor(x)
  ))
}

fuzz_vector_mutations <- list(
  wrong_type = fuzz_wrong_type,
  shorter = function(x) x[seq_len(max(length(x) - sample(2, 1), 0))],
  longer = function(x) c(x, sample(c(1, 2, NaN), sample(2, 1), replace = TRUE)),
  empty = function(x) x[0],
  special = function(x) {
    at <- sample(length(x), min(length(x), sample(2, 1)))
    replace(x, at, sample(fuzz_special, length(at), replace = TRUE))
  },
  all_special = function(x) rep(sample(fuzz_special, 1), length(x)),
  scaled = function(x) {
    x * fuzz_pick(list(-1, 0.5, 1e10, 2^31, 1e300, .Machine$double.xmax, -0))
  },
  fractional = function(x) x + 0.5,
  unsorted = function(x) rev(x),
  repeated = function(x) sort(c(x, utils::head(x, 2)))
)

fuzz_malformed <- function(kind, value) {
  switch(kind,
    vector = ,
    nullable_vector = fuzz_pick(fuzz_vector_mutations)(as.double(value)),
    count = fuzz_pick(list(
      -1L, NA_integer_, NA, 1e10, -1e10, 2.5, c(1L, 2L), integer(0), "2",
      NULL, TRUE, -.Machine$integer.max, list(2L), as.raw(2), 2 + 0i
    )),
    flag = fuzz_pick(list(
      NA, c(TRUE, FALSE), logical(0), "yes", NULL, 2, NaN, NA_integer_,
      list(TRUE)
    )),
    string = fuzz_pick(list(
      "bogus", "", "Left", "trapezoidal", NA_character_, c("left", "right"),
      character(0), 1, NULL, list("left"), factor("left")
    )),
    number = ,
    nullable_number = fuzz_pick(list(
      NaN, Inf, -Inf, -0, NA, NA_integer_, 1e300, -1, c(1, 2), numeric(0),
      "a", list(1), TRUE, 1i, NULL
    ))
  )
}

# The arguments of one call: well-formed values, then up to three of them
# (sometimes none) replaced by malformed ones.
fuzz_arguments <- function(kinds) {
  records <- fuzz_records()
  grid <- fuzz_grid(records$time)
  args <- Map(
    function(kind, name) fuzz_well_formed(kind, name, records, grid),
    kinds, names(kinds)
  )
  for (name in sample(names(kinds), sample(0:3, 1, prob = c(2, 4, 2, 1)))) {
    args[name] <- list(fuzz_malformed(kinds[[name]], args[[name]]))
  }
  args
}

# ---- what a call must do ---------------------------------------------------

fuzz_is_numeric_vector <- function(x) {
  typeof(x) %in% c("logical", "integer", "double", "complex", "raw")
}

fuzz_is_single <- function(x) fuzz_is_numeric_vector(x) && length(x) == 1

fuzz_convertible <- function(kind, x) {
  switch(kind,
    vector = fuzz_is_numeric_vector(x),
    nullable_vector = is.null(x) || fuzz_is_numeric_vector(x),
    string = is.character(x) && length(x) == 1,
    flag = ,
    number = fuzz_is_single(x),
    nullable_number = is.null(x) || fuzz_is_single(x),
    count = fuzz_is_single(x) && isTRUE(as.integer(x) >= 0)
  )
}

fuzz_all_convertible <- function(name, args) {
  all(mapply(fuzz_convertible, fuzz_routines[[name]], args))
}

fuzz_count <- function(x) as.integer(x)

fuzz_flag <- function(x) !isFALSE(as.logical(x))

fuzz_subjects <- function(idx) length(unique(as.double(idx)))

# The grid that Truncate leaves: unchanged unless a time lies beyond tau,
# else the distinct times up to tau followed by tau itself.
fuzz_truncated_length <- function(grid, tau) {
  beyond <- which(grid > tau)
  if (length(beyond) == 0) {
    return(length(grid))
  }
  length(unique(c(grid[-beyond], tau)))
}

fuzz_estimator_rows <- function(args) {
  source <- if (is.null(args$eval_times)) args$time else args$eval_times
  grid <- sort(unique(as.double(source)), na.last = TRUE)
  if (is.null(args$tau)) {
    return(length(grid))
  }
  fuzz_truncated_length(grid, as.double(args$tau))
}

fuzz_bootstrap_shape <- function(args) {
  count <- fuzz_count(args$n_samples)
  if (fuzz_flag(args$area_only)) {
    return(list(type = "matrix", dim = c(1L, count)))
  }
  grid <- as.double(args$eval_times)
  m <- if (is.null(args$tau)) {
    length(grid)
  } else {
    fuzz_truncated_length(grid, as.double(args$tau))
  }
  list(type = "matrix", dim = c(count, m))
}

fuzz_frame <- function(names, rows) {
  list(type = "frame", names = names, rows = rows)
}

# The documented shape of a successful call's result; NA stands for any
# number of rows.
fuzz_shape <- function(name, args) {
  n <- function() fuzz_subjects(args$idx)
  grid_length <- function() length(args$eval_times)
  switch(name,
    ValueMatrixR = ,
    AtRiskMatrixR = ,
    CalcMartingaleR = list(type = "matrix", dim = c(n(), grid_length())),
    KaplanMeierR = fuzz_frame(c("time", "nar", "surv", "haz"), grid_length()),
    EstimatorR = if (fuzz_flag(args$area_only)) {
      list(type = "scalar")
    } else {
      fuzz_frame(
        c("time", "nar", "y", "haz", "surv", "d", "exp"),
        fuzz_estimator_rows(args)
      )
    },
    DrawBootstrapR = list(
      type = "matrix", dim = c(if (n() == 0) 0L else NA, 4L)
    ),
    BootstrapSamplesR = fuzz_bootstrap_shape(args),
    CalcMuR = list(type = "matrix", dim = c(grid_length(), 1L)),
    InfluenceR = fuzz_frame(c("idx", "i1", "i2", "i3", "psi"), n()),
    PerturbationR = list(
      type = "matrix", dim = c(fuzz_count(args$n_samples), 1L)
    ),
    InterpolateR = fuzz_frame(
      c("idx", "status", "time", "value"), n() * grid_length()
    )
  )
}

fuzz_shape_problem <- function(result, shape) {
  fits <- switch(shape$type,
    scalar = is.double(result) && length(result) == 1 && is.null(dim(result)),
    matrix = is.matrix(result) && is.double(result) &&
      is.null(dimnames(result)) &&
      all(is.na(shape$dim) | dim(result) == shape$dim),
    frame = is.data.frame(result) && identical(names(result), shape$names) &&
      nrow(result) == shape$rows && all(vapply(result, is.double, TRUE))
  )
  if (isTRUE(fits)) {
    return(NULL)
  }
  sprintf(
    "result of the wrong shape: expected %s, got %s",
    deparse1(shape), paste(utils::capture.output(str(result)), collapse = " ")
  )
}

# How many uniforms a failing BootstrapSamplesR call drew: none when it
# fails before its first resample (conversions, the count, columns of
# different lengths, NaN identifiers, no grid to take tau from, NaN in a grid
# cut at tau); one per subject when only the estimator on the first resample
# can fail, which holds when no time and no grid time is NaN; else unknown.
fuzz_bootstrap_error_draws <- function(args) {
  columns <- args[c("idx", "status", "time", "value")]
  idx <- as.double(args$idx)
  grid <- as.double(args$eval_times)
  tau <- as.double(args$tau)
  fails_early <- !fuzz_all_convertible("BootstrapSamplesR", args) ||
    fuzz_count(args$n_samples) == 0 ||
    length(unique(lengths(columns))) != 1 ||
    (length(idx) >= 2 && anyNA(idx)) ||
    (is.null(args$tau) && length(grid) == 0) ||
    (length(grid) >= 2 && anyNA(grid) && any(grid > tau, na.rm = TRUE))
  if (fails_early) {
    return(0)
  }
  if (anyNA(as.double(args$time)) || anyNA(grid)) NA else fuzz_subjects(idx)
}

# How many uniforms the call drew, when that is known (NA otherwise).
fuzz_draws <- function(name, args, succeeded) {
  if (!name %in% c("DrawBootstrapR", "BootstrapSamplesR", "PerturbationR")) {
    return(0)
  }
  if (!succeeded) {
    bootstrap <- name == "BootstrapSamplesR"
    return(if (bootstrap) fuzz_bootstrap_error_draws(args) else 0)
  }
  n <- fuzz_subjects(args$idx)
  switch(name,
    DrawBootstrapR = n,
    BootstrapSamplesR = n * fuzz_count(args$n_samples),
    PerturbationR = if (n * fuzz_count(args$n_samples) == 0) 0 else NA
  )
}

fuzz_rng_state <- function() get0(".Random.seed", envir = globalenv())

fuzz_state_after <- function(state, draws) {
  assign(".Random.seed", state, envir = globalenv())
  stats::runif(draws)
  fuzz_rng_state()
}

fuzz_rng_problem <- function(before, after, draws) {
  if (length(after) != length(before) || !identical(after[1], before[1])) {
    return("random-number state invalid after the call")
  }
  if (!is.na(draws) && !identical(after, fuzz_state_after(before, draws))) {
    return(sprintf("random-number state is not %g uniforms on", draws))
  }
  assign(".Random.seed", after, envir = globalenv())
  u <- stats::runif(1)
  if (!(u > 0 && u < 1)) "runif() fails after the call"
}

fuzz_call_text <- function(name, args) {
  shown <- vapply(args, deparse1, "", control = c(
    "keepNA", "keepInteger", "niceNames", "showAttributes", "digits17"
  ))
  sprintf('engine("%s", %s)', name, paste(shown, collapse = ", "))
}

# Every error of the engine comes from a C++ exception turned into an R
# condition.
fuzz_error_class <- c("C++Error", "error", "condition")

# Runs one call and returns its outcome, "ok" or the class of its error, and
# the problems found.
fuzz_one <- function(name, args) {
  before <- fuzz_rng_state()
  # The engine reads double vectors where R keeps them, so a routine that
  # wrote to an argument would change the caller's data.
  untouched <- unserialize(serialize(args, NULL))
  result <- tryCatch(
    do.call(engine, c(list(name), unname(args))),
    error = identity
  )
  after <- fuzz_rng_state()
  failed <- inherits(result, "error")
  problems <- c(
    if (failed && !nzchar(paste(conditionMessage(result), collapse = ""))) {
      "error without a message"
    },
    if (failed && !identical(utils::tail(class(result), 3), fuzz_error_class)) {
      paste("error not raised from a C++ exception:", conditionMessage(result))
    },
    if (!failed && !fuzz_all_convertible(name, args)) {
      "returned a result for arguments it cannot convert"
    },
    if (!failed) fuzz_shape_problem(result, fuzz_shape(name, args)),
    fuzz_rng_problem(before, after, fuzz_draws(name, args, !failed)),
    if (!identical(args, untouched)) "changed the caller's arguments"
  )
  list(outcome = if (failed) class(result)[1] else "ok", problems = problems)
}

test_that("every routine survives malformed arguments", {
  set.seed(20240607)
  names <- rep_len(names(fuzz_routines), fuzz_n_calls())
  outcomes <- character(length(names))
  failures <- character(0)
  for (i in seq_along(names)) {
    # Coercions of malformed arguments, in R and in the engine, warn.
    args <- suppressWarnings(fuzz_arguments(fuzz_routines[[names[i]]]))
    checked <- suppressWarnings(fuzz_one(names[i], args))
    outcomes[i] <- checked$outcome
    if (length(checked$problems) > 0) {
      failures <- c(failures, sprintf(
        "%s\n    %s", paste(checked$problems, collapse = "; "),
        fuzz_call_text(names[i], args)
      ))
    }
  }

  expect(
    length(failures) == 0,
    sprintf(
      "%d of %d fuzzed calls misbehaved; the first ones:\n%s",
      length(failures), length(names),
      paste(utils::head(failures, 10), collapse = "\n")
    )
  )
  # The mix reaches both the computations and the error paths of every
  # routine.
  for (name in names(fuzz_routines)) {
    seen <- outcomes[names == name]
    expect(
      "ok" %in% seen && any(seen != "ok"),
      sprintf("%s: fuzzed calls gave only %s", name, toString(unique(seen)))
    )
  }
})
