// What the engine asks of the program that runs it: whether to stop a long
// computation, and uniform random numbers. R answers both in the package
// (r_routines.cpp); a test program answers them with its own generator, so
// the engine below the top layer never needs R.
#ifndef VORNIX_HOST_H
#define VORNIX_HOST_H

namespace vornix {

class Host {
public:
    // Throws when the caller wants the computation stopped. The stack then
    // unwinds: destructors release every array, including memory mapped from
    // the kernel, and the caller learns why.
    virtual void check_interrupt() = 0;
    // One draw from the caller's uniform distribution on (low, high). The
    // bounds, number and order of the draws are part of each resampling
    // routine's contract, since a seed fixes them.
    virtual double uniform(double low, double high) = 0;

protected:
    ~Host() = default;
};

}  // namespace vornix

#endif
