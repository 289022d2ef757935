# The R conventions of dqx, pqx, qqx and rqx: vectorising, attributes,
# special values, support ends and errors.

families <- list(fmkl = c(0, 1, 0.1, -0.2), rs = c(0, 0.2, 0.1, 0.3),
                 fm5 = c(1, 2, 0.2, -0.1, 0.4), vsk = c(0, 1, 0.3, -0.2))

test_that("names, dim, NA, NaN and length 0 are kept as pnorm keeps them", {
  for (param in names(families)) {
    lambda <- families[[param]]
    m <- matrix(c(-1, 0, NA, NaN, 0.1, 2), 2, dimnames = list(c("a", "b"), NULL))
    for (f in list(pqx, dqx)) {
      out <- f(m, lambda, param)
      expect_identical(attributes(out), attributes(m))
      expect_identical(is.na(out), is.na(m))
      expect_true(is.nan(out[2, 2]) && !is.nan(out[1, 2]))
      expect_identical(f(numeric(0), lambda, param), numeric(0))
    }
    expect_identical(names(qqx(c(a = 0.1, b = NA), lambda, param)), c("a", "b"))
    expect_identical(qqx(numeric(0), lambda, param), numeric(0))
    expect_identical(pqx(NA, lambda, param), NA_real_)
    expect_identical(pqx(3L, lambda, param), pqx(3, lambda, param))
  }
})

test_that("a vectorised call is identical to element-wise calls", {
  for (param in names(families)) {
    lambda <- families[[param]]
    x <- c(qqx(c(1e-200, 1e-8, 1e-3, 0.2, 0.5, 0.9, 1 - 1e-6), lambda, param), -Inf, Inf)
    for (lt in c(TRUE, FALSE)) for (lg in c(TRUE, FALSE)) {
      expect_identical(pqx(x, lambda, param, lt, lg),
                       vapply(x, pqx, 0, lambda, param, lt, lg))
      expect_identical(qqx(c(0.1, 0.7), lambda, param, lt),
                       vapply(c(0.1, 0.7), qqx, 0, lambda, param, lt))
    }
    expect_identical(dqx(x, lambda, param), vapply(x, dqx, 0, lambda, param))
  }
})

test_that("support ends: probability exactly 0 or 1; density the limit from inside, 0 beyond", {
  # bounded both sides: FMKL with positive exponents, support [-1/3, 1/2]
  lambda <- c(0, 2, 1.5, 1)
  ends <- qqx(c(0, 1), lambda)
  expect_equal(ends, c(-1 / 3, 0.5))
  x <- c(-Inf, -5, ends, 7, Inf)
  expect_identical(pqx(x, lambda), c(0, 0, 0, 1, 1, 1))
  expect_identical(pqx(x, lambda, lower.tail = FALSE), c(1, 1, 1, 0, 0, 0))
  expect_identical(pqx(x, lambda, log.p = TRUE), c(-Inf, -Inf, -Inf, 0, 0, 0))
  # Q'(0) = 1/2 and Q'(1) = 1, as dunif and dexp give the limit at a closed end
  expect_equal(dqx(x, lambda), c(0, 0, 2, 1, 0, 0))
  expect_equal(dqx(x, lambda, log = TRUE), c(-Inf, -Inf, log(2), 0, -Inf, -Inf))
  expect_equal(dqx(-1, c(0, 1, 1, 1)), dunif(-1, -1, 1))
  expect_equal(dqx(0, c(0, 1, 1, 0), "vsk"), dexp(0))
  expect_identical(dqx(-1, c(0, 1, 0.5, 0.5), "vsk"), 0)  # Q'(0) infinite: density 0
  # unbounded: only the infinities are at the ends
  expect_identical(pqx(c(-Inf, Inf), c(0, 1, 0, 0)), c(0, 1))
})

test_that("values just inside a support end, or in a far tail, get an answer", {
  # positive probability below any tolerance, and values beyond the
  # pulled-in bracket of a negative exponent
  lambda <- c(0, 2, 1.5, 1)
  tiny <- pqx(-1 / 3 + 1e-15, lambda)
  expect_gt(tiny, 0)
  expect_lt(tiny, 1e-9)
  heavy <- c(0, 1, -0.5, -0.5)
  x <- qqx(c(1e-30, 1e-12, 1 - 1e-12), heavy)
  expect_equal(pqx(x, heavy), c(1e-30, 1e-12, 1 - 1e-12), tolerance = 1e-12)
  expect_silent(pqx(c(-1e300, 1e300), heavy))
})

test_that("the native iteration limit is never passed on as an answer", {
  x <- c(-3, 0.2, 4)
  expect_equal(pqx(x, c(0, 1, 0, 0), max.iter = 1), plogis(x), tolerance = 1e-14)
  expect_equal(dqx(x, c(0, 1, 0, 0), max.iter = 1), dlogis(x), tolerance = 1e-14)
})

test_that("qqx follows R's conventions for p outside [0, 1]", {
  expect_warning(out <- qqx(c(-0.1, 0.5, 2), c(0, 1, 0, 0)), "NaNs produced")
  expect_identical(out, c(NaN, 0, NaN))
  expect_identical(qqx(c(0, 1), c(0, 1, 0, 0)), c(-Inf, Inf))
  expect_identical(qqx(0, c(0, 1, 0, 0), log.p = TRUE), Inf)
  expect_equal(qqx(log(0.25), c(0, 1, 0, 0), lower.tail = FALSE, log.p = TRUE), log(3))
})

