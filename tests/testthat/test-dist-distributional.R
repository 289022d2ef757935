# dist_qx: the distributional package's generics answer as the package's
# own functions do, element by element of a vector of parameter sets.

skip_if_not_installed("distributional")
library(distributional)

# One parameter set per parameterisation, with both kinds of tail among
# them (FMKL's upper tail is heavy, RS is bounded on both sides).
sets <- list(
  list(lambda = c(0, 1, 0.1, -0.2), param = "fmkl"),
  list(lambda = c(0, 0.1975, 0.1349, 0.1349), param = "rs"),
  list(lambda = c(1, 2, 0.2, 0.3, 0.4), param = "fm5"),
  list(lambda = c(0, 1, 0.3, -0.1), param = "vsk"))
d <- dist_qx(lapply(sets, `[[`, "lambda"), vapply(sets, `[[`, "", "param"))

test_that("each element's density, cdf and quantile are dqx, pqx and qqx", {
  at <- c(-1, 0.2, 1.5)
  p <- c(0.01, 0.5, 0.99)
  for (k in seq_along(sets)) {
    l <- sets[[k]]$lambda; par <- sets[[k]]$param
    for (j in seq_along(at)) {
      expect_identical(density(d[k], at[j]), dqx(at[j], l, par))
      expect_identical(density(d[k], at[j], log = TRUE), dqx(at[j], l, par, log = TRUE))
      expect_identical(cdf(d[k], at[j]), pqx(at[j], l, par))
      expect_identical(quantile(d[k], p[j]), qqx(p[j], l, par))
    }
  }
})

test_that("the whole vector answers for every set at once", {
  expect_length(d, 4L)
  expect_identical(cdf(d, 0.5), vapply(sets, function(s) pqx(0.5, s$lambda, s$param), 0))
  expect_identical(quantile(d, 0.9), vapply(sets, function(s) qqx(0.9, s$lambda, s$param), 0))
})

test_that("mean, variance, skewness and kurtosis are qx_moments, kurtosis as the excess", {
  m <- vapply(sets, function(s) qx_moments(s$lambda, s$param), numeric(4))
  expect_identical(mean(d), m["mean", ])
  expect_identical(variance(d), m["variance", ])
  expect_identical(skewness(d), m["skewness", ])
  expect_identical(kurtosis(d), m["kurtosis", ] - 3)
  # where the fourth moment does not exist (an exponent at or below -1/4)
  expect_true(is.na(kurtosis(dist_qx(c(0, 1, 0.1, -0.3)))))
})

test_that("draws are rqx's for the same seed", {
  set.seed(11)
  draws <- generate(d[1], 5)[[1]]
  set.seed(11)
  expect_identical(draws, rqx(5, sets[[1]]$lambda, "fmkl"))
})

test_that("the support runs from Q(0) to Q(1)", {
  lim <- vctrs::field(support(d), "lim")
  for (k in seq_along(sets))
    expect_identical(lim[[k]], qqx(c(0, 1), sets[[k]]$lambda, sets[[k]]$param))
  expect_identical(lim[[1]], c(-10, Inf))    # FMKL: bounded below at -1/(l2 l3)
})

test_that("format names the parameterisation and the parameters", {
  expect_identical(format(d[1]), "FMKL(0, 1, 0.1, -0.2)")
  expect_identical(format(dist_qx(c(0, 1, 0.3, -0.1), "vsk")), "VSK(0, 1, 0.3, -0.1)")
})

test_that("a matrix gives one set per row; one param is recycled", {
  m <- rbind(c(0, 1, 0.1, -0.2), c(1, 2, 0, 0))
  dm <- dist_qx(m)
  expect_identical(cdf(dm, 0), c(pqx(0, m[1, ]), pqx(0, m[2, ])))
})

test_that("bad arguments are errors that name them", {
  expect_error(dist_qx(c(0, -1, 0.1, 0.1)), "'lambda'")
  expect_error(dist_qx(c(0, 1, 0.1)), "'lambda'")
  expect_error(dist_qx(c(0, 1, 0.1, 0.1), "fmk1"), "'param'")
  expect_error(dist_qx(list(c(0, 1, 0, 0), c(0, 1, 0, 0)), c("fmkl", "vsk", "rs")), "'param'")
})
