# Goodness-of-fit statistics and their bootstrap, the diagnostic plot and
# simulate() of a fit.

known <- list(list("fmkl", c(l1 = 0, l2 = 1, l3 = 0.1, l4 = -0.2)),
              list("fmkl", c(l1 = 0, l2 = 2, l3 = 1.5, l4 = 1)),   # bounded
              list("rs", c(l1 = 0, l2 = 0.2, l3 = 0.1, l4 = 0.3)),
              list("fm5", c(l1 = 1, l2 = 2, l3 = 0.2, l4 = -0.1, l5 = 0.4)),
              list("vsk", c(alpha = 0, beta = 1, delta = 0.3, lambda = -0.2)))

test_that("the statistics equal ks.test's and goftest's for known parameters", {
  skip_if_not_installed("goftest")
  set.seed(11)
  for (k in known) {
    param <- k[[1]]
    lambda <- unname(k[[2]])
    x <- rqx(150, lambda, param)
    F <- function(q) pqx(q, lambda, param)
    s <- qxdist:::gof_statistics(x, lambda, param)
    expect_equal(s[["KS"]], unname(ks.test(x, F)$statistic), tolerance = 1e-12,
                 label = param)
    expect_equal(s[["CvM"]], unname(goftest::cvm.test(x, F)$statistic),
                 tolerance = 1e-10, label = param)
    expect_equal(s[["AD"]], unname(goftest::ad.test(x, F)$statistic),
                 tolerance = 1e-10, label = param)
  }
})

test_that("a value at a support end gives a finite Anderson-Darling statistic", {
  lambda <- c(0, 2, 1.5, 1)          # support [-1/3, 1/2]
  x <- qqx(c(0, 0.2, 0.5, 0.7, 1), lambda)  # F(x) = 0 and 1 at the ends
  s <- qxdist:::gof_statistics(x, lambda, "fmkl")
  expect_true(all(is.finite(s)))
  expect_gt(s[["AD"]], qxdist:::gof_statistics(x[2:4], lambda, "fmkl")[["AD"]])
})

test_that("with the parameters known, bootstrap p-values agree with ks.test's", {
  lambda <- c(l1 = 0, l2 = 1, l3 = 0.1, l4 = -0.2)
  set.seed(5)
  # one sample that fits and one from another law, to test both directions
  samples <- list(rqx(40, unname(lambda), "fmkl"), rqx(40, c(0.4, 1, 0.1, -0.2)))
  for (x in samples) {
    fit <- stand_in_fit(x, lambda, "fmkl")
    boot <- qxdist:::gof_bootstrap(fit, 400, function(sample) fit)
    textbook <- ks.test(x, function(q) pqx(q, unname(lambda)))$p.value
    # binomial noise of 400 replicates: sd at most 0.025
    expect_lt(abs(boot$p.value[["KS"]] - textbook), 0.08)
    expect_identical(nrow(boot$replicates), 400L)
  }
})

test_that("the bootstrap is reproducible under set.seed and counts failed refits", {
  lambda <- c(alpha = 0, beta = 1, delta = 0.3, lambda = -0.2)
  set.seed(8)
  fit <- stand_in_fit(rqx(30, unname(lambda), "vsk"), lambda, "vsk")
  seen <- new.env()
  # the outcome hangs on the sample, so that it does not hang on the order
  # in which the replicates run
  flaky <- function(sample) {
    seen$first <- c(seen$first, sample[1])
    if (sample[1] > 0.3) stop("no fit")
    if (sample[1] < -0.3) warning("not converged")
    fit
  }
  run <- function() {
    seen$first <- NULL
    set.seed(99)
    qxdist:::gof_bootstrap(fit, 12, flaky)
  }
  first <- run()
  expect_identical(run(), first)
  failed <- sum(seen$first > 0.3)
  expect_gt(failed, 0)
  expect_identical(first$failed, failed)
  expect_identical(first$warned, sum(seen$first < -0.3))
  expect_gt(first$warned, 0)
  expect_identical(nrow(first$replicates), 12L - failed)
  expect_identical(as.vector(first$failures), failed)
  expect_true(all(first$p.value >= 1 / (13 - failed) & first$p.value <= 1))
  expect_output(print(first), "Anderson-Darling")
  expect_output(print(first), sprintf("%d of 12 refits failed", failed))
  expect_output(print(first), sprintf("%d x no fit", failed))
})

