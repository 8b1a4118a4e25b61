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
