# Arguments renamed to snake_case keep their old spelling for one release:
# the same result, and a message saying so once per session.

renamed_fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2)
renamed_curve <- vornix_curve(vornix_trial, arm = "arm", tau = 2)

test_that("each old spelling gives the result of the new one, with a message once per session", {
  skip_if_not_installed("ggplot2")
  layer_data <- function(p) lapply(seq_along(p$layers), function(i) ggplot2::layer_data(p, i))
  cases <- list(
    list(x = renamed_fit, old = list(risk.table = TRUE), new = list(risk_table = TRUE)),
    list(x = renamed_fit, old = list(beyond.tau = TRUE), new = list(beyond_tau = TRUE)),
    list(x = renamed_fit, old = list(beyond.tau = TRUE, risk.table = TRUE, panels = TRUE),
         new = list(beyond_tau = TRUE, risk_table = TRUE, panels = TRUE)),
    list(x = renamed_curve, old = list(risk.table = TRUE), new = list(risk_table = TRUE))
  )
  autoplot_noting <- function(x, args) {
    notes <- character()
    p <- withCallingHandlers(
      do.call(ggplot2::autoplot, c(list(x), args)),
      vornix_deprecated = function(m) {
        notes <<- c(notes, conditionMessage(m))
        invokeRestart("muffleMessage")
      }
    )
    list(plot = p, notes = notes)
  }
  for (case in cases) {
    old_names <- intersect(names(case$old), c("beyond.tau", "risk.table"))
    old_name <- old_names[1]
    rm(list = ls(internal("deprecation_shown")), envir = internal("deprecation_shown"))
    first <- autoplot_noting(case$x, case$old)
    expect_identical(
      sub("(?s);.*", "", first$notes, perl = TRUE),
      paste0("The argument `", old_names, "` is now spelled `",
             sub(".", "_", old_names, fixed = TRUE), "`")
    )
    expect_length(autoplot_noting(case$x, case$old)$notes, 0L)
    by_old <- first$plot
    by_new <- do.call(ggplot2::autoplot, c(list(case$x), case$new))
    expect_equal(layer_data(by_old), layer_data(by_new), info = old_name)

    drawn <- lapply(list(case$old, case$new), function(args) {
      pdf(NULL)
      on.exit(dev.off())
      dev.control("enable")
      do.call(plot, c(list(case$x), args))
      recordPlot()
    })
    expect_identical(drawn[[1]], drawn[[2]], info = old_name)
  }
})

test_that("an argument given under both spellings, or an old spelling where it never applied, is refused", {
  expect_error(plot(renamed_fit, risk.table = TRUE, risk_table = FALSE),
               "`risk_table` is given twice, also under its old spelling `risk.table`",
               class = "vornix_error")
  expect_error(plot(renamed_curve, beyond.tau = TRUE), "Unknown argument `beyond.tau`",
               class = "vornix_error")
})

test_that("vornix_sample_size() takes conf.level, and alpha = 1 - conf.level still works", {
  rm(list = ls(internal("deprecation_shown")), envir = internal("deprecation_shown"))
  by_level <- vornix_sample_size(renamed_fit, difference = 0.2, conf.level = 0.9)
  expect_message(
    by_alpha <- vornix_sample_size(renamed_fit, difference = 0.2, alpha = 0.1),
    "The argument `alpha` is now `conf.level`: give `conf.level = 1 - alpha`",
    class = "vornix_deprecated"
  )
  expect_identical(by_alpha, by_level)
  expect_silent(vornix_sample_size(renamed_fit, difference = 0.2, alpha = 0.1))
  expect_output(print(by_level), "of the areas at level 0.1,", fixed = TRUE)
  expect_error(vornix_sample_size(renamed_fit, difference = 0.2, alpha = 0.1, conf.level = 0.9),
               "`conf.level` is given twice, also under its old spelling `alpha`",
               class = "vornix_error")
  # a level given by position, as `alpha` could be, is not read as conf.level
  expect_error(vornix_sample_size(renamed_fit, 0.2, NULL, 0.8, 0.05),
               "Arguments after `power` must be named", class = "vornix_error")
})

test_that("the grid of an area curve is `tau` and pseudo-values per arm `per_arm`, old spellings kept", {
  rm(list = ls(internal("deprecation_shown")), envir = internal("deprecation_shown"))
  set.seed(3)
  new <- vornix_area_curve(vornix_trial, arm = "arm", tau = c(1, 2), n_multiplier = 20)
  set.seed(3)
  expect_message(
    old <- vornix_area_curve(vornix_trial, arm = "arm", taus = c(1, 2), n_multiplier = 20),
    "The argument `taus` is now spelled `tau`", class = "vornix_deprecated"
  )
  new$call <- old$call <- NULL
  expect_identical(old, new)
  expect_message(
    by_arm <- vornix_pseudo(vornix_trial, arm = "arm", tau = 2, by = "arm"),
    "give `per_arm = TRUE` in place of `by = \"arm\"`", fixed = TRUE
  )
  expect_identical(by_arm, vornix_pseudo(vornix_trial, arm = "arm", tau = 2, per_arm = TRUE))
  expect_error(vornix_pseudo(vornix_trial, arm = "arm", by = "arm", per_arm = TRUE),
               "`per_arm` is given twice", class = "vornix_error")
})
