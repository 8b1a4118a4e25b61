// Checks for a user interrupt in the engine's long loops.
//
// Rcpp's check throws when R has a pending interrupt (Ctrl-C, SIGINT) or an
// elapsed time limit has run out, so the stack unwinds: destructors release
// every array, including memory mapped from the kernel, and the entry point's
// random-number scope stores R's generator state back, holding the draws made
// so far. The entry point hands the interrupt on to R.
#ifndef VORNIX_INTERRUPTS_H
#define VORNIX_INTERRUPTS_H

#include "matrix_library.h"

#include <cstddef>

namespace vornix {

// Counts the work a loop has done and asks R about an interrupt once about
// kWorkPerCheck units have passed since the last check: a unit is roughly a
// record, a grid cell or a uniform draw, so a check comes every millisecond
// or so, and its cost (a microsecond) does not show. A loop reports what
// one pass of its body costs, so that a long body is checked every time.
class InterruptCheck {
public:
    static constexpr std::size_t kWorkPerCheck = std::size_t(1) << 18;

    void operator()(std::size_t work = 1) {
        done_ += work;
        if (done_ >= kWorkPerCheck) {
            done_ = 0;
            Rcpp::checkUserInterrupt();
        }
    }

private:
    std::size_t done_ = 0;
};

// For the tightest loops, over the records one at a time: a check whenever
// the loop's own index k reaches a multiple of kRecordsPerCheck, so that the
// loop pays only one test of a number it holds anyway.
constexpr std::size_t kRecordsPerCheck = std::size_t(1) << 18;

inline void CheckAtRecord(std::size_t k) {
    if ((k & (kRecordsPerCheck - 1)) == 0 && k != 0) Rcpp::checkUserInterrupt();
}

}  // namespace vornix

#endif
