# Moments and L-moments against integrals of the quantile function, a
# multiple-precision evaluation near zero exponents, and closed cases.

# Q(u) of each family from log u and log(1 - u), written from its definition.
ref_quantile <- function(lu, lv, lambda, param) {
  l <- lambda
  # w (t^p - 1) / p from lt = log t; no term at all where w = 0
  bc <- function(w, lt, p) if (w == 0) 0 else if (p == 0) w * lt else w * expm1(p * lt) / p
  switch(param,
    fmkl = l[1] + (bc(1, lu, l[3]) - bc(1, lv, l[4])) / l[2],
    rs = l[1] + (exp(l[3] * lu) - exp(l[4] * lv)) / l[2],
    fm5 = l[1] + (bc(1 - l[5], lu, l[3]) - bc(1 + l[5], lv, l[4])) / l[2],
    vsk = l[1] + l[2] * (bc(1 - l[3], lu, l[4]) - bc(l[3], lv, l[4])))
}

# integral over (0, 1) of h(Q(u), u)^k du by the double-exponential rule
# u = 1 / (1 + exp(-pi sinh t)), trapezoidal in t.  log u and log(1 - u) are
# formed directly, so both ends are exact; the k-th root of the weight goes
# inside the power so that a large Q^k times a tiny weight cannot overflow.
de_integral <- function(h, k, lambda, param, step = 1 / 128) {
  t <- seq(-7.3, 7.3, by = step)
  x <- pi * sinh(t)
  log1pexp <- function(z) ifelse(z > 0, z + log1p(exp(-z)), log1p(exp(z)))
  lu <- -log1pexp(-x)
  lv <- -log1pexp(x)
  log_weight <- lu + lv + log(pi * cosh(t) * step)
  terms <- (h(ref_quantile(lu, lv, lambda, param), exp(lu)) * exp(log_weight / k))^k
  sum(terms[is.finite(log_weight) & exp(log_weight) > 0])
}

ref_moments <- function(lambda, param) {
  m <- de_integral(function(q, u) q, 1, lambda, param)
  mu <- vapply(2:4, function(k) de_integral(function(q, u) q - m, k, lambda, param), 0)
  c(mean = m, variance = mu[1], skewness = mu[2] / mu[1]^1.5, kurtosis = mu[3] / mu[1]^2)
}

shifted_legendre <- function(u, n) {
  k <- 0:n
  vapply(u, function(z) sum((-1)^(n - k) * choose(n, k) * choose(n + k, k) * z^k), 0)
}

ref_lmoments <- function(lambda, param) {
  lam <- vapply(0:3, function(n)
    de_integral(function(q, u) q * shifted_legendre(u, n), 1, lambda, param), 0)
  c(l1 = lam[1], l2 = lam[2], t3 = lam[3] / lam[2], t4 = lam[4] / lam[2])
}

# Location and the ratios (skewness, t3) may be 0: they are compared on the
# scale of the spread, and of 1.
expect_close <- function(got, want, tol, spread) {
  scale <- pmax(abs(want), c(spread, spread, 1, 1))
  ok <- is.na(want) & is.na(got) | abs(got - want) <= tol * scale
  expect(all(ok), sprintf("got %s, want %s", paste(format(got, digits = 17), collapse = " "),
                          paste(format(want, digits = 17), collapse = " ")))
}

# Exponents 0, +-1e-9, near -1/4, -1/3 and -1/2, and 50, in every family,
# with the number of moments that exist.
cases <- list(
  list("fmkl", c(0, 1, 0, 0), 4),
  list("fmkl", c(1, 2, 1e-9, -1e-9), 4),
  list("fmkl", c(0, 1, -0.24, 0.1), 4),
  list("fmkl", c(0, 1, -0.32, 0.5), 3),
  list("fmkl", c(0, 1, -0.45, 0), 2),
  list("fmkl", c(0, 1, -0.7, 0), 1),
  list("fmkl", c(3, 0.5, 50, 0.2), 4),
  list("fmkl", c(0, 1, 2, 0.9), 4),
  list("rs", c(0, 0.1975, 0.1349, 0.1349), 4),
  list("rs", c(0, -1, -0.3, 5), 3),
  list("rs", c(0, -1, -0.2, -0.1), 4),
  list("rs", c(1, 2, 50, 1e-9), 4),
  list("fm5", c(0, 1, 0.2, 0.3, 0.4), 4),
  list("fm5", c(0, 1, -0.24, 3, -0.5), 4),
  list("fm5", c(0, 1, -5, 1e-9, 1), 4),      # the l3 term has weight 0
  list("vsk", c(0, 1, 0.3, -0.1), 4),
  list("vsk", c(0, 1, 0.3, 50), 4),
  list("vsk", c(0, 1, 0, -0.45), 2),
  list("vsk", c(-2, 3, 0.8, 1e-9), 4))

