#' VORNIX: mean value curves in the presence of a terminal event
#'
#' The package estimates, for subjects followed until censoring or a terminal
#' event, the mean curve of a repeatedly recorded value and the area under it
#' up to a truncation time, with influence-function, perturbation and
#' bootstrap inference.
#'
#' @keywords internal
#' @useDynLib VORNIX, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
