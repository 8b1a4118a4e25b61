# vornix_from_adam() against records worked by hand, the same records built
# from the CDISC pilot data by hand, and the labels and units it carries.

# Three subjects randomised on different days; S-02 dies on day 96, S-03 is
# outside the efficacy population.
adam_adsl_fixture <- data.frame(
  USUBJID = c("S-02", "S-01", "S-03"),
  TRT01P = c("Drug", "Placebo", "Drug"),
  TRT01PN = c(1, 0, 1),
  RANDDT = as.Date(c("2024-01-15", "2024-01-10", "2024-02-01")),
  LSTALVDT = as.Date(c("2024-04-20", "2024-03-10", "2024-08-01")),
  DTHFL = c("Y", "", ""),
  DTHDT = as.Date(c("2024-04-20", NA, NA)),
  EFFFL = c("Y", "Y", "N"),
  AGE = c(71, 64, 58)
)

test_that("occurrence rows become counts from each subject's time zero", {
  events <- data.frame(
    USUBJID = c("S-02", "S-01", "S-02", "S-02", "S-03"),
    ADT = as.Date(c("2024-02-10", "2024-03-01", "2024-04-01", "2024-04-01", "2024-03-01"))
  )
  said <- capture_messages(
    out <- vornix_from_adam(adam_adsl_fixture, occurrences = events, population = "EFFFL")
  )
  expect_match(said, "at death \\(`DTHDT` where DTHFL = \"Y\"\\), else at the later of the last contact",
               all = FALSE)
  # S-01: one event on day 51, censored at its last contact (day 60);
  # S-02: day 26, two on day 77, death on day 96
  expect_equal(out[c("id", "time", "status", "value")], data.frame(
    id = c("S-01", "S-01", "S-01", "S-02", "S-02", "S-02", "S-02"),
    time = c(0, 51, 60, 0, 26, 77, 96),
    status = c(1, 1, 0, 1, 1, 1, 2),
    value = structure(c(0, 1, 1, 0, 1, 3, 3), label = "Number of events")
  ))
  # arms in the order of TRT01PN; ADSL's columns ride along per subject
  expect_identical(levels(out$arm), c("Placebo", "Drug"))
  expect_identical(out$AGE, rep(c(64, 71), c(3, 4)))
  expect_identical(attr(out, "time_unit"), "days")
  expect_identical(attr(out, "fill_before_first"), 0)

  vd <- vornix_data(out, arm = "arm", covariates = ~ AGE)
  expect_identical(vd$time_unit, "days")
  expect_identical(vd$label, "Number of events")
  # ADSL itself keys the baseline table by USUBJID beside the records' `id`
  from_adsl <- vornix_data(out, arm = "arm", covariates = ~ AGE, baseline = adam_adsl_fixture)
  expect_identical(from_adsl$baseline$AGE, vd$baseline$AGE)
})

test_that("a score drops derived rows and ends at death or the follow-up rule", {
  scores <- data.frame(
    USUBJID = c("S-01", "S-01", "S-01", "S-02", "S-02"),
    PARAMCD = "QOL", PARAM = "Quality of life (0-100)",
    AVAL = c(50, 40, 40, 70, 65),
    ADT = as.Date(c("2024-01-10", "2024-02-09", "2024-03-15", "2024-01-15", "2024-03-15")),
    DTYPE = c("", "", "LOCF", "", "")
  )
  said <- capture_messages(
    out <- vornix_from_adam(adam_adsl_fixture, bds = scores, population = "EFFFL",
                            follow_up = "last_contact")
  )
  expect_match(said, "Dropped 1 derived row of QOL \\(DTYPE LOCF\\)", all = FALSE)
  expect_equal(out[c("id", "time", "status", "value")], data.frame(
    id = c("S-01", "S-01", "S-01", "S-02", "S-02", "S-02"),
    time = c(0, 30, 60, 0, 60, 96),
    status = c(1, 1, 0, 1, 1, 2),
    value = structure(c(50, 40, 40, 70, 65, 65), label = "Quality of life (0-100)")
  ))
  fit <- vornix_auc(out, tau = 60)
  expect_output(print(fit), "Area under the mean curve of Quality of life \\(0-100\\) up to tau = 60 \\(given\\); time in days")
  layout <- internal("plot_layout")(vornix_curve(out), TRUE, FALSE, FALSE, FALSE, FALSE, NULL)
  expect_identical(layout[c("xlab", "ylab")],
                   list(xlab = "Time (days)", ylab = "Mean curve of Quality of life (0-100)"))

  # the LOCF row at day 65 lies past S-01's last contact (day 60)
  expect_error(
    suppressMessages(vornix_from_adam(adam_adsl_fixture, bds = scores, population = "EFFFL",
                                      follow_up = "last_contact", keep_derived = TRUE)),
    "Column `ADT` of `bds` holds dates after the end of follow-up for 1 subject: S-01."
  )
})

