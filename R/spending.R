# Group-sequential boundaries from spending functions. The looks' z
# statistics are taken to be jointly normal with a given correlation
# matrix (the canonical sqrt(t_j / t_k), or one estimated from the
# subjects' influence values) and, under a drift theta, means theta_k. All
# probabilities of rectangles come from mvtnorm; the derivations are in the
# methods vignette, section "Interim analyses".

spending_types <- c("obrien_fleming", "pocock", "hwang_shih_decani")

# The cumulative error spent by information fraction `t` (clamped to
# [0, 1]) for a total `level`: the Lan-DeMets O'Brien-Fleming and Pocock
# types, or Hwang-Shih-DeCani with parameter `gamma` (0 spends linearly).
spent <- function(t, level, type, gamma = -4) {
  t <- pmin(pmax(t, 0), 1)
  switch(type,
    obrien_fleming = 2 * (1 - stats::pnorm(stats::qnorm(1 - level / 2) / sqrt(t))),
    pocock = level * log(1 + (exp(1) - 1) * t),
    hwang_shih_decani = if (gamma == 0) {
      level * t
    } else {
      level * (1 - exp(-gamma * t)) / (1 - exp(-gamma))
    }
  )
}

check_spending_parameter <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x)) {
    vornix_abort("`", arg, "` must be a single finite number, the parameter of the ",
                 "Hwang-Shih-DeCani function; got ", describe_value(x), ".")
  }
  as.double(x)
}

# The spending function as print() names it.
spending_words <- function(type, gamma) {
  switch(type,
    obrien_fleming = "Lan-DeMets O'Brien-Fleming type",
    pocock = "Lan-DeMets Pocock type",
    hwang_shih_decani = paste0("Hwang-Shih-DeCani (gamma = ", format(gamma), ")")
  )
}

require_mvtnorm <- function() {
  if (!is_installed("mvtnorm")) {
    vornix_abort(
      "Group-sequential boundaries need the package mvtnorm; install it with ",
      "install.packages(\"mvtnorm\")."
    )
  }
}

# P(lower_j < Z_j < upper_j for every j) for jointly normal Z with means
# `mean` and correlation `corr`. Miwa's algorithm is deterministic; with
# 512 grid points it puts canonical three-look boundaries within 1e-8 of
# those from numerical integration (8 times as many points change them by
# less than 1e-11, at 13 times the cost).
rectangle_probability <- function(lower, upper, mean, corr) {
  k <- length(upper)
  if (k == 0L) {
    return(1)
  }
  if (k == 1L) {
    return(stats::pnorm(upper - mean) - stats::pnorm(lower - mean))
  }
  # beyond 40 standard deviations there is no probability to speak of;
  # finite limits there spare Miwa's algorithm its own approximation of them
  lower <- pmax(lower, mean - 40)
  upper <- pmin(upper, mean + 40)
  if (any(upper <= lower)) {
    return(0)
  }
  as.double(mvtnorm::pmvnorm(
    lower = lower, upper = upper, mean = mean,
    corr = corr[seq_len(k), seq_len(k)],
    algorithm = mvtnorm::Miwa(steps = 512, checkCorr = FALSE)
  ))
}

# P(no crossing of `upper` at the looks before look k) under means `mean`.
no_crossing_before <- function(upper, mean, corr, k) {
  before <- seq_len(k - 1L)
  rectangle_probability(rep(-Inf, k - 1L), upper[before], mean[before], corr)
}

# P(no crossing of `upper` before look k and Z_k >= z) under means `mean`:
# the probability of a first crossing at look k, with z its boundary.
# `reached`, the probability of no crossing before look k, does not depend
# on z: a search over z computes it once.
first_crossing <- function(z, upper, mean, corr, k,
                           reached = no_crossing_before(upper, mean, corr, k)) {
  before <- seq_len(k - 1L)
  reached - rectangle_probability(rep(-Inf, k), c(upper[before], z), mean[seq_len(k)], corr)
}

