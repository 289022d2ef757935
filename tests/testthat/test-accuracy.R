# Accuracy of pqx, dqx and qqx: closed forms, and multiple precision for the
# other shapes, in both tails.
#
# The accuracy statements of README.md ("Accuracy") and ?pqx ("Accuracy"),
# and the tests that check them against the 256-bit reference:
# - Unbounded sides, 1e-12 in F, 1 - F, their logs and the density down to
#   2.2e-308: "unbounded tails are accurate to 1e-12 relative down to
#   1e-300", "the central region is accurate to 1e-12 relative on both
#   sides"; the logs for |x| up to the largest double: "log probabilities
#   and log densities stay accurate beyond the doubles, for |x| up to the
#   largest double"; with 64 eps |x| f(x) on top where F is that sensitive
#   to x (the flat Q of large exponents too): "the corners of every family
#   are as accurate as their conditioning allows".
# - Large locations (x - l1 first; pqx 0.5 at the location 1e9 with scale
#   1e-10): the corners' first two rows, and test-engine.R "a large
#   location costs no accuracy: the error follows x - lambda1".
# - Near the median, equal large exponents, exponents down to the smallest
#   subnormal, terms whose power or factor would overflow, log densities
#   below -700: the corners' rows of those names.
# - Weights down to 2.2e-308 (VSK delta = 1e-300, FM5 l5 near +-1): the
#   corners' rows "weights down to the smallest doubles"; below it, the
#   rounding r = 2.5e-324 / w as a relative change of x - l1: "a subnormal
#   weight's rounding bounds the error of the tail it governs".
# - Terms beyond the doubles at the median, scaled there: the corners' rows
#   "both terms overflow at the median" and "weights near the largest
#   doubles"; their cancellation away from the median is stated as not
#   accurate, and not tested.
# - Near a finite end, 4 eps p + 64 eps (|x - l1| + |e - l1|) f(x): "bounded
#   sides are as accurate as a double evaluation of Q allows".
# - Monotone over neighbouring doubles, each value on its own: test-engine.R
#   "pqx is monotone over runs of neighbouring doubles, wherever the method
#   changes", "each value's answer depends on it alone: any vector, any
#   order, any thread count", "threaded calls give the bits of one thread,
#   for every function"; natively, tests/native/engine/test_solver.cpp
#   Distribution.ABlockSolvedInStagesGivesEachValueItsOwnAnswer and
#   Solver.AGuideChangesNoAnswerAndLeavesOneEvaluationAValue.
# - Ends of the support (exact 0 and 1, the density's limit from inside):
#   test-interface.R "support ends: probability exactly 0 or 1; density the
#   limit from inside, 0 beyond".

test_that("closed forms: logistic, exponential and uniform laws", {
  x <- c(-700, -300, -40, -5, -1, 0, 0.5, 3, 30, 300, 700)
  for (lt in c(TRUE, FALSE)) for (lg in c(TRUE, FALSE)) {
    want <- plogis(x, lower.tail = lt, log.p = lg)
    ok <- want != 0
    got <- pqx(x, c(0, 1, 0, 0), lower.tail = lt, log.p = lg)
    expect_lte(max(abs(got[ok] / want[ok] - 1)), 1e-12)
    got <- pqx(x / 2, c(0, 1, 0.5, 0), "vsk", lower.tail = lt, log.p = lg)
    expect_lte(max(abs(got[ok] / want[ok] - 1)), 1e-12)
    got <- pqx(x, c(0, 1, 0, 0, 0), "fm5", lower.tail = lt, log.p = lg)
    expect_lte(max(abs(got[ok] / want[ok] - 1)), 1e-12)
  }
  expect_lte(max(abs(dqx(x, c(0, 1, 0, 0)) / dlogis(x) - 1)), 1e-12)
  expect_lte(max(abs(dqx(x, c(0, 1, 0, 0), log = TRUE) / dlogis(x, log = TRUE) - 1)), 1e-12)

  e <- c(1e-300, 1e-20, 1e-5, 0.1, 1, 5, 40, 300, 700)
  for (lt in c(TRUE, FALSE)) for (lg in c(TRUE, FALSE)) {
    want <- pexp(e, lower.tail = lt, log.p = lg)
    expect_lte(max(abs(pqx(e, c(0, 1, 1, 0), "vsk", lower.tail = lt, log.p = lg) / want - 1)),
               1e-12)
  }
  expect_lte(max(abs(dqx(e, c(0, 1, 1, 0), "vsk") / dexp(e) - 1)), 1e-12)

  # both exponents 1: uniform laws, exact to a few rounding errors
  un <- c(-0.5, -0.49, -0.1, 0, 0.25, 0.4999, 0.5)
  expect_lte(max(abs(pqx(un, c(0, 2, 1, 1)) - punif(un, -0.5, 0.5))), 4e-16)
  expect_lte(max(abs(pqx(un, c(0, 1, 1, 1), "rs") - punif(un, -1, 1))), 4e-16)
  expect_lte(max(abs(pqx(un, c(0, 1, 0.5, 1), "vsk") - punif(un, -0.5, 0.5))), 4e-16)
  expect_equal(dqx(un[2:6], c(0, 2, 1, 1)), rep(1, 5))
})

