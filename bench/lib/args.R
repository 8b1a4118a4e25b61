# The benchmark's settings and its command line.

default_sizes <- c(1e3, 1e4, 2e4, 1e5, 2e5)
quick_sizes <- c(1e3, 1e4)
n_perturbation <- 1000L
n_bootstrap <- 200L

# Sizes at which the targets are set.
large_n <- 2e5
resample_n <- 2e4
growth_from <- 1e4
survival_n <- 1e6

# vornix_auc() on prepared data at large_n before the inference core and the
# data contract were reworked, as its ratio to its three engine calls (area,
# influence, compact curve): the reference of the target that keeps that
# analysis as cheap (see bench/README.md for the runs it comes from).
prepared_reference <- list(version = "commit b2953f1", over_engine = 1.085)

usage <- "usage: Rscript bench/run.R [--quick] [--wall] [--small-pages] [--api | --engine] [number of subjects ...]"
flags <- c("--quick", "--wall", "--small-pages", "--api", "--engine")

# What to run: the numbers of subjects of the engine's rows, the clock the
# targets compare ("cpu" or "wall"), and which of the two parts run (the
# engine's rows unless --api; the analysis functions' rows unless --engine or
# --quick).
parse_args <- function(args) {
  if (any(args %in% c("-h", "--help"))) {
    cat(usage, "\n")
    quit(status = 0)
  }
  numbers <- setdiff(args, flags)
  sizes <- suppressWarnings(as.numeric(numbers))
  if (anyNA(sizes) || any(sizes < 2)) {
    stop("unknown argument in ", paste(numbers, collapse = " "), "\n", usage, call. = FALSE)
  }
  if (length(sizes) == 0L) {
    sizes <- if ("--quick" %in% args) quick_sizes else default_sizes
  }
  list(
    sizes = sort(unique(round(sizes))),
    clock = if ("--wall" %in% args) "wall" else "cpu",
    engine = !"--api" %in% args,
    api = !any(c("--engine", "--quick") %in% args)
  )
}
