# The compiled engine's contract: the faults it was built to remove, exact
# monotonicity over neighbouring doubles, and a large location.

test_that("cases that once failed: tiny exponents, far tails, large |x| on the log scale", {
  # An exponent below 1e-16 once made Q lose its term and the solver abort.
  expect_equal(pqx(0, c(0, 1, 1e-20, 0.1)), pqx(0, c(0, 1, 0, 0.1)))
  expect_equal(pqx(1, c(0, 1e-20, 1e-20, 1e-20), "rs"), plogis(1))
  expect_equal(pqx(c(-1, 2), c(0, 1, 5e-324, -5e-324)), plogis(c(-1, 2)))
  # Premature overflow of u^l3 in a far tail, in pqx and qqx.
  expect_equal(pqx(c(-1e303, -1e305), c(0, 1e6, -2, 1)),
               c(2.2360679774997897e-155, 2.2360679774997897e-156), tolerance = 1e-13)
  expect_equal(qqx(2.2360679774997897e-155, c(0, 1e6, -2, 1)), -1e303, tolerance = 1e-13)
  # Both terms of Q overflowed at the median, and Q(0.5) was Inf - Inf.
  expect_identical(qqx(0.5, c(0, 1e300, 0.5, -50), "vsk"), 0)
  # log.p at |x| >= 1e300, as plogis gives it.
  x <- c(-1e308, -1e300, 1e300, 1e308)
  expect_equal(pqx(x, c(0, 1, 0, 0), log.p = TRUE), plogis(x, log.p = TRUE))
  expect_equal(pqx(x, c(0, 1, 0, 0), lower.tail = FALSE, log.p = TRUE),
               plogis(x, lower.tail = FALSE, log.p = TRUE))
})

test_that("a large location costs no accuracy: the error follows x - lambda1", {
  skip_if_not_installed("Rmpfr")
  L <- 1e9
  z <- c(-30, -5, -0.5, 0, 3, 25)
  lt <- c(TRUE, TRUE, TRUE, TRUE, FALSE, FALSE)
  for (lower in c(TRUE, FALSE)) {
    got <- pqx(L + z, c(L, 1, 0, 0), lower.tail = lower)
    expect_lte(max(abs(got / plogis(z, lower.tail = lower) - 1)), 1e-12)
  }
  expect_lte(max(abs(dqx(L + z, c(L, 1, 0, 0)) / dlogis(z) - 1)), 1e-12)
  # the same on a skewed shape, against multiple precision
  par <- c(L, 2, -0.2, 0.1)
  x <- L + qqx(10^-c(200, 30, 5, 1), c(0, 2, -0.2, 0.1))
  got <- pqx(x, par)
  expect_lte(max(rel_err(got, ref_tail_prob(x, par, "fmkl", FALSE, got))), 1e-12)
})

nondecreasing <- function(p) all(p[-1] >= p[-length(p)])

# Neighbouring doubles around x0: x0 and k doubles on either side.
neighbours <- function(x0, k = 300) {
  ulp <- 2^(floor(log2(abs(x0))) - 52)
  x0 + seq(-k, k) * ulp
}

test_that("pqx is monotone over runs of neighbouring doubles, wherever the method changes", {
  sets <- list(list("fmkl", c(0, 1, 0, 0)), list("fmkl", c(0, 1, 0.1, 0.2)),
               list("fmkl", c(3, 0.7, -0.2, 1.5)), list("rs", c(0, 0.2, 0.13, 0.13)),
               list("fm5", c(0, 1, 2, 0.4, 1.5)), list("vsk", c(0, 20.27, 0.217, 34)),
               list("vsk", c(0, 1, 0.3, -0.1)), list("fmkl", c(0, 1e6, -2, 1)),
               # a term taken on the log scale beyond p t = 700, each side
               list("vsk", c(0, 1, 1e-300, -50)), list("fmkl", c(0, 100, -1e-6, 0.1)),
               list("rs", c(0, -1, -1e-300, -0.13)),
               # where the scale for tiny weights would take x - l1 beyond
               # the doubles (2^997 here), and the form as given takes over
               list("fm5", c(0, 1e300, -0.5, -0.5, 0), x = -.Machine$double.xmax / 2^997))
  for (s in sets) {
    l <- s[[2]]
    p1 <- switch(s[[1]], vsk = l[4], l[3])
    p2 <- l[4]
    # the median, the ends of the tabled band, the change of form in each
    # tail (e^(p t) = 1/2, or p t = 700), and far out
    u <- c(0.5, 1e-3, 1 - 1e-3, 5e-4, 0.02, 1e-30, 1 - 1e-30,
           if (p1 > 0) 0.5^(1 / p1), if (p1 < 0) exp(700 / p1),
           if (p2 < 0) -expm1(700 / p2))
    u <- u[u > 0 & u < 1]
    for (x0 in c(qqx(u, l, s[[1]]), s$x)) {
      if (!is.finite(x0) || x0 == 0) next
      x <- neighbours(x0)
      info <- sprintf("%s (%s) near %g", s[[1]], paste(l, collapse = ", "), x0)
      expect_true(nondecreasing(pqx(x, l, s[[1]])), label = info)
      expect_true(nondecreasing(-pqx(x, l, s[[1]], lower.tail = FALSE)), label = info)
      expect_true(nondecreasing(pqx(x, l, s[[1]], log.p = TRUE)), label = info)
    }
  }
})

