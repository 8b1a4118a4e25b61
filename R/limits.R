# Sizes the compiled routines can hold. Their indices are 32-bit, so no
# result or working array may have more than 2^31 - 1 rows or cells; and a
# result far beyond the machine's memory would only end in a failed
# allocation after a long wait. Such requests are refused before the engine
# is called, with the size and what to reduce.

engine_max_cells <- 2^31 - 1

# Requests up to this size are never refused for memory. The system's
# figure of available memory is a snapshot that can read near 0 for a
# moment (page cache being reclaimed, a container's accounting), and a
# request of a few kilobytes or megabytes is then refused although it would
# be met at once; a long simulation that checks at every step dies of such
# a reading. Below 256 MB a failed allocation is cheap and says so itself.
memory_check_floor <- 256 * 1024^2

# Refuses `count` rows or cells of `what` (a phrase naming what is counted,
# such as "rows (65,537 subjects x 65,536 times)") when the engine cannot
# index them, or when `bytes` exceed both the memory available and
# `memory_check_floor`; `reduce` says what the user can lower. Sizes held only in R's vectors have no index limit
# (`max_count = Inf`).
check_engine_size <- function(count, bytes, what, reduce, memory = available_memory(),
                              max_count = engine_max_cells) {
  if (count > max_count) {
    vornix_abort(
      "This request needs ", format_count(count), " ", what, ", more than the ",
      format_count(engine_max_cells), " the engine can hold; ", reduce, "."
    )
  }
  if (!is.na(memory) && bytes > memory && bytes > memory_check_floor) {
    vornix_abort(
      "This request needs about ", format_bytes(bytes), " for ", format_count(count),
      " ", what, ", more than the ", format_bytes(memory), " of memory available; ",
      reduce, "."
    )
  }
  invisible()
}

# One row per subject and grid time, as vornix_interpolate() returns them.
# Its peak memory, measured on 2 million rows, is 57 (linear) to 84
# (constant) bytes per row: the five columns of the result, the subjects'
# numbers they are read through, and the working rows of one chunk of
# subjects, whose size does not grow with the output. 128 bytes per row
# leaves a margin.
interpolation_bytes_per_row <- 128

check_interpolation_size <- function(n_subjects, n_times, memory = available_memory()) {
  rows <- as.double(n_subjects) * n_times
  check_engine_size(
    rows, rows * interpolation_bytes_per_row,
    paste0("rows (", format_count(n_subjects), " subjects x ", format_count(n_times), " times)"),
    "interpolate onto fewer times, or fewer subjects at a time", memory
  )
}

# Resampled areas: per arm and tau a vector of n_samples, held twice (by
# arm, then in the fit's matrix), and for each contrast the differences,
# ratios and their logarithms.
check_resample_count_size <- function(n_samples, n_arms, n_taus, memory = available_memory()) {
  values <- as.double(n_samples) * (2 * n_arms * n_taus + 3 * max(n_arms - 1, 0))
  check_engine_size(
    n_samples, 8 * values,
    paste0("resamples (`n_samples`) for ", n_arms, if (n_arms == 1L) " arm" else " arms",
           " and ", n_taus, " tau"),
    "use fewer resamples (`n_samples`); a few thousand are plenty for intervals", memory
  )
}

# Multiplier draws over the grid of taus: a matrix of n_multiplier rows per
# arm and per difference, with the normal draws and two working copies of
# the largest one while they are made and standardised.
check_multiplier_size <- function(n_multiplier, n_taus, n_arms, memory = available_memory()) {
  cells <- as.double(n_multiplier) * n_taus
  check_engine_size(
    cells, 8 * cells * (2 * n_arms - 1 + 3),
    paste0("cells (", format_count(n_multiplier), " multiplier draws x ", format_count(n_taus),
           " taus)"),
    "use fewer draws (`n_multiplier`) or fewer `taus`", memory, max_count = Inf
  )
}

# Simulated trials of a power run: each trial's result is kept until the
# summary (a list element of 464 bytes, measured with object.size()), next
# to the trial sizes and the table of results.
check_power_size <- function(n_sim, n_sizes, memory = available_memory()) {
  trials <- as.double(n_sim) * n_sizes
  check_engine_size(
    trials, trials * (464 + 8 + 24),
    paste0("trials (`n_sim` = ", format_count(n_sim), " for each of ", n_sizes,
           if (n_sizes == 1L) " sample size)" else " sample sizes)"),
    "use fewer trials (`n_sim`) or fewer sample sizes", memory, max_count = Inf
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

# Memory in bytes available for new allocations without swapping, where the
# system reports it (Linux's MemAvailable), else NA.
available_memory <- function() {
  if (!file.exists("/proc/meminfo")) {
    return(NA_real_)
  }
  line <- grep("^MemAvailable:", readLines("/proc/meminfo", warn = FALSE), value = TRUE)
  kb <- suppressWarnings(as.numeric(gsub("[^0-9]", "", line)))
  if (length(kb) == 1L && !is.na(kb)) 1024 * kb else NA_real_
}

format_count <- function(x) format(x, big.mark = ",", scientific = FALSE, trim = TRUE)

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB", "PB")
  power <- min(max(floor(log(max(bytes, 1), 1024)), 0), length(units) - 1)
  paste(format(signif(bytes / 1024^power, 3), trim = TRUE), units[power + 1])
}
