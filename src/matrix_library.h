// The matrix library as every source of the engine includes it: all of its
// arrays take their memory from AcquireArrayMemory (array_memory.h).
// Also the one helper that tables of curve columns need everywhere. Every
// source must reach the library through this header, so that all of them
// agree on where its arrays live and on how the library is configured.
//
// The library is configured here as the R package that ships it configures
// it for R (32-bit sizes and indices, the BLAS and LAPACK that R links,
// no wrapper library), so the engine's arithmetic is the same whether R
// runs it or a test program does; R's own headers stay out of every layer
// but the top one (README.md).
#ifndef VORNIX_MATRIX_LIBRARY_H
#define VORNIX_MATRIX_LIBRARY_H

#include "array_memory.h"

#if defined(ARMA_VERSION_MAJOR)
#error "the matrix library must be included through matrix_library.h, so that all sources agree on its memory"
#endif

#define ARMA_32BIT_WORD 1
#define ARMA_USE_LAPACK
#define ARMA_USE_BLAS
#define ARMA_DONT_USE_WRAPPER
#define ARMA_IGNORE_DEPRECATED_MARKER
// None of the functions the engine calls warns; with no warnings the
// library writes nothing to the standard streams, which a package must
// leave to R.
#define ARMA_WARN_LEVEL 0
#define ARMA_ALIEN_MEM_ALLOC_FUNCTION vornix::AcquireArrayMemory
#define ARMA_ALIEN_MEM_FREE_FUNCTION vornix::ReleaseArrayMemory
#include <armadillo>

namespace vornix {

// Column k of a table, as its own vector. A table without rows gives an
// empty column without taking a view into its (absent) storage.
inline arma::vec ColumnOf(const arma::mat& table, arma::uword k) {
    return table.n_rows == 0 ? arma::vec() : arma::vec(table.col(k));
}

}  // namespace vornix

#endif