# Unbounded sides: relative error at most 1e-12 down to probabilities of
# 1e-300, against multiple precision.
unbounded <- list(
  list("fmkl", c(1, 2, -0.2, 0.1), lower = TRUE, upper = FALSE),
  list("fmkl", c(0, 1, 0.3, -0.25), lower = FALSE, upper = TRUE),
  list("fmkl", c(0, 0.5, 0, 0.7), lower = TRUE, upper = FALSE),
  list("rs", c(0, -1, -0.3, -0.2), lower = TRUE, upper = TRUE),
  list("rs", c(0, -1, -1.5, 2), lower = TRUE, upper = FALSE),
  list("fm5", c(0, 1, -0.1, -0.2, 0.3), lower = TRUE, upper = TRUE),
  list("fm5", c(2, 3, 0, 0.4, -0.6), lower = TRUE, upper = FALSE),
  list("vsk", c(0, 1, 0.3, -0.2), lower = TRUE, upper = TRUE),
  list("vsk", c(1, 0.5, 0.8, 0), lower = TRUE, upper = TRUE))

test_that("unbounded tails are accurate to 1e-12 relative down to 1e-300", {
  skip_if_not_installed("Rmpfr")
  probs <- c(2.3e-308, 10^-c(300, 200, 100, 50, 20, 10, 5, 3.1, 2.9, 2, 1))
  for (case in unbounded) {
    par <- case[[2]]
    for (upper in c(FALSE, TRUE)) {
      if (!(if (upper) case$upper else case$lower)) next
      x <- qqx(probs, par, case[[1]], lower.tail = !upper)
      x <- x[is.finite(x)]  # a quantile can overflow far out
      got <- pqx(x, par, case[[1]], lower.tail = !upper)
      want <- ref_tail_prob(x, par, case[[1]], upper, got)
      info <- paste(case[[1]], paste(par, collapse = ","), if (upper) "upper" else "lower")
      expect_lte(max(rel_err(got, want)), 1e-12, label = info)
      got_log <- pqx(x, par, case[[1]], lower.tail = !upper, log.p = TRUE)
      expect_lte(max(rel_err(got_log, log(want))), 1e-12, label = info)
      # the density is 1 / Q' at the reference root
      u <- if (upper) 1 - want else want
      v <- if (upper) want else 1 - want
      log_dens <- -log(ref_q(u, v, par, case[[1]])$dq)
      expect_lte(max(rel_err(dqx(x, par, case[[1]], log = TRUE), log_dens)), 1e-12,
                 label = info)
      normal <- as.numeric(log_dens) > log(1e-300)
      expect_lte(max(rel_err(dqx(x[normal], par, case[[1]]), exp(log_dens[normal]))),
                 1e-12, label = info)
    }
  }
})

