# Accuracy of pqx, dqx and qqx: closed forms, and multiple precision for the
# other shapes, in both tails.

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

test_that("log probabilities stay accurate beyond the doubles, for |x| up to the largest double", {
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
