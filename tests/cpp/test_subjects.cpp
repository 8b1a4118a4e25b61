// Checks of the grouping of records by subject and of each subject's end of
// follow-up.
#include "../../src/subjects.h"
#include "checks.h"

#include <vector>

using namespace vornix;
using checks::ErrorMessage;
using checks::kNaN;
using checks::Same;

namespace {

std::vector<arma::uword> Positions(const SubjectGroups& groups, arma::uword i) {
  std::vector<arma::uword> positions;
  for (arma::uword p : groups.records(i)) positions.push_back(p);
  return positions;
}

// Identifiers out of order; subject 1 has its end record first in the data.
const arma::vec kIdx{1, 0.5, 1, 2, 1, 2, 1, 0.5};
const arma::vec kTime{3, kNaN, 1, 1, 1, 2, 2, 0};
const arma::vec kStatus{2, 1, 1, 1, 1, 0, 1, 0};

void TestGrouping() {
  const SubjectGroups groups(kIdx);
  CHECK(Same(groups.ids(), {0.5, 1, 2}));
  CHECK((Positions(groups, 0) == std::vector<arma::uword>{1, 7}));
  CHECK((Positions(groups, 1) == std::vector<arma::uword>{0, 2, 4, 6}));
  CHECK((Positions(groups, 2) == std::vector<arma::uword>{3, 5}));
  CHECK(groups.n_records(1) == 4 && groups.records(1).back() == 6);

  // Records grouped already: consecutive rows, no list of positions.
  const SubjectGroups grouped(arma::vec{1, 1, 2, 5, 5});
  CHECK(Same(grouped.ids(), {1, 2, 5}));
  CHECK((Positions(grouped, 2) == std::vector<arma::uword>{3, 4}));

  // -0 and +0 are one subject.
  CHECK(SubjectGroups(arma::vec{0.0, -0.0}).n_subjects() == 1);
  CHECK(SubjectGroups(arma::vec()).n_subjects() == 0);
}

void TestNaNIdentifiers() {
  CHECK(ErrorMessage([] { SubjectGroups(arma::vec{1, kNaN}); }) == "unique(): detected NaN");
  // A lone NaN identifier is a subject that no record matches.
  const SubjectGroups lone(arma::vec{kNaN});
  CHECK(lone.n_subjects() == 1 && lone.n_records(0) == 0);
}

void TestEnds() {
  const SubjectGroups groups(kIdx);
  // The largest time passes over NaN; the end status is the first record
  // with status 0 or 2 at that time.
  CHECK(EndTime(groups, 0, kTime) == 0);
  CHECK(EndTime(groups, 1, kTime) == 3);
  CHECK(EndTime(groups, 2, kTime) == 2);
  CHECK(EndStatus(groups, 0, kStatus, kTime, 0) == 0);
  CHECK(EndStatus(groups, 1, kStatus, kTime, 3) == 2);
  CHECK(EndStatus(groups, 2, kStatus, kTime, 2) == 0);

  arma::vec no_end = kStatus;
  no_end[0] = 1;
  CHECK(ErrorMessage([&] { EndStatus(groups, 1, no_end, kTime, 3); }) ==
        "as_scalar(): expression must evaluate to exactly one element");
  // A column too short to hold a subject's records.
  CHECK(ErrorMessage([&] { groups.check_selectable(1, arma::vec(5)); }) ==
        "Mat::elem(): index out of bounds");
  CHECK(ErrorMessage([&] { groups.check_selectable(1, arma::vec(7)); }) == "<no exception>");
}

}  // namespace

int main() {
  TestGrouping();
  TestNaNIdentifiers();
  TestEnds();
  return checks::Report();
}