test_that("moments and L-moments agree with integrals of the quantile function", {
  for (cs in cases) {
    param <- cs[[1]]
    lambda <- cs[[2]]
    want <- ref_moments(lambda, param)
    want[seq_along(want) > cs[[3]]] <- NA
    got <- qx_moments(lambda, param)
    expect_named(got, c("mean", "variance", "skewness", "kurtosis"))
    spread <- if (cs[[3]] >= 2) sqrt(want[["variance"]]) else 1
    expect_close(got, want, 1e-10, spread)
    wl <- ref_lmoments(lambda, param)
    expect_close(qx_lmoments(lambda, param), wl, 1e-12, wl[["l2"]])
  }
})

# Moments of X = a + w1 g(U; p1) - w2 g(1 - U; p2) in multiple precision by
# the direct sum of Beta functions, whose cancellation near zero exponents
# the working precision absorbs.
mpfr_moments <- function(a, w1, p1, w2, p2, bits = 384) {
  m <- function(z) Rmpfr::mpfr(z, bits)
  p1 <- m(p1)
  p2 <- m(p2)
  e_ab <- function(i, j) {
    s <- m(0)
    for (r in 0:i) for (q in 0:j)
      s <- s + choose(i, r) * choose(j, q) * (-1)^(i - r + j - q) *
        Rmpfr::beta(1 + r * p1, 1 + q * p2)
    s / (p1^i * p2^j)
  }
  raw <- lapply(1:4, function(k) {
    s <- m(0)
    for (i in 0:k) s <- s + choose(k, i) * m(w1)^i * (-m(w2))^(k - i) * e_ab(i, k - i)
    s
  })
  mu <- raw[[1]]
  mu2 <- raw[[2]] - mu^2
  mu3 <- raw[[3]] - 3 * mu * raw[[2]] + 2 * mu^3
  mu4 <- raw[[4]] - 4 * mu * raw[[3]] + 6 * mu^2 * raw[[2]] - 3 * mu^4
  c(a + mu, mu2, mu3 / mu2^1.5, mu4 / mu2^2)
}

test_that("moments near zero exponents agree with a multiple-precision evaluation", {
  skip_if_not_installed("Rmpfr")
  # param, lambda, and its (a, w1, p1, w2, p2)
  cases <- list(
    list("fmkl", c(0, 1, 1e-4, -1e-6), c(0, 1, 1e-4, 1, -1e-6)),
    list("fmkl", c(1, 2, 1e-12, 3e-9), c(1, 0.5, 1e-12, 0.5, 3e-9)),
    list("rs", c(0, 1e-4, 1e-4, 2e-4), c(0, 1, 1e-4, 2, 2e-4)),
    list("fm5", c(0, 1, -1e-5, 2e-3, 0.2), c(0, 0.8, -1e-5, 1.2, 2e-3)),
    list("vsk", c(0, 1, 0.3, 1e-7), c(0, 0.7, 1e-7, 0.3, 1e-7)))
  for (cs in cases) {
    f <- cs[[3]]
    want <- mpfr_moments(f[1], f[2], f[3], f[4], f[5])
    got <- qx_moments(cs[[2]], cs[[1]])
    err <- as.numeric(abs(Rmpfr::mpfr(got, 384) - want) / pmax(abs(want), 1e-3))
    expect_lt(max(err), 1e-12)
  }
})

test_that("closed cases: the logistic law and two parameter sets of one uniform law", {
  expect_equal(qx_moments(c(0, 1, 0, 0)),
               c(mean = 0, variance = pi^2 / 3, skewness = 0, kurtosis = 4.2),
               tolerance = 1e-14)
  expect_equal(qx_lmoments(c(0, 1, 0, 0), order = 6),
               c(l1 = 0, l2 = 1, t3 = 0, t4 = 1 / 6, t5 = 0, t6 = 1 / 15),
               tolerance = 1e-14)
  for (lambda in list(c(0, 1, 1, 1), c(0, 1 / 2, 2, 2))) {
    expect_equal(qx_moments(lambda),
                 c(mean = 0, variance = 1 / 3, skewness = 0, kurtosis = 1.8),
                 tolerance = 1e-14)
    expect_equal(qx_lmoments(lambda, order = 5),
                 c(l1 = 0, l2 = 1 / 3, t3 = 0, t4 = 0, t5 = 0), tolerance = 1e-14)
  }
})

