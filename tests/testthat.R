library(testthat)
library(VORNIX)

test_check("VORNIX")
