# Builds the documentation site with pkgdown from the installed package (its
# examples and articles run against it, as a user's would) and adds the
# scripts its pages load, so that the site works without network access.
#
# Usage: Rscript tools/site/build.R DESTINATION TOOLS
#   DESTINATION  where the site goes (check/site)
#   TOOLS        the directory tools/install-deps.sh site installed the npm
#                packages into (its node_modules/)
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2L)
destination <- args[[1]]
modules <- file.path(args[[2]], "node_modules")

unlink(destination, recursive = TRUE)
# The build needs no network: the package is not looked up on CRAN or
# Bioconductor for the home page's links.
options(pkgdown.internet = FALSE)
pkgdown::build_site(".", override = list(destination = destination), devel = FALSE,
                    new_process = FALSE, install = FALSE, preview = FALSE)

scripts <- c(
  file.path(modules, "headroom.js/dist", c("headroom.min.js", "jQuery.headroom.min.js")),
  file.path(modules, "clipboard/dist/clipboard.min.js"),
  file.path(modules, "fuse.js/dist/fuse.min.js"),
  file.path(modules, "autocomplete.js/dist/autocomplete.jquery.min.js"),
  file.path(modules, "mark.js/dist/mark.min.js"),
  "tools/site/toc.js"
)
missing <- scripts[!file.exists(scripts)]
if (length(missing) > 0L) {
  stop("missing scripts (run tools/install-deps.sh site): ", paste(missing, collapse = ", "))
}
js <- file.path(destination, "deps", "js")
dir.create(js, recursive = TRUE, showWarnings = FALSE)
stopifnot(file.copy(scripts, js, overwrite = TRUE))
# MathJax for the formulas of the methods article, from Debian's libjs-mathjax.
mathjax <- "/usr/share/javascript/mathjax"
if (!file.exists(file.path(mathjax, "MathJax.js"))) {
  stop("MathJax not found in ", mathjax, " (run tools/install-deps.sh site)")
}
stopifnot(file.copy(mathjax, file.path(destination, "deps"), recursive = TRUE))
cat("Site written to", destination, "\n")
