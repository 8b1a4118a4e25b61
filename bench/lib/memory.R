# Peak memory of one call in a fresh R process. The peak is read from the
# kernel (VmHWM), because the engine's C++ allocations are invisible to R's
# memory profiler; a fresh process keeps earlier work out of the figure.

# Runs in the child: loads the data, resets the peak resident size where the
# kernel allows it, calls the routine and prints the growth of the peak over
# the resident size before the call, in bytes, and whether the reset worked
# (without it the peak may stem from loading the data).
peak_child <- function(data_file, routine) {
  memory_bytes <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    1024 * as.numeric(gsub("[^0-9]", "", line))
  }
  loadNamespace("VORNIX")
  d <- readRDS(data_file)
  invisible(gc())
  reset <- tryCatch(
    {
      writeLines("5", "/proc/self/clear_refs")
      TRUE
    },
    condition = function(e) FALSE
  )
  before <- memory_bytes("VmRSS")
  routine(d)
  cat(memory_bytes("VmHWM") - before, reset, "\n")
}

can_measure_peaks <- function() file.exists("/proc/self/status")

# Peak growth of routine(object) in a fresh R process (see peak_child()), in
# which the functions of internals.R are defined (found through run.R's
# `bench_dir`), so that `routine` may call them:
# list(peak = bytes, reset = whether the peak could be reset first).
child_peak <- function(object, routine, vornix_lib) {
  data_file <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(data_file, script)))
  saveRDS(object, data_file, compress = FALSE)
  writeLines(c(
    sprintf(".libPaths(%s)", deparse1(unique(c(vornix_lib, .libPaths())))),
    sprintf("source(%s)", deparse1(file.path(bench_dir, "lib", "internals.R"))),
    paste("peak_child <-", deparse1(peak_child, collapse = "\n")),
    sprintf("peak_child(%s, %s)", deparse1(data_file), deparse1(routine, collapse = "\n"))
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2(rscript, c("--vanilla", script), stdout = TRUE, stderr = FALSE))
  fields <- strsplit(trimws(utils::tail(c("", out), 1)), " ")[[1]]
  list(peak = suppressWarnings(as.numeric(fields[1])), reset = identical(fields[2], "TRUE"))
}
