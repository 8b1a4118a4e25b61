// The .Call boundary of VORNIX: one entry point per R-facing routine and the
// registration table that R reads when it loads the library. With the
// routines themselves (r_routines.cpp) this is the top layer of the engine;
// README.md in this directory maps the layers below.
//
// Each entry point follows the same sequence: BEGIN_RCPP caches R's `stop`
// on first use, RNGScope loads R's random-number state (and stores it back on
// the way out, also after an error), the arguments are converted in
// positional order with Rcpp's own conversions, each into its own variable
// before the call so that the first failing conversion is the one reported,
// the routine runs, and END_RCPP turns any exception into an
// R condition carrying the exception's message. Nullable arguments are only
// wrapped here; the routines convert them when they need them.
#include "r_routines.h"

using vornix::InputVector;

// R finds this function by its plain C name, hence extern "C". The arguments are R objects owned
// by the caller, and the result goes back as one too.
extern "C" SEXP _VORNIX_ValueMatrixR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP timeSEXP, SEXP valueSEXP) {
    // Opens the try block that END_RCPP closes, so every statement that can throw belongs between
    // the two: a C++ exception must not unwind into R's own C frames.
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    // Declared after rcpp_result_gen on purpose. Locals are destroyed in reverse order, so the
    // result is still protected from R's garbage collector while this scope's destructor stores
    // the random state, a step that allocates R memory.
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec eval_times = InputVector(eval_timesSEXP);
    arma::vec idx = InputVector(idxSEXP);
    arma::vec time = InputVector(timeSEXP);
    arma::vec value = InputVector(valueSEXP);
    rcpp_result_gen = vornix::ValueMatrixR(eval_times, idx, time, value);
    // The SEXP is taken from the wrapper before the locals are destroyed; storing the random state
    // comes after that.
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_AtRiskMatrixR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP timeSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    // A call that draws nothing still loads and stores the state, so .Random.seed exists in the
    // global environment afterwards even if the session had none before.
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec eval_times = InputVector(eval_timesSEXP);
    arma::vec idx = InputVector(idxSEXP);
    arma::vec time = InputVector(timeSEXP);
    rcpp_result_gen = vornix::AtRiskMatrixR(eval_times, idx, time);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_KaplanMeierR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec eval_times = InputVector(eval_timesSEXP);
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    // All four arguments have the same type, so the compiler accepts them in any order. Keep this
    // list in step with the routine's declaration by hand.
    rcpp_result_gen = vornix::KaplanMeierR(eval_times, idx, status, time);
    return rcpp_result_gen;
    END_RCPP
}