# Efficacy boundaries at information fractions `t` (increasing, the last
# at most 1) for a one-sided `alpha`: at each look the boundary at which the
# probability of a first crossing under the null is the error spent since
# the previous look. A look spending nothing has an infinite boundary.
efficacy_bounds <- function(t, corr, alpha, type, gamma = -4) {
  increments <- diff(c(0, spent(t, alpha, type, gamma)))
  bounds <- numeric(length(t))
  zero <- rep(0, length(t))
  for (k in seq_along(t)) {
    bounds[k] <- if (increments[k] <= 0) {
      Inf
    } else if (k == 1L) {
      stats::qnorm(1 - increments[k])
    } else {
      reached <- no_crossing_before(bounds, zero, corr, k)
      solve_bound(function(b) first_crossing(b, bounds, zero, corr, k, reached) - increments[k])
    }
  }
  bounds
}

# Non-binding futility boundaries by beta spending: under the drift `mean`
# (the planned effect times the square root of each look's information),
# the probability of stopping for futility first at look k, having crossed
# neither boundary before, is the type-II error spent since the previous
# look. The efficacy boundaries `upper` are computed without them (the
# futility boundaries need not be obeyed); a futility boundary above the
# efficacy boundary is set to it, and the last look's is the efficacy one.
futility_bounds <- function(t, corr, upper, mean, beta, type, gamma = -2) {
  increments <- diff(c(0, spent(t, beta, type, gamma)))
  lower <- numeric(length(t))
  for (k in seq_along(t)) {
    before <- seq_len(k - 1L)
    stop_below <- function(a) {
      rectangle_probability(c(lower[before], -Inf), c(upper[before], a), mean[seq_len(k)], corr)
    }
    # at the efficacy boundary itself the error left to spend may already be
    # more than the chance of stopping below it: the boundaries then meet
    lower[k] <- if (k == length(t) || stop_below(upper[k]) <= increments[k]) {
      upper[k]
    } else if (increments[k] <= 0) {
      -Inf
    } else {
      solve_bound(function(a) stop_below(a) - increments[k], upper[k])
    }
  }
  lower
}

# The root of a function of a boundary on the z scale, increasing or
# decreasing, to within 1e-10: sought between -10 and `at_most` (at most
# 10), beyond them when it lies farther out.
solve_bound <- function(f, at_most = 10) {
  stats::uniroot(f, c(min(-10, at_most - 1), min(at_most, 10)), tol = 1e-10,
                 extendInt = "yes")$root
}

# Inference at the look `k` where monitoring stopped (the first crossing of
# `upper`, or the last look), under stagewise ordering: outcomes are
# ordered by the look at which they stop, earlier stops more extreme, and
# by z within a look. `z`: the observed z at look k; `information`: the
# looks' information; the effect theta on the scale of the estimate gives
# the z statistics the means theta * sqrt(information).
#   p(theta) = sum over j < k of P_theta(first crossing at j)
#              + P_theta(no crossing before k, Z_k >= z)
# is the probability of an outcome at least as extreme; p(0) is the
# p-value, the theta with p(theta) = 1/2 the median-unbiased estimate and
# those with p(theta) = (1 -+ conf.level) / 2 the interval's ends.
stagewise_inference <- function(z, k, upper, information, corr, conf.level) {
  root_info <- sqrt(information)
  extreme <- function(theta) {
    mean <- theta * root_info
    # the probability of no crossing before each look up to k: a first
    # crossing at look j < k is the fall from j's to the next one's
    reached <- vapply(seq_len(k), function(j) no_crossing_before(upper, mean, corr, j),
                      numeric(1))
    earlier <- reached[-k] - reached[-1L]
    sum(earlier) + first_crossing(z, upper, mean, corr, k, reached[k])
  }
  # an estimate's standard error at look k is 1 / root_info[k]
  scale <- 1 / root_info[k]
  solve_effect <- function(p) {
    stats::uniroot(function(theta) extreme(theta) - p, z * scale + c(-10, 10) * scale,
                   tol = 1e-10 * scale, extendInt = "upX")$root
  }
  tail <- (1 - conf.level) / 2
  list(
    p.value = extreme(0),
    estimate = solve_effect(0.5),
    conf.low = solve_effect(tail),
    conf.high = solve_effect(1 - tail)
  )
}