test_that("rqx draws Q(U) from R's generator", {
  set.seed(42)
  u <- runif(5)
  set.seed(42)
  expect_identical(rqx(5, families$fm5, "fm5"), qqx(u, families$fm5, "fm5"))
  expect_length(rqx(c(9, 9, 9), families$rs, "rs"), 3)
  expect_identical(rqx(0, families$rs, "rs"), numeric(0))
})

test_that("bad arguments are R errors that name the argument", {
  lambda <- c(0, 1, 0, 0)
  errors <- list(
    list(quote(pqx(1, c(0, 1, 0))), "'lambda' must have 4 elements"),
    list(quote(pqx(1, c(0, 1, 0, 0), "fm5")), "'lambda' must have 5 elements"),
    list(quote(pqx(1, c("0", "1", "0", "0"))), "'lambda' must be numeric"),
    list(quote(dqx(1, c(0, NA, 0, 0))), "'lambda' must not contain NA"),
    list(quote(qqx(0.5, c(0, 1, 0, 0), "fmkk")),
         "'param' must be one of \"fmkl\", \"rs\", \"fm5\", \"vsk\", not \"fmkk\""),
    list(quote(pqx(1, lambda, NA_character_)), "'param' must be one of"),
    list(quote(pqx("1", lambda)), "'q' must be numeric"),
    list(quote(dqx(factor(1), lambda)), "'x' must be numeric"),
    list(quote(qqx(list(0.5), lambda)), "'p' must be numeric"),
    list(quote(pqx(1, lambda, lower.tail = NA)), "'lower.tail' must be TRUE or FALSE"),
    list(quote(pqx(1, lambda, log.p = "yes")), "'log.p' must be TRUE or FALSE"),
    list(quote(dqx(1, lambda, log = NULL)), "'log' must be TRUE or FALSE"),
    list(quote(rqx(-1, lambda)), "'n' must be a non-negative number"),
    list(quote(rqx(NA, lambda)), "'n' must be a non-negative number"),
    list(quote(rqx("2", lambda)), "'n' must be a non-negative number"),
    list(quote(rqx(1e20, lambda)), "'n' = 1e+20 is more draws than one vector can hold"),
    list(quote(rfmkl(1e20, 0, 1, 0, 0)), "'n' = 1e+20 is more draws"),
    list(quote(pqx(1, c(0, -1, 0, 0))), "does not define a distribution"),
    list(quote(qqx(0.5, c(0, 1, 0, 0), "rs")), "does not define a distribution"),
    list(quote(rqx(2, c(0, 1, 2, 0.5), "vsk")), "does not define a distribution"),
    list(quote(dqx(0, c(0, 1, 0, Inf))), "does not define a distribution"))
  for (e in errors) expect_error(eval(e[[1]]), e[[2]], fixed = TRUE,
                                 label = deparse(e[[1]]))
})

test_that("the tuning arguments are accepted and change nothing", {
  for (param in names(families)) {
    lambda <- families[[param]]
    x <- qqx(c(1e-20, 1e-3, 0.01, 0.3, 0.6, 0.999), lambda, param)
    for (tuning in list(list(tol = 0), list(tol = 4e-4), list(max.iter = 2L))) {
      expect_identical(do.call(pqx, c(list(x, lambda, param), tuning)), pqx(x, lambda, param))
      expect_identical(do.call(dqx, c(list(x, lambda, param), tuning)), dqx(x, lambda, param))
    }
  }
})

test_that("logical and integer arguments count as numbers, as in pnorm and rnorm", {
  expect_identical(pqx(1, c(FALSE, TRUE, FALSE, FALSE)), pqx(1, c(0, 1, 0, 0)))
  expect_identical(dqx(TRUE, c(0L, 1L, 0L, 0L)), dqx(1, c(0, 1, 0, 0)))
  expect_identical(pfmkl(1, TRUE, TRUE, 0, 0), pfmkl(1, 1, 1, 0, 0))
  set.seed(1)
  one <- rqx(TRUE, c(0, 1, 0, 0))
  set.seed(1)
  expect_identical(one, rqx(1, c(0, 1, 0, 0)))
  expect_length(rfmkl(TRUE, 0, 1, 0, 0), 1)
  expect_length(rqx(c(TRUE, TRUE), c(0, 1, 0, 0)), 2)
})

test_that("pqx and dqx never print and never fail for valid parameters", {
  # Extreme scales and locations, including one where the scale is lost
  # beside the location in double precision; NaN and infinite data.
  child <- in_child(c(
    "sets <- list(list('fmkl', c(1e16, 1, 0.1, 0.1)), list('fmkl', c(0, 1e-12, -0.3, 2)),",
    "  list('rs', c(5, 1e9, 0.2, 0.01)), list('rs', c(0, -1, -1, 1)),",
    "  list('fm5', c(0, 1, 1, 1, 3)), list('fm5', c(0, 1, 0, 0, 1)),",
    "  list('vsk', c(-1e10, 1e-5, 1, 0)), list('vsk', c(0, 1, 0, -2)))",
    "for (s in sets) {",
    "  q <- qqx(c(0, 1e-300, 1e-12, 4e-4, 0.3, 0.5, 0.9995, 1 - 1e-12, 1), s[[2]], s[[1]])",
    "  x <- c(q, q * (1 + 1e-15), -1e308, 1e308, -Inf, Inf, NaN, NA)",
    "  p <- pqx(x, s[[2]], s[[1]]); d <- dqx(x, s[[2]], s[[1]])",
    "  stopifnot(all(p >= 0 & p <= 1, na.rm = TRUE), all(d >= 0, na.rm = TRUE),",
    "            sum(is.na(p)) == 2, all(diff(p[order(x)][1:18]) >= 0))",
    "}",
    "cat('done')"))
  expect_identical(child$err, character(0))
  expect_identical(child$out, "done")
})
