# Small numerical functions shared by every standard error, covariance and
# multiplier draw: sums of squares and cross products kept from overflowing
# and underflowing by exact powers of two, and the symmetric square root of
# a covariance matrix.

# sqrt(colSums(x^2)) of a matrix (a vector is one column), every sum of
# squares of the package's standard errors. Each column is divided by a power
# of two near its largest entry before squaring, so that no square overflows
# (entries above about 1e154) or underflows (below about 1e-154). Dividing by
# a power of two is exact: the result is that of the plain formula wherever
# the plain formula neither overflows nor underflows, and x * 2^k gives
# exactly the result times 2^k.
root_sum_squares <- function(x) {
  x <- as.matrix(x)
  scale <- power_of_two_scale(apply(x, 2, function(column) max(abs(column))))
  sqrt(colSums((x / rep(scale, each = nrow(x)))^2)) * scale
}

# The power of two at or below each of `m`; 1 where m is 0 or not finite, so
# that a column of zeros stays 0 and a non-finite one stays non-finite.
power_of_two_scale <- function(m) {
  ifelse(is.finite(m) & m > 0, 2^floor(log2(m)), 1)
}

# sum(x * y), each vector scaled by a power of 2 first (exactly), so that
# the products neither overflow nor underflow.
cross_sum <- function(x, y) {
  sx <- power_of_two_scale(max(abs(x)))
  sy <- power_of_two_scale(max(abs(y)))
  sum((x / sx) * (y / sy)) * sx * sy
}

# Symmetric square root of a covariance matrix; eigenvalues that rounding
# has made slightly negative count as 0, so a singular matrix is accepted.
symmetric_root <- function(covariance) {
  e <- eigen(covariance, symmetric = TRUE)
  e$vectors %*% (sqrt(pmax(e$values, 0)) * t(e$vectors))
}