test_that("log probabilities and log densities stay accurate beyond the doubles, for |x| up to the largest double", {
  skip_if_not_installed("Rmpfr")
  for (case in unbounded) {
    par <- case[[2]]
    for (upper in c(FALSE, TRUE)) {
      if (!(if (upper) case$upper else case$lower)) next
      x <- qqx(-c(720, 1e4, 1e6, 1e8), par, case[[1]], lower.tail = !upper, log.p = TRUE)
      x <- c(x[is.finite(x)], if (upper) 1e308 else -1e308)
      got <- pqx(x, par, case[[1]], lower.tail = !upper, log.p = TRUE)
      # (mpfr's default exponent range ends near exp(-7.4e8): no reference beyond)
      x <- x[got > -7e8]
      got <- got[got > -7e8]
      want <- log(ref_tail_prob(x, par, case[[1]], upper, exp(Rmpfr::mpfr(got, ref_bits))))
      info <- paste(case[[1]], paste(par, collapse = ","), if (upper) "upper" else "lower")
      expect_lte(max(rel_err(got, want)), 1e-12, label = info)
      # the log density, at these and at |x| = 1e308 (beyond mpfr's default
      # range, which ref_log_tail widens)
      far <- c(x, if (upper) 1e308 else -1e308)
      for (xi in unique(far)) {
        t0 <- pqx(xi, par, case[[1]], lower.tail = !upper, log.p = TRUE)
        if (!is.finite(t0)) next  # log F beyond -DBL_MAX (a log term of weight below 1)
        log_f <- attr(ref_log_tail(xi, par, case[[1]], upper, t0), "log_density")
        expect_lte(rel_err(dqx(xi, par, case[[1]], log = TRUE), log_f), 1e-12,
                   label = paste(info, "log f at", xi))
      }
    }
  }
})

test_that("the central region is accurate to 1e-12 relative on both sides", {
  skip_if_not_installed("Rmpfr")
  u <- c(0.0011, 0.01, 0.2, 0.5, 0.7, 0.99, 0.9989)
  for (case in unbounded) {
    x <- qqx(u, case[[2]], case[[1]])
    for (upper in c(FALSE, TRUE)) {
      got <- pqx(x, case[[2]], case[[1]], lower.tail = !upper)
      want <- ref_tail_prob(x, case[[2]], case[[1]], upper, got)
      expect_lte(max(rel_err(got, want)), 1e-12,
                 label = paste(case[[1]], paste(case[[2]], collapse = ",")))
    }
  }
})

test_that("bounded sides are as accurate as a double evaluation of Q allows", {
  skip_if_not_installed("Rmpfr")
  # documented bound: |error| <= 4 eps p + 64 eps (|x - l1| + |end - l1|) dqx(x),
  # p being the probability returned and end the support's end on x's side
  # of the median
  cases <- list(list("fmkl", c(1, 2, 0.5, 0.1)), list("rs", c(0, 0.2, 0.1, 0.3)),
                list("vsk", c(0, 1, 0.2, 0.5)), list("fm5", c(0, 1, 2, 3, 0.5)),
                list("fmkl", c(1e6, 2, 0.5, -0.1)), list("vsk", c(-40, 1, 0, 1.5)))
  for (case in cases) {
    l1 <- case[[2]][1]
    ends <- qqx(c(0, 1), case[[2]], case[[1]])
    near <- qqx(c(1e-12, 1e-6, 1e-3, 1 - 1e-3, 1 - 1e-6, 1 - 1e-12), case[[2]], case[[1]])
    width <- .Machine$double.eps * max(abs(ends[is.finite(ends)]), 1)
    x <- c(ends[1] + c(2, 1e4) * width, near, ends[2] - c(1e4, 2) * width)
    end <- ifelse(x < qqx(0.5, case[[2]], case[[1]]), ends[1], ends[2])
    keep <- is.finite(end) & x > ends[1] & x < ends[2]
    x <- x[keep]
    end <- end[keep]
    for (upper in c(FALSE, TRUE)) {
      got <- pqx(x, case[[2]], case[[1]], lower.tail = !upper)
      want <- ref_tail_prob(x, case[[2]], case[[1]], upper, pmax(got, 1e-300))
      bound <- 4 * .Machine$double.eps * got + 64 * .Machine$double.eps *
        (abs(x - l1) + abs(end - l1)) * dqx(x, case[[2]], case[[1]])
      expect_true(all(as.numeric(abs(Rmpfr::mpfr(got, ref_bits) - want)) <= bound),
                  label = paste(case[[1]], if (upper) "upper" else "lower"))
    }
  }
})

