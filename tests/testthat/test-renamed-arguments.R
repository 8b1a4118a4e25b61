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
