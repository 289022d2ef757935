library(testthat)
library(qxdist)

test_check("qxdist")