# Weights below 2.2e-308, rounded to multiples of 4.9e-324: the tail their
# term governs sees the rounding r = 2.5e-324 / w as a relative change of
# x - l1, and so the error of log p is at most
#   1e-12 |log p| + (64 eps + r) |x - l1| f(x) / p.
subnormal_weights <- list(
  # VSK's beta delta = 1.7 * 4.9e-324, which is 9.9e-324 as a double (r = 0.29)
  list("vsk", c(0, 1.7, 4.9e-324, -1), x = c(1e10, 1e100, 1e300),
       weight = function(m) m(1.7) * m(4.9e-324)),
  # FM5's (1 - l5) / l2 = 2^-53 / 1e300 (r = 2.2e-8), in a log term and a power
  list("fm5", c(0, 1e300, -1e-6, 0, 1 - 2^-53), x = c(-1e-300, -1e-250, -1e20),
       weight = function(m) (1 - m(1 - 2^-53)) / m(1e300)),
  list("fm5", c(0, 1e300, 1e-12, -50, -1 + 2^-53), x = c(1e50, 1e300),
       weight = function(m) (1 + m(-1 + 2^-53)) / m(1e300)))

test_that("a subnormal weight's rounding bounds the error of the tail it governs", {
  skip_if_not_installed("Rmpfr")
  m <- function(v) Rmpfr::mpfr(v, ref_bits)
  for (case in subnormal_weights) {
    r <- as.numeric(m(2)^-1075 / case$weight(m))
    median <- qqx(0.5, case[[2]], case[[1]])
    for (x in case$x) {
      upper <- x > median
      got <- pqx(x, case[[2]], case[[1]], lower.tail = !upper, log.p = TRUE)
      t <- ref_log_tail(x, case[[2]], case[[1]], upper, got)
      sensitivity <- exp(log(abs(x)) + as.numeric(attr(t, "log_density") - t))  # |x| f / p
      bound <- 1e-12 * abs(got) + (64 * .Machine$double.eps + r) * sensitivity
      expect_lte(abs(as.numeric(got - t)), bound,
                 label = paste(case[[1]], toString(case[[2]]), "at", x))
    }
  }
  # a normal weight as small as 1e-300 costs nothing (the corners' rows)
  par <- c(0, 1.7, 1e-300, -1)
  got <- pqx(1e100, par, "vsk", lower.tail = FALSE, log.p = TRUE)
  expect_lte(rel_err(got, ref_log_tail(1e100, par, "vsk", TRUE, got)), 1e-12)
})