// The order differs from _VORNIX_KaplanMeierR: the records come first and eval_times is fifth.
// Callers pass by position, so a changed order here has to be matched on the R side.
extern "C" SEXP _VORNIX_EstimatorR(SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP, SEXP eval_timesSEXP, SEXP methodSEXP, SEXP replace_naSEXP, SEXP area_onlySEXP, SEXP tauSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    arma::vec value = InputVector(valueSEXP);
    // Wrapping keeps R's NULL distinct from an empty vector. Since the contents are not converted
    // yet, an unusable eval_times is reported only after method, replace_na and area_only have
    // converted.
    Rcpp::Nullable<Rcpp::NumericVector> eval_times(eval_timesSEXP);
    // The conversion demands a single string and throws for a vector of two; whether the string
    // names a known method is not checked at this point.
    std::string method = Rcpp::as<std::string>(methodSEXP);
    bool replace_na = Rcpp::as<bool>(replace_naSEXP);
    bool area_only = Rcpp::as<bool>(area_onlySEXP);
    Rcpp::Nullable<double> tau(tauSEXP);
    rcpp_result_gen = vornix::EstimatorR(idx, status, time, value, eval_times, method, replace_na, area_only, tau);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_DrawBootstrapR(SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    arma::vec value = InputVector(valueSEXP);
    rcpp_result_gen = vornix::DrawBootstrapR(idx, status, time, value);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_BootstrapSamplesR(SEXP n_samplesSEXP, SEXP eval_timesSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP, SEXP methodSEXP, SEXP replace_naSEXP, SEXP area_onlySEXP, SEXP tauSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    // A plain R number such as 100 is a double and is coerced to int here, which drops any
    // fraction: 2.7 becomes 2.
    int n_samples = Rcpp::as<int>(n_samplesSEXP);
    arma::vec eval_times = InputVector(eval_timesSEXP);
    // Unlike in _VORNIX_EstimatorR, eval_times above is converted at once, so its failure is
    // reported before one in idx.
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    arma::vec value = InputVector(valueSEXP);
    std::string method = Rcpp::as<std::string>(methodSEXP);
    bool replace_na = Rcpp::as<bool>(replace_naSEXP);
    bool area_only = Rcpp::as<bool>(area_onlySEXP);
    // The only argument here that may be NULL without failing its conversion, because it is merely
    // wrapped.
    Rcpp::Nullable<double> tau(tauSEXP);
    rcpp_result_gen = vornix::BootstrapSamplesR(n_samples, eval_times, idx, status, time, value, method, replace_na, area_only, tau);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_CalcMuR(SEXP dSEXP, SEXP survSEXP, SEXP eval_timesSEXP, SEXP ySEXP, SEXP methodSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec d = InputVector(dSEXP);
    arma::vec surv = InputVector(survSEXP);
    arma::vec eval_times = InputVector(eval_timesSEXP);
    arma::vec y = InputVector(ySEXP);
    std::string method = Rcpp::as<std::string>(methodSEXP);
    // d, surv, eval_times and y share one type, so exchanging two of them would compile and
    // silently change the numbers.
    rcpp_result_gen = vornix::CalcMuR(d, surv, eval_times, y, method);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_CalcMartingaleR(SEXP hazSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP eval_timesSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec haz = InputVector(hazSEXP);
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    arma::vec eval_times = InputVector(eval_timesSEXP);
    rcpp_result_gen = vornix::CalcMartingaleR(haz, idx, status, time, eval_times);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_InfluenceR(SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP tauSEXP, SEXP valueSEXP, SEXP methodSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    // A plain double, not a Nullable as in _VORNIX_EstimatorR: NULL has length zero and fails in
    // this conversion, as does a vector of two numbers.
    double tau = Rcpp::as<double>(tauSEXP);
    arma::vec value = InputVector(valueSEXP);
    std::string method = Rcpp::as<std::string>(methodSEXP);
    rcpp_result_gen = vornix::InfluenceR(idx, status, time, tau, value, method);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_PerturbationR(SEXP idxSEXP, SEXP n_samplesSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP tauSEXP, SEXP valueSEXP, SEXP methodSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec idx = InputVector(idxSEXP);
    // Second here but first in _VORNIX_BootstrapSamplesR, so a bad count is reported after a bad
    // idx and before a bad status.
    int n_samples = Rcpp::as<int>(n_samplesSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    double tau = Rcpp::as<double>(tauSEXP);
    arma::vec value = InputVector(valueSEXP);
    std::string method = Rcpp::as<std::string>(methodSEXP);
    rcpp_result_gen = vornix::PerturbationR(idx, n_samples, status, time, tau, value, method);
    return rcpp_result_gen;
    END_RCPP
}

extern "C" SEXP _VORNIX_InterpolateR(SEXP eval_timesSEXP, SEXP idxSEXP, SEXP statusSEXP, SEXP timeSEXP, SEXP valueSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    arma::vec eval_times = InputVector(eval_timesSEXP);
    arma::vec idx = InputVector(idxSEXP);
    arma::vec status = InputVector(statusSEXP);
    arma::vec time = InputVector(timeSEXP);
    arma::vec value = InputVector(valueSEXP);
    rcpp_result_gen = vornix::InterpolateR(eval_times, idx, status, time, value);
    return rcpp_result_gen;
    END_RCPP
}

// Each row gives the name, the address and the number of arguments. R checks a call against that
// number before using the address, so it must equal the count of SEXP parameters:
// _VORNIX_EstimatorR takes 9. A parameter added above needs its row changed too, and the row of
// nulls must stay last because R reads up to it.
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

// R calls this on loading the library and finds it by name: R_init_ followed by the library's
// name.
extern "C" void R_init_VORNIX(DllInfo* dll) {
    // The slots are for .C, .Call, .Fortran and .External routines in that order; only .Call is
    // used.
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    // Turns off the search for unregistered symbols in this library, so a new entry point without
    // a row in call_methods is not found from R.
    R_useDynamicSymbols(dll, FALSE);
}
