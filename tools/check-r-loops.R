#!/usr/bin/env Rscript
# Fails when the files of R/ reference each other in a loop.
#
#   Rscript tools/check-r-loops.R [DIR]       check the files of DIR (default R)
#   Rscript tools/check-r-loops.R --self-test plant loops in temporary copies
#
# Each file's top-level definitions (`name <- value`, functions or not) are its
# names. A file references another file when one of its top-level definitions,
# or its other top-level code, uses a name that the other file defines:
# - a symbol that is not local to the function using it, called or passed as
#   a value (`lapply(x, helper)`, `do.call(helper, args)`); locals and
#   arguments shadow the other file's name, and formulas are not read;
# - a string naming the function where R looks a function up by name: the
#   function argument of do.call(), match.fun(), get(), get0(), exists(),
#   getFromNamespace(), Vectorize() and of the apply family, Map(), Reduce(),
#   Filter(), Find() and Position();
# - `pkg::name` and `pkg:::name` for this package.
# S3 methods reached by dispatch (`print(fit)` finding `print.vornix_auc()`)
# are not references: only a method called by its full name is.
#
# Each loop (a set of files each reachable from every other) is printed with
# every reference between its files, the number of uses behind it and one
# example `caller() -> callee()`, so that one can see which definitions to
# move. The exit status is 1 when there is a loop. The last line reads
# "N passed, N failed": one check, or the self-test's cases.
#
# The files are meant to form layers, each using only the ones below it; from
# the bottom: checks, numerics, formatting, the data contract, the front end,
# the engine wrappers, the inference steps, the analyses, their methods, the
# plots. That order is the intent behind the rule; the check itself asks only
# that there be no loop, not that every file keep to a layer.

higher_order_arguments <- list(
  do.call = "what", match.fun = "FUN", get = "x", get0 = "x", exists = "x",
  getFromNamespace = "x", Vectorize = "FUN", lapply = "FUN", sapply = "FUN",
  vapply = "FUN", mapply = "FUN", apply = "FUN", tapply = "FUN", outer = "FUN",
  Map = "f", Reduce = "f", Filter = "f", Find = "f", Position = "f"
)

# The top-level units of one file: each has the name it defines (NA for code
# that defines nothing) and the expression whose uses count for it.
file_units <- function(path) {
  exprs <- parse(path, keep.source = FALSE)
  lapply(exprs, function(expr) {
    defines <- is.call(expr) && identical(expr[[1]], as.name("<-")) ||
      is.call(expr) && identical(expr[[1]], as.name("="))
    if (defines && is.name(expr[[2]])) {
      list(name = as.character(expr[[2]]), value = expr[[3]])
    } else {
      list(name = NA_character_, value = expr)
    }
  })
}

# The global symbols of an expression, as codetools finds them: the names
# neither local nor arguments of the functions that use them.
global_symbols <- function(value) {
  fun <- if (is.call(value) && identical(value[[1]], as.name("function"))) {
    eval(value, baseenv())
  } else {
    eval(call("function", NULL, value), baseenv())
  }
  unlist(codetools::findGlobals(fun, merge = FALSE), use.names = FALSE)
}

# The names an expression gives as strings where R looks functions up by
# name, and those it reaches as `package::name`.
named_references <- function(expr, package) {
  if (!is.call(expr)) {
    return(character())
  }
  head <- expr[[1]]
  found <- character()
  if (is.call(head) && as.character(head[[1]]) %in% c("::", ":::")) {
    if (identical(as.character(head[[2]]), package)) {
      found <- as.character(head[[3]])
    }
    head <- head[[3]]
  }
  if (is.name(head) && as.character(head) %in% c("::", ":::")) {
    if (identical(as.character(expr[[2]]), package)) {
      return(as.character(expr[[3]]))
    }
    return(character())
  }
  if (is.name(head) && as.character(head) %in% names(higher_order_arguments)) {
    fun_name <- as.character(head)
    definition <- get(fun_name, envir = asNamespace(
      if (fun_name == "getFromNamespace") "utils" else "base"
    ))
    matched <- tryCatch(match.call(definition, expr), error = function(e) NULL)
    argument <- if (is.null(matched)) NULL else matched[[higher_order_arguments[[fun_name]]]]
    if (is.character(argument) && length(argument) == 1L) {
      found <- c(found, argument)
    }
  }
  for (part in as.list(expr)[-1L]) {
    if (!missing(part)) found <- c(found, named_references(part, package))
  }
  found
}

