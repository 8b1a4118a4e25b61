// Subject-level building blocks: the at-risk, value and martingale matrices,
// the Kaplan-Meier curve of the terminal event and the tail area of the mean
// curve.
#include "vornix.h"
#include "subjects.h"

#include <cmath>
#include <stdexcept>

// ---- at-risk matrix ---------------------------------------------------------

arma::mat AtRiskMatrixCpp(arma::vec eval_times, arma::vec idx, arma::vec time) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    arma::mat at_risk(n, eval_times.n_elem, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) {
        groups.check_selectable(i, time);
        if (groups.n_records(i) == 0) FailMaxOfEmpty();
        const double end_time = EndTime(groups, i, time);
        for (arma::uword j = 0; j < eval_times.n_elem; ++j) {
            if (!(end_time >= eval_times[j])) break;  // a NaN grid time stops the row too
            at_risk(i, j) = 1.0;
        }
    }
    return at_risk;
}

SEXP AtRiskMatrixR(arma::vec eval_times, arma::vec idx, arma::vec time) {
    return Rcpp::wrap(AtRiskMatrixCpp(eval_times, idx, time));
}

// ---- value matrix -----------------------------------------------------------

arma::mat ValueMatrixCpp(arma::vec eval_times, arma::vec idx, arma::vec time,
                         arma::vec value) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    arma::mat values(n, eval_times.n_elem, arma::fill::zeros);
    ValueHistory history;
    for (arma::uword i = 0; i < n; ++i) {
        history.load(groups, i, time, value);
        FillValueRow(history, eval_times, values.memptr() + i, n);
    }
    return values;
}

SEXP ValueMatrixR(arma::vec eval_times, arma::vec idx, arma::vec time,
                  arma::vec value) {
    return Rcpp::wrap(ValueMatrixCpp(eval_times, idx, time, value));
}

// ---- Kaplan-Meier curve -----------------------------------------------------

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
    // the joined column.
    // The time order leaves out exactly the records with a NaN time.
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

arma::mat KaplanMeierCpp(arma::vec eval_times, arma::vec idx, arma::vec status,
                         arma::vec time) {
    const double n_subjects = DistinctSorted(idx).n_elem;
    KaplanMeierCurve curve;
    KaplanMeierAt(curve, eval_times, n_subjects, status, time, TimeOrder(time, status));
    arma::mat table(eval_times.n_elem, 4);
    if (!table.is_empty()) {
        table.col(0) = eval_times;
        table.col(1) = curve.nar;
        table.col(2) = curve.surv;
        table.col(3) = curve.haz;
    }
    return table;
}

SEXP KaplanMeierR(arma::vec eval_times, arma::vec idx, arma::vec status,
                  arma::vec time) {
    const arma::mat table = KaplanMeierCpp(eval_times, idx, status, time);
    return NamedColumnsFrame({"time", "nar", "surv", "haz"},
                             {eval_times, ColumnOf(table, 1), ColumnOf(table, 2), ColumnOf(table, 3)});
}

// ---- martingale increments --------------------------------------------------

double HazardAt(const arma::vec& haz, arma::uword k) {
    if (k >= haz.n_elem) throw std::out_of_range("Mat::operator(): index out of bounds");
    return haz[k];
}

void FillMartingaleRow(const arma::vec& haz, const arma::vec& eval_times,
                       double end_time, double end_status, double* row,
                       arma::uword stride) {
    for (arma::uword k = 0; k < eval_times.n_elem; ++k) {
        const double g = eval_times[k];
        const double h = HazardAt(haz, k);
        if (std::isnan(g) || std::isnan(end_time) || g > end_time) break;
        double cell = 0.0;
        if (g == end_time && end_status != 0.0) cell += 1.0;
        row[k * stride] = cell - h;
    }
}

arma::mat CalcMartingaleCpp(arma::vec haz, arma::vec idx, arma::vec status,
                            arma::vec time, arma::vec eval_times) {
    const SubjectGroups groups(idx);
    const arma::uword n = groups.n_subjects();
    arma::mat increments(n, eval_times.n_elem, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) {
        groups.check_selectable(i, time);
        groups.check_selectable(i, status);
        const double end_time = EndTime(groups, i, time);
        const double end_status = EndStatus(groups, i, status, time, end_time);
        FillMartingaleRow(haz, eval_times, end_time, end_status, increments.memptr() + i, n);
    }
    return increments;
}

SEXP CalcMartingaleR(arma::vec haz, arma::vec idx, arma::vec status,
                     arma::vec time, arma::vec eval_times) {
    return Rcpp::wrap(CalcMartingaleCpp(haz, idx, status, time, eval_times));
}

// ---- tail area of the mean curve --------------------------------------------

arma::vec CalcMuCpp(arma::vec d, arma::vec surv, arma::vec eval_times,
                    arma::vec y, std::string method) {
    return TailAreas(d, surv, IntegrationWeights(eval_times, method), y);
}

arma::vec TailAreas(const arma::vec& d, const arma::vec& surv, const arma::vec& w,
                    const arma::vec& y) {
    // The weighted curve w * (d / y) * surv. For columns of different
    // lengths the expression itself is formed, so that it fails with the
    // matrix library's error; sizes are checked as it is formed, division
    // first.
    const arma::uword m = y.n_elem;
    if (d.n_elem != m || surv.n_elem != m || w.n_elem != m) {
        const arma::vec mismatched = w % ((d / y) % surv);
    }

    // mu[j] is the weighted area over the grid times strictly after j,
    // accumulated from the last grid time backwards, each piece of the curve
    // formed as it is added.
    arma::vec mu(m, arma::fill::none);
    if (m > 0) mu[m - 1] = 0.0;
    double tail = 0.0;
    for (arma::uword j = m; j-- > 1;) {
        const double piece = w[j] * ((d[j] / y[j]) * surv[j]);
        tail = (j == m - 1) ? piece : tail + piece;
        mu[j - 1] = tail;
    }
    return mu;
}

SEXP CalcMuR(arma::vec d, arma::vec surv, arma::vec eval_times, arma::vec y,
             std::string method) {
    return Rcpp::wrap(CalcMuCpp(d, surv, eval_times, y, method));
}
