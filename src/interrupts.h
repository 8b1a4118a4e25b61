// Checks for an interrupt in the engine's long loops, asked of the Host.
#ifndef VORNIX_INTERRUPTS_H
#define VORNIX_INTERRUPTS_H

#include "host.h"

#include <cstddef>

namespace vornix {

// Counts the work a loop has done and asks the host about an interrupt once
// about kWorkPerCheck units have passed since the last check: a unit is
// roughly a record, a grid cell or a uniform draw, so a check comes every
// millisecond or so, and its cost (a microsecond in R) does not show. A loop
// reports what one pass of its body costs, so that a long body is checked
// every time.
class InterruptCheck {
public:
    static constexpr std::size_t kWorkPerCheck = std::size_t(1) << 18;

    explicit InterruptCheck(Host& host) : host_(host) {}

    void operator()(std::size_t work = 1) {
        done_ += work;
        if (done_ >= kWorkPerCheck) {
            done_ = 0;
            host_.check_interrupt();
        }
    }

private:
    Host& host_;
    std::size_t done_ = 0;
};

// For the tightest loops, over the records one at a time: a check whenever
// the loop's own index k reaches a multiple of kRecordsPerCheck, so that the
// loop pays only one test of a number it holds anyway.
constexpr std::size_t kRecordsPerCheck = std::size_t(1) << 18;

inline void CheckAtRecord(std::size_t k, Host& host) {
    if ((k & (kRecordsPerCheck - 1)) == 0 && k != 0) host.check_interrupt();
}

}  // namespace vornix

#endif
