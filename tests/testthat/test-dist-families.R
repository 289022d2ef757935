# The per-family d/p/q/r functions: the same values as dqx/pqx/qqx/rqx,
# base R's recycling and NaN conventions, and the fitting tools that find
# them by name.

# One valid and one invalid parameter set per parameterisation, named as the
# family's arguments.
cases <- list(
  fmkl = list(valid = c(l1 = 0.5, l2 = 2, l3 = 0.1, l4 = -0.2),
              invalid = c(l1 = 0, l2 = -1, l3 = 0, l4 = 0)),
  rs = list(valid = c(l1 = 0, l2 = 0.2, l3 = 0.1, l4 = 0.3),
            invalid = c(l1 = 0, l2 = 1, l3 = -0.3, l4 = 0.2)),
  fm5 = list(valid = c(l1 = 1, l2 = 2, l3 = 0.2, l4 = -0.1, l5 = 0.4),
             invalid = c(l1 = 0, l2 = -1, l3 = 0.2, l4 = 0.3, l5 = 0.4)),
  vsk = list(valid = c(alpha = 0, beta = 1, delta = 0.3, lambda = -0.2),
             invalid = c(alpha = 0, beta = 1, delta = 2, lambda = 0.3)))

family_fun <- function(kind, param) get(paste0(kind, param), mode = "function")
call_family <- function(kind, param, first, pars, ...)
  do.call(family_fun(kind, param), c(list(first), as.list(pars), list(...)))

test_that("each function gives exactly what dqx, pqx, qqx and rqx give", {
  for (param in names(cases)) {
    lambda <- cases[[param]]$valid
    x <- qqx(c(1e-12, 0.01, 0.3, 0.5, 0.9, 1 - 1e-9), unname(lambda), param)
    for (lt in c(TRUE, FALSE)) for (lg in c(TRUE, FALSE)) {
      expect_identical(call_family("p", param, x, lambda, lower.tail = lt, log.p = lg),
                       pqx(x, unname(lambda), param, lt, lg), label = param)
      p <- if (lg) log(c(1e-9, 0.2, 0.7)) else c(1e-9, 0.2, 0.7)
      expect_identical(call_family("q", param, p, lambda, lower.tail = lt, log.p = lg),
                       qqx(p, unname(lambda), param, lt, lg), label = param)
    }
    expect_identical(call_family("d", param, x, lambda, log = TRUE),
                     dqx(x, unname(lambda), param, log = TRUE), label = param)
    set.seed(7)
    drawn <- call_family("r", param, 6, lambda)
    set.seed(7)
    expect_identical(drawn, rqx(6, unname(lambda), param), label = param)
  }
})

test_that("parameters recycle over the data, each value under its own set", {
  # two varying parameters that make four distinct sets between them
  x <- seq(-2, 3, length.out = 12)
  l1 <- rep(c(0, 1), 6)
  l3 <- rep(c(0.1, 0.1, -0.2, -0.2), 3)
  expected <- vapply(seq_along(x), function(i) pqx(x[i], c(l1[i], 1, l3[i], 0.2)), 0)
  expect_identical(pfmkl(x, l1, 1, l3, 0.2), expected)
  # a set per value, in any order, on one thread or two
  saved <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)
  on.exit(if (is.na(saved)) Sys.unsetenv("QXDIST_NUM_THREADS") else
    Sys.setenv(QXDIST_NUM_THREADS = saved))
  set.seed(5)
  x <- rnorm(5000)
  l3 <- runif(5000, -0.2, 0.3)
  one <- sample(5000, 50)
  Sys.setenv(QXDIST_NUM_THREADS = 2)
  whole <- dfmkl(x, 0, 1, l3, 0.1, log = TRUE)
  expect_identical(whole[one], vapply(one, function(i) dqx(x[i], c(0, 1, l3[i], 0.1), log = TRUE), 0))
  Sys.setenv(QXDIST_NUM_THREADS = 1)
  expect_identical(dfmkl(x, 0, 1, l3, 0.1, log = TRUE), whole)
  expect_identical(qfmkl(pnorm(x), 0, 1, l3, 0.1)[one],
                   vapply(one, function(i) qqx(pnorm(x[i]), c(0, 1, l3[i], 0.1)), 0))
})

test_that("the result has the longest argument's length and attributes", {
  m <- matrix(c(0.1, 0.2, 0.3, 0.4), 2, dimnames = list(c("a", "b"), NULL))
  expect_identical(attributes(dfmkl(m, 0, 1, 0.1, 0.1)), attributes(m))
  # a parameter longer than the data: its attributes, data recycled
  l1 <- c(u = 0, v = 1, w = 2)
  out <- pvsk(c(0.5, 1), l1, 1, 0.3, 0.2)
  expect_identical(names(out), names(l1))
  expected <- c(pqx(0.5, c(0, 1, 0.3, 0.2), "vsk"), pqx(1, c(1, 1, 0.3, 0.2), "vsk"),
                pqx(0.5, c(2, 1, 0.3, 0.2), "vsk"))
  expect_identical(unname(out), expected)
  expect_identical(qrs(numeric(0), 0, 0.2, 0.1, 0.3), numeric(0))
  expect_identical(pfm5(1, 0, 1, numeric(0), 0.1, 0.2), numeric(0))
  expect_identical(pfmkl(1L, 0, 1, 0, 0), plogis(1))
})

