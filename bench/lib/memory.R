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
  out <- suppressWarnings(system2(rscript, c("--vanilla", script), stdout = TRUE, stderr = FALSE,
                                  env = small_pages_env()))
  fields <- strsplit(trimws(utils::tail(c("", out), 1)), " ")[[1]]
  list(peak = suppressWarnings(as.numeric(fields[1])), reset = identical(fields[2], "TRUE"))
}

# ---- pages of R's vectors -----------------------------------------------------
# The engine maps its large arrays itself and marks them for transparent
# huge pages; R's vectors come from the C library's allocator in 4 KiB
# pages, which it hands back to the kernel after a garbage collection. On a
# virtual machine that makes every fresh 4 KiB page cost a trap into the
# host (about 16 microseconds here, against well under one on ordinary
# hardware), so that the analysis rows would time page faults more than
# work, by amounts that depend on what the process freed before. glibc's
# tunable below puts R's vectors on huge pages too, and both sides of every
# comparison then pay for fresh memory alike. The memory rows measure peaks
# with ordinary pages, so that a huge page's rounding does not count.

huge_pages_tunable <- "glibc.malloc.hugetlb=1"

# Whether the kernel gives huge pages to memory marked for them: its
# setting reads "always [madvise] never", the chosen one in brackets.
transparent_huge_pages <- function() {
  path <- "/sys/kernel/mm/transparent_hugepage/enabled"
  file.exists(path) && grepl("\\[(always|madvise)\\]", readLines(path, n = 1L))
}

# The tunables set for this process, and the variable that sets `tunables`
# for a child process.
current_tunables <- function() strsplit(Sys.getenv("GLIBC_TUNABLES"), ":", fixed = TRUE)[[1]]
tunables_env <- function(tunables) paste0("GLIBC_TUNABLES=", paste(tunables, collapse = ":"))

on_huge_pages <- function() huge_pages_tunable %in% current_tunables()

# GLIBC_TUNABLES for a child process, without the huge-page tunable.
small_pages_env <- function() tunables_env(setdiff(current_tunables(), huge_pages_tunable))

# Runs this script again with the tunable set (the C library reads it only
# at start) unless it is set already, `--small-pages` asks for ordinary
# pages or the kernel offers no huge pages; returns the exit status of that
# run, or NULL when this process is to go on.
relaunch_on_huge_pages <- function(args, script) {
  if ("--small-pages" %in% args || on_huge_pages() || !transparent_huge_pages()) {
    return(NULL)
  }
  system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), args),
          env = tunables_env(c(current_tunables(), huge_pages_tunable)))
}

pages_text <- function() {
  if (on_huge_pages()) {
    paste0("R's vectors on transparent huge pages (GLIBC_TUNABLES=", huge_pages_tunable,
           "), as the engine's arrays; --small-pages for 4 KiB pages")
  } else {
    "R's vectors on 4 KiB pages"
  }
}
