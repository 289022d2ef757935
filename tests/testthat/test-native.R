# The module's .C contract, as R code sees it.

test_that("the logistic case solves from infinite bracket ends", {
  x <- c(0, 1, -2, 5)
  u <- distfunc("fmkl", c(0, 1, 0, 0), x)
  expect_identical(u[1], 0.5)
  expect_equal(u, plogis(x), tolerance = 1e-10)
  expect_equal(distfunc("fm5", c(0, 1, 0, 0, 0), x), u, tolerance = 1e-10)
  expect_equal(distfunc("vsk", c(0, 2, 0.5, 0), x), u, tolerance = 1e-10)
})

test_that("the linear case stops in its 34th iteration", {
  after34 <- 0.75 - 0.75 * 2^-33
  cases <- list(list("fmkl", c(0, 2, 1, 1), 0.25), list("rs", c(0, 1, 1, 1), 0.5),
                list("fm5", c(0, 2, 1, 1, 0), 0.25), list("vsk", c(0, 1, 0.5, 1), 0.25))
  for (k in cases) {
    expect_identical(distfunc(k[[1]], k[[2]], k[[3]], max_it = 34L), after34)
    expect_identical(distfunc(k[[1]], k[[2]], k[[3]], max_it = 33L), 0)
    expect_identical(distfunc(k[[1]], k[[2]], 0, max_it = 1L), 0.5)
  }
})

test_that("a negative exponent pulls both ends in; swapped ends are not pulled in", {
  p <- c(0, 1, -0.1, 0.2)
  # Q(u) = u - 1.5: -0.6 = Q(0.9) lies outside the pulled-in [0.25, 0.75]
  expect_error(distfunc("vsk", c(0, 1, -0.5, 1), -0.6, xacc = 0.25),
               "u1: 0.250000 u2: 0.750000", fixed = TRUE)
  expect_equal(distfunc("vsk", c(0, 1, -0.5, 1), -0.6), 0.9, tolerance = 1e-10)
  swapped <- distfunc("fmkl", p, 4.975, u1 = 1, u2 = 0)
  expect_gt(swapped, 1 - 2e-10)
  expect_lt(swapped, 1)
  # RS is never pulled in: its ends are infinite here and still bracket
  expect_equal(distfunc("rs", c(0, -1, -0.5, -0.5), 1), 0.78005, tolerance = 1e-5)
})

test_that("NaN parameters and data give 0 silently", {
  for (fam in c("fmkl", "rs", "vsk"))
    expect_identical(distfunc(fam, c(0, NaN, 1, 1), c(0.1, 0)), c(0, 0))
  expect_identical(distfunc("fm5", c(0, 1, 0, 0, 0), c(NaN, 0)), c(0, 0.5))
  expect_identical(distfunc("fmkl", c(0, 1, 0, 0), NA_real_), 0)
})

test_that("max_it < 1 gives 0 but the bracket is still tested", {
  expect_identical(distfunc("fmkl", c(0, 1, 0, 0), c(0, 1), max_it = 0L), c(0, 0))
  expect_identical(distfunc("vsk", c(0, 1, 0.5, 1), 0.1, max_it = -1L), 0)
  expect_error(distfunc("vsk", c(0, 1, 0.5, 1), 2, max_it = 0L), "index 0")
})

test_that("n <= 0 writes nothing", {
  for (n in c(0L, -2L))
    expect_identical(distfunc("fmkl", c(0, 2, 1, 1), 9, n = n), 0)
})

test_that("a VSK failure is one R error with the search state", {
  err <- tryCatch(distfunc("vsk", c(0, 1, 0.5, 1), c(0.1, 2)),
                  error = conditionMessage)
  expect_identical(err, paste0(
    "Program aborted at parameter values 0.000000, 1.000000, 0.500000, 1.000000\n",
    " The data value being investigated was index 1, value: 2.000000\n",
    " iteration 0, fl: -2.500000 fh: -1.500000 u1: 0.000000 u2: 1.000000 df: 1.000000"))
})

test_that("FMKL, RS and FM5 failures print their report, then signal an R error", {
  reports <- list(
    list(call = 'distfunc("fmkl", c(0, 2, 1, 1), 0.6)',
         err = c("C code aborted at parameter values 0.000000, 2.000000, 1.000000, 1.000000",
                 "The data value being investigated was index 0 value: 0.600000"),
         message = "C code numerical failure"),
    list(call = 'distfunc("rs", c(0, 1, 1, 1), c(0.5, -1))',
         err = c("Program aborted during calculation of F(x)at parameter values 0.000000, 1.000000, 1.000000, 1.000000",
                 "The x value being investigated was index: 1 value: -1.000000"),
         message = "C code numerical failure"),
    list(call = 'distfunc("fm5", c(0, 1, 1, 1, 0), c(0, 2))',
         err = c("Program aborted at parameter values 0.000000, 1.000000, 1.000000, 1.000000 0.000000",
                 "The data value being investigated was index 1 value: 2.000000"),
         message = "C code failure - see error message printed above"))
  helper <- paste(deparse(distfunc), collapse = "\n")
  for (r in reports) {
    child <- in_child(c(paste("distfunc <-", helper),
                        sprintf("cat(tryCatch(%s, error = conditionMessage))", r$call)))
    expect_identical(child$err, r$err)
    expect_identical(child$out, r$message)
  }
})

# The dynamic symbols that an installed library defines.
exported <- function(library) {
  so <- system.file("libs", paste0(library, .Platform$dynlib.ext), package = "qxdist")
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm) || !nzchar(so), "nm or the installed library is missing")
  symbols <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  sub(".* [A-Za-z] ", "", grep(" [A-TV-Za-tv-z] ", symbols, value = TRUE))
}

test_that("the module exports the eight functions and no other, the engine its init alone", {
  expect_setequal(exported("qxdist"),
                  c("qx_fmkl_distfunc", "qx_rs_distfunc", "qx_fm5_distfunc",
                    "qx_vsk_distfunc", "fmkl_funcd", "funcd", "fm5_funcd", "vsk_funcd"))
  expect_setequal(exported("qxengine"), "R_init_qxengine")
})

test_that("a NaN at one bracket end does not turn the search around", {
  # VSK (0, 1, 1, 0) is the exponential law; f is NaN at u = 0
  x <- c(0.1, 1, 3)
  expect_equal(distfunc("vsk", c(0, 1, 1, 0), x), pexp(x), tolerance = 1e-9)
  expect_equal(distfunc("fm5", c(0, 1, 0, 0, 1), x), pexp(x / 2), tolerance = 1e-9)
})
