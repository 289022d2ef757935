# What makes a global fit cheap without changing what it finds: one engine
# pass for a pinned likelihood's value and gradient, the coarse pass's
# shapes in one call, runs that stop once they agree, scaled runs.

fixture_problem <- function(x, param = "fmkl") {
  raw <- qxdist:::fit_data(qxdist:::check_fit_input(x, FALSE), NULL)
  sc <- qxdist:::data_scale(raw)
  data <- qxdist:::standardise_data(raw, sc[["centre"]], sc[["spread"]])
  k <- qxdist:::qx_npar[[param]]
  qxdist:::fit_problem(data, param, "mle", rep(0, k), seq_len(k),
                       qxdist:::check_control(list()), 25)
}

test_that("a pinned likelihood's one pass is the data's value and the gradient with the extremes on the ends", {
  engine <- qxdist:::engine
  set.seed(11)
  x <- sort(rqx(300, c(0, 2, 1.5, 1)))
  w <- rep(1, 300)
  none <- numeric(0)
  lambda <- c(0.01, 2.1, 1.4, 1.1)
  ends <- .Call(engine$qxe_support, "fmkl", lambda)[, 1L]
  for (sides in list(1L, 2L, 1:2)) {
    on_ends <- x
    if (1L %in% sides) on_ends[1L] <- ends[1L]
    if (2L %in% sides) on_ends[300L] <- ends[2L]
    separate <- c(.Call(engine$qxe_loglik, "fmkl", lambda, x, w, none, none, none, FALSE),
                  .Call(engine$qxe_loglik, "fmkl", lambda, on_ends, w, none, none, none, TRUE)[-1L])
    expect_identical(.Call(engine$qxe_loglik_held, "fmkl", lambda, x, w, none, none, none, sides),
                     separate)
  }
  expect_null(.Call(engine$qxe_loglik_held, "fmkl", lambda, x, w, none, none, none, 3L))
})

test_that("the coarse pass's one call per grid gives each shape's validity, ends and quantiles", {
  engine <- qxdist:::engine
  u <- c(0, 0.1, 0.5, 0.93, 1)
  sets <- cbind(c(0, 1, 0.1, -0.2), c(0, 1, 1.5, 3), c(0, -1, 0.2, 0.3))  # the last not valid
  info <- .Call(engine$qxe_coarse_shapes, "fmkl", sets, u)
  expect_equal(info[1L, ], c(1, 1, 0))
  for (j in 1:2) {
    expect_identical(info[2:3, j], .Call(engine$qxe_support, "fmkl", sets[, j])[, 1L])
    expect_identical(info[-(1:5), j], qqx(u, sets[, j], "fmkl"))
  }
  expect_equal(info[4:5, 2L], c(1, 1))  # exponents of 1 or more: finite densities at both ends
  expect_equal(info[4:5, 1L], c(0, 0))
  expect_true(all(is.nan(info[-1L, 3L])))
})

test_that("a thinned stage runs no more of a sub-problem's starts once two of them agree", {
  set.seed(3)
  problem <- fixture_problem(rqx(1000, c(0, 1, 0.1, -0.2)))
  starts <- qxdist:::coarse_pass(problem)$starts
  staged <- qxdist:::refine_stages(problem, starts)
  open <- Filter(function(r) r$thinned && r$pin == "none", staged$history)
  expect_lt(length(open), sum(vapply(starts, function(s) s$pin == "none", NA)))
  expect_lte(length(open), 1L + problem$settings$agree_repeats)
  every <- problem
  every$settings$agree_repeats <- Inf
  all_run <- qxdist:::refine_stages(every, starts)
  expect_equal(qxdist:::best_run(staged$runs)$value, qxdist:::best_run(all_run$runs)$value,
               tolerance = 1e-10)
})

test_that("a run scaled by the curvature at its start reaches the unscaled run's optimum for fewer evaluations", {
  set.seed(3)
  problem <- fixture_problem(rqx(1000, c(0, 1, 0.1, -0.2)))
  start <- list(lambda = c(0.05, 1.1, 0.2, -0.1), pin = "none")
  scaled <- qxdist:::refine(start, problem)
  plain <- problem
  plain$settings$scaled_runs <- FALSE
  unscaled <- qxdist:::refine(start, plain)
  expect_equal(scaled$status, "converged")
  expect_lte(scaled$value, unscaled$value + 1e-10 * abs(unscaled$value))
  expect_lt(scaled$evaluations, unscaled$evaluations)
})
