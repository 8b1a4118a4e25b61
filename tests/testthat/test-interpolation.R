# Subjects' values on a common grid, read linearly or carried forward.

an_interp_records <- data.frame(
  id = c("b", "b", "b", "a", "c", "c", "d", "d"),
  time = c(1, 3, 4, 2, 5, 5, 0, 6),
  status = c(1, 1, 2, 0, 1, 0, 1, 0),
  value = c(10, 30, 40, 5, 8, 8, 1, 2)
)

test_that("constant reading carries each record's value to the next record", {
  grid <- c(5, 0, 2, 3.5, 4, 1, 6)
  # subjects a, b and c start after the origin; the reading is NaN there
  read <- function(...) {
    vornix_interpolate(an_interp_records, times = grid, fill_before_first = 0, ...)
  }
  linear <- read()
  constant <- read(type = "constant")
  expect_identical(constant[c("id", "time", "status")], linear[c("id", "time", "status")])
  # a: single record time; b: three records, ends at 4; c: two records at 5
  # (a visit and the end record); d: from 0 to 6.
  expect_equal(constant$value, c(
    NaN, NaN, 5, NaN, NaN, NaN, NaN,
    NaN, NaN, 10, 30, 40, 10, NaN,
    8, NaN, NaN, NaN, NaN, NaN, NaN,
    1, 1, 1, 1, 1, 1, 2
  ))
  expect_identical(linear, read(type = "linear"))
  expect_error(read(type = "const"),
               '`type` must be one of "linear", "constant"; got "const".',
               fixed = TRUE, class = "vornix_error")
})

test_that("constant reading agrees with a step function per subject on shuffled records", {
  set.seed(11)
  n <- 30
  sizes <- sample(1:5, n, replace = TRUE)
  id <- rep(seq_len(n), sizes)
  records <- data.frame(
    id = id,
    time = round(unlist(lapply(sizes, function(k) sort(sample(40, k)) / 4)), 2),
    status = 1,
    value = round(rnorm(length(id)), 2)
  )
  records$status[!duplicated(id, fromLast = TRUE)] <- sample(c(0, 2), n, replace = TRUE)
  records <- records[sample(nrow(records)), ]
  grid <- c(seq(0, 10, by = 0.3), 2.5)
  out <- vornix_interpolate(records, times = grid, type = "constant", fill_before_first = 0)
  expected <- unlist(lapply(split(records, records$id), function(r) {
    r <- r[order(r$time), ]
    if (nrow(r) == 1L) return(ifelse(grid == r$time, r$value, NaN))
    v <- stats::approx(r$time, r$value, xout = grid, method = "constant", f = 0)$y
    ifelse(is.na(v), NaN, v)
  }))
  expect_equal(out$value, unname(expected))
})

test_that("subjects interpolated in chunks give the rows of each subject interpolated alone", {
  # 4,096 times put 64 subjects in a chunk: 150 subjects make three chunks,
  # with identifiers in an order other than the subjects' numbers.
  set.seed(8)
  d <- simulate_vornix(n = c(80, 70), rate = 1, follow_up = 2)$data
  d$id <- sprintf("s%03d", sample(150))[d$id]
  times <- seq(0, 2, length.out = 4096)
  for (type in c("linear", "constant")) {
    whole <- vornix_interpolate(d, arm = "arm", times = times, type = type)
    alone <- lapply(sort(unique(d$id)), function(id) {
      vornix_interpolate(d[d$id == id, ], arm = "arm", times = times, type = type)
    })
    alone <- do.call(rbind, alone)
    alone$arm <- factor(as.character(alone$arm), levels(whole$arm))
    expect_identical(whole, alone, info = type)
  }
})
