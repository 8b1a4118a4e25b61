# Bad inputs to every exported function, one row each: the function, the
# arguments that replace those of a valid call, and the pattern of the
# message, which names the argument and says what it accepts. Every
# argument of an exported function has a row (checked at the end), so a new
# argument gets its row when it is added.

bad_counting <- data.frame(id = c(1, 1, 2), start = c(0, 1, 0), stop = c(1, 2, 3),
                           event = c(1, 0, 1))
bad_survival <- data.frame(time = c(1, 2, 3), status = c(1, 0, 1))
bad_visits <- data.frame(id = c(1, 1, 2), time = c(0, 1, 0), value = c(1, 2, 3),
                         futime = c(2, 2, 3), status = c(1, 1, 0))
bad_fit <- vornix_auc(vornix_trial, arm = "arm", tau = 2)
bad_area_curve <- vornix_area_curve(vornix_trial, arm = "arm", taus = c(1, 2), n_multiplier = 20)
bad_curve <- vornix_curve(vornix_trial, arm = "arm")
bad_power <- local({
  set.seed(1)
  vornix_power(n = 10, tau = 1, rate = c(1, 2), follow_up = 2, n_sim = 2)
})
no_time_column <- vornix_trial[names(vornix_trial) != "time"]
with_site <- transform(vornix_trial, site = ifelse(as.integer(factor(id)) %% 2 == 0, "north", "south"))
bad_entry <- local({
  set.seed(1)
  ids <- unique(vornix_trial$id)
  merge(vornix_trial, data.frame(id = ids, randomised = as.Date("2024-01-01") + sample(0:599)))
})
bad_cuts <- as.Date(c("2025-06-01", "2027-01-01"))
bad_monitor <- vornix_monitor(bad_entry, cuts = bad_cuts, tau = 0.8, arm = "arm",
                              time_zero = "randomised", time_unit = "years")
arms_printing_alike <- transform(vornix_trial, arm = ifelse(arm == "control", 0.3, 0.1 + 0.2))

# Arguments of a valid call of each function.
valid_calls <- list(
  vornix_data = list(data = vornix_trial, arm = "arm"),
  vornix_auc = list(data = vornix_trial, arm = "arm", tau = 2),
  vornix_area_curve = list(data = vornix_trial, arm = "arm", taus = c(1, 2), n_multiplier = 20),
  vornix_curve = list(data = vornix_trial, arm = "arm"),
  vornix_influence = list(data = vornix_trial, arm = "arm", tau = 2),
  vornix_interpolate = list(data = vornix_trial, times = c(0, 1)),
  vornix_power = list(n = 10, tau = 1, rate = c(1, 2), follow_up = 2, n_sim = 2),
  vornix_pseudo = list(data = vornix_trial, arm = "arm", tau = 2),
  vornix_sample_size = list(fit = bad_fit, difference = 0.2),
  simulate_vornix = list(n = 5),
  vornix_subgroups = list(data = with_site, arm = "arm", by = ~site, tau = 2),
  vornix_from_counting = list(data = bad_counting),
  vornix_from_survival = list(data = bad_survival),
  vornix_from_visits = list(data = bad_visits),
  vornix_cut = list(data = bad_entry, at = as.Date("2025-06-01"), arm = "arm",
                    time_zero = "randomised", time_unit = "years"),
  vornix_monitor = list(data = bad_entry, cuts = bad_cuts, tau = 0.8, arm = "arm",
                        time_zero = "randomised", time_unit = "years"),
  print.vornix_monitor = list(x = bad_monitor),
  print.vornix_auc = list(x = bad_fit),
  print.summary.vornix_auc = list(x = summary(bad_fit)),
  print.vornix_area_curve = list(x = bad_area_curve),
  print.summary.vornix_area_curve = list(x = summary(bad_area_curve)),
  print.vornix_curve = list(x = bad_curve),
  print.vornix_power = list(x = bad_power),
  confint.vornix_auc = list(object = bad_fit),
  tidy.vornix_area_curve = list(x = bad_area_curve),
  summary.vornix_area_curve = list(object = bad_area_curve)
)

# `args` replace those of the valid call; with `whole = TRUE` they are the
# whole call (a formula and its data, or Vx()'s own arguments).
bad <- function(fun, args, error, whole = FALSE) {
  list(fun = fun, args = args, error = error, whole = whole)
}
must_be <- function(arg, what) paste0("^`", arg, "` must ", what)
unknown_subset <- "^Unknown argument `subset`\\. To analyse part of the records, subset `data` first"