# Every use of one file's names by another: a data frame with the caller's
# file and unit, the callee's file and name, one row per distinct use.
file_references <- function(dir, package = NA_character_) {
  files <- sort(list.files(dir, pattern = "\\.[Rr]$"))
  units <- lapply(stats::setNames(file.path(dir, files), files), file_units)
  definitions <- do.call(rbind, lapply(files, function(file) {
    names <- vapply(units[[file]], `[[`, "", "name")
    names <- names[!is.na(names)]
    data.frame(file = rep(file, length(names)), name = names)
  }))
  defined_in <- stats::setNames(definitions$file, definitions$name)
  rows <- lapply(files, function(file) {
    do.call(rbind, lapply(units[[file]], function(unit) {
      used <- unique(c(global_symbols(unit$value), named_references(unit$value, package)))
      used <- used[used %in% names(defined_in) & defined_in[used] != file]
      if (length(used) == 0L) {
        return(NULL)
      }
      caller <- if (is.na(unit$name)) "top-level code" else paste0(unit$name, "()")
      data.frame(from = file, caller = caller, to = unname(defined_in[used]),
                 callee = paste0(used, "()"))
    }))
  })
  list(
    files = files,
    references = do.call(rbind, c(rows, list(data.frame(
      from = character(), caller = character(), to = character(), callee = character()
    )))),
    duplicates = unique(definitions$name[duplicated(definitions$name)])
  )
}

# The loops of a graph given by its edges: each a sorted vector of the files
# that reach one another, found from the transitive closure (R/ has tens of
# files, so the cube of their number is nothing).
graph_loops <- function(files, from, to) {
  reach <- matrix(FALSE, length(files), length(files), dimnames = list(files, files))
  reach[cbind(from, to)] <- TRUE
  for (k in files) {
    reach <- reach | outer(reach[, k], reach[k, ], `&`)
  }
  mutual <- reach & t(reach)
  in_loop <- files[diag(mutual)]
  loops <- unique(lapply(in_loop, function(file) sort(files[mutual[file, ]])))
  loops[order(-lengths(loops), vapply(loops, `[`, "", 1L))]
}

# The loops among files, from their references as file_references() finds
# them: a list of lists(files, edges), edges holding one row per pair of files
# with the number of uses and the first use as the example.
loops_of <- function(found) {
  refs <- found$references
  loops <- graph_loops(found$files, refs$from, refs$to)
  lapply(loops, function(files) {
    inside <- refs[refs$from %in% files & refs$to %in% files, ]
    pair <- paste(inside$from, inside$to)
    edges <- inside[!duplicated(pair), ]
    edges$uses <- as.vector(table(pair)[paste(edges$from, edges$to)])
    edges <- edges[order(edges$from, edges$to), ]
    rownames(edges) <- NULL
    list(files = files, edges = edges)
  })
}

find_loops <- function(dir, package = NA_character_) {
  loops_of(file_references(dir, package))
}

report_loops <- function(loops, dir) {
  if (length(loops) == 0L) {
    cat(sprintf("No loop among the files of %s\n", dir))
    return(invisible())
  }
  cat(sprintf("%d loop%s among the files of %s\n", length(loops),
              if (length(loops) == 1L) "" else "s", dir))
  for (i in seq_along(loops)) {
    loop <- loops[[i]]
    cat(sprintf("\nLoop %d, %d files: %s\n", i, length(loop$files),
                paste(loop$files, collapse = ", ")))
    edges <- loop$edges
    cat(sprintf("  %s -> %s (%d use%s), e.g. %s -> %s\n", edges$from, edges$to, edges$uses,
                ifelse(edges$uses == 1L, "", "s"), edges$caller, edges$callee), sep = "")
  }
}

package_of <- function(dir) {
  description <- file.path(dir, "..", "DESCRIPTION")
  if (!file.exists(description)) {
    return(NA_character_)
  }
  unname(read.dcf(description, fields = "Package")[1, 1])
}

check_dir <- function(dir) {
  found <- file_references(dir, package_of(dir))
  if (length(found$duplicates) > 0L) {
    cat("Defined in more than one file (the file collated last wins):",
        paste(found$duplicates, collapse = ", "), "\n")
  }
  loops <- loops_of(found)
  report_loops(loops, dir)
  has_loop <- length(loops) > 0L
  cat(sprintf("\n%d passed, %d failed\n", !has_loop, has_loop))
  if (has_loop) 1L else 0L
}

# ---- self-test ---------------------------------------------------------------

write_files <- function(dir, files) {
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  for (name in names(files)) writeLines(files[[name]], file.path(dir, name))
  dir
}

# Three files in layers: checks.R below numerics.R below analysis.R.
layered_files <- list(
  checks.R = "check_positive <- function(x) if (any(x <= 0)) stop('not positive')",
  numerics.R = "scaled <- function(x) { check_positive(x); x / sum(x) }",
  analysis.R = c(
    "analysis <- function(x) structure(list(w = scaled(x)), class = 'analysis')",
    "print.analysis <- function(x, ...) cat(format(x$w), '\\n')"
  )
)