# The corners where forming Q in doubles cancels or underflows, each against
# the 256-bit reference.  The contract: relative error at most 1e-12 where
# the answer is representable, or the error that x's own rounding implies
# where F is that sensitive to x (the condition number |x| f / p > 1e3):
#   |error of p| <= 1e-12 p + 64 eps |x| f(x)
#   |error of log f| <= 1e-12 max(1, |log f|) + 64 eps |x| |d log f / dx|
# (64 eps: the rounding of x and of the few operations that form d = x - l1.)
corners <- list(
  # huge location, tiny scale: a + T(0) rounds onto the location (and pqx
  # there is 0.5 exactly: the test after the table)
  list("fmkl", c(1e9, 1e10, 0.1, 0.1), x = 1e9),
  list("fmkl", c(1e9, 1e4, 0.1, 0.2), x = 1e9 + c(-30, -7, -1, 0, 1, 7, 30) * 2^-21),
  # equal large exponents: the two terms' constants cancel near the centre
  list("rs", c(0, 1, 50, 50), c(0.3, 0.45, 0.5 - 1e-6, 0.5 + 1e-9, 0.55, 0.7)),
  list("fmkl", c(0, 1, 50, 50), c(0.3, 0.45, 0.5 - 1e-6, 0.55, 0.7)),
  list("fmkl", c(0, 1, 50, 20), c(0.01, 0.3, 0.45, 0.55, 0.7, 0.99)),
  list("vsk", c(0, 1, 0.5, 50), c(0.3, 0.45, 0.5 - 1e-6, 0.55, 0.7)),
  list("fm5", c(0, 1, 30, 30, 0.1), c(0.3, 0.45, 0.55, 0.7)),
  list("rs", c(0, -1, -50, -50), c(0.01, 0.3, 0.45, 0.55, 0.7)),
  # exponents down to the smallest subnormal
  list("rs", c(0, 1, 1e-300, 1e-300), x = c(-0.99, -0.5, -1e-250, -1e-299, -1e-300, 1e-300,
                                             1e-280, 0.5, 0.999)),
  list("rs", c(0, 1, 4.9e-324, 4.9e-324), x = c(-3, -1, 1, 2, 5) * 4.9e-324),
  list("vsk", c(0, 1, 1e-300, 0.1), x = c(-9.99, -5, -1, 0, 1e-300, 5e-300)),
  list("vsk", c(0, 1, 1e-300, 1e-300), x = c(-1e5, -30, -1, 0, 1e-300, 0.5, 0.99)),
  list("vsk", c(0, 1, 1e-300, 0), x = c(-1e5, -30, -1, 0, 1e-300, 1e-298, 1e-290)),
  # tiny exponents, huge scale factors, far tails
  list("fmkl", c(0, 1e-10, 1e-12, 1e-12), log_u = -c(1e3, 1e6, 1e9, 1e11)),
  list("fmkl", c(0, 1e-10, -1e-12, -1e-12), log_u = -c(1e3, 1e6, 1e9, 1e11)),
  list("vsk", c(0, 1e10, 0.5, 1e-300), x = c(-1e13, -1e20, -1e100, 1e250)),
  # log densities below -700
  list("fmkl", c(0, 1, 0, 0), x = c(-727, -800, -1e4, 727, 1e4)),
  list("fmkl", c(0, 1, -0.1, -0.2), x = c(-1e31, -1e100, 1e200, 1e300)),
  list("vsk", c(8, 1, 0, 0.125), x = c(1e-50, 1e-100, 1e-300)),
  # far tails on the log scale with small exponents and large factors
  # w / p: the power e^(p t) near overflow, where B = expm1(p t) / p
  # overflowed before its weight applied (log F once wrong in the third digit)
  list("fmkl", c(0, 100, -1e-6, 0.1), x = c(-1e307, -1e300, -1e200, -1e100)),
  list("fmkl", c(0, 1e10, 0, -1e-8), x = c(1e100, 1e200, 1e300, 1e305)),
  list("fmkl", c(0, 1, -1e-4, -1e-4), x = c(-1e306, -1e300, 1e306)),
  list("vsk", c(0, 1e-10, 0.5, -1e-6), x = c(-1e300, 1e300, 1e307)),
  # weights down to the smallest doubles: VSK's beta delta, FM5's 1 -+ l5
  # (1 - F once wrong by a factor of 7, the density 0 for 1.8e-59)
  list("vsk", c(0, 1, 1e-300, -50), x = c(-1e300, -1e10, 1e50, 1e100, 1e300)),
  list("vsk", c(0, 1, 1e-300, -0.25), x = c(-1e300, 1e20, 1e100, 1e308)),
  list("vsk", c(0, 1, 4.9e-324, -1), x = c(-1e300, 1e10, 1e300)),
  list("fm5", c(0, 1, -50, -0.2, 1 - 2^-53), x = c(-1e300, -1e50, 1e300)),
  list("fm5", c(0, 1, -0.2, -50, -1 + 2^-53), x = c(-1e300, 1e50, 1e300)),
  # RS exponents of -1e-300, where a term is its logarithmic limit and t
  # reaches -1e302 (log F once wrong in the first digit, log(1 - F) -Inf)
  list("rs", c(0, -1, -1e-300, -0.13), x = c(-1e300, -1e50, -10, 1e300)),
  list("rs", c(0, -1, 0, -1e-300), x = c(3, 1e20, 1e300)),
  list("rs", c(0, -1, -1e-300, -1e-300), x = c(-1e300, -1e20, 3, 1e20)),
  # log densities whose density is below the doubles while F is not: the
  # slope T' overflows, and log Q' is taken on the log scale (once -Inf)
  list("fmkl", c(0, 1e-6, -50, 0), x = c(-1e308, -1e300, -1e250)),
  list("fmkl", c(0, 1e-6, 0, -50), x = c(1e280, 1e308)),
  list("vsk", c(0, 1e6, 0.5, -50), x = c(-1e308, 1e308)),
  # weights near the largest doubles: T at the median overflows, and every
  # finite x lies below it (once F was clamped to 1/16 there)
  list("fm5", c(0, 1e-300, 0.25, -50, 1 - 2^-53), x = c(-1e284, 0, 1e300, 2.224119e306, 1e308)),
  # both terms overflow at the median though T does not: every finite x
  # lies within 1e-7 of it (once F was 0.62 for all x)
  list("vsk", c(0, 1e300, 0.5, -50), x = c(-1e308, -1e300, 1e300, 1e308)),
  list("fmkl", c(0, 1e-300, -50, -40), x = c(-1e308, 1e308)),
  # exponents of -700 and -2000: T' curves so fast that the density is not
  # taken from the grid's expansion of the slope (once 7e-12 off), and the
  # terms' scale stops at 2^-1000
  list("fmkl", c(0, 1e-10, 0.25, -700), x = c(3.857216e115, 1e300)),
  list("rs", c(0, -1e-6, -1e-6, -700), x = 2.700051e114),
  list("fm5", c(0, 1e-300, -2000, 50, -1), x = -1e308),
  # tiny weights whose terms at the median are near overflow: the scale
  # for tiny weights stops short of it (once F was 0.5 for every x)
  list("fmkl", c(0, 1e300, -2000, -2000), x = c(-1e308, 1e308)),
  # one term overflowing at the median, the other with a weight of 1e-300:
  # no scale, which would take that weight to 0 (once F was 0.5)
  list("rs", c(0, -1, -2000, -1e-300), x = 1e300),
  # FM5's gap w2/p2 - w1/p1 with l5 near 1: formed without cancelling
  # (once 0.35 % off, and F 0.5 at 99920)
  list("fm5", c(0, 1e-6, 1e-12, 20, 1 - 2^-53), x = c(-100, 1000, 99920.21, 99999)))