test_that("USUBJIDs are named when dates or subjects do not fit", {
  events <- data.frame(USUBJID = c("S-01", "S-02"),
                       ADT = as.Date(c("2024-01-05", "2024-02-01")))
  cases <- list(
    list(adsl = adam_adsl_fixture, events = events,
         error = "`ADT` of `occurrences` holds dates before the time zero \\(`RANDDT`\\) for 1 subject: S-01."),
    list(adsl = transform(adam_adsl_fixture, RANDDT = replace(RANDDT, 2, NA)), events = events[2, ],
         error = "`RANDDT` of `adsl` \\(the time zero\\) has missing dates for 1 subject: S-01."),
    list(adsl = adam_adsl_fixture[-2, ], events = events[2:1, ],
         error = "`USUBJID` of `occurrences` holds subjects absent from `adsl` for 1 subject: S-01."),
    list(adsl = transform(adam_adsl_fixture, DTHDT = as.Date(NA)), events = events[2, ],
         error = "`DTHDT` of `adsl` has missing dates for 1 subject: S-02.")
  )
  for (case in cases) {
    expect_error(suppressMessages(vornix_from_adam(case$adsl, occurrences = case$events)),
                 case$error)
  }
  expect_error(vornix_from_adam(adam_adsl_fixture, occurrences = events, adtte = events),
               "`adtte` is given but not used")
})

test_that("ADTTE alone gives the restricted mean time to its event", {
  adtte <- data.frame(
    USUBJID = c("S-01", "S-02", "S-03", "S-04"), PARAMCD = "TTDEATH", PARAM = "Time to death",
    ADT = as.Date("2024-01-01") + c(40, 25, 60, 10), CNSR = c(1, 0, 0, 1)
  )
  adsl <- data.frame(USUBJID = adtte$USUBJID, TRT01P = c("A", "A", "B", "B"),
                     RANDDT = as.Date("2024-01-01"))
  out <- suppressMessages(vornix_from_adam(adsl, adtte = adtte))
  survival_rows <- data.frame(id = adtte$USUBJID, days = c(40, 25, 60, 10),
                              died = 1 - adtte$CNSR, arm = adsl$TRT01P)
  by_hand <- vornix_from_survival(survival_rows, time = "days", status = "died", id = "id")
  expect_equal(vornix_auc(out, arm = "arm", tau = 30, method = "right")$estimates,
               vornix_auc(by_hand, arm = "arm", tau = 30, method = "right")$estimates)
  expect_identical(attr(out$value, "label"), "Event-free (Time to death)")
})

