// The matrix library as every source of the engine includes it: all of its
// arrays take their memory from AcquireArrayMemory (array_memory.h).
// Also the one helper that tables of curve columns need everywhere. Every
// source must reach the library through this header, so that all of them
// agree on where its arrays live.
#ifndef VORNIX_MATRIX_LIBRARY_H
#define VORNIX_MATRIX_LIBRARY_H

#include "array_memory.h"

#if defined(ARMA_VERSION_MAJOR)
#error "the matrix library must be included through matrix_library.h, so that all sources agree on its memory"
#endif

// R objects are built under R's unwind protection (r_objects.h), which Rcpp
// offers by default from its version 1.0.10 and, before it, on request.
#define RCPP_USE_UNWIND_PROTECT
#define ARMA_ALIEN_MEM_ALLOC_FUNCTION vornix::AcquireArrayMemory
#define ARMA_ALIEN_MEM_FREE_FUNCTION vornix::ReleaseArrayMemory
#include <RcppArmadillo.h>

namespace vornix {

// Column k of a table, as its own vector. A table without rows gives an
// empty column without taking a view into its (absent) storage.
inline arma::vec ColumnOf(const arma::mat& table, arma::uword k) {
    return table.n_rows == 0 ? arma::vec() : arma::vec(table.col(k));
}

}  // namespace vornix

#endif
