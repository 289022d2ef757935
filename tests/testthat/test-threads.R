# Threads as the R user sees them: the count in force and its setting, and
# threaded calls of the installed library in a forked child and on a socket
# cluster.

thread_variables <- c("QXDIST_NUM_THREADS", "OMP_NUM_THREADS", "OMP_THREAD_LIMIT",
                      "_R_CHECK_LIMIT_CORES_")

# Runs code with the thread variables set as given (NA: unset), then puts
# them back.
with_thread_variables <- function(values, code) {
  saved <- Sys.getenv(thread_variables, unset = NA)
  on.exit({
    Sys.unsetenv(thread_variables)
    if (any(!is.na(saved))) do.call(Sys.setenv, as.list(saved[!is.na(saved)]))
  })
  Sys.unsetenv(thread_variables)
  values <- values[!is.na(values)]
  if (length(values)) do.call(Sys.setenv, as.list(values))
  code
}

test_that("qx_threads() follows the variables in order", {
  half <- with_thread_variables(c(), qx_threads())
  expect_gte(half, 1L)
  cases <- list(
    list(c(QXDIST_NUM_THREADS = "5", OMP_NUM_THREADS = "3"), 5L),
    list(c(OMP_NUM_THREADS = "3,2"), 3L),
    list(c(QXDIST_NUM_THREADS = "7", OMP_THREAD_LIMIT = "4"), 4L),
    list(c(QXDIST_NUM_THREADS = "7", `_R_CHECK_LIMIT_CORES_` = "TRUE"), 2L),
    list(c(QXDIST_NUM_THREADS = "7", `_R_CHECK_LIMIT_CORES_` = "false"), 7L),
    list(c(OMP_NUM_THREADS = " 4 "), 4L))
  for (k in cases)
    expect_identical(with_thread_variables(k[[1]], qx_threads()), k[[2]],
                     label = paste(names(k[[1]]), k[[1]], collapse = ", "))
  # an invalid setting counts as unset, with a warning that names it
  invalid <- list(
    list(c(QXDIST_NUM_THREADS = "2.5", OMP_NUM_THREADS = "3"), 3L, "QXDIST_NUM_THREADS = \"2.5\""),
    list(c(QXDIST_NUM_THREADS = "0", OMP_NUM_THREADS = "4"), 4L, "QXDIST_NUM_THREADS = \"0\""),
    list(c(QXDIST_NUM_THREADS = "four"), half, "QXDIST_NUM_THREADS = \"four\""),
    list(c(OMP_NUM_THREADS = ",3"), half, "OMP_NUM_THREADS = \",3\""),
    list(c(QXDIST_NUM_THREADS = "5", OMP_THREAD_LIMIT = "-1"), 5L, "OMP_THREAD_LIMIT = \"-1\""),
    # a count above the cap is capped, with a warning as well
    list(c(QXDIST_NUM_THREADS = "100000"), 256L, "QXDIST_NUM_THREADS = \"100000\" is above"),
    list(c(OMP_NUM_THREADS = "1000"), 256L, "OMP_NUM_THREADS = \"1000\" is above"))
  for (k in invalid) {
    expect_warning(count <- with_thread_variables(k[[1]], qx_threads()), k[[3]], fixed = TRUE)
    expect_identical(count, k[[2]])
  }
})

test_that("qx_threads(n) sets the count for later calls and NULL restores the default", {
  with_thread_variables(c(OMP_NUM_THREADS = "3"), {
    expect_identical(withVisible(qx_threads(6))$value, 3L)
    expect_false(withVisible(qx_threads(6))$visible)
    expect_identical(Sys.getenv("QXDIST_NUM_THREADS"), "6")
    expect_identical(qx_threads(), 6L)
    expect_identical(qx_threads(NULL), 6L)
    expect_identical(qx_threads(), 3L)
  })
  for (bad in list(0, -1, 2.5, NA, NA_integer_, Inf, 257, "4", c(2, 3), numeric(0), TRUE))
    expect_error(with_thread_variables(c(), qx_threads(bad)),
                 "argument 'threads' must be a whole number from 1 to 256",
                 label = deparse(bad))
})

# Large enough for several threads and several interrupt checks.
threaded_data <- function() qqx(seq(0.001, 0.999, length.out = 3e5), c(0, 1, 0.1, 0.2))

test_that("a forked child makes threaded calls after its parent did", {
  skip_on_os("windows")
  skip_if_not_installed("parallel")
  x <- threaded_data()
  lambda <- c(0, 1, 0.1, 0.2)
  with_thread_variables(c(QXDIST_NUM_THREADS = "4"), {
    parent <- distfunc("fmkl", lambda, x)
    # the failure leaves through R's error after the workers joined (VSK
    # reports through the error message alone)
    expect_error(distfunc("vsk", c(0, 1, 0.5, 0.3), c(seq(-1.5, 1.5, length.out = 3e5), 1e3)),
                 "index 300000, value: 1000.000000", fixed = TRUE)
    job <- parallel::mcparallel({
      first <- distfunc("fmkl", lambda, x)
      list(first, distfunc("rs", c(0, 0.1975, 0.1349, 0.1349), x[1:5e4]))
    })
    child <- parallel::mccollect(job, wait = FALSE, timeout = 120)
    if (is.null(child)) tools::pskill(job$pid)
    expect_false(is.null(child), label = "the child finished in time")
    child <- child[[1L]]
  })
  one_thread <- with_thread_variables(c(QXDIST_NUM_THREADS = "1"), list(
    distfunc("fmkl", lambda, x),
    distfunc("rs", c(0, 0.1975, 0.1349, 0.1349), x[1:5e4])))
  expect_identical(parent, one_thread[[1L]])
  expect_identical(child, one_thread)
})

test_that("a socket cluster gives the same results as one process", {
  skip_on_cran()
  skip_if_not_installed("parallel")
  cl <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(libs) {
    .libPaths(libs)
    library(qxdist)
    qx_threads(1)
  }, .libPaths())
  x <- seq(-3, 3, length.out = 2e4)
  lambda <- c(0, 1, 0.1, -0.2)
  parts <- parallel::clusterApply(cl, parallel::splitIndices(length(x), 2L),
                                  function(i, x, lambda) pqx(x[i], lambda), x, lambda)
  expect_identical(unlist(parts), pqx(x, lambda))
})
