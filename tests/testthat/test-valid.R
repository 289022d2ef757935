# qx_valid: Q non-decreasing on (0, 1), checked on both sides of every
# boundary of every region, and against a numerical scan for Q' < 0.

test_that("points just inside and just outside each boundary", {
  d <- 1e-6
  # RS, l3 < 0 < l4: the curved boundary max u^(1-l3) (1-u)^(l4-1) = -l3/l4
  edge <- function(l4) uniroot(function(a) {
    p <- 1 + a; q <- l4 - 1
    p * log(p) + q * log(q) - (p + q) * log(p + q) - log(a / l4)
  }, c(1e-9, l4), tol = 1e-15)$root
  a2 <- edge(2)
  # FM5 with l2 < 0, l5 > 1: max u^(l4-1) (1-u)^(1-l3) = r, here l3 = 0, l4 = 2
  r_edge <- 1 / 4  # max u (1 - u)
  l5_edge <- (1 + r_edge) / (1 - r_edge)
  cases <- list(
    list("fmkl", c(0, 1e-300, -3, 7), TRUE), list("fmkl", c(0, 0, 1, 1), FALSE),
    list("fmkl", c(0, -1e-300, 1, 1), FALSE), list("fmkl", c(0, 1, -Inf, 1), FALSE),
    # RS: both exponents >= 0 with l2 > 0, both <= 0 with l2 < 0
    list("rs", c(0, 1, 0, d), TRUE), list("rs", c(0, 1, 0, 0), FALSE),
    list("rs", c(0, 1, -d, 0.5), FALSE), list("rs", c(0, -1, 0.5, 0.5), FALSE),
    list("rs", c(0, -1, -d, 0), TRUE), list("rs", c(0, 1, -0.5, -0.5), FALSE),
    list("rs", c(0, 0, 1, 1), FALSE),
    # RS, l3 <= -1, l4 >= 1 and its corner
    list("rs", c(0, -1, -1, 1), TRUE), list("rs", c(0, -1, -1 + d, 1), FALSE),
    list("rs", c(0, -1, -1, 1 - d), FALSE), list("rs", c(0, 1, -1, 1), FALSE),
    list("rs", c(0, -1, -2, 1.5), TRUE),
    list("rs", c(0, -1, -a2 * (1 + d), 2), TRUE), list("rs", c(0, -1, -a2 * (1 - d), 2), FALSE),
    list("rs", c(0, -1, 2, -a2 * (1 + d)), TRUE), list("rs", c(0, -1, 2, -a2 * (1 - d)), FALSE),
    list("rs", c(0, -1, 1, -1), TRUE), list("rs", c(0, -1, 1 - d, -1), FALSE),
    # FM5: |l5| <= 1 needs l2 > 0
    list("fm5", c(0, 1, -2, 3, 1), TRUE), list("fm5", c(0, 1, 0.5, 3, -1), TRUE),
    list("fm5", c(0, -1, 1, 1, 0.5), FALSE),
    # l5 > 1 with l2 > 0: l3 >= 1 and l4 <= 1
    list("fm5", c(0, 1, 1, 1, 5), TRUE), list("fm5", c(0, 1, 1 - d, 1, 5), FALSE),
    list("fm5", c(0, 1, 1, 1 + d, 5), FALSE), list("fm5", c(0, 1, 3, -2, 1 + d), TRUE),
    # l5 < -1 with l2 > 0: l3 <= 1 and l4 >= 1
    list("fm5", c(0, 1, 1, 1, -5), TRUE), list("fm5", c(0, 1, 1 + d, 1, -5), FALSE),
    list("fm5", c(0, 1, 1, 1 - d, -5), FALSE),
    # l2 < 0: the negative-weight term must dominate
    list("fm5", c(0, -1, 0, 2, l5_edge * (1 + d)), TRUE),
    list("fm5", c(0, -1, 0, 2, l5_edge * (1 - d)), FALSE),
    list("fm5", c(0, -1, 2, 0, -l5_edge * (1 + d)), TRUE),
    list("fm5", c(0, -1, 2, 0, -l5_edge * (1 - d)), FALSE),
    list("fm5", c(0, -1, 1, 2, 50), FALSE),
    # VSK: beta > 0 and 0 <= delta <= 1, or lambda = 1
    list("vsk", c(0, 1, 0, -3), TRUE), list("vsk", c(0, 1, 1, 0), TRUE),
    list("vsk", c(0, 1, -d, 0.5), FALSE), list("vsk", c(0, 1, 1 + d, 0.5), FALSE),
    list("vsk", c(0, 1, 3, 1), TRUE), list("vsk", c(0, 1, -3, 1 + d), FALSE),
    list("vsk", c(0, 0, 0.5, 1), FALSE), list("vsk", c(0, -1, 0.5, 1), FALSE))
  for (k in cases)
    expect_identical(qx_valid(k[[2]], k[[1]]), k[[3]],
                     label = paste(k[[1]], paste(signif(k[[2]], 8), collapse = ", ")))
})

