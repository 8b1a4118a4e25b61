#' Example trial: hospitalisations until death
#'
#' A simulated two-arm trial, made with [simulate_vornix()], in which 600
#' patients (300 per arm) were followed for up to 3 years. The value is the
#' cumulative number of hospitalisations; follow-up ends at death (status 2)
#' or at censoring (status 0). Every patient has a record at time 0 with
#' value 0, a record at each hospitalisation and an end record.
#'
#' The data were simulated with hospitalisation rates of 1.2 (control) and
#' 0.8 (treatment) per year, death rates of 0.25 and 0.2 per year, a
#' censoring rate of 0.15 per year and administrative censoring at 3 years;
#' the script is in the package sources, `data-raw/vornix_trial.R`. The true
#' areas under the mean curve up to 3 years are 3.33 (control) and 2.44
#' (treatment) hospitalisation-years.
#'
#' @format A data frame with one row per record and 5 columns:
#' \describe{
#'   \item{id}{patient identifier, a string such as `"P001"`}
#'   \item{arm}{`"control"` or `"treatment"`}
#'   \item{time}{time of the record, in years since randomisation}
#'   \item{status}{1 for a hospitalisation or the baseline record, 2 for
#'     death, 0 for censoring}
#'   \item{value}{number of hospitalisations so far}
#' }
#' @examples
#' head(vornix_trial)
#' vornix_data(vornix_trial, arm = "arm")
"vornix_trial"
