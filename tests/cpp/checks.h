// What the C++ test programs share: the check that counts passes and
// failures, comparisons of vectors with NaN, the message of a thrown
// exception, and a host that stands in for R. Each program prints one final
// line "N passed, N failed" and exits non-zero on failure.
#ifndef VORNIX_TESTS_CHECKS_H
#define VORNIX_TESTS_CHECKS_H

#include "../../src/host.h"
#include "../../src/matrix_library.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace checks {

inline int n_passed = 0;
inline int n_failed = 0;

inline void Check(bool ok, const std::string& what, const char* file, int line) {
    if (ok) {
        ++n_passed;
    } else {
        ++n_failed;
        std::fprintf(stderr, "%s:%d: failed: %s\n", file, line, what.c_str());
    }
}

// The final line, and the exit status.
inline int Report() {
    std::printf("%d passed, %d failed\n", n_passed, n_failed);
    return n_failed == 0 ? 0 : 1;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Element-wise identity with NaN matching NaN, and same length, for any
// vector or vector expression of the matrix library.
template <typename Vector>
bool Same(const Vector& expression, std::initializer_list<double> want) {
    const arma::vec got = arma::conv_to<arma::vec>::from(expression);
    if (got.n_elem != want.size()) return false;
    arma::uword i = 0;
    for (double w : want) {
        const double g = got[i++];
        if (std::isnan(w) ? !std::isnan(g) : g != w) return false;
    }
    return true;
}

// The message of any standard exception that f throws.
template <typename F>
std::string ErrorMessage(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// The message of the std::invalid_argument that f throws; a marker when f
// throws something else or nothing.
template <typename F>
std::string InvalidArgument(F f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

// A host in place of R: counts the interrupt checks, and stops the
// computation at the first one when told to; uniform draws from a seeded
// generator.
class TestHost final : public vornix::Host {
public:
    void check_interrupt() override {
        ++checks;
        if (stop) throw std::runtime_error("interrupted");
    }
    double uniform(double low, double high) override {
        return low + (high - low) * unit_(generator_);
    }

    int checks = 0;
    bool stop = false;

private:
    std::mt19937_64 generator_{20261216};
    std::uniform_real_distribution<double> unit_;
};

}  // namespace checks

#define CHECK(cond) checks::Check((cond), #cond, __FILE__, __LINE__)

#endif