test_that("qx_gof refits by the fit's method and settings, reproducibly", {
  set.seed(3)
  fit <- qx_fit(rqx(60, c(0, 1, 0.3, -0.2), "vsk"), "vsk", "qls",
                control = list(rel.tol = 1e-8), shape.bound = 3)
  seen <- new.env()
  seen$calls <- character()
  trace("refit_iterative", bquote(assign("calls", c(.(seen)$calls, paste(param, method, control$rel.tol, shape.bound)),
                                envir = .(seen))),
        print = FALSE, where = asNamespace("qxdist"))
  set.seed(10)
  first <- qx_gof(fit, B = 4)
  untrace("refit_iterative", where = asNamespace("qxdist"))
  expect_identical(seen$calls, rep("vsk qls 1e-08 3", 4))
  set.seed(10)
  expect_identical(qx_gof(fit, B = 4), first)
  expect_identical(first$failed, 0L)
})

test_that("qx_gof with B = 0 gives the statistics alone; bad arguments are named", {
  # FMKL (0, 1, 1, 1) is uniform on [-1, 1]: F(x) = (x + 1)/2
  x <- 1:10 / 11
  fit <- stand_in_fit(x, c(l1 = 0, l2 = 1, l3 = 1, l4 = 1), "fmkl")
  g <- qx_gof(fit, 0)
  expect_equal(g$statistic[["KS"]], unname(ks.test(x, "punif", -1, 1)$statistic))
  expect_identical(g$p.value, c(KS = NA_real_, CvM = NA_real_, AD = NA_real_))
  expect_output(print(g), "no p-values")
  expect_error(qx_gof(list()), "'fit' must be a \"qx_fit\" object")
  censored <- stand_in_fit(data.frame(left = x, right = x + 1), fit$estimate, "fmkl")
  weighted <- stand_in_fit(x, fit$estimate, "fmkl", weights = rep(2, 10))
  for (bad in list(censored, weighted))
    expect_error(qx_gof(bad), "'fit': the goodness-of-fit statistics need complete, unweighted")
  for (B in list(-1, 2.5, NA, "10", c(1, 2)))
    expect_error(qx_gof(fit, B), "'B' must be a single whole number",
                 label = deparse(B))
})

test_that("plot draws every panel set to a null device", {
  set.seed(4)
  for (k in known[c(1, 2)]) {
    fit <- stand_in_fit(rqx(300, unname(k[[2]]), k[[1]]), k[[2]], k[[1]])
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off(), add = TRUE)
    expect_identical(plot(fit), fit)
    plot(fit, which = 3)
    plot(fit, which = c(2, 4), pch = 1, main = "ignored")
    expect_error(plot(fit, which = 5), "'which' must be a subset of 1:4")
  }
})

test_that("simulate gives nsim samples of the fit's size with the seed attribute", {
  lambda <- c(l1 = 1, l2 = 2, l3 = 0.2, l4 = 0.1)
  fit <- stand_in_fit(seq(0, 2, length.out = 25), lambda, "fmkl")
  set.seed(1)
  before <- .Random.seed
  sims <- simulate(fit, nsim = 3, seed = 321)
  expect_identical(.Random.seed, before)           # the caller's stream is kept
  expect_identical(dim(sims), c(25L, 3L))
  expect_identical(names(sims), c("sim_1", "sim_2", "sim_3"))
  expect_identical(as.vector(attr(sims, "seed")), 321)
  set.seed(321)
  expect_identical(unlist(sims, use.names = FALSE), rqx(75, unname(lambda)))
  state <- .Random.seed
  again <- simulate(fit)
  expect_identical(attr(again, "seed"), state)
  expect_error(simulate(fit, nsim = 0), "'nsim' must be a single whole number")
})
