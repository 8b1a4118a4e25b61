# The internal functions and objects of VORNIX that tests call or replace.
# Tests get one through internal(), which refuses names missing from this
# list: when an internal is renamed or dropped, this list shows that tests rely
# on it and a search for the name finds them. The compiled routines go through
# engine() (helper-engine.R); test-bad-inputs.R looks up the S3 methods whose
# arguments it checks by their names. bench/lib/internals.R does the same for
# the benchmark.
tested_internals <- c(
  "adjust_areas", "adjusted_covariance", "adjusted_draws", "area_sizes", "arm_colours",
  "arm_covariances", "check_engine_size", "check_interpolation_size", "check_multiplier_size",
  "check_power_size", "check_resample_count_size", "cluster_curve_draw",
  "cluster_multiplier_draws", "clustered_std_error", "components_layout",
  "contrasts_by_tau", "corner_cover", "covariate_design", "curve_ink",
  "curve_path", "curve_support", "cut_grid", "deprecation_shown",
  "display_times", "efficacy_bounds", "engine_area", "engine_records", "estimand_step",
  "format_table", "futility_bounds", "heterogeneity_test", "is_installed", "key_rows", "legend_place",
  "bca_interval", "marginal_area", "multiplier_draws", "percentile_interval",
  "planned_power", "plot_layout", "power_trial", "resample_areas",
  "resample_chunked", "resample_curves", "root_sum_squares", "run_resamples",
  "sample_size_title", "sample_sizes", "spending_words", "stagewise_inference", "true_area", "true_estimand", "unit_value_records",
  "while_alive_mean", "with_engine"
)

internal <- function(name) {
  if (!name %in% tested_internals) {
    stop("`", name, "` is not listed in tested_internals (helper-internals.R)", call. = FALSE)
  }
  utils::getFromNamespace(name, "VORNIX")
}