test_that("the CDISC pilot's ADAS-Cog total matches the records built by hand", {
  skip_if_not_installed("safetyData")
  adsl <- safetyData::adam_adsl
  adas <- safetyData::adam_adqsadas
  out <- suppressMessages(vornix_from_adam(
    adsl, bds = adas, paramcd = "ACTOT", population = "EFFFL", time_zero = "TRTSDT",
    last_contact = "RFENDT", death = "RFENDT"
  ))

  # by hand: measured rows, days from the first dose, follow-up to the later
  # of RFENDT and the last visit, death where DTHFL is "Y"
  subjects <- adsl[adsl$EFFFL == "Y", ]
  visits <- adas[adas$PARAMCD == "ACTOT" & adas$DTYPE == "" & adas$USUBJID %in% subjects$USUBJID, ]
  zero <- subjects$TRTSDT[match(visits$USUBJID, subjects$USUBJID)]
  visits$day <- as.numeric(visits$ADT - zero)
  last_visit <- tapply(visits$day, visits$USUBJID, max)
  subjects <- subjects[subjects$USUBJID %in% names(last_visit), ]
  subjects$end <- pmax(as.numeric(subjects$RFENDT - subjects$TRTSDT),
                       last_visit[subjects$USUBJID])
  subjects$died <- as.numeric(subjects$DTHFL == "Y")
  by_hand <- vornix_from_visits(as.data.frame(visits[c("USUBJID", "day", "AVAL")]),
                                id = "USUBJID", time = "day", value = "AVAL",
                                subjects = as.data.frame(subjects[c("USUBJID", "end", "died", "TRT01P")]),
                                follow_up = "end", status = "died")

  ours <- vornix_auc(out, arm = "arm", tau = 168)
  theirs <- vornix_auc(by_hand, arm = "TRT01P", tau = 168)
  expect_equal(ours$estimates[match(theirs$estimates$arm, ours$estimates$arm), -1],
               theirs$estimates[-1], ignore_attr = TRUE)
  expect_identical(ours$estimates$arm, c("Placebo", "Xanomeline Low Dose", "Xanomeline High Dose"))
  expect_equal(ours$estimates$n, c(79L, 81L, 74L))
  expect_equal(ours$estimates$estimate, c(4077, 4173, 3592), tolerance = 1e-3)
})

test_that("pharmaverseadam's ADSL takes a synthetic set of hospitalisations", {
  skip_if_not_installed("pharmaverseadam")
  adsl <- as.data.frame(pharmaverseadam::adsl)
  # two treated subjects were last seen alive before randomisation
  contact_days <- as.numeric(adsl$LSTALVDT - adsl$RANDDT)
  expect_error(
    suppressMessages(vornix_from_adam(adsl, occurrences = data.frame(USUBJID = character(),
                                                                     ADT = as.Date(character())),
                                      population = "SAFFL")),
    "`LSTALVDT` of `adsl` holds dates before the time zero \\(`RANDDT`\\) for 2 subjects: 01-705-1018, 01-705-1382."
  )
  adsl$FUFL <- ifelse(adsl$SAFFL %in% "Y" & contact_days >= 0, "Y", "N")
  treated <- adsl[adsl$FUFL == "Y", ]
  set.seed(32)
  n_events <- stats::rpois(nrow(treated), 1)
  events <- data.frame(USUBJID = rep(treated$USUBJID, n_events))
  span <- as.numeric(treated$LSTALVDT - treated$RANDDT)[match(events$USUBJID, treated$USUBJID)]
  events$ADT <- treated$RANDDT[match(events$USUBJID, treated$USUBJID)] +
    floor(stats::runif(nrow(events)) * (span + 1))
  out <- suppressMessages(vornix_from_adam(adsl, occurrences = events, population = "FUFL"))
  ends <- out[out$status != 1, ]
  expect_identical(ends$value, as.double(n_events[match(ends$id, treated$USUBJID)]),
                   ignore_attr = TRUE)
  expect_identical(sum(ends$status == 2), sum(treated$DTHFL %in% "Y"))
  fit <- vornix_auc(out, arm = "arm", tau = 150, covariates = ~ AGE)
  expect_identical(fit$adjustment$covariates, "AGE")
})
