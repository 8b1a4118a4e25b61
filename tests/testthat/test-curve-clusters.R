# Bootstrap bands of mean curves that resample whole clusters.

# 40 subjects per arm of the example trial, and the same subjects each
# copied five times as a cluster of five identical subjects.
cluster_fixture <- local({
  keep <- unlist(lapply(split(vornix_trial$id, vornix_trial$arm), function(id) unique(id)[1:40]))
  small <- vornix_trial[vornix_trial$id %in% keep, ]
  # each subject a cluster of its own, under another name than the identifier's
  small$subject <- small$id
  copies <- do.call(rbind, lapply(1:5, function(k) {
    transform(small, family = id, id = paste0(id, "-", k))
  }))
  list(small = small, copies = copies[order(copies$id, copies$time), ])
})

band_width <- function(cv) mean(cv$curves$conf.high - cv$curves$conf.low, na.rm = TRUE)

seeded_curve <- function(data, ..., seed = 5) {
  set.seed(seed)
  vornix_curve(data, arm = "arm", tau = 2.5, bands = TRUE, n_samples = 200, ...)
}

test_that("copies of a subject resampled as one cluster give the bands of the subject alone", {
  original <- seeded_curve(cluster_fixture$small, cluster = ~ subject)
  clustered <- seeded_curve(cluster_fixture$copies, cluster = ~ family)
  # the curve of a data set with every subject five times is the curve of
  # the data set, and the clusters are drawn as the single subjects are
  columns <- c("time", "curve", "conf.low", "conf.high")
  expect_equal(clustered$curves[columns], original$curves[columns], tolerance = 1e-12)

  naive_original <- band_width(seeded_curve(cluster_fixture$small))
  naive_copies <- band_width(seeded_curve(cluster_fixture$copies))
  # one subject per cluster agrees in distribution with the bootstrap of
  # subjects; treating the copies as independent narrows the band ~sqrt(5)
  expect_equal(band_width(original) / naive_original, 1, tolerance = 0.15)
  expect_equal(naive_original / naive_copies, sqrt(5), tolerance = 0.15)
})

test_that("arms sharing clusters draw the same clusters", {
  small <- cluster_fixture$small
  control <- small[small$arm == "control", ]
  twin <- transform(control, arm = "twin", id = paste0(id, "-twin"))
  both <- rbind(transform(control, family = id), transform(twin, family = control$id))
  cv <- seeded_curve(both, cluster = "family")
  by_arm <- split(cv$curves[c("curve", "conf.low", "conf.high")], cv$curves$arm)
  expect_identical(unname(as.matrix(by_arm$control)), unname(as.matrix(by_arm$twin)))
  # drawn arm by arm, the twins' bands would differ
  nested <- seeded_curve(both, cluster = ~ paste(arm, family))
  expect_false(identical(nested$curves$conf.low[nested$curves$arm == "control"],
                         nested$curves$conf.low[nested$curves$arm == "twin"]))
})

test_that("clustered bands depend on the seed only, not on how the resamples are chunked", {
  small <- cluster_fixture$small
  expect_identical(seeded_curve(small, cluster = ~ subject), seeded_curve(small, cluster = ~ subject))
  expect_false(identical(seeded_curve(small, cluster = ~ subject)$curves,
                         seeded_curve(small, cluster = ~ subject, seed = 6)$curves))

  rec <- with(small[small$arm == "control", ],
              internal("engine_records")(as.double(match(id, unique(id))), status, time, value))
  support <- internal("curve_support")(rec, c(0.5, 1, 2), 2.5)
  families <- rep(1:8, each = 5)
  draw <- internal("cluster_curve_draw")(rec, list(subject = families, pool = unique(families)),
                                         support, 2.5)
  set.seed(3)
  whole <- draw(5)
  set.seed(3)
  expect_identical(rbind(draw(2), draw(3)), whole)
  expect_identical(dim(whole), c(5L, 3L))
})

test_that("print says the bands resampled whole clusters", {
  cv <- seeded_curve(cluster_fixture$copies, cluster = ~ family)
  expect_output(print(cv), "bootstrap bands from 200 resamples of whole clusters \\(family\\)")
  expect_identical(cv$cluster, "family")
  expect_null(seeded_curve(cluster_fixture$small)[["cluster"]])
})

test_that("bands of few clusters are stretched to the t interval of the cluster means", {
  # ten subjects followed to time 2 with values 1, ..., 10 from time 0: the
  # curve at time 1 is their mean, the resamples' curves the resampled means
  values <- data.frame(id = rep(sprintf("s%02d", 1:10), each = 2), time = rep(c(0, 2), 10),
                       status = rep(c(1, 0), 10), value = rep(1:10, each = 2))
  values$family <- values$id
  half_width <- function(cv) {
    at_one <- cv$curves[cv$curves$time == 1, ]
    (at_one$conf.high - at_one$conf.low) / 2
  }
  set.seed(8)
  clustered <- vornix_curve(values, times = 1, bands = TRUE, n_samples = 4000, cluster = ~ family)
  set.seed(8)
  subjects <- vornix_curve(values, times = 1, bands = TRUE, n_samples = 4000)
  standard_error <- sd(1:10) / sqrt(10)
  expect_equal(clustered$curves$curve, 5.5)
  expect_equal(half_width(clustered), stats::qt(0.975, 9) * standard_error, tolerance = 0.05)
  # subjects' resamples keep their percentile band: the bootstrap's spread,
  # sqrt(9 / 10) of the standard error
  expect_equal(half_width(subjects), stats::qnorm(0.975) * sqrt(0.9) * standard_error,
               tolerance = 0.05)
})

test_that("BCa limits follow the skewness of the resampled statistic", {
  bootstrap_means <- function(x, n = 4000) {
    matrix(colMeans(matrix(sample(x, length(x) * n, replace = TRUE), length(x))))
  }
  jackknife_means <- function(x) matrix(vapply(seq_along(x), function(i) mean(x[-i]), 1))
  set.seed(12)
  # symmetric: no bias correction to speak of, no acceleration: percentiles
  symmetric <- c(1:10, 10:1)
  means <- bootstrap_means(symmetric)
  expect_equal(internal("bca_interval")(means, mean(symmetric), jackknife_means(symmetric), 0.95),
               matrix(internal("percentile_interval")(means, 0.95), 1), tolerance = 0.01)
  # skewed to the right (quantiles of the exponential): both limits move
  # up, the upper one the more
  skewed <- stats::qexp(stats::ppoints(12))
  means <- bootstrap_means(skewed)
  bca <- internal("bca_interval")(means, mean(skewed), jackknife_means(skewed), 0.95)
  percentile <- internal("percentile_interval")(means, 0.95)
  expect_true(all(bca > percentile))
  expect_gt(bca[2] - percentile[2], bca[1] - percentile[1])
  # no value at a column: no interval
  expect_identical(internal("bca_interval")(matrix(NaN, 3), NaN, matrix(1:3), 0.95),
                   matrix(NA_real_, 1, 2))
})