test_that("L-moments are NA where the mean does not exist", {
  expect_identical(qx_lmoments(c(0, 1, -1, 0.5)),
                   c(l1 = NA_real_, l2 = NA_real_, t3 = NA_real_, t4 = NA_real_))
  expect_identical(qx_moments(c(0, 1, 0.5, -1.5)),
                   c(mean = NA_real_, variance = NA_real_, skewness = NA_real_,
                     kurtosis = NA_real_))
})

test_that("bad parameter sets get the errors of pqx", {
  bad <- list(list(c(0, 1, 0), "fmkl"), list(c(0, -1, 0, 0), "fmkl"),
              list(c(0, 1, NA, 0), "rs"), list(c(0, 1, 0.2, 0.3, 3), "fm5"),
              list(c(0, 1, 0, 0), "fmk1"), list("a", "vsk"))
  message_of <- function(expr) tryCatch({ expr; "" }, error = conditionMessage)
  for (b in bad) {
    want <- message_of(pqx(0, b[[1]], b[[2]]))
    expect_true(nzchar(want))
    expect_identical(message_of(qx_moments(b[[1]], b[[2]])), want)
    expect_identical(message_of(qx_lmoments(b[[1]], b[[2]])), want)
  }
  expect_error(qx_lmoments(c(0, 1, 0, 0), order = 0), "'order'")
  expect_error(qx_lmoments(c(0, 1, 0, 0), order = 2.5), "'order'")
})

test_that("bad orders are errors naming 'order', before anything of their size is allocated", {
  # Once order = 1e7 allocated gigabytes or ran for minutes, and Inf or
  # 2^31 failed with "invalid 'times' argument".
  x <- c(3.1, -0.2, 7.5, 1.1, 0.4, 2.2, 9.9)
  bad <- list(list(Inf, "positive whole"), list(-Inf, "positive whole"), list(NaN, "positive whole"),
              list(NA_real_, "positive whole"), list(2.5, "positive whole"), list(0, "positive whole"),
              list(c(2, 3), "positive whole"), list("4", "positive whole"),
              list(2^31, "up to"), list(1e7, "up to"), list(.Machine$double.xmax, "up to"))
  for (b in bad) {
    info <- paste("order =", format(b[[1]]))
    expect_error(qx_lmoments(c(0, 1, 0.1, 0.2), order = b[[1]]), paste0("'order'.*", b[[2]]),
                 label = info)
    expect_error(qx_sample_lmoments(x, order = b[[1]]), paste0("'order'.*", b[[2]]), label = info)
  }
  # the largest orders computed accurately, and one beyond each
  expect_error(qx_lmoments(c(0, 1, 0, 0), order = 101), "'order' is 101: orders up to 100")
  expect_error(qx_sample_lmoments(x, order = 13), "'order' is 13: orders up to 12")
  expect_length(qx_sample_lmoments(x, order = 12), 12)
  # the logistic law's L-moment ratios are 2 / (r (r - 1)) at even r, 0 at odd r
  t <- qx_lmoments(c(0, 1, 0, 0), order = 100)
  expect_equal(t[c("t99", "t100")], c(t99 = 0, t100 = 2 / (100 * 99)), tolerance = 1e-14)
})

# The unbiased sample L-moment l_r in multiple precision, from the
# probability-weighted moments of the sorted sample with exact binomials.
mpfr_sample_lmoment <- function(x, r, bits = 800) {
  x <- Rmpfr::mpfr(sort(x), bits)
  n <- length(x)
  l <- Rmpfr::mpfr(0, bits)
  choose_m <- function(a, k) Rmpfr::chooseMpfr(Rmpfr::mpfr(a, bits), k)  # exact integers
  for (k in 0:(r - 1)) {
    p <- (-1)^(r - 1 - k) * choose_m(r - 1, k) * choose_m(r - 1 + k, k)
    b <- sum(choose_m(0:(n - 1), k) * x) / (n * choose_m(n - 1, k))
    l <- l + p * b
  }
  as.numeric(l)
}

