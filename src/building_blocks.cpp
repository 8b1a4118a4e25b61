// Subject-level building blocks: the at-risk, value and martingale matrices,
// the Kaplan-Meier curve of the terminal event and the tail area of the mean
// curve.
#include "vornix.h"
#include "subjects.h"

#include <algorithm>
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

void KaplanMeierWalk(arma::mat& table, const arma::vec& eval_times, const arma::vec& grid,
                     const arma::vec& ended_censored, const arma::vec& ended_event,
                     double n_subjects, const std::vector<char>* counted) {
    table.zeros(eval_times.n_elem, 4);
    if (table.is_empty()) return;
    table.col(0) = eval_times;

    // The evaluation times in ascending order, without NaN (which matches
    // nothing); a strictly ascending grid is used as it stands.
    std::vector<double> sorted;
    const double* wanted = eval_times.memptr();
    const double* wanted_end = wanted + eval_times.n_elem;
    if (!IsStrictlyAscending(eval_times)) {
        for (double t : eval_times) {
            if (!std::isnan(t)) sorted.push_back(t);
        }
        std::sort(sorted.begin(), sorted.end());
        wanted = sorted.data();
        wanted_end = wanted + sorted.size();
    }

    arma::uword row = 0;
    const double* next = wanted;
    double at_risk = n_subjects;
    double survival = 1.0;  // just before the current grid time
    for (arma::uword i = 0; i < grid.n_elem; ++i) {
        if (counted != nullptr && !(*counted)[i]) continue;
        // Subjects leaving at a time still count as at risk there; no guard
        // against a zero count: 0/0 and x/0 follow IEEE arithmetic.
        const double nar = at_risk;
        at_risk = at_risk - (ended_event[i] + ended_censored[i]);
        const double haz = ended_event[i] / nar;

        // Report the rows whose time is one of the evaluation times; both
        // lists ascend, so they are walked together.
        while (next != wanted_end && *next < grid[i]) ++next;
        if (next != wanted_end && *next == grid[i]) {
            table(row, 1) = nar;
            table(row, 2) = survival;
            table(row, 3) = haz;
            ++row;
        }
        survival *= 1.0 - haz;
    }
}

arma::mat KaplanMeierTable(const arma::vec& eval_times, double n_subjects,
                           const arma::vec& status, const arma::vec& time) {
    // The internal grid is every distinct evaluation and record time. NaN is
    // refused as unique() refuses it: first among the record times, then in
    // the joined column.
    const arma::uword n_records = time.n_elem;
    if (n_records >= 2 && time.has_nan()) FailUniqueNaN();
    if (eval_times.n_elem + n_records >= 2 && (eval_times.has_nan() || time.has_nan())) {
        FailUniqueNaN();
    }
    if (status.n_elem < n_records && !time.has_nan()) FailElementSelection();

    // One pass over the records in time order counts the censored and
    // terminal records at each distinct time.
    struct Ending {
        double time;
        double status;
    };
    std::vector<Ending> records;
    records.reserve(n_records);
    for (arma::uword p = 0; p < n_records; ++p) {
        if (!std::isnan(time[p])) records.push_back({time[p], status[p]});
    }
    std::sort(records.begin(), records.end(),
              [](const Ending& a, const Ending& b) { return a.time < b.time; });

    const arma::vec evaluation = DistinctSorted(eval_times);
    std::vector<double> grid, censored, events;
    grid.reserve(records.size() + evaluation.n_elem);
    censored.reserve(grid.capacity());
    events.reserve(grid.capacity());
    auto at = [&](double t) {
        if (grid.empty() || grid.back() != t) {
            grid.push_back(t);
            censored.push_back(0.0);
            events.push_back(0.0);
        }
    };
    arma::uword e = 0;
    for (const Ending& r : records) {
        while (e < evaluation.n_elem && evaluation[e] < r.time) at(evaluation[e++]);
        at(r.time);
        if (r.status == 0.0) censored.back() += 1.0;
        if (r.status == 2.0) events.back() += 1.0;
    }
    while (e < evaluation.n_elem) at(evaluation[e++]);
    if (grid.empty() && n_records == 1) at(time[0]);  // a lone NaN time

    // Views over the working vectors, without copying them.
    auto view = [](std::vector<double>& v) { return arma::vec(v.data(), v.size(), false, true); };
    arma::mat table;
    KaplanMeierWalk(table, eval_times, view(grid), view(censored), view(events), n_subjects);
    return table;
}

arma::mat KaplanMeierCpp(arma::vec eval_times, arma::vec idx, arma::vec status,
                         arma::vec time) {
    const double n_subjects = DistinctSorted(idx).n_elem;
    return KaplanMeierTable(eval_times, n_subjects, status, time);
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
    const arma::vec w = IntegrationWeights(eval_times, method);
    const arma::vec curve = (d / y) % surv;
    const arma::vec pieces = w % curve;
    const arma::uword m = pieces.n_elem;

    // mu[j] is the weighted area over the grid times strictly after j,
    // accumulated from the last grid time backwards.
    arma::vec mu(m, arma::fill::zeros);
    double tail = 0.0;
    for (arma::uword j = m; j-- > 1;) {
        tail = (j == m - 1) ? pieces[j] : tail + pieces[j];
        mu[j - 1] = tail;
    }
    return mu;
}

SEXP CalcMuR(arma::vec d, arma::vec surv, arma::vec eval_times, arma::vec y,
             std::string method) {
    return Rcpp::wrap(CalcMuCpp(d, surv, eval_times, y, method));
}
