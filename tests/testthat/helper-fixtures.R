# Fixtures and small tools shared by several test files.

# Two subjects in long format: subject 1 has the terminal event at time 2,
# subject 2 is censored at time 3.
two_subjects <- data.frame(
  idx = c(1, 1, 2, 2),
  time = c(1, 2, 1, 3),
  status = c(1, 2, 1, 0),
  value = c(2, 2, 4, 4)
)

# Four subjects in two arms: arm A follows s1 and s2 up to time 2, arm B
# follows s3 and s4 up to time 3, so tau must lie in (0, 2]. s1 and s4 end
# with the terminal event, s2 and s3 are censored.
four_subjects <- data.frame(
  id = c("s1", "s1", "s1", "s2", "s2", "s3", "s3", "s4", "s4"),
  time = c(0, 1, 2, 0, 1.5, 0, 2.5, 0, 3),
  status = c(1, 1, 2, 1, 0, 1, 0, 1, 2),
  value = c(0, 1, 1, 0, 2, 1, 3, 0, 2),
  arm = c("A", "A", "A", "A", "A", "B", "B", "B", "B")
)

# Records whose values are all 1, so that the area is the restricted mean
# survival time: one record at time 0 and at a few later times, the last one
# ending follow-up with the terminal event (status 2) or censoring (0). Rows
# are shuffled. With `tied_ends`, end times are rounded so that they tie;
# otherwise no two subjects end at one time.
simulate_unit_values <- function(n_subjects, tied_ends = TRUE) {
  end_time <- rexp(n_subjects, rate = 0.5)
  if (tied_ends) end_time <- round(end_time, 2) + 0.01
  end_status <- ifelse(runif(n_subjects) < 0.6, 2, 0)
  records <- lapply(seq_len(n_subjects), function(i) {
    visits <- sort(runif(rpois(1, 2), 0, end_time[i]))
    n_records <- length(visits) + 2
    data.frame(
      idx = i,
      time = c(0, visits, end_time[i]),
      status = c(rep(1, n_records - 1), end_status[i]),
      value = 1
    )
  })
  records <- do.call(rbind, records)
  records[sample(nrow(records)), ]
}

# One arm's records (all records when `arm` is NULL) as the engine takes
# them: subjects coded by their rank among all the data's ids, records in
# (subject, time) order.
arm_columns <- function(data, arm = NULL) {
  sub <- if (is.null(arm)) data else data[data$arm == arm, ]
  sub <- sub[order(sub$id, sub$time), ]
  list(
    idx = as.double(match(sub$id, sort(unique(data$id)))),
    status = sub$status, time = sub$time, value = sub$value
  )
}

rng_state <- function() get(".Random.seed", envir = globalenv())

# Two arms of two subjects each, small enough to work out every result by
# hand (see test-estimates.R and test-area-curve.R). Arm A: nobody has the
# terminal event; subject 1's value rises from 1 to 4 at time 1, subject 2's
# stays 1; both are censored at time 2. Arm B: subject 3 (value 2) has the
# terminal event at time 1; subject 4's value rises from 2 to 4 at time 1
# and it is censored at time 2.
hand_worked <- data.frame(
  id = c(1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4),
  time = c(0, 1, 2, 0, 1, 2, 0, 1, 0, 1, 2),
  status = c(1, 1, 0, 1, 1, 0, 1, 2, 1, 1, 0),
  value = c(1, 4, 4, 1, 1, 1, 2, 2, 2, 4, 4),
  arm = rep(c("A", "B"), c(6, 5))
)