test_that("an invalid parameter set gives NaN with one warning; NA gives NA", {
  for (param in names(cases)) {
    good <- cases[[param]]$valid
    bad <- cases[[param]]$invalid
    # valid, invalid, valid, invalid: two invalid groups, one warning
    pars <- Map(function(g, b) c(g, b, g, b), good, bad)
    x <- c(0.3, 0.3, 0.3, NA)
    for (kind in c("d", "p", "q")) {
      expect_warning(out <- call_family(kind, param, x, pars), "NaNs produced",
                     label = paste0(kind, param))
      expect_identical(is.nan(out), c(FALSE, TRUE, FALSE, FALSE))
      expect_true(is.na(out[4]) && !is.nan(out[4]))  # NA data stay NA
      expect_identical(out[1], call_family(kind, param, 0.3, good))
    }
    na_pars <- replace(as.list(good), 3, list(c(NA, NaN)))
    expect_silent(out <- call_family("p", param, 0.3, na_pars))
    expect_true(is.na(out[1]) && !is.nan(out[1]) && is.nan(out[2]))
    expect_warning(drawn <- call_family("r", param, 2, Map(c, good, bad)),
                   "NAs produced")
    expect_true(is.finite(drawn[1]) && is.nan(drawn[2]))
  }
})

test_that("probabilities outside [0, 1] give NaN with one warning", {
  expect_warning(out <- qfmkl(c(-0.5, 0.5, 1.5), 0, 1, c(0, 0.1, 0.2), 0),
                 "NaNs produced")
  expect_identical(is.nan(out), c(TRUE, FALSE, TRUE))
  expect_warning(qfmkl(0.1, 0, 1, 0, 0, log.p = TRUE), "NaNs produced")
})

test_that("bad arguments give errors that name them", {
  errors <- list(
    list(quote(pfmkl("1", 0, 1, 0, 0)), "'q' must be numeric"),
    list(quote(dfmkl(factor(1), 0, 1, 0, 0)), "'x' must be numeric"),
    list(quote(pvsk(1, 0, 1, "a", 0)), "'delta' must be numeric"),
    list(quote(dfm5(1, l3 = 0, l4 = 0)), "\"l5\" is missing"),
    list(quote(pfmkl(1, 0, 1, 0, 0, lower.tail = NA)), "'lower.tail' must be TRUE or FALSE"),
    list(quote(rrs(-1, 0, 0.2, 0.1, 0.3)), "'n' must be a non-negative number"),
    list(quote(dfmkl(1, l1_ = 0, l3 = 0, l4 = 0)), "unused argument"))
  for (e in errors) expect_error(eval(e[[1]]), e[[2]], label = deparse(e[[1]]))
})

test_that("fitdistrplus and MASS fit by name and reach qx_fit's maximum", {
  skip_if_not_installed("fitdistrplus")
  skip_if_not_installed("MASS")
  truth <- c(l1 = 1, l2 = 2, l3 = 0.2, l4 = 0.1)
  set.seed(42)
  x <- rfmkl(400, 1, 2, 0.2, 0.1)
  start <- list(l1 = 0.8, l2 = 1.5, l3 = 0.1, l4 = 0.15)
  # fitdistrplus's own check of the d/p/q conventions, for every family
  for (param in names(cases)) {
    checks <- fitdistrplus:::testdpqfun(param, start.arg = as.list(cases[[param]]$valid))
    expect_true(all(checks$ok), info = paste(param, checks$txt, collapse = "; "))
  }

  by_fitdist <- suppressWarnings(fitdistrplus::fitdist(x, "fmkl", start = start))
  by_fitdistr <- suppressWarnings(MASS::fitdistr(x, dfmkl, start = start))
  expect_identical(by_fitdist$convergence, 0L)
  expect_equal(by_fitdist$estimate, by_fitdistr$estimate, tolerance = 2e-3)
  expect_equal(by_fitdist$estimate, truth, tolerance = 0.3)
  at_truth <- sum(dfmkl(x, 1, 2, 0.2, 0.1, log = TRUE))
  expect_gte(by_fitdist$loglik, at_truth)
  expect_gte(by_fitdistr$loglik, at_truth)
  # the package's own fitter finds the same maximum
  expect_equal(by_fitdist$loglik, qx_fit(x, "fmkl", "mle")$loglik, tolerance = 1e-6)
})

test_that("goftest finds the distribution function by name", {
  skip_if_not_installed("goftest")
  pars <- cases$vsk$valid
  set.seed(3)
  x <- rvsk(200, 0, 1, 0.3, -0.2)
  u <- pqx(x, unname(pars), "vsk")
  for (test in list(goftest::ad.test, goftest::cvm.test)) {
    by_name <- test(x, "pvsk", alpha = 0, beta = 1, delta = 0.3, lambda = -0.2)
    expect_identical(by_name$statistic, test(u, "punif")$statistic)
    expect_identical(by_name$p.value, test(u, "punif")$p.value)
  }
})
