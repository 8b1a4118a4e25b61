# Runs the testthat suite in the directory given as the first argument against
# the installed VORNIX, printing the check reporter's summary line
# "[ FAIL f | WARN w | SKIP s | PASS p ]"; exits non-zero when a test fails.
tests_dir <- commandArgs(trailingOnly = TRUE)[[1]]
testthat::test_dir(
  tests_dir,
  package = "VORNIX",
  load_package = "installed",
  reporter = testthat::CheckReporter$new(),
  stop_on_failure = TRUE
)
