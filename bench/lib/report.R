# Printing: numbers as text, tables, and the targets with their verdicts.
# The text helpers are named *_text so as not to be confused with the
# package's own formatting functions.

count_text <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

number_text <- function(x, format) ifelse(is.na(x), "-", sprintf(format, x))

ratio_text <- function(x) number_text(x, "%.2f")

bytes_text <- function(bytes) {
  power <- pmin(pmax(floor(log(pmax(bytes, 1), 1024)), 2), 4)
  ifelse(is.na(bytes), "-", sprintf("%.1f %s", bytes / 1024^power, c("MB", "GB", "TB")[power - 1]))
}

# A median time with its number of runs in brackets; "skipped" for a task
# that did not run, "-" where there was no task.
time_text <- function(seconds, runs) {
  text <- ifelse(seconds < 1, sprintf("%.3g ms", 1e3 * seconds), sprintf("%.3g s", seconds))
  ifelse(is.na(runs), "-", ifelse(is.na(seconds), "skipped", sprintf("%s [%d]", text, runs)))
}

show_table <- function(title, rows, notes = character()) {
  cat("\n", title, "\n", sep = "")
  print(rows, row.names = FALSE, right = TRUE)
  if (length(notes)) cat(notes, sep = "\n")
}

# Rows of the table of targets: the target's name, the measured figure
# (NA when it was not measured), the limit and how the figure must compare
# with it, the figure's unit and sprintf() format (for figure and limit
# alike), and further figures shown for information.
target_rows <- function(name, value, limit, unit = "x", note = "", comparison = "<=",
                        format = "%.3g") {
  data.frame(
    name = name, value = as.numeric(value), limit = limit, comparison = comparison,
    unit = unit, format = format, note = note
  )
}

# One PASS/FAIL line per target ("n/a" for one not measured).
report_targets <- function(title, targets) {
  cat("\n", title, "\n", sep = "")
  met <- mapply(
    function(comparison, value, limit) match.fun(comparison)(value, limit),
    targets$comparison, targets$value, targets$limit
  )
  verdict <- ifelse(is.na(targets$value), "n/a ", ifelse(met, "PASS", "FAIL"))
  shown <- sprintf(
    "%s%s (target %s %s%s)%s", sprintf(targets$format, targets$value), targets$unit,
    targets$comparison, sprintf(targets$format, targets$limit), targets$unit,
    ifelse(nzchar(targets$note), paste0("; ", targets$note), "")
  )
  cat(sprintf("%s  %s: %s\n", verdict, targets$name, ifelse(is.na(targets$value), "not measured", shown)),
      sep = "")
}
