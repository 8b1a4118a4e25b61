registered_routines <- data.frame(
  name = c(
    "ValueMatrixR", "AtRiskMatrixR", "KaplanMeierR", "EstimatorR",
    "DrawBootstrapR", "BootstrapSamplesR", "CalcMuR", "CalcMartingaleR",
    "InfluenceR", "PerturbationR", "InterpolateR"
  ),
  arity = c(4L, 3L, 4L, 9L, 4L, 10L, 5L, 5L, 6L, 7L, 5L)
)

# EstimatorR on the two-subject data, with any argument replaced by name.
estimator_call <- function(...) {
  args <- list(
    idx = two_subjects$idx, status = two_subjects$status,
    time = two_subjects$time, value = two_subjects$value,
    eval_times = NULL, method = "trapezoid", replace_na = FALSE,
    area_only = TRUE, tau = NULL
  )
  args <- modifyList(args, list(...), keep.null = TRUE)
  do.call(engine, c("EstimatorR", unname(args)))
}

test_that("the library registers its eleven .Call routines in order and nothing else", {
  routines <- getDLLRegisteredRoutines("VORNIX")
  calls <- routines[[".Call"]]

  expect_identical(names(calls), paste0("_VORNIX_", registered_routines$name))
  arities <- vapply(calls, function(x) x$numParameters, integer(1))
  expect_identical(unname(arities), registered_routines$arity)
  expect_length(routines[[".C"]], 0)
  expect_length(routines[[".Fortran"]], 0)
  expect_length(routines[[".External"]], 0)
})

test_that("routines are found through the registration only", {
  expect_false(getLoadedDLLs()[["VORNIX"]][["dynamicLookup"]])
  expect_true(is.loaded("_VORNIX_EstimatorR", PACKAGE = "VORNIX"))
  expect_false(is.loaded("R_init_VORNIX", PACKAGE = "VORNIX"))
  expect_error(getNativeSymbolInfo("R_init_VORNIX", "VORNIX"))
  expect_error(getNativeSymbolInfo("EstimatorR", "VORNIX"))
})

test_that("NULL and non-numeric types fail the numeric-vector conversion", {
  null_message <- "Not compatible with requested type: [type=NULL; target=double]."
  expect_error(engine("ValueMatrixR", NULL, 1, 1, 1), null_message, fixed = TRUE)
  expect_error(engine("AtRiskMatrixR", NULL, 1, 1), null_message, fixed = TRUE)
  expect_error(engine("KaplanMeierR", NULL, 1, 2, 1), null_message, fixed = TRUE)
  expect_error(engine("CalcMuR", NULL, 1, 1, 1, "left"), null_message, fixed = TRUE)
  expect_error(engine("CalcMartingaleR", 1, 1, 2, 1, NULL), null_message, fixed = TRUE)
  expect_error(engine("InterpolateR", NULL, 1, 2, 1, 1), null_message, fixed = TRUE)
  expect_error(estimator_call(value = NULL), null_message, fixed = TRUE)

  expect_error(
    engine("AtRiskMatrixR", 1, "1", 1),
    "Not compatible with requested type: [type=character; target=double].",
    fixed = TRUE
  )
  expect_error(
    engine("AtRiskMatrixR", 1, 1, list(1)),
    "Not compatible with requested type: [type=list; target=double].",
    fixed = TRUE
  )
})

test_that("conversion errors are conditions named after their C++ class", {
  err <- engine_error("AtRiskMatrixR", NULL, 1, 1)
  expect_identical(
    class(err),
    c("Rcpp::not_compatible", "C++Error", "error", "condition")
  )
})

test_that("integer, logical, complex and raw vectors arrive as doubles", {
  doubles <- engine("ValueMatrixR", c(1, 2, 3), c(1, 1, 2, 2), c(1, 2, 1, 3), c(2, 2, 4, 4))
  integers <- engine("ValueMatrixR", 1:3, c(1L, 1L, 2L, 2L), c(1L, 2L, 1L, 3L), c(2L, 2L, 4L, 4L))
  expect_identical(integers, doubles)

  at_risk <- matrix(c(1, 1), nrow = 1)
  expect_identical(engine("AtRiskMatrixR", c(FALSE, TRUE), TRUE, TRUE), at_risk)
  expect_identical(engine("AtRiskMatrixR", as.raw(0:1), as.raw(1), as.raw(1)), at_risk)
  expect_identical(engine("AtRiskMatrixR", complex(real = 0:1), 1 + 0i, 1 + 0i), at_risk)
})

test_that("a matrix arrives as its columns and missing values as NaN", {
  expect_identical(
    engine("AtRiskMatrixR", matrix(c(1, 2, 3, 4), 2), 1, 3),
    matrix(c(1, 1, 1, 0), nrow = 1)
  )
  # An NA grid time stops the row, as a NaN does.
  expect_identical(
    engine("AtRiskMatrixR", c(1L, NA, 2L), 1L, 5L),
    matrix(c(1, 0, 0), nrow = 1)
  )
})