test_that("sample L-moments up to the largest order are within 1e-8 l2 of multiple precision", {
  skip_if_not_installed("Rmpfr")
  set.seed(64)
  for (n in c(20, 500)) for (lambda in list(c(0, 1, 0.1, 0.2), c(0, 1, -0.2, -0.1))) {
    x <- rqx(n, lambda)
    got <- qx_sample_lmoments(x, order = 12)
    lam <- c(got[1:2], got[-(1:2)] * got[[2]])
    want <- vapply(2:12, function(r) mpfr_sample_lmoment(x, r), 0)
    expect_lte(max(abs(lam[2:12] - want)) / got[[2]], 1e-8,
               label = paste(n, toString(lambda)))
  }
})

# The unbiased sample L-moments as U-statistics: lambda_r is the mean over
# all subsets of size r of (1/r) sum_k (-1)^k choose(r - 1, k) x_(r - k:r).
u_statistic_lmoment <- function(x, r) {
  subsets <- combn(sort(x), r)
  k <- 0:(r - 1)
  mean(apply(subsets, 2, function(s) sum((-1)^k * choose(r - 1, k) * s[r - k]) / r))
}

test_that("sample L-moments are the U-statistics", {
  samples <- list(c(3.1, -0.2, 7.5, 1.1, 0.4, 2.2, 9.9),
                  1e6 + c(0.5, 0.25, 0.125, 2, 4, 8, 1, 3))
  for (x in samples) {
    lam <- vapply(1:5, function(r) u_statistic_lmoment(x, r), 0)
    want <- c(l1 = lam[1], l2 = lam[2], t3 = lam[3] / lam[2], t4 = lam[4] / lam[2],
              t5 = lam[5] / lam[2])
    expect_equal(sample_lmoments(x, order = 5), want, tolerance = 1e-12)
  }
})

test_that("sample L-moments: NA for too few or missing data, errors for bad input", {
  expect_identical(is.na(sample_lmoments(c(1, 2, 4))),
                   c(l1 = FALSE, l2 = FALSE, t3 = FALSE, t4 = TRUE))
  expect_identical(sample_lmoments(c(1, NA, 3, 4, 5))[["l1"]], NA_real_)
  expect_identical(sample_lmoments(numeric(0), 2), c(l1 = NA_real_, l2 = NA_real_))
  expect_error(sample_lmoments("a"), "'x'")
  expect_error(sample_lmoments(factor(1:5)), "'x'")
  expect_error(sample_lmoments(1:5, order = NA), "'order'")
})

test_that("the fifth standardised moment agrees with the integral of Q", {
  for (cs in list(list("fm5", c(0, 1, 0.2, 0.3, 0.4)), list("fmkl", c(1, 2, -0.1, 0.05)),
                  list("vsk", c(0, 1, 0.8, 0.02)))) {
    lambda <- cs[[2]]
    m <- de_integral(function(q, u) q, 1, lambda, cs[[1]])
    mu <- vapply(c(2, 5), function(k) de_integral(function(q, u) q - m, k, lambda, cs[[1]]), 0)
    got <- qxdist:::form_moment_ratios(qxdist:::moment_form(lambda, cs[[1]]), 5L)
    expect_equal(got[5], mu[2] / mu[1]^2.5, tolerance = 1e-9, label = cs[[1]])
  }
})

test_that("the engine's log Q' is that of the multiple-precision Q', and its form gives Q", {
  skip_if_not_installed("Rmpfr")
  u <- c(1e-300, 1e-12, 0.3, 0.5, 0.9, 1 - 2^-40)
  um <- Rmpfr::mpfr(u, ref_bits)
  for (cs in list(list("fmkl", c(0, 1, 0.2, -0.1)), list("rs", c(0, -1, -0.2, -0.1)),
                  list("fm5", c(1, 2, 0.2, 0.3, 0.4)), list("vsk", c(0, 2, 0.3, 0.5)))) {
    want <- as.numeric(log(ref_q(um, 1 - um, cs[[2]], cs[[1]])$dq))
    expect_equal(qxdist:::engine_log_dquantile(u, cs[[2]], cs[[1]]), want,
                 tolerance = 1e-14, label = cs[[1]])
    f <- qxdist:::common_form(cs[[2]], cs[[1]])
    g <- function(s, p) if (p == 0) log(s) else (s^p - 1) / p
    expect_equal(f$a + f$w1 * g(0.3, f$p1) - f$w2 * g(0.7, f$p2), qqx(0.3, cs[[2]], cs[[1]]))
  }
  expect_true(is.nan(qxdist:::engine_log_dquantile(1.5, c(0, 1, 0, 0), "fmkl")))
})

