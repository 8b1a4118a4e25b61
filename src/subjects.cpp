// Grouping of records by subject and where each subject's follow-up ends.
#include "subjects.h"
#include "errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vornix {

SubjectGroups::SubjectGroups(const arma::vec& idx) {
    const arma::uword n = idx.n_elem;
    if (n >= 2 && idx.has_nan()) FailUniqueNaN();
    if (n == 1 && std::isnan(idx[0])) {
        // A lone NaN identifier forms one subject that no record matches,
        // since NaN equals nothing.
        ids_ = arma::vec{idx[0]};
        start_ = {0, 0};
        return;
    }

    // A subject starts wherever the identifier changes along the grouped
    // records.
    auto id_at = [&](arma::uword p) { return idx[order_.empty() ? p : order_[p]]; };
    auto starts_subject = [&](arma::uword p) { return p == 0 || id_at(p) != id_at(p - 1); };

    // Records usually arrive grouped by subject already (identifiers
    // ascending); then one walk both confirms that and counts the subjects,
    // and no sort and no list of positions are needed.
    arma::uword n_subjects = 0;
    bool grouped = true;
    for (arma::uword p = 0; p < n && grouped; ++p) {
        grouped = p == 0 || !(idx[p] < idx[p - 1]);
        n_subjects += starts_subject(p);
    }
    if (!grouped) {
        order_.resize(n);
        std::iota(order_.begin(), order_.end(), arma::uword(0));
        std::stable_sort(order_.begin(), order_.end(),
                         [&idx](arma::uword a, arma::uword b) { return idx[a] < idx[b]; });
        n_subjects = 0;
        for (arma::uword p = 0; p < n; ++p) n_subjects += starts_subject(p);
    }

    ids_.set_size(n_subjects);
    start_.resize(n_subjects + 1);
    arma::uword i = 0;
    for (arma::uword p = 0; p < n; ++p) {
        if (starts_subject(p)) {
            ids_[i] = id_at(p);
            start_[i++] = p;
        }
    }
    start_[n_subjects] = n;
}

void SubjectGroups::check_selectable(arma::uword i, const arma::vec& column) const {
    if (n_records(i) > 0 && records(i).back() >= column.n_elem) FailElementSelection();
}

double EndTime(const SubjectGroups& groups, arma::uword i, const arma::vec& time) {
    double largest = -std::numeric_limits<double>::infinity();
    for (arma::uword p : groups.records(i)) {
        if (time[p] > largest) largest = time[p];
    }
    return largest;
}

double EndStatus(const SubjectGroups& groups, arma::uword i,
                 const arma::vec& status, const arma::vec& time, double end_time) {
    for (arma::uword p : groups.records(i)) {
        const double s = status[p];
        if ((s == 0.0 || s == 2.0) && time[p] == end_time) return s;
    }
    FailNoEndRecord();
}

}  // namespace vornix
