# Workers started by a plan load VORNIX from a library, so they can only run
# the code under test when that is where this session loaded it from (as in
# R CMD check), not from a source tree. The reason they cannot, or NULL.
workers_cannot_load_vornix <- function() {
  installed <- find.package("VORNIX", lib.loc = .libPaths(), quiet = TRUE)
  loaded <- getNamespaceInfo("VORNIX", "path")
  if (length(installed) == 0L || normalizePath(installed[1]) != normalizePath(loaded)) {
    return("VORNIX is not loaded from an installed library that workers can see")
  }
  NULL
}

skip_unless_installed_for_workers <- function() {
  reason <- workers_cannot_load_vornix()
  skip_if(!is.null(reason), reason)
}

# Setting a plan again after one of its local workers died leaves the old
# workers' sockets open, and the garbage collector closes them later with a
# "closing unused connection" warning in whatever test runs then. A test
# that kills a worker takes the sockets open before (holding them keeps the
# collector off) and closes them when it ends.
open_sockets <- function() {
  open <- showConnections()
  lapply(as.integer(rownames(open)[open[, "class"] == "sockconn"]), getConnection)
}

# Closes each of `sockets` that the plan has not closed by then.
close_sockets <- function(sockets) {
  for (socket in sockets) tryCatch(close(socket), error = function(e) NULL)
}