test_that("scalar and string arguments must have length one", {
  expect_error(
    estimator_call(replace_na = c(TRUE, FALSE)),
    "Expecting a single value: [extent=2].",
    fixed = TRUE
  )
  expect_error(
    estimator_call(area_only = logical(0)),
    "Expecting a single value: [extent=0].",
    fixed = TRUE
  )
  expect_error(
    estimator_call(method = 1),
    "Expecting a single string value: [type=double; extent=1].",
    fixed = TRUE
  )
  expect_error(
    estimator_call(method = c("left", "right")),
    "Expecting a single string value: [type=character; extent=2].",
    fixed = TRUE
  )
  expect_error(
    engine("CalcMuR", 1:2, 1:2, 1:2, 1:2, NULL),
    "Expecting a single string value: [type=NULL; extent=0].",
    fixed = TRUE
  )
  expect_error(
    engine("InfluenceR", 1, 2, 1, c(1, 2), 1, "left"),
    "Expecting a single value: [extent=2].",
    fixed = TRUE
  )
  expect_error(
    engine("PerturbationR", 1, 1:2, 2, 1, 1, 1, "left"),
    "Expecting a single value: [extent=2].",
    fixed = TRUE
  )
})

test_that("a missing replace_na counts as true", {
  na_area <- estimator_call(eval_times = 1:4, replace_na = NA)
  expect_equal(na_area, estimator_call(eval_times = 1:4, replace_na = TRUE))
  expect_equal(na_area, 6.5)
})

test_that("the first bad argument in positional order is reported", {
  cases <- list(
    list(
      args = list(idx = NULL, method = 1, replace_na = c(TRUE, TRUE)),
      message = "Not compatible with requested type: [type=NULL; target=double]."
    ),
    list(
      args = list(method = 1, replace_na = c(TRUE, TRUE)),
      message = "Expecting a single string value: [type=double; extent=1]."
    ),
    list(
      args = list(replace_na = logical(0), area_only = c(TRUE, TRUE)),
      message = "Expecting a single value: [extent=0]."
    ),
    # eval_times comes before area_only, but like tau it is nullable and
    # converted only inside the routine, after every other argument.
    list(
      args = list(eval_times = "1", area_only = c(TRUE, TRUE), tau = 1:3),
      message = "Expecting a single value: [extent=2]."
    ),
    list(
      args = list(eval_times = "1", tau = 1:3),
      message = "Not compatible with requested type: [type=character; target=double]."
    ),
    list(
      args = list(tau = 1:3),
      message = "Expecting a single value: [extent=3]."
    )
  )
  for (case in cases) {
    expect_identical(error_message(do.call(estimator_call, case$args)), case$message)
  }
  expect_identical(
    error_message(engine("AtRiskMatrixR", NULL, "1", list(1))),
    "Not compatible with requested type: [type=NULL; target=double]."
  )
  expect_identical(
    error_message(engine("PerturbationR", NULL, 1:2, 2, 1, c(1, 2), 1, 1)),
    "Not compatible with requested type: [type=NULL; target=double]."
  )
  expect_identical(
    error_message(engine("InfluenceR", 1, 2, 1, c(1, 2), 1, 1)),
    "Expecting a single value: [extent=2]."
  )
})

test_that("errors of the engine keep their message and C++ class", {
  err <- engine_error(
    "EstimatorR", two_subjects$idx, two_subjects$status, two_subjects$time,
    two_subjects$value, NULL, "Left", FALSE, TRUE, NULL
  )
  expect_identical(conditionMessage(err), "Invalid integration method")
  expect_identical(
    class(err),
    c("std::invalid_argument", "C++Error", "error", "condition")
  )

  err <- engine_error("AtRiskMatrixR", 1, c(1, NaN), c(1, 2))
  expect_identical(conditionMessage(err), "unique(): detected NaN")
  expect_s3_class(err, "C++Error")
})

test_that("every call stores R's random-number state, also when it fails", {
  old_seed <- get0(".Random.seed", envir = globalenv())
  forget_seed <- function() {
    suppressWarnings(rm(".Random.seed", envir = globalenv()))
  }
  on.exit(
    if (is.null(old_seed)) {
      forget_seed()
    } else {
      assign(".Random.seed", old_seed, envir = globalenv())
    }
  )

  forget_seed()
  engine("AtRiskMatrixR", 1, 1, 1)
  expect_true(exists(".Random.seed", envir = globalenv(), inherits = FALSE))

  forget_seed()
  engine_error("CalcMuR", 1, 1, 1, 1, "left")
  expect_true(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})

test_that("column results arrive as one-column matrices", {
  mu <- engine("CalcMuR", c(2, 2, 2), c(1, 1, 1), c(0, 1, 3), c(1, 1, 1), "left")
  expect_identical(dim(mu), c(3L, 1L))
})
