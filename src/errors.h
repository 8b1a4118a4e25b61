// Errors that malformed records raise, shared by every unit that walks the
// data. They carry the texts and exception types of the matrix library's own
// checks, so that a malformed input reports the same failure whichever way a
// routine walks the data.
#ifndef VORNIX_ERRORS_H
#define VORNIX_ERRORS_H

namespace vornix {

[[noreturn]] void FailElementSelection();  // a record beyond a column's end
[[noreturn]] void FailIndexOutOfBounds();   // a grid position beyond a column's end
[[noreturn]] void FailMaxOfEmpty();         // largest time of a subject without records
[[noreturn]] void FailNoEndRecord();        // no status 0 or 2 record at the largest time
[[noreturn]] void FailUniqueNaN();          // NaN among values made distinct

}  // namespace vornix

#endif
