// Checks of the value rows: each subject's last reported value carried
// forward, as a matrix, as pieces on an ascending grid and as column sums,
// which must all agree.
#include "../../src/subject_matrices.h"
#include "../../src/subjects.h"
#include "../../src/time_order.h"
#include "../../src/value_rows.h"
#include "checks.h"

using namespace vornix;
using checks::ErrorMessage;
using checks::kInf;
using checks::kNaN;
using checks::Same;

namespace {

// Subject 1 reports out of time order, twice at time 1 and a NaN value last;
// subject 0.5 has a NaN time, so its row never ends; subject 2 is plain.
const arma::vec kIdx{1, 0.5, 1, 2, 1, 2, 1, 0.5};
const arma::vec kTime{3, kNaN, 1, 1, 1, 2, 2, 0};
const arma::vec kValue{30, 9, 10, 5, 11, 6, kNaN, 4};
const arma::vec kGrid{0, 1, 2, 3, 4};

void TestValueMatrix() {
  checks::TestHost host;
  const arma::mat values = ValueMatrixCpp(kGrid, kIdx, kTime, kValue, host);
  CHECK(values.n_rows == 3 && values.n_cols == 5);
  // At time 1 the later of the two records in data order (11); the NaN value
  // repeats the previous cell; the row stops after the last record (time 3)
  // is passed, though that record came first in the data.
  CHECK(Same(values.row(0).t(), {4, 4, 4, 4, 4}));
  CHECK(Same(values.row(1).t(), {0, 11, 11, 11, 0}));
  CHECK(Same(values.row(2).t(), {0, 5, 6, 0, 0}));

  // A grid out of order is scanned column by column: at 3 subject 1's last
  // record in data order is the NaN value, and its row has ended by 1.
  const arma::mat unsorted = ValueMatrixCpp(arma::vec{3, 1}, kIdx, kTime, kValue, host);
  CHECK(Same(arma::vectorise(unsorted), {4, 0, 6, 4, 0, 0}));

  // An infinite value is passed over like NaN; a NaN grid time repeats.
  const arma::mat infinite =
      ValueMatrixCpp(arma::vec{1, kNaN, 2}, arma::vec{7, 7}, arma::vec{1, 2},
                     arma::vec{kInf, 3}, host);
  CHECK(Same(infinite.row(0).t(), {0, 0, 3}));

  CHECK(ErrorMessage([&] { ValueMatrixCpp(kGrid, kIdx, kTime, kValue.head(6), host); }) ==
        "Mat::elem(): index out of bounds");
}

void TestPiecesAndSums() {
  checks::TestHost host;
  const SubjectGroups groups(kIdx);
  const RecordsByTime by_time = TimeOrder(kTime, arma::vec(kTime.n_elem, arma::fill::ones), host);
  const arma::uvec columns = GridColumns(kGrid, kTime.n_elem, by_time, host);
  const ValueRows rows = BuildValueRows(kGrid, groups, kTime, kValue, columns, host);

  // Subject 1's row {0, 11, 11, 11, 0} is one piece over columns 1 to 3.
  CHECK(rows.first.size() == 4);
  CHECK(rows.first[2] - rows.first[1] == 1);
  const ValuePiece& piece = rows.pieces[rows.first[1]];
  CHECK(piece.begin == 1 && piece.end == 4 && piece.value == 11);

  const arma::vec expected = arma::sum(ValueMatrixCpp(kGrid, kIdx, kTime, kValue, host), 0).t();
  CHECK(Same(expected, {4, 20, 21, 15, 4}));
  CHECK(arma::approx_equal(rows.column_sums(host), expected, "absdiff", 0));
  CHECK(arma::approx_equal(ValueColumnSums(kGrid, groups, kTime, kValue, by_time, host),
                           expected, "absdiff", 0));
  // Any other grid goes row by row.
  CHECK(Same(ValueColumnSums(arma::vec{3, 1}, groups, kTime, kValue, by_time, host), {10, 4}));
}

// Pieces that cancel in the running sum leave a column that no piece
// covers at exactly 0, not at a rounding residue.
void TestUncoveredColumnsAreZero() {
  checks::TestHost host;
  PieceSums sums(4, host);
  sums.add(ValuePieces{{0, 2, 0.1}, {0, 2, 0.2}, {3, 4, 1.0}});
  const arma::vec total = sums.finish();
  CHECK(total[0] == 0.1 + 0.2 && total[2] == 0.0 && total[3] == 1.0);
}

}  // namespace

int main() {
  TestValueMatrix();
  TestPiecesAndSums();
  TestUncoveredColumnsAreZero();
  return checks::Report();
}