# The looks of a group-sequential design: a number of equally spaced looks,
# or their information fractions, increasing and ending at 1.
check_looks <- function(looks) {
  count <- is.numeric(looks) && length(looks) == 1L && is.finite(looks) && looks >= 2 &&
    looks == round(looks)
  if (count) {
    return(seq_len(looks) / looks)
  }
  fractions <- is.numeric(looks) && length(looks) >= 2L && all(is.finite(looks)) &&
    all(looks > 0) && !is.unsorted(looks, strictly = TRUE) && looks[length(looks)] == 1
  if (!fractions) {
    vornix_abort(
      "`looks` must be a number of looks (2 or more) or their information fractions, ",
      "increasing and ending at 1; got ", describe_value(looks), "."
    )
  }
  as.double(looks)
}

# An error rate of a one-sided test, below `upper`.
check_error_rate <- function(x, arg, upper) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x <= 0 || x >= upper) {
    vornix_abort("`", arg, "` must be a single number between 0 and ", upper, "; got ",
                 describe_value(x), ".")
  }
  x
}

# The planned maximum information, by default `information`'s last.
check_max_information <- function(max_information, information) {
  if (is.null(max_information)) {
    return(information[[length(information)]])
  }
  if (!is.numeric(max_information) || length(max_information) != 1L ||
      !is.finite(max_information) || max_information <= 0) {
    vornix_abort("`max_information` must be a single positive number; got ",
                 describe_value(max_information), ".")
  }
  max_information
}

# The canonical correlation of looks at information fractions `t` (or at
# their information): sqrt(t_j / t_k) for j before k.
canonical_correlation <- function(t) {
  sqrt(outer(t, t, pmin) / outer(t, t, pmax))
}

# Probability that the one-sided test crosses some efficacy boundary `upper`
# at looks at information fractions `t` (canonical correlation) when the
# z statistic at full information has mean `drift`.
crossing_probability <- function(drift, t, upper) {
  1 - rectangle_probability(rep(-Inf, length(t)), upper, drift * sqrt(t), canonical_correlation(t))
}

# A group-sequential design of looks at the planned fractions `t`: its
# efficacy boundaries for a one-sided `alpha`, and its inflation factor,
# the ratio of the maximum information it needs for `power` to that of a
# single analysis: (drift / (z[1 - alpha] + z[power]))^2, the drift being
# that at which the looks reach the power.
sequential_design <- function(t, alpha, power, type, gamma) {
  upper <- efficacy_bounds(t, canonical_correlation(t), alpha, type, gamma)
  fixed <- stats::qnorm(1 - alpha) + stats::qnorm(power)
  drift <- stats::uniroot(function(d) crossing_probability(d, t, upper) - power,
                          c(fixed, 2 * fixed), tol = 1e-10, extendInt = "upX")$root
  list(fractions = t, efficacy = upper, inflation = (drift / fixed)^2, alpha = alpha,
       spending = type, gamma = gamma)
}

# The correlation of the looks' estimates from their units' terms (each a
# list of the units' `key` and `term`): the covariance of two looks is the
# sum over the units present at both of the products of their terms, each
# variance the sum of a look's squared terms.
look_correlation <- function(units) {
  k <- length(units)
  out <- diag(k)
  for (j in seq_len(k - 1L)) {
    for (l in seq.int(j + 1L, k)) {
      at <- match(units[[j]]$key, units[[l]]$key)
      both <- !is.na(at)
      out[j, l] <- out[l, j] <- sum(units[[j]]$term[both] * units[[l]]$term[at[both]]) /
        sqrt(sum(units[[j]]$term^2) * sum(units[[l]]$term^2))
    }
  }
  dimnames(out) <- list(paste("look", seq_len(k)), paste("look", seq_len(k)))
  out
}