bad_inputs <- list(
  bad("vornix_data", list(data = 1), must_be("data", "be a data frame; got 1")),
  bad("vornix_data", list(cluster = 1), must_be("cluster", "be a column name or a one-sided formula")),
  bad("vornix_data", list(covariates = ~ nope), "`covariates` names `nope`, not among"),
  bad("vornix_data", list(strata = ~ nope), "`strata` names `nope`, not among the data's columns"),
  bad("vornix_data", list(baseline = list(), covariates = ~ age),
      must_be("baseline", "be a data frame")),
  bad("vornix_data", list(id = "nope"), "no column `nope` \\(argument `id`\\)"),
  bad("vornix_data", list(time = 2), must_be("time", "be the name of a column of `data`")),
  bad("vornix_data", list(status = NA), must_be("status", "be the name of a column")),
  bad("vornix_data", list(value = c("a", "b")), must_be("value", "be the name of a column")),
  bad("vornix_data", list(arm = "nope"), "no column `nope` \\(argument `arm`\\)"),
  bad("vornix_data", list(origin = "a"), must_be("origin", "be a single finite time")),
  bad("vornix_data", list(fill_before_first = "a"), must_be("fill_before_first", "be NULL, a single finite value or \"first\"")),
  bad("vornix_data", list(time_unit = 3), must_be("time_unit", "be one of \"days\"")),
  bad("vornix_data", list(subset = quote(arm == "x")), unknown_subset),
  bad("vornix_data", list(data = arms_printing_alike),
      "Column `arm` has arms that differ only beyond 15 significant digits.*0\\.2999.*0\\.3000"),
  bad("vornix_auc", list(tau = -1), "^`tau` = -1 is not inside the follow-up of every arm"),
  bad("vornix_auc", list(tau = "a"), must_be("tau", "be one or more finite numbers")),
  bad("vornix_auc", list(reference = "nope"), must_be("reference", "be one of the arms")),
  bad("vornix_auc", list(method = "trap"), must_be("method", "be one of \"trapezoid\"")),
  bad("vornix_auc", list(inference = "boot"), must_be("inference", "be one of \"influence\"")),
  bad("vornix_auc", list(conf.level = 95), must_be("conf.level", "be a single number strictly")),
  bad("vornix_auc", list(n_samples = 0), must_be("n_samples", "be a positive whole number")),
  bad("vornix_auc", list(n_samples = 1, inference = "bootstrap"), must_be("n_samples", "be at least 2")),
  bad("vornix_auc", list(parallel = NA), must_be("parallel", "be TRUE or FALSE")),
  bad("vornix_auc", list(taus = 2), "^Unknown argument `taus` \\(did you mean `tau`\\?\\)\\.$"),
  bad("vornix_auc", list(subset = quote(arm == "x")), unknown_subset),
  bad("vornix_auc", list(quote(Vx(id, time, status, value) ~ arm), data = no_time_column),
      "^The `time` of `Vx\\(\\)`, `time`, must give one entry per record; it gives a function, not a column of `data`",
      whole = TRUE),
  bad("vornix_auc", list(quote(Vx(id, time, status) ~ arm), data = vornix_trial),
      "^`Vx\\(\\)` needs four columns, `Vx\\(id, time, status, value\\)`; `value` missing\\.$",
      whole = TRUE),
  bad("vornix_auc", list(data = arms_printing_alike), "Column `arm` has arms that differ only"),
  bad("vornix_area_curve", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_area_curve", list(taus = 100), "^`taus` must lie inside the follow-up"),
  bad("vornix_area_curve", list(reference = 1), must_be("reference", "be one of the arms")),
  bad("vornix_area_curve", list(method = "mid"), must_be("method", "be one of")),
  bad("vornix_area_curve", list(conf.level = 1), must_be("conf.level", "be a single number")),
  bad("vornix_area_curve", list(n_multiplier = 2.5), must_be("n_multiplier", "be a positive whole number")),
  bad("vornix_area_curve", list(subset = quote(arm == "x")), unknown_subset),
  bad("vornix_area_curve", list(estimand = "mean"), must_be("estimand", "be one of \"area\", \"while_alive\"")),
  bad("vornix_area_curve", list(cluster = 1), must_be("cluster", "be a column name or a one-sided formula")),
  bad("vornix_auc", list(estimand = NA), must_be("estimand", "be one of")),
  bad("vornix_auc", list(cluster = "centre"), "^`cluster` names column `centre`, which the data do not have"),
  bad("vornix_pseudo", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_pseudo", list(tau = -1), "`tau`"),
  bad("vornix_pseudo", list(by = "site"), must_be("by", "be NULL \\(the pooled sample\\) or \"arm\"")),
  bad("vornix_pseudo", list(method = "mid"), must_be("method", "be one of")),
  bad("vornix_sample_size", list(fit = 1), must_be("fit", "be a fit from vornix_auc\\(\\)")),
  bad("vornix_sample_size", list(difference = 0), must_be("difference", "be a single finite number other than 0")),
  bad("vornix_sample_size", list(difference = NULL, ratio = 1), must_be("ratio", "be a single positive number other than 1")),
  bad("vornix_sample_size", list(power = 1), must_be("power", "be a single number strictly between 0 and 1")),
  bad("vornix_sample_size", list(conf.level = 1), must_be("conf.level", "be a single number strictly between 0 and 1")),
  bad("vornix_sample_size", list(allocation = -1), must_be("allocation", "be a single positive number")),
  bad("vornix_sample_size", list(tau = 3), must_be("tau", "be among the truncation times of the fit")),
  bad("vornix_curve", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_curve", list(times = NA), must_be("times", "be a non-empty numeric vector")),
  bad("vornix_curve", list(tau = 100), "^`tau` = 100 is not inside the follow-up"),
  bad("vornix_curve", list(bands = "yes"), must_be("bands", "be TRUE or FALSE")),
  bad("vornix_curve", list(n_samples = -1), must_be("n_samples", "be a positive whole number")),
  bad("vornix_curve", list(conf.level = NA), must_be("conf.level", "be a single number")),
  bad("vornix_curve", list(parallel = "no"), must_be("parallel", "be TRUE or FALSE")),
  bad("vornix_curve", list(cluster = "arm"), "^`cluster` applies to bands, which resample whole clusters: use `bands = TRUE`"),
  bad("vornix_curve", list(cluster = ~ time, bands = TRUE), "^Column `time` varies within the subject for 600 subjects: P001"),
  bad("vornix_curve", list(cluster = ~ ifelse(id == "P002", NA, 1), bands = TRUE),
      "^Column `ifelse\\(id == \"P002\", NA, 1\\)` is missing for 1 subject: P002"),
  bad("vornix_influence", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_influence", list(tau = Inf), must_be("tau", "be a single finite number")),
  bad("vornix_influence", list(method = NA), must_be("method", "be one of")),
  bad("vornix_interpolate", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_interpolate", list(times = "a"), must_be("times", "be a non-empty numeric vector")),
  bad("vornix_interpolate", list(type = "spline"), must_be("type", "be one of \"linear\", \"constant\"")),
  bad("vornix_power", list(n = 1), must_be("n", "hold whole numbers of subjects per arm")),
  bad("vornix_power", list(tau = 5), must_be("tau", "be a single number in \\(0, follow_up\\]")),
  bad("vornix_power", list(n_sim = 0), must_be("n_sim", "be a positive whole number")),
  bad("vornix_power", list(inference = "x"), must_be("inference", "be one of")),
  bad("vornix_power", list(conf.level = 0), must_be("conf.level", "be a single number")),
  bad("vornix_power", list(n_samples = "a"), must_be("n_samples", "be a positive whole number")),
  bad("vornix_power", list(parallel = 1), must_be("parallel", "be TRUE or FALSE")),
  bad("vornix_power", list(ratee = 1), "^Unknown argument `ratee` \\(did you mean `rate`\\?\\)"),
  bad("vornix_power", list(arms = c("a", "a")), must_be("arms", "hold distinct, non-missing labels")),
  bad("vornix_power", list(checkpoint = 1), must_be("checkpoint", "be the path")),
  bad("simulate_vornix", list(n = 0), must_be("n", "be a positive whole number")),
  bad("simulate_vornix", list(rate = -1), must_be("rate", "hold finite rates of 0 or more")),
  bad("simulate_vornix", list(death_rate = NA), must_be("death_rate", "hold finite rates")),
  bad("simulate_vornix", list(censor_rate = "a"), must_be("censor_rate", "hold finite rates")),
  bad("simulate_vornix", list(follow_up = 0), must_be("follow_up", "be a single positive number")),
  bad("simulate_vornix", list(tau = 10), must_be("tau", "be a single number in \\(0, follow_up\\]")),
  bad("simulate_vornix", list(arms = c("a", "a")), must_be("arms", "hold distinct, non-missing labels")),
  bad("simulate_vornix", list(rate = c(1, 2, 3), arms = c("a", "b")), "^`rate` has 3 values for 2 arms"),
  bad("vornix_from_counting", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_from_counting", list(id = "nope"), "no column `nope` \\(argument `id`\\)"),
  bad("vornix_from_counting", list(start = 1), must_be("start", "be the name of a column")),
  bad("vornix_from_counting", list(stop = "nope"), "no column `nope` \\(argument `stop`\\)"),
  bad("vornix_from_counting", list(event = NA), must_be("event", "be the name of a column")),
  bad("vornix_from_counting", list(terminal = "nope"), "no column `nope` \\(argument `terminal`\\)"),
  bad("vornix_from_counting", list(event_codes = "a"), must_be("event_codes", "hold one or more codes")),
  bad("vornix_from_counting", list(terminal_codes = NULL), must_be("terminal_codes", "hold one or more codes")),
  bad("vornix_from_counting", list(censored_codes = "a"), must_be("censored_codes", "hold one or more codes")),
  bad("vornix_from_counting", list(other = 1), "^Unknown argument `other`\\.$"),
  bad("vornix_from_survival", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_from_survival", list(time = "nope"), "no column `nope` \\(argument `time`\\)"),
  bad("vornix_from_survival", list(status = 2), must_be("status", "be the name of a column")),
  bad("vornix_from_survival", list(id = "nope"), "no column `nope` \\(argument `id`\\)"),
  bad("vornix_from_survival", list(terminal_codes = "a"), must_be("terminal_codes", "hold one or more codes")),
  bad("vornix_from_survival", list(censored_codes = 1), "The code 1 is listed in `terminal_codes` and `censored_codes`"),
  bad("vornix_from_survival", list(origin = NA), must_be("origin", "be a single finite time")),
  bad("vornix_from_survival", list(other = 1), "^Unknown argument `other`\\.$"),
  bad("vornix_from_visits", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_from_visits", list(id = "nope"), "no column `nope` \\(argument `id`\\)"),
  bad("vornix_from_visits", list(time = 1), must_be("time", "be the name of a column")),
  bad("vornix_from_visits", list(value = NA), must_be("value", "be the name of a column")),
  bad("vornix_from_visits", list(follow_up = "nope"), "no column `nope` \\(argument `follow_up`\\)"),
  bad("vornix_from_visits", list(status = "nope"), "no column `nope` \\(argument `status`\\)"),
  bad("vornix_from_visits", list(subjects = 1), must_be("subjects", "be a data frame")),
  bad("vornix_from_visits", list(terminal_codes = "a"), must_be("terminal_codes", "hold one or more codes")),
  bad("vornix_from_visits", list(censored_codes = NULL), must_be("censored_codes", "hold one or more codes")),
  bad("vornix_from_visits", list(fill_before_first = "a"), must_be("fill_before_first", "be NULL, a single")),
  bad("vornix_from_visits", list(other = 1), "^Unknown argument `other`\\.$"),
  bad("Vx", list(id = 1, time = 1, status = 1), "^`Vx\\(\\)` needs four columns.*; `value` missing\\.$",
      whole = TRUE),
  bad("Vx", list(time = 1, status = 1, value = 1), "; `id` missing\\.$", whole = TRUE),
  bad("vornix_auc", list(covariates = "site"), must_be("covariates", "be a one-sided formula such as `~ age \\+ sex`; got \"site\"")),
  bad("vornix_auc", list(strata = ~ nope), "^`strata` names `nope`, not among the data's columns\\.$"),
  bad("vornix_auc", list(covariates = ~ arm, baseline = 1), must_be("baseline", "be a data frame with one row per subject")),
  bad("vornix_auc", list(pool_strata = NA), must_be("pool_strata", "be TRUE or FALSE")),
  bad("vornix_auc", list(missing_covariates = "drop"), must_be("missing_covariates", "be one of")),
  bad("vornix_area_curve", list(covariates = ~ 1, strata = 1), must_be("strata", "be a one-sided formula")),
  bad("vornix_area_curve", list(covariates = ~ nope), "^`covariates` names `nope`"),
  bad("vornix_area_curve", list(strata = ~ arm, baseline = "x"), must_be("baseline", "be a data frame")),
  bad("vornix_area_curve", list(pool_strata = "yes"), must_be("pool_strata", "be TRUE or FALSE")),
  bad("vornix_area_curve", list(missing_covariates = NA), must_be("missing_covariates", "be one of")),
  bad("simulate_vornix", list(accrual = 0), must_be("accrual", "be a single positive length of time")),
  bad("simulate_vornix", list(accrual = 1, ramp_up = 2), must_be("ramp_up", "be a single number in \\(0, accrual\\]")),
  bad("simulate_vornix", list(rate_effects = 1), must_be("rate_effects", "be two finite log rate ratios")),
  bad("simulate_vornix", list(death_effects = c(NA, 1)), must_be("death_effects", "be two finite log rate ratios")),
  bad("simulate_vornix", list(randomisation = "blocks"), must_be("randomisation", "be one of")),
  bad("simulate_vornix", list(block_size = 4), "^`block_size` applies to `randomisation = \"stratified\"` only\\.$"),
  bad("vornix_subgroups", list(data = 1), "data"),
  bad("vornix_subgroups", list(by = "site"), must_be("by", "be a one-sided formula")),
  bad("vornix_subgroups", list(tau = c(1, 2)), must_be("tau", "be one value for subgroups; got 2")),
  bad("vornix_subgroups", list(reference = "nope"), must_be("reference", "be one of the arms")),
  bad("vornix_subgroups", list(contrast = "odds"), must_be("contrast", "be one of")),
  bad("vornix_subgroups", list(method = "simpson"), must_be("method", "be one of")),
  bad("vornix_subgroups", list(conf.level = 1), must_be("conf.level", "be a single number")),
  bad("vornix_subgroups", list(covariates = ~ nope), "^`covariates` names `nope`"),
  bad("vornix_subgroups", list(strata = "site"), must_be("strata", "be a one-sided formula")),
  bad("vornix_subgroups", list(baseline = list()), must_be("baseline", "be a data frame")),
  bad("vornix_subgroups", list(pool_strata = 2), must_be("pool_strata", "be TRUE or FALSE")),
  bad("vornix_subgroups", list(missing_covariates = "x"), must_be("missing_covariates", "be one of")),
  bad("vornix_data", list(time_zero = 1), must_be("time_zero", "name the column holding each subject's time zero")),
  bad("vornix_from_counting", list(time_zero = "nope"), must_be("time_zero", "name the column of `data`")),
  bad("vornix_from_counting", list(time_unit = "day"), must_be("time_unit", "be one of")),
  bad("vornix_from_survival", list(time_zero = 2), must_be("time_zero", "name the column of `data`")),
  bad("vornix_from_survival", list(time_unit = "hours"), must_be("time_unit", "be one of")),
  bad("vornix_from_visits", list(time_zero = "nope"), must_be("time_zero", "name the column of `data` or `subjects`|time_zero` must name the column of `data`")),
  bad("vornix_from_visits", list(time_unit = 1), must_be("time_unit", "be one of")),
  bad("vornix_sample_size", list(looks = 1), must_be("looks", "be a number of looks \\(2 or more\\)")),
  bad("vornix_sample_size", list(looks = 3, spending = "linear"), must_be("spending", "be one of")),
  bad("vornix_sample_size", list(looks = 3, gamma = NA), must_be("gamma", "be a single finite number")),
  bad("vornix_power", list(looks = 1, accrual = 1), must_be("looks", "be the calendar times of two or more data cuts")),
  bad("vornix_power", list(looks = c(1, 2)), "^Group-sequential trials are cut in calendar time: give `accrual`"),
  bad("vornix_power", list(looks = c(1, 2), accrual = 1, spending = "x"), must_be("spending", "be one of")),
  bad("vornix_power", list(looks = c(1, 2), accrual = 1, gamma = "x"), must_be("gamma", "be a single finite number")),
  bad("vornix_cut", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_cut", list(at = "2025-06-01"), must_be("at", "be a single date, date-time or number")),
  bad("vornix_monitor", list(data = 1), must_be("data", "be a data frame")),
  bad("vornix_monitor", list(cuts = "2025"), must_be("cuts", "be the data cuts of the looks")),
  bad("vornix_monitor", list(tau = "a"), must_be("tau", "be one truncation time")),
  bad("vornix_monitor", list(reference = "nope"), must_be("reference", "be one of the arms")),
  bad("vornix_monitor", list(method = "trap"), must_be("method", "be one of")),
  bad("vornix_monitor", list(estimand = NA), must_be("estimand", "be one of")),
  bad("vornix_monitor", list(cluster = "centre"), "^`cluster` names column `centre`"),
  bad("vornix_monitor", list(covariates = "age"), must_be("covariates", "be a one-sided formula")),
  bad("vornix_monitor", list(strata = "site"), must_be("strata", "be a one-sided formula")),
  bad("vornix_monitor", list(covariates = ~ arm, baseline = 1), must_be("baseline", "be a data frame")),
  bad("vornix_monitor", list(pool_strata = NA), must_be("pool_strata", "be TRUE or FALSE")),
  bad("vornix_monitor", list(missing_covariates = "drop"), must_be("missing_covariates", "be one of")),
  bad("vornix_monitor", list(alternative = "two"), must_be("alternative", "be one of")),
  bad("vornix_monitor", list(alpha = 0.5), must_be("alpha", "be a single number between 0 and 0.5")),
  bad("vornix_monitor", list(spending = "obf"), must_be("spending", "be one of")),
  bad("vornix_monitor", list(gamma = NA), must_be("gamma", "be a single finite number")),
  bad("vornix_monitor", list(futility = "none", effect = 0.1), must_be("futility", "be one of")),
  bad("vornix_monitor", list(futility = "pocock", effect = 0.1, beta = 1), must_be("beta", "be a single number between 0 and 0.5")),
  bad("vornix_monitor", list(futility_gamma = "a"), must_be("futility_gamma", "be a single finite number")),
  bad("vornix_monitor", list(futility = "pocock", effect = 0), "^Futility boundaries spend `beta` under the planned contrast: give `effect`"),
  bad("vornix_monitor", list(max_information = -1), must_be("max_information", "be a single positive number")),
  bad("vornix_monitor", list(fractions = c(0.5, 0.4)), must_be("fractions", "be increasing positive numbers, one per look \\(2\\)")),
  bad("vornix_monitor", list(correlation = "independent"), must_be("correlation", "be one of")),
  bad("vornix_monitor", list(conf.level = 2), must_be("conf.level", "be a single number strictly")),
  bad("print.vornix_monitor", list(digits = 0), must_be("digits", "be a whole number")),
  bad("print.vornix_auc", list(digits = NA), must_be("digits", "be a whole number of significant digits from 1 to 22; got NA")),
  bad("print.summary.vornix_auc", list(digits = 0), must_be("digits", "be a whole number")),
  bad("print.vornix_area_curve", list(digits = "a"), must_be("digits", "be a whole number")),
  bad("print.vornix_area_curve", list(n = -1), must_be("n", "be a positive whole number")),
  bad("print.summary.vornix_area_curve", list(digits = 1.5), must_be("digits", "be a whole number")),
  bad("print.vornix_curve", list(digits = NA), must_be("digits", "be a whole number")),
  bad("print.vornix_curve", list(n = NA), must_be("n", "be a positive whole number")),
  bad("print.vornix_power", list(digits = 30), must_be("digits", "be a whole number")),
  bad("confint.vornix_auc", list(level = 2), must_be("level", "be a single number strictly")),
  bad("confint.vornix_auc", list(parm = "nope"), "^Unknown `parm`: \"nope\""),
  bad("tidy.vornix_area_curve", list(component = "x"), must_be("component", "be one of \"curve\", \"test\"")),
  bad("summary.vornix_area_curve", list(n = 0), must_be("n", "be a positive whole number"))
)

test_that("every bad input is refused with a message naming the argument", {
  for (case in bad_inputs) {
    args <- if (case$whole) list() else valid_calls[[case$fun]]
    args[names(case$args)] <- case$args
    expect_error(
      utils::capture.output(suppressMessages(do.call(get(case$fun, asNamespace("VORNIX")), args))),
      case$error, class = "vornix_error", info = paste(case$fun, deparse1(case$args))
    )
  }
})

test_that("every argument of every exported function has a row of bad inputs", {
  exported <- setdiff(getNamespaceExports("VORNIX"), c("tidy", "glance", "augment"))
  covered <- lapply(split(bad_inputs, vapply(bad_inputs, `[[`, "", "fun")), function(rows) {
    unique(unlist(lapply(rows, function(row) names(row$args))))
  })
  for (fun in exported) {
    arguments <- setdiff(names(formals(getExportedValue("VORNIX", fun))), "...")
    expect_identical(setdiff(arguments, covered[[fun]]), character(), info = fun)
  }
})
