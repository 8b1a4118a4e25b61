#!/usr/bin/env bash
# Installs what building, checking and documenting VORNIX needs: the R
# packages it links to, imports and suggests, the tools its vignettes and
# checks call, and any extra commands named on the command line (for example
# `tools/install-deps.sh valgrind`).
#
# `site` on the command line adds what `make site` and its browser test need:
# pkgdown, Debian's chromium and MathJax (libjs-mathjax), node's npm, and the
# npm packages of tools/site/package.json (the site's scripts and the
# browser driver), installed outside the repository into VORNIX_SITE_TOOLS
# (by default ~/.cache/vornix/site-tools).
#
# Debian's binary packages come first (fast, no compiler needed); whatever apt
# cannot provide is installed from source with install.packages() from the
# repositories R is configured with. When everything is present already the
# script only looks and returns, so repeated runs are quick and need no network.
set -euo pipefail

r_packages=(Rcpp RcppArmadillo testthat survival generics ggplot2 roxygen2
  knitr rmarkdown bench cli future future.apply future.batchtools progressr
  sandwich mets cards safetyData pharmaverseadam mvtnorm rpact)
site=false
extra_commands=()
for arg in "$@"; do
  if [ "$arg" = site ]; then site=true; else extra_commands+=("$arg"); fi
done
site_tools=${VORNIX_SITE_TOOLS:-$HOME/.cache/vornix/site-tools}
site_manifest=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/site/package.json
mathjax=/usr/share/javascript/mathjax/MathJax.js
if [ "$site" = true ]; then
  r_packages+=(pkgdown)
  extra_commands+=(chromium npm python3)
fi
commands=(pandoc "${extra_commands[@]}")

script_name=install-deps
# shellcheck source=tools/shell-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/shell-common.sh"

command -v Rscript >/dev/null || die "Rscript not found; install R first"

missing_r_packages() {
  Rscript -e '
    pkgs <- commandArgs(trailingOnly = TRUE)
    ok <- vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)
    writeLines(pkgs[!ok])
  ' "${r_packages[@]}"
}

missing_commands() {
  local cmd
  for cmd in "${commands[@]}"; do
    command -v "$cmd" >/dev/null || echo "$cmd"
  done
}

# Installs the named Debian packages that apt knows of; the rest are left to
# the caller.
apt_install() {
  command -v apt-get >/dev/null || return 0
  local available=() name
  if ! can_be_root || ! as_root apt-get update -qq >/dev/null 2>&1; then
    say "apt-get update failed; falling back to R's repositories"
    return 0
  fi
  for name in "$@"; do
    if apt-cache show "$name" >/dev/null 2>&1; then
      available+=("$name")
    fi
  done
  [ "${#available[@]}" -eq 0 ] && return 0
  say "apt-get install ${available[*]}"
  logged "apt-get install" as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${available[@]}"
}

cran_install() {
  say "install.packages: $*"
  logged "install.packages()" Rscript -e '
    pkgs <- commandArgs(trailingOnly = TRUE)
    repos <- getOption("repos")
    if (!length(repos) || any(repos == "@CRAN@")) {
      stop("R has no package repository configured; set options(repos = ...)")
    }
    lib <- .libPaths()[1]
    if (file.access(lib, 2) != 0) {
      lib <- Sys.getenv("R_LIBS_USER")
      dir.create(lib, recursive = TRUE, showWarnings = FALSE)
      .libPaths(c(lib, .libPaths()))
    }
    ncpus <- max(1L, parallel::detectCores(), na.rm = TRUE)
    install.packages(pkgs, lib = lib, Ncpus = ncpus)
  ' "$@"
}

# What the site needs beyond R packages and commands: MathJax's files and the
# npm packages, present when the installed manifest matches the repository's.
missing_site_files() {
  [ "$site" = true ] || return 0
  [ -f "$mathjax" ] || echo libjs-mathjax
  cmp -s "$site_manifest" "$site_tools/package.json" &&
    [ -d "$site_tools/node_modules/playwright-core" ] || echo npm-packages
}

need_r=($(missing_r_packages))
need_cmd=($(missing_commands))
need_site=($(missing_site_files))
if [ "${#need_r[@]}" -eq 0 ] && [ "${#need_cmd[@]}" -eq 0 ] && [ "${#need_site[@]}" -eq 0 ]; then
  exit 0
fi

# Debian ships CRAN package Foo as r-cran-foo; commands under their own name.
debian_packages=("${need_cmd[@]}")
[ "$site" = true ] && [ ! -f "$mathjax" ] && debian_packages+=(libjs-mathjax)
for pkg in "${need_r[@]}"; do
  debian_packages+=("r-cran-${pkg,,}")
done
apt_install "${debian_packages[@]}"

need_r=($(missing_r_packages))
if [ "${#need_r[@]}" -gt 0 ]; then
  cran_install "${need_r[@]}"
  need_r=($(missing_r_packages))
  [ "${#need_r[@]}" -eq 0 ] || die "R packages still missing: ${need_r[*]}"
fi

need_cmd=($(missing_commands))
[ "${#need_cmd[@]}" -eq 0 ] || die "commands still missing: ${need_cmd[*]}"
if [ "$site" = true ]; then
  [ -f "$mathjax" ] || die "MathJax still missing ($mathjax)"
  if [ -n "$(missing_site_files)" ]; then
    say "npm install into $site_tools"
    mkdir -p "$site_tools"
    cp "$site_manifest" "$site_tools/package.json"
    logged "npm install" npm install --prefix "$site_tools" --no-audit --no-fund --omit=dev
  fi
fi
say "all dependencies present"