# Mean, variance with divisor n - 1, skewness and kurtosis of a sample.
plain_sample_moments <- function(x) {
  d <- x - mean(x)
  c(mean(x), var(x), mean(d^3) / mean(d^2)^1.5, mean(d^4) / mean(d^2)^2)
}

test_that("the moment fit's law has the sample's moments, by integrals of its Q", {
  set.seed(61)
  cases <- list(list("fmkl", c(0, 1, 0.1, 0.2)), list("rs", c(0, 0.2, 0.15, 0.12)),
                list("vsk", c(2, 1, 0.3, 0.2)))
  for (cs in cases) {
    x <- rqx(300, cs[[2]], cs[[1]])
    fit <- qx_fit(x, cs[[1]], "moments")
    expect_false(fit$approximate)
    expect_equal(unname(ref_moments(coef(fit), cs[[1]])), plain_sample_moments(x),
                 tolerance = 1e-7, label = cs[[1]])
    # every candidate solves the equations, and the best one covers the data
    expect_true(all(fit$candidates$residual < 1e-9))
    expect_true(fit$candidates$covers[1])
  }
})

test_that("the percentile fit's quantiles have the statistics of the sample quantiles", {
  set.seed(62)
  stats_of <- function(q) c(q[3], q[5] - q[1], (q[3] - q[1]) / (q[5] - q[3]),
                            (q[4] - q[2]) / (q[5] - q[1]))
  for (cs in list(list("fmkl", c(0, 1, 0.1, 0.2), 0.1), list("rs", c(0, 0.2, 0.15, 0.12), 0.05),
                  list("vsk", c(2, 1, 0.3, 0.2), 0.2))) {
    x <- rqx(300, cs[[2]], cs[[1]])
    probs <- c(cs[[3]], 0.25, 0.5, 0.75, 1 - cs[[3]])
    fit <- allow_outside_support(qx_fit(x, cs[[1]], "percentile", control = list(u = cs[[3]])))
    expect_equal(stats_of(qqx(probs, coef(fit), cs[[1]])), stats_of(quantile(x, probs, names = FALSE)),
                 tolerance = 1e-9, label = cs[[1]])
    expect_true(all(is.finite(vcov(fit))))
  }
  x <- rqx(100, c(0, 1, 0.1, 0.2), "fmkl")
  for (bad in list(list(u = 0.3), list(u = 0), list(u = c(0.1, 0.2)), list(u = "a")))
    expect_error(qx_fit(x, "fmkl", "percentile", control = bad), "'control\\$u'")
  expect_error(qx_fit(x, "fmkl", "percentile", control = list(v = 1)), "'control'.*only 'u'")
  # Half the values tied at the median: its lower tail has no length.
  expect_error(qx_fit(c(rep(3, 50), 1, 2, 4, 5, 6), "fmkl", "percentile"), "tied")
})

test_that("the moment and percentile fits' standard errors match the spread of replicated fits", {
  # The reference: the standard deviation of 15 refits of fresh samples.
  # That is within 40 % of the truth at two of its standard errors, and one
  # fit's standard errors vary by about 10 %: a ratio outside (0.5, 2) is a
  # fault, not chance.
  set.seed(63)
  lambda <- c(0, 1, 0.15, 0.25)
  for (cs in list(list("percentile", 15), list("moments", 15))) {
    method <- cs[[1]]
    fits <- replicate(cs[[2]], coef(allow_outside_support(qx_fit(rqx(1000, lambda, "fmkl"), "fmkl", method))))
    fit <- allow_outside_support(qx_fit(rqx(1000, lambda, "fmkl"), "fmkl", method))
    ratio <- sqrt(diag(vcov(fit))) / apply(fits, 1, sd)
    expect_true(all(ratio > 0.5 & ratio < 2), label = paste(method, toString(signif(ratio, 3))))
  }
})

test_that("matching fits of real data sets give a fit, exact or flagged approximate, never an error", {
  sets <- list(eruptions = faithful$eruptions, precip = precip, islands = islands,
               stackloss = stackloss$stack.loss)
  for (name in names(sets)) for (method in c("lmom", "moments", "percentile")) {
    fit <- allow_outside_support(qx_fit(sets[[name]], "fmkl", method))
    label <- paste(name, method)
    expect_true(qx_valid(coef(fit), "fmkl"), label = label)
    expect_true(fit$approximate || fit$objective < 1e-9, label = label)
    expect_identical(is.null(attr(vcov(fit), "reason")), all(is.finite(vcov(fit))))
  }
})
