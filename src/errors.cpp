// The engine's own failures, worded as the matrix library words its checks.
#include "errors.h"

#include <stdexcept>

namespace vornix {

void FailElementSelection() {
    throw std::out_of_range("Mat::elem(): index out of bounds");
}

void FailIndexOutOfBounds() {
    throw std::out_of_range("Mat::operator(): index out of bounds");
}

void FailMaxOfEmpty() {
    throw std::logic_error("Mat::max(): object has no elements");
}

void FailNoEndRecord() {
    throw std::logic_error("as_scalar(): expression must evaluate to exactly one element");
}

void FailUniqueNaN() {
    throw std::logic_error("unique(): detected NaN");
}

}  // namespace vornix
