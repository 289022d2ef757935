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
    first <- sample$data[1]
    seen$first <- c(seen$first, first)
    if (first > 0.3) stop("no fit")
    if (first < -0.3) warning("not converged")
    # stopped short, as a fit of the data may: kept and counted
    if (first > 0.1) return(modifyList(fit, list(convergence = 1L)))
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
  stopped <- sum(seen$first > 0.1 & seen$first <= 0.3)
  expect_gt(stopped, 0)
  expect_identical(first$unconverged, stopped)
  expect_output(print(first), sprintf("%d refits stopped short of convergence", stopped))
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
  expect_output(print(g), "no bootstrap p-values")
  expect_error(qx_gof(list()), "'fit' must be a \"qx_fit\" object")
  for (B in list(-1, 2.5, NA, "10", c(1, 2)))
    expect_error(qx_gof(fit, B), "'B' must be a single whole number",
                 label = deparse(B))
})

# ---------------------------------------------------------------------------
# Censored, grouped and weighted data

test_that("the weighted statistics of whole-number weights are those of the repeated sample", {
  lambda <- c(0, 1, 0.1, -0.2)
  set.seed(21)
  x <- rqx(40, lambda)
  w <- rep(1:3, length.out = 40)
  expect_equal(qxdist:::weighted_statistics(x, w, lambda, "fmkl"),
               qxdist:::gof_statistics(rep(x, w), lambda, "fmkl"), tolerance = 1e-12)
  # and a censored sample with no censoring is the EDF's
  d <- data.frame(left = x, right = x)
  expect_equal(c(qxdist:::censored_statistics(x, x, rep(1, 40), lambda, "fmkl")),
               qxdist:::gof_statistics(x, lambda, "fmkl"), tolerance = 1e-12)
})

test_that("the Kaplan-Meier and Turnbull estimates are survfit's", {
  skip_if_not_installed("survival")
  lung <- survival::lung
  w <- rep(c(1, 2.5), length.out = nrow(lung))
  km <- qxdist:::kaplan_meier(lung$time, lung$status == 2, w)
  sf <- survival::survfit(survival::Surv(lung$time, lung$status == 2) ~ 1, weights = w)
  expect_equal(1 - cumsum(km$mass[is.finite(km$p)]), sf$surv[sf$n.event > 0], tolerance = 1e-12)
  expect_identical(km$q[!is.finite(km$p)], max(lung$time[lung$status == 1]))
  set.seed(2)
  x <- rqx(80, c(0, 1, 0.1, -0.2))
  a <- runif(80, -2, 0)
  b <- a + runif(80, 0.2, 2)
  left <- ifelse(x <= a, -Inf, ifelse(x <= b, a, b))
  right <- ifelse(x <= a, a, ifelse(x <= b, b, Inf))
  tb <- qxdist:::turnbull_estimate(left, right, rep(1, 80))
  sf <- survival::survfit(survival::Surv(ifelse(is.finite(left), left, NA),
                                         ifelse(is.finite(right), right, NA),
                                         type = "interval2") ~ 1)
  # survfit's F at the right end of each innermost interval (it draws each
  # drop inside its interval); its own iterations stop sooner, so ours is
  # the higher likelihood, and within 5e-3 of it
  at <- pmin(tb$p, max(sf$time))
  theirs <- diff(c(0, stats::stepfun(sf$time, c(0, 1 - sf$surv))(at)))
  # row i holds the innermost interval (q, p] when left <= q and p <= right
  member <- outer(left, tb$q, "<=") & outer(right, tb$p, ">=")
  loglik <- function(mass) sum(log(member %*% mass))
  expect_gte(loglik(tb$mass), loglik(theirs / sum(theirs)))
  expect_lt(max(abs(cumsum(tb$mass) - cumsum(theirs))), 5e-3)
})

test_that("the grouped statistics are the hand computation, small bins merged", {
  # FMKL (0, 1, 1, 1) is uniform on [-1, 1]
  lambda <- c(l1 = 0, l2 = 1, l3 = 1, l4 = 1)
  breaks <- c(-1, -0.9, -0.5, 0, 0.5, 0.95, 1)
  counts <- c(1, 9, 12, 8, 9, 1)
  fit <- stand_in_fit(grouped_data(breaks, counts), lambda, "fmkl")
  g <- qx_gof(fit, B = 0)
  # 40 values: expected 2, 8, 10, 10, 9, 1; the first joins the second,
  # and the short last joins the fifth: cells (-1, -0.5], (-0.5, 0],
  # (0, 0.5], (0.5, 1] with O = 10, 12, 8, 10 and E = 10, 10, 10, 10
  O <- c(10, 12, 8, 10)
  E <- c(10, 10, 10, 10)
  expect_equal(g$cells$observed, O)
  expect_equal(g$cells$expected, E)
  expect_equal(g$cells$from, c(-1, -0.5, 0, 0.5))
  expect_equal(g$statistic[["Pearson"]], sum((O - E)^2 / E))            # 0.8
  expect_equal(g$statistic[["LR"]], 2 * sum(O * log(O / E)))
  expect_identical(g$df, -1L)                                        # 4 - 1 - 4
  expect_identical(g$asymptotic, c(Pearson = NA_real_, LR = NA_real_))
  fixed <- fit
  fixed$fixed <- c(l3 = 1, l4 = 1)
  g <- qx_gof(fixed, B = 0)
  expect_identical(g$df, 1L)
  expect_equal(g$asymptotic, pchisq(g$statistic, 1, lower.tail = FALSE))
  expect_output(print(g), "6 bins, 2 merged to expect 5 or more each: 4 cells, 4 - 1 - 2 = 1 df")
  expect_output(print(g), "asymptotic p-values are too small")
  expect_lte(max(nchar(capture.output(print(g)))), 80L)
})

