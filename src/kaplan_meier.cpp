// The Kaplan-Meier curve of the terminal event.
#include "kaplan_meier.h"
#include "distinct_values.h"
#include "errors.h"

namespace vornix {

KaplanMeierSteps::KaplanMeierSteps(KaplanMeierCurve& curve, arma::uword n_rows,
                                   const arma::vec& reported, double n_subjects)
    : curve_(curve), next_(reported.memptr()), end_(reported.memptr() + reported.n_elem),
      at_risk_(n_subjects) {
    curve_.nar.zeros(n_rows);
    curve_.surv.zeros(n_rows);
    curve_.haz.zeros(n_rows);
}

void KaplanMeierSteps::step(double time, double censored, double events) {
    // Subjects leaving at a time still count as at risk there; no guard
    // against a zero count: 0/0 and x/0 follow IEEE arithmetic.
    const double nar = at_risk_;
    at_risk_ = at_risk_ - (events + censored);
    const double haz = events / nar;

    // Report the rows whose time is one of the evaluation times; both lists
    // ascend, so they are walked together.
    while (next_ != end_ && *next_ < time) ++next_;
    if (next_ != end_ && *next_ == time) {
        curve_.nar[row_] = nar;
        curve_.surv[row_] = survival_;
        curve_.haz[row_] = haz;
        ++row_;
    }
    survival_ *= 1.0 - haz;
}

void KaplanMeierAt(KaplanMeierCurve& curve, const arma::vec& eval_times, double n_subjects,
                   const arma::vec& status, const arma::vec& time,
                   const RecordsByTime& by_time) {
    // The internal grid is every distinct evaluation and record time. NaN is
    // refused as unique() refuses it: first among the record times, then in
    // the joined column. The time order leaves out exactly the records with
    // a NaN time.
    const arma::uword n_records = time.n_elem;
    const bool time_has_nan = by_time.size() < n_records;
    RefuseNaNTimes(time, by_time);
    if (eval_times.n_elem + n_records >= 2 && (eval_times.has_nan() || time_has_nan)) {
        FailUniqueNaN();
    }
    if (status.n_elem < n_records && !time_has_nan) FailElementSelection();

    // One walk along the evaluation times and the records in time order
    // counts the censored and terminal records at each distinct time and
    // steps the curve over it once all of them are counted.
    // The evaluation times ascending and distinct; a strictly ascending list
    // is used as it stands. (A lone NaN, the only one that gets here, is
    // met by the walk but matches no row.)
    const arma::vec sorted_eval = IsStrictlyAscending(eval_times) ? arma::vec()
                                                                  : DistinctSorted(eval_times);
    const arma::vec& evaluation = sorted_eval.is_empty() ? eval_times : sorted_eval;
    KaplanMeierSteps steps(curve, eval_times.n_elem, evaluation, n_subjects);
    bool started = false;
    double current = 0.0, censored = 0.0, events = 0.0;
    auto at = [&](double t) {
        if (started && t == current) return;
        if (started) steps.step(current, censored, events);
        started = true;
        current = t;
        censored = events = 0.0;
    };
    // Records beyond the last evaluation time change no row: the walk ends
    // at the first of them.
    const double last_reported = evaluation.is_empty() ? -arma::datum::inf : evaluation.back();
    arma::uword e = 0;
    for (const TimedRecord& record : by_time) {
        if (e == evaluation.n_elem && record.time > last_reported) break;
        while (e < evaluation.n_elem && evaluation[e] < record.time) at(evaluation[e++]);
        at(record.time);
        if (record.ending() == Ending::kCensored) censored += 1.0;
        if (record.ending() == Ending::kEvent) events += 1.0;
    }
    while (e < evaluation.n_elem) at(evaluation[e++]);
    if (started) steps.step(current, censored, events);
}

arma::mat KaplanMeierCpp(const arma::vec& eval_times, const arma::vec& idx,
                         const arma::vec& status, const arma::vec& time, Host& host) {
    const double n_subjects = DistinctSorted(idx).n_elem;
    KaplanMeierCurve curve;
    KaplanMeierAt(curve, eval_times, n_subjects, status, time, TimeOrder(time, status, host));
    arma::mat table(eval_times.n_elem, 4);
    if (!table.is_empty()) {
        table.col(0) = eval_times;
        table.col(1) = curve.nar;
        table.col(2) = curve.surv;
        table.col(3) = curve.haz;
    }
    return table;
}

}  // namespace vornix
