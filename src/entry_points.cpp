// The .Call boundary of VORNIX: one entry point per R-facing routine and the
// registration table that R reads when it loads the library.
//
// Each entry point follows the same sequence: BEGIN_RCPP caches R's `stop`
// on first use, RNGScope loads R's random-number state (and stores it back on
// the way out, also after an error), the arguments are converted in
// positional order with Rcpp's own conversions (the first failing conversion
// ends the call), the routine runs, and END_RCPP turns any exception into an
// R condition carrying the exception's message. Nullable arguments are only
// wrapped here; the routines convert them when they need them.
#include "vornix.h"

extern "C" SEXP _VORNIX_ValueMatrixR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP timeSEXP, SEXP valueSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    rcpp_result_gen = Rcpp::wrap(ValueMatrixR(eval_times, idx, time, value));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_AtRiskMatrixR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP timeSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    rcpp_result_gen = Rcpp::wrap(AtRiskMatrixR(eval_times, idx, time));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_KaplanMeierR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    rcpp_result_gen = Rcpp::wrap(KaplanMeierR(eval_times, idx, status, time));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_EstimatorR(SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP, SEXP eval_timesSEXP, SEXP methodSEXP, SEXP replace_naSEXP, SEXP area_onlySEXP, SEXP tauSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    Rcpp::traits::input_parameter<Rcpp::Nullable<Rcpp::NumericVector>>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<std::string>::type method(methodSEXP);
    Rcpp::traits::input_parameter<bool>::type replace_na(replace_naSEXP);
    Rcpp::traits::input_parameter<bool>::type area_only(area_onlySEXP);
    Rcpp::traits::input_parameter<Rcpp::Nullable<double>>::type tau(tauSEXP);
    rcpp_result_gen = Rcpp::wrap(EstimatorR(idx, status, time, value, eval_times, method, replace_na, area_only, tau));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_DrawBootstrapR(SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    rcpp_result_gen = Rcpp::wrap(DrawBootstrapR(idx, status, time, value));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_BootstrapSamplesR(SEXP n_samplesSEXP, SEXP eval_timesSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP, SEXP methodSEXP, SEXP replace_naSEXP, SEXP area_onlySEXP, SEXP tauSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<int>::type n_samples(n_samplesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    Rcpp::traits::input_parameter<std::string>::type method(methodSEXP);
    Rcpp::traits::input_parameter<bool>::type replace_na(replace_naSEXP);
    Rcpp::traits::input_parameter<bool>::type area_only(area_onlySEXP);
    Rcpp::traits::input_parameter<Rcpp::Nullable<double>>::type tau(tauSEXP);
    rcpp_result_gen = Rcpp::wrap(BootstrapSamplesR(n_samples, eval_times, idx, status, time, value, method, replace_na, area_only, tau));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_CalcMuR(SEXP dSEXP, SEXP survSEXP, SEXP eval_timesSEXP, SEXP ySEXP, SEXP methodSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type d(dSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type surv(survSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type y(ySEXP);
    Rcpp::traits::input_parameter<std::string>::type method(methodSEXP);
    rcpp_result_gen = Rcpp::wrap(CalcMuR(d, surv, eval_times, y, method));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_CalcMartingaleR(SEXP hazSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP eval_timesSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type haz(hazSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    rcpp_result_gen = Rcpp::wrap(CalcMartingaleR(haz, idx, status, time, eval_times));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_InfluenceR(SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP tauSEXP, SEXP valueSEXP, SEXP methodSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<double>::type tau(tauSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    Rcpp::traits::input_parameter<std::string>::type method(methodSEXP);
    rcpp_result_gen = Rcpp::wrap(InfluenceR(idx, status, time, tau, value, method));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_PerturbationR(SEXP idxSEXP, SEXP n_samplesSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP tauSEXP, SEXP valueSEXP, SEXP methodSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<int>::type n_samples(n_samplesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<double>::type tau(tauSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    Rcpp::traits::input_parameter<std::string>::type method(methodSEXP);
    rcpp_result_gen = Rcpp::wrap(PerturbationR(idx, n_samples, status, time, tau, value, method));
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_InterpolateR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter<arma::vec>::type eval_times(eval_timesSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type idx(idxSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type status(statusSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type time(timeSEXP);
    Rcpp::traits::input_parameter<arma::vec>::type value(valueSEXP);
    rcpp_result_gen = Rcpp::wrap(InterpolateR(eval_times, idx, status, time, value));
    return rcpp_result_gen;
    END_RCPP
}

static const R_CallMethodDef call_methods[] = {
    {"_VORNIX_ValueMatrixR", (DL_FUNC)&_VORNIX_ValueMatrixR, 4},
    {"_VORNIX_AtRiskMatrixR", (DL_FUNC)&_VORNIX_AtRiskMatrixR, 3},
    {"_VORNIX_KaplanMeierR", (DL_FUNC)&_VORNIX_KaplanMeierR, 4},
    {"_VORNIX_EstimatorR", (DL_FUNC)&_VORNIX_EstimatorR, 9},
    {"_VORNIX_DrawBootstrapR", (DL_FUNC)&_VORNIX_DrawBootstrapR, 4},
    {"_VORNIX_BootstrapSamplesR", (DL_FUNC)&_VORNIX_BootstrapSamplesR, 10},
    {"_VORNIX_CalcMuR", (DL_FUNC)&_VORNIX_CalcMuR, 5},
    {"_VORNIX_CalcMartingaleR", (DL_FUNC)&_VORNIX_CalcMartingaleR, 5},
    {"_VORNIX_InfluenceR", (DL_FUNC)&_VORNIX_InfluenceR, 6},
    {"_VORNIX_PerturbationR", (DL_FUNC)&_VORNIX_PerturbationR, 7},
    {"_VORNIX_InterpolateR", (DL_FUNC)&_VORNIX_InterpolateR, 5},
    {NULL, NULL, 0}};

extern "C" void R_init_VORNIX(DllInfo* dll) {
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