# The smallest value of sign(Q'(u)) * ... over (0, 1), by a dense scan on
# the logit scale, where the extremes of Q' lie.
min_slope <- function(lambda, param) {
  z <- seq(-700, 700, length.out = 8001)
  u <- plogis(z)
  v <- plogis(-z)
  l <- lambda
  dq <- switch(param,
    fmkl = (u^(l[3] - 1) + v^(l[4] - 1)) / l[2],
    rs = (l[3] * u^(l[3] - 1) + l[4] * v^(l[4] - 1)) / l[2],
    fm5 = ((1 - l[5]) * u^(l[3] - 1) + (1 + l[5]) * v^(l[4] - 1)) / l[2],
    vsk = l[2] * ((1 - l[3]) * u^(l[4] - 1) + l[3] * v^(l[4] - 1)))
  # compare on a scale that ignores the size of the larger term
  scale <- switch(param,
    fmkl = (u^(l[3] - 1) + v^(l[4] - 1)) / abs(l[2]),
    rs = (abs(l[3]) * u^(l[3] - 1) + abs(l[4]) * v^(l[4] - 1)) / abs(l[2]),
    fm5 = (abs(1 - l[5]) * u^(l[3] - 1) + abs(1 + l[5]) * v^(l[4] - 1)) / abs(l[2]),
    vsk = abs(l[2]) * (abs(1 - l[3]) * u^(l[4] - 1) + abs(l[3]) * v^(l[4] - 1)))
  min(dq / scale, na.rm = TRUE)
}

test_that("qx_valid agrees with a numerical scan wherever the answer is clear", {
  set.seed(7)
  draw <- list(
    fmkl = function() c(0, runif(1, -1, 1), runif(2, -2, 3)),
    rs = function() c(0, sample(c(-1, 1), 1), runif(2, -3, 3)),
    fm5 = function() c(0, sample(c(-1, 1), 1), runif(2, -2, 3), runif(1, -4, 4)),
    vsk = function() c(0, runif(1, -1, 1), runif(1, -1, 2), sample(c(1, runif(1, -2, 2)), 1)))
  for (param in names(draw)) {
    checked <- 0
    for (k in 1:400) {
      l <- draw[[param]]()
      # exponents and weights near 0 or 1 decide only in the far tails
      critical <- c(l[3:4], if (param == "fm5") abs(l[5]))
      if (any(abs(critical) < 0.05 | abs(critical - 1) < 0.05 & critical != 1)) next
      m <- min_slope(l, param)
      if (abs(m) < 0.05) next  # too close to a boundary for the grid
      checked <- checked + 1
      expect_identical(qx_valid(l, param), m > 0,
                       label = paste(param, paste(signif(l, 6), collapse = ", ")))
    }
    expect_gt(checked, 100)
  }
})

test_that("qx_valid checks its arguments", {
  expect_error(qx_valid(c(0, 1, 0), "fmkl"), "'lambda' must have 4 elements")
  expect_error(qx_valid(c(0, 1, 0, NaN), "vsk"), "'lambda' must not contain NA")
  expect_error(qx_valid(c(0, 1, 0, 0), "x"), "'param' must be one of")
  expect_true(qx_valid(c(0, 1, 0, 0)))
})
