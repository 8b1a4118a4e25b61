# The design kept with prepared data: the cluster, covariates and strata
# read once per subject and used by every analysis of the data.

design_fixture <- local({
  set.seed(51)
  sim <- simulate_vornix(n = 60, rate = c(1, 0.7), follow_up = 3,
                         rate_effects = c(0.8, 0.6), death_effects = c(0.5, 0.5))$data
  sim$site <- paste0("s", as.integer(factor(sim$id)) %% 6L)
  sim
})

test_that("an analysis of prepared data with a design equals the analysis of the data frame", {
  sim <- design_fixture
  prepared <- vornix_data(sim, arm = "arm", cluster = "site", covariates = ~ continuous,
                          strata = ~ binary)
  expect_named(prepared$baseline, c(".cluster", "continuous", "binary"))
  cases <- list(
    auc = function(data, ...) vornix_auc(data, ..., tau = c(2, 2.5)),
    area_curve = function(data, ...) {
      set.seed(9)
      vornix_area_curve(data, ..., tau = c(1, 2, 2.5), n_multiplier = 100)
    }
  )
  for (name in names(cases)) {
    from_design <- cases[[name]](prepared)
    from_frame <- cases[[name]](sim, arm = "arm", cluster = "site", covariates = ~ continuous,
                                strata = ~ binary)
    from_design$call <- from_frame$call <- NULL
    expect_identical(from_design, from_frame, info = name)
  }
  # an analysis's own choice takes the place of the kept one; the kept
  # strata of `binary` stay, their column aliased with the covariate
  expect_message(own <- vornix_auc(prepared, tau = 2.5, covariates = ~ binary, strata = NULL),
                 "`stratum 1` (aliased with other covariates)", fixed = TRUE)
  expect_identical(own$adjustment$covariates, "binary")
  expect_error(vornix_auc(prepared, cluster = "centre"),
               "give `cluster = \"centre\"` to vornix_data()", fixed = TRUE,
               class = "vornix_error")
})

test_that("subgroups of prepared data are slices of it", {
  sim <- design_fixture
  prepared <- vornix_data(sim, arm = "arm", covariates = ~ binary + continuous)
  sliced <- vornix_subgroups(prepared, by = ~ binary, tau = 2.5, covariates = ~ continuous)
  framed <- vornix_subgroups(sim, arm = "arm", by = ~ binary, tau = 2.5,
                             covariates = ~ continuous)
  sliced$call <- framed$call <- NULL
  expect_identical(sliced, framed)
  # a level's analysis is that of its subjects' records alone
  half <- sim[sim$binary == 1, ]
  alone <- vornix_auc(half, arm = "arm", tau = 2.5, covariates = ~ continuous,
                      origin = vornix_data(sim, arm = "arm")$origin)
  level <- sliced$areas[sliced$areas$factor == "binary" & sliced$areas$level == "1", ]
  expect_identical(level$estimate, alone$estimates$estimate)
  expect_identical(level$std.error, alone$estimates$std.error)
})

test_that("a cluster that is the subject identifier is refused, naming a renamed column", {
  sim <- design_fixture
  expect_error(vornix_auc(sim, arm = "arm", cluster = "id"),
               "`cluster` names the subject identifier `id`", class = "vornix_error")
  renamed <- structure(sim, renamed = c(id = "id_data"))
  expect_error(vornix_auc(renamed, arm = "arm", cluster = ~ id),
               "renamed the data's column `id` to `id_data`: use `cluster = \"id_data\"`",
               fixed = TRUE, class = "vornix_error")
})

test_that("prepared data print the design they keep", {
  prepared <- vornix_data(design_fixture, arm = "arm", cluster = "site",
                          covariates = ~ continuous, strata = ~ binary)
  expect_match(utils::capture.output(print(prepared)),
               "Design kept for the analyses: cluster `site` (6 clusters); covariates ~continuous; strata ~binary",
               fixed = TRUE, all = FALSE)
  plain <- utils::capture.output(print(vornix_data(design_fixture, arm = "arm")))
  expect_false(any(grepl("Design kept", plain)))
})
