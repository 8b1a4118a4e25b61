# Sizes the compiled routines can hold. Their indices are 32-bit, so no
# result or working array may have more than 2^31 - 1 rows or cells; and a
# result far beyond the machine's memory would only end in a failed
# allocation after a long wait. Such requests are refused before the engine
# is called, with the size and what to reduce.

engine_max_cells <- 2^31 - 1

# Refuses `count` rows or cells of `what` (a phrase naming what is counted,
# such as "rows (65,537 subjects x 65,536 times)") when the engine cannot
# index them, or when `bytes` exceed the memory of the machine; `reduce`
# says what the user can lower.
check_engine_size <- function(count, bytes, what, reduce, memory = machine_memory()) {
  if (count > engine_max_cells) {
    vornix_abort(
      "This request needs ", format_count(count), " ", what, ", more than the ",
      format_count(engine_max_cells), " the engine can hold; ", reduce, "."
    )
  }
  if (!is.na(memory) && bytes > memory) {
    vornix_abort(
      "This request needs about ", format_bytes(bytes), " for ", format_count(count),
      " ", what, ", more than this machine's ", format_bytes(memory), " of memory; ",
      reduce, "."
    )
  }
  invisible()
}

# One row per subject and grid time, as vornix_interpolate() returns them
# (five columns of 8 bytes, and the engine's four-column copy before them).
check_interpolation_size <- function(n_subjects, n_times) {
  rows <- as.double(n_subjects) * n_times
  check_engine_size(
    rows, rows * 9 * 8,
    paste0("rows (", format_count(n_subjects), " subjects x ", format_count(n_times), " times)"),
    "interpolate onto fewer times, or fewer subjects at a time"
  )
}

# One resampled curve per row and one column per grid time.
check_resample_grid_size <- function(n_samples, n_times) {
  cells <- as.double(n_samples) * n_times
  check_engine_size(
    cells, cells * 8,
    paste0("cells (", format_count(n_samples), " resamples x ", format_count(n_times), " times)"),
    "use fewer resamples (`n_samples`) or fewer `times`"
  )
}

# Physical memory in bytes where the system reports it (Linux), else NA.
machine_memory <- function() {
  if (!file.exists("/proc/meminfo")) {
    return(NA_real_)
  }
  line <- grep("^MemTotal:", readLines("/proc/meminfo", warn = FALSE), value = TRUE)
  kb <- suppressWarnings(as.numeric(gsub("[^0-9]", "", line)))
  if (length(kb) == 1L && !is.na(kb)) 1024 * kb else NA_real_
}

format_count <- function(x) format(x, big.mark = ",", scientific = FALSE, trim = TRUE)

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB", "PB")
  power <- min(max(floor(log(max(bytes, 1), 1024)), 0), length(units) - 1)
  paste(format(signif(bytes / 1024^power, 3), trim = TRUE), units[power + 1])
}