# A random valid parameter set of each parameterisation, some with tiny or
# large exponents.
random_set <- function(param) {
  repeat {
    l <- switch(param,
      fmkl = c(rnorm(1), exp(rnorm(1)), sample(c(0, 1e-300, -0.2, rnorm(2), 30), 2, TRUE)),
      rs = c(rnorm(1), 1, sample(c(runif(2, 0, 2), 1e-300, 40), 2, TRUE)),
      fm5 = c(rnorm(1), exp(rnorm(1)), rnorm(2), runif(1, -1, 1)),
      vsk = c(rnorm(1), exp(rnorm(1)), runif(1), sample(c(0, 1e-300, rnorm(2), 34), 1)))
    if (qx_valid(l, param)) return(l)
  }
}

test_that("each value's answer depends on it alone: any vector, any order, any thread count", {
  saved <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)
  on.exit(if (is.na(saved)) Sys.unsetenv("QXDIST_NUM_THREADS") else
    Sys.setenv(QXDIST_NUM_THREADS = saved))
  set.seed(20261223)
  for (param in c("fmkl", "rs", "fm5", "vsk")) for (k in 1:4) {
    l <- random_set(param)
    u <- c(10^-runif(1000, 0, 300), runif(4000))
    x <- qqx(u, l, param)
    x <- x + rnorm(length(x)) * 1e-9 * abs(x)  # off the grid of qqx
    order <- sample(length(x))
    one <- sample(length(x), 100)
    info <- sprintf("%s (%s)", param, paste(signif(l, 17), collapse = ", "))
    for (f in list(function(v) pqx(v, l, param), function(v) dqx(v, l, param, log = TRUE),
                   function(v) pqx(v, l, param, lower.tail = FALSE))) {
      Sys.setenv(QXDIST_NUM_THREADS = 1)
      whole <- f(x)
      expect_identical(f(x[order]), whole[order], label = info)
      expect_identical(vapply(x[one], f, 0), whole[one], label = info)
      Sys.setenv(QXDIST_NUM_THREADS = 2)
      expect_identical(f(x), whole, label = info)
    }
    Sys.setenv(QXDIST_NUM_THREADS = 1)
    expect_identical(vapply(u[one], qqx, 0, l, param), qqx(u, l, param)[one], label = info)
  }
})

test_that("random parameter sets: F in [0, 1] and monotone on sorted data", {
  set.seed(20261222)
  for (k in 1:200) {
    param <- sample(c("fmkl", "rs", "fm5", "vsk"), 1)
    l <- switch(param,
      fmkl = c(rnorm(1), exp(rnorm(1)), sample(c(0, 1e-300, -1e-300, rnorm(3)), 2, TRUE)),
      rs = c(rnorm(1), 1, runif(2, 0, 2)),
      fm5 = c(rnorm(1), exp(rnorm(1)), rnorm(2), runif(1, -1, 1)),
      vsk = c(rnorm(1), exp(rnorm(1)), runif(1), sample(c(0, 1e-300, rnorm(2)), 1)))
    x <- sort(c(qqx(c(10^-runif(20, 0, 300), runif(40)), l, param), rnorm(20, l[1], 100)))
    p <- pqx(x, l, param)
    info <- sprintf("%s (%s)", param, paste(signif(l, 17), collapse = ", "))
    expect_true(all(p >= 0 & p <= 1) && nondecreasing(p), label = info)
    expect_true(all(dqx(x, l, param) >= 0), label = info)
  }
})

test_that("threaded calls give the bits of one thread, for every function", {
  saved <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)
  on.exit(if (is.na(saved)) Sys.unsetenv("QXDIST_NUM_THREADS") else
    Sys.setenv(QXDIST_NUM_THREADS = saved))
  lambda <- c(0, 1, 0.1, -0.2)
  u <- c(10^-seq(300, 1, length.out = 2e4), seq(0.1, 0.9, length.out = 5e4))
  x <- c(qqx(u, lambda), NA, -Inf, Inf, NaN)
  run <- function(threads) {
    Sys.setenv(QXDIST_NUM_THREADS = threads)
    set.seed(3)
    list(pqx(x, lambda), pqx(x, lambda, lower.tail = FALSE, log.p = TRUE),
         dqx(x, lambda), qqx(u, lambda, lower.tail = FALSE), rqx(3e4, lambda))
  }
  one <- run(1)
  for (threads in c(2, 3, 8)) expect_identical(run(threads), one, label = threads)
})