# Data of each kind drawn from an FMKL law and from a bimodal mixture: the
# p-values of a fit to the first are not small, those of the second are.
gof_kinds <- list(
  complete = function(x) list(x = x),
  weighted = function(x) list(x = x, weights = rep(c(0.5, 1, 2), length.out = length(x))),
  right = function(x) {
    C <- runif(length(x), -1, 8)
    list(x = data.frame(left = pmin(x, C), right = ifelse(x <= C, x, NA)))
  },
  interval = function(x) {
    a <- runif(length(x), -5, 4)
    b <- a + runif(length(x), 0.5, 2)
    list(x = data.frame(left = ifelse(x <= a, NA, ifelse(x <= b, a, b)),
                        right = ifelse(x <= a, a, ifelse(x <= b, b, NA))))
  },
  grouped = function(x) {
    breaks <- c(-Inf, seq(-4, 4, 1), Inf)
    list(x = qx_grouped(breaks, tabulate(findInterval(x, breaks, left.open = TRUE), 10L)))
  })

test_that("p-values are not small under the fitted law, and small under a bimodal one", {
  bimodal <- function(n) c(rnorm(n / 2, -3, 0.5), rnorm(n / 2, 3, 0.5))
  for (kind in names(gof_kinds)) for (law in c("fitted", "bimodal")) {
    set.seed(1)
    x <- if (law == "fitted") rqx(100, c(0, 1, 0.1, -0.2)) else bimodal(100)
    d <- gof_kinds[[kind]](x)
    fit <- suppressWarnings(qx_fit(d$x, weights = d$weights))
    g <- qx_gof(fit, B = 19)
    label <- paste(kind, law)
    expect_lte(g$failed, 3L, label = label)
    # the smallest p-value of 19 replicates is 0.05
    if (law == "fitted") expect_gt(min(g$p.value), 0.1, label = label)
    else expect_lte(g$p.value[[if (kind == "grouped") "Pearson" else "CvM"]], 0.1, label = label)
  }
})

test_that("a censored bootstrap is the same for one seed under sequential and multisession", {
  skip_if_not_installed("future")
  skip_on_cran()
  set.seed(4)
  d <- gof_kinds$right(rqx(60, c(0, 1, 0.1, -0.2)))
  fit <- qx_fit(d$x)
  future::plan(future::sequential)
  withr::defer(future::plan(future::sequential))
  set.seed(30)
  first <- qx_gof(fit, B = 4)
  future::plan(future::multisession, workers = 2)
  set.seed(30)
  expect_identical(qx_gof(fit, B = 4), first)
  expect_identical(first$kind, "right-censored")
  expect_output(print(first), "Kaplan-Meier estimate against the fitted F up to")
  expect_lte(max(nchar(capture.output(print(first)))), 80L)
})

test_that("censored samples are drawn as the data were censored", {
  lambda <- c(0, 1, 0.1, -0.2)
  set.seed(9)
  x <- rqx(30, lambda)
  # right censoring: every new censoring time is one of the data's, or none
  C <- c(runif(20, -1, 1), rep(Inf, 10))
  d <- data.frame(left = pmin(x, C), right = ifelse(x <= C, x, NA))
  fit <- stand_in_fit(d, lambda, "fmkl")
  s <- qxdist:::draw_censored(fit, lambda, qxdist:::censored_ends(d), rep(1, 30))$data
  censored <- is.na(s$right)
  expect_true(all(s$left[censored] %in% d$left[is.na(d$right)]))
  # left censoring, mirrored: every new censoring time is one of the data's
  d <- data.frame(left = ifelse(x >= -C, x, NA), right = pmax(x, -C))
  fit <- stand_in_fit(d, lambda, "fmkl")
  s <- qxdist:::draw_censored(fit, lambda, qxdist:::censored_ends(d), rep(1, 30))$data
  censored <- is.na(s$left)
  expect_true(any(censored))
  expect_true(all(s$right[censored] %in% d$right[is.na(d$left)]))
  expect_identical(s$left[!censored], s$right[!censored])
  # interval censoring: rows keep their inspection times
  box <- data.frame(left = c(-1, 0, NA, 2, 1), right = c(0, 1, -0.5, NA, 1))
  fit <- stand_in_fit(box, lambda, "fmkl")
  for (i in 1:5) {
    s <- qxdist:::draw_censored(fit, lambda, qxdist:::censored_ends(box), rep(1, 5))$data
    expect_identical(s$left[5], s$right[5])                 # exact stays exact
    expect_true(all(c(s$left[1:2], s$right[1:2]) %in% c(-Inf, -1, 0, 1, Inf)))
    # (-Inf, -0.5] and (2, Inf) borrow the gap of a row (a, b], here 1
    expect_true(all(c(s$left[3], s$right[3]) %in% c(-Inf, -0.5, 0.5, Inf)))
    expect_true(all(c(s$left[4], s$right[4]) %in% c(-Inf, 1, 2, Inf)))
  }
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