# The loop in a planted tree, or fails naming what went wrong.
only_loop <- function(dir) {
  loops <- find_loops(dir)
  if (length(loops) != 1L) stop(sprintf("found %d loops, not one", length(loops)))
  loops[[1]]
}

has_edge <- function(loop, from, caller, to, callee) {
  edges <- loop$edges
  any(edges$from == from & edges$caller == caller & edges$to == to & edges$callee == callee)
}

rscript_status <- function(script, dir) {
  system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(dir)),
          stdout = FALSE, stderr = FALSE)
}

self_test_cases <- function(script, tree) {
  planted <- function(...) {
    write_files(tempfile("r-loops-"), utils::modifyList(layered_files, list(...)))
  }
  list(
    "layered files have no loop, and the check exits with status 0" = function() {
      dir <- planted()
      length(find_loops(dir)) == 0L && rscript_status(script, dir) == 0L
    },
    "a call from a lower file to a higher one closes a loop, reported with its edges" = function() {
      dir <- planted(checks.R = c(layered_files$checks.R,
                                  "check_analysis <- function(x) analysis(x)"))
      loop <- only_loop(dir)
      identical(loop$files, c("analysis.R", "checks.R", "numerics.R")) &&
        has_edge(loop, "checks.R", "check_analysis()", "analysis.R", "analysis()") &&
        has_edge(loop, "numerics.R", "scaled()", "checks.R", "check_positive()") &&
        rscript_status(script, dir) == 1L
    },
    "functions passed by name or as strings are references" = function() {
      dir <- planted(numerics.R = c(
        "scaled <- function(x) { lapply(x, check_positive); x / sum(x) }",
        "weights <- function(x) do.call('analysis', list(x))",
        "totals <- function(x) vapply(x, FUN = 'print.analysis', numeric(1))"
      ))
      loop <- only_loop(dir)
      identical(loop$files, c("analysis.R", "numerics.R")) &&
        has_edge(loop, "numerics.R", "weights()", "analysis.R", "analysis()") &&
        loop$edges$uses[loop$edges$from == "numerics.R"] == 2L
    },
    "locals, arguments, formulas and S3 dispatch are not references" = function() {
      dir <- planted(checks.R = c(
        layered_files$checks.R,
        "check_shown <- function(x, analysis = 1) { scaled <- 2; print(x); ~ analysis + scaled }"
      ))
      length(find_loops(dir)) == 0L
    },
    "a loop planted in a copy of R/ is found" = function() {
      copy <- file.path(tempfile("r-loops-"), "R")
      dir.create(copy, recursive = TRUE)
      file.copy(list.files(tree, full.names = TRUE), copy)
      found <- file_references(copy)$references
      # The bottom file is the one that defines vornix_abort(); the analysis
      # above it is vornix_auc(), which reaches it. A call from the bottom to
      # the top puts both in one loop.
      definitions <- lapply(stats::setNames(nm = list.files(copy, pattern = "\\.R$")),
                            function(file) vapply(file_units(file.path(copy, file)),
                                                  `[[`, "", "name"))
      home <- function(name) names(Filter(function(defined) name %in% defined, definitions))
      bottom <- home("vornix_abort")
      top <- home("vornix_auc")
      write(c("", "planted_loop <- function(...) vornix_auc(...)"),
            file.path(copy, bottom), append = TRUE)
      loops <- find_loops(copy)
      with_planted <- Filter(function(loop) all(c(bottom, top) %in% loop$files), loops)
      length(bottom) == 1L && length(top) == 1L && !any(found$from == bottom & found$to == top) &&
        length(with_planted) == 1L &&
        has_edge(with_planted[[1]], bottom, "planted_loop()", top, "vornix_auc()")
    }
  )
}

self_test <- function(script, tree) {
  cases <- self_test_cases(script, tree)
  passed <- vapply(names(cases), function(name) {
    ok <- tryCatch(isTRUE(cases[[name]]()), error = function(e) {
      cat("  error:", conditionMessage(e), "\n")
      FALSE
    })
    cat(if (ok) "ok  " else "FAIL", name, "\n")
    ok
  }, logical(1))
  cat(sprintf("\n%d passed, %d failed\n", sum(passed), sum(!passed)))
  if (all(passed)) 0L else 1L
}

script_path <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  normalizePath(sub("^--file=", "", file_arg[1]))
}

main <- function(args) {
  script <- script_path()
  tree <- file.path(dirname(dirname(script)), "R")
  if (identical(args, "--self-test")) {
    return(self_test(script, tree))
  }
  check_dir(if (length(args) == 0L) tree else args[[1]])
}

if (!interactive()) {
  quit(status = main(commandArgs(trailingOnly = TRUE)), save = "no")
}
