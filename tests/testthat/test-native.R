# The module's .C contract, as R code sees it.

# The search itself (iteration limits, pulled-in brackets, NaN, n <= 0) is
# tested natively, in tests/native/module; here only what R alone can see:
# .C's marshalling, the routing of failures into R errors, and the
# installed libraries' symbols.

test_that(".C passes each family's parameters, data and results, NA and NaN included", {
  x <- c(0, 1, -2, 5)
  u <- distfunc("fmkl", c(0, 1, 0, 0), x)
  expect_identical(u[1], 0.5)
  expect_equal(u, plogis(x), tolerance = 1e-10)
  expect_equal(distfunc("fm5", c(0, 1, 0, 0, 0), x), u, tolerance = 1e-10)
  expect_equal(distfunc("vsk", c(0, 2, 0.5, 0), x), u, tolerance = 1e-10)
  expect_equal(distfunc("rs", c(0, -1, -0.5, -0.5), 1), 0.78005, tolerance = 1e-5)
  expect_identical(distfunc("fmkl", c(0, 1, 0, 0), c(NA_real_, NaN, 0)), c(0, 0, 0.5))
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