test_that("the corners of every family are as accurate as their conditioning allows", {
  skip_if_not_installed("Rmpfr")
  eps <- .Machine$double.eps
  for (case in corners) {
    param <- case[[1]]
    par <- case[[2]]
    x <- if (!is.null(case$x)) case$x
         else if (!is.null(case$log_u)) qqx(case$log_u, par, param, log.p = TRUE)
         else qqx(case[[3]], par, param)
    median <- qqx(0.5, par, param)
    for (xi in x) {
      upper <- xi > median
      info <- sprintf("%s (%s) at x = %g", param, paste(par, collapse = ", "), xi)
      got_log <- pqx(xi, par, param, lower.tail = !upper, log.p = TRUE)
      t <- ref_log_tail(xi, par, param, upper, if (is.finite(got_log)) got_log else -1)
      log_f <- attr(t, "log_density")
      p <- exp(t)  # the probability of x's tail, and of the other side
      other <- if (as.numeric(t) < -0.7) log1p(-p) else log(-expm1(t))
      # the slack 64 eps |x| f, and its ratio to p, formed from the logs
      log_slack <- log(64 * eps * abs(xi)) + as.numeric(log_f)
      slack <- exp(log_slack)
      check <- function(got, want, absolute, what) {
        err <- as.numeric(abs(Rmpfr::mpfr(got, ref_bits) - want))
        expect_lte(err, 1e-12 * abs(as.numeric(want)) + absolute,
                   label = paste(what, info))
      }
      check(got_log, t, exp(log_slack - as.numeric(t)), "log F")
      check(pqx(xi, par, param, lower.tail = !upper), p, slack, "F")
      check(pqx(xi, par, param, lower.tail = upper, log.p = TRUE), other,
            exp(log_slack - as.numeric(other)), "log(1 - F)")
      check(pqx(xi, par, param, lower.tail = upper), exp(other), slack, "1 - F")
      d_slack <- as.numeric(64 * eps * abs(xi) * abs(attr(t, "dlogf_dx")))
      # (relative 1e-12 in f is 1e-12 absolute in log f: log f near 0 is no harder)
      check(dqx(xi, par, param, log = TRUE), log_f, d_slack + 1e-12, "log f")
      if (as.numeric(log_f) > log(.Machine$double.xmax))
        expect_identical(dqx(xi, par, param), Inf, label = paste("f", info))
      else if (as.numeric(log_f) > log(.Machine$double.xmin))
        check(dqx(xi, par, param), exp(log_f), exp(log_f) * d_slack, "f")
    }
  }
})

test_that("pqx at a huge location with a tiny scale is 0.5", {
  # (the reference's 0.5 to 1e-12 is within the corners' slack of 64 eps |x| f)
  expect_identical(pqx(1e9, c(1e9, 1e10, 0.1, 0.1)), 0.5)
  expect_identical(pqx(1e9, c(1e9, 1e10, 0.1, 0.1), lower.tail = FALSE), 0.5)
})
