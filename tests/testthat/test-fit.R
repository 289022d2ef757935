# Fitting: recovery of known parameter sets by every method, standard
# errors, the fit object and its accessors, and bad input.

fit_cases <- list(
  list(param = "fmkl", lambda = c(0, 1, 0.1, 0.2), seed = 11),
  list(param = "fmkl", lambda = c(2, 0.5, -0.15, 0.05), seed = 12),
  list(param = "rs", lambda = c(0, 0.2, 0.13, 0.13), seed = 13),
  list(param = "fm5", lambda = c(0, 1, 0.1, 0.3, 0.2), seed = 14),
  list(param = "vsk", lambda = c(1, 2, 0.3, 0.2), seed = 15))
fit_methods <- c("mle", "lmom", "mps", "qls")

# The largest distance between two distribution functions, over the
# central 99.8 % of the first.
cdf_distance <- function(lambda, fitted, param) {
  x <- qqx(seq(0.001, 0.999, length.out = 999), lambda, param)
  max(abs(pqx(x, fitted, param) - pqx(x, lambda, param)))
}

positive_definite <- function(V) {
  all(is.finite(V)) && !inherits(try(chol(V), silent = TRUE), "try-error")
}

test_that("every method recovers known parameter sets from 1000 values", {
  for (cs in fit_cases) {
    set.seed(cs$seed)
    x <- rqx(1000, cs$lambda, cs$param)
    loglik_true <- sum(dqx(x, cs$lambda, cs$param, log = TRUE))
    for (method in fit_methods) {
      label <- sprintf("%s (%s) by %s", cs$param, paste(cs$lambda, collapse = ", "), method)
      fit <- qx_fit(x, cs$param, method)
      expect_true(qx_valid(coef(fit), cs$param), label = label)
      expect_lte(cdf_distance(cs$lambda, coef(fit), cs$param), 0.04, label = label)
      expect_identical(fit$convergence, 0L, label = label)
      expect_length(fit$notes, 0L)
      if (method == "mle") expect_gte(fit$loglik, loglik_true, label = label)
      expect_true(positive_definite(vcov(fit)), label = label)
    }
  }
})

test_that("the order statistics' covariance gives the variance of the mean", {
  # The weights reproduce the sample L-moments ...
  set.seed(26)
  x <- rqx(50, c(0, 1, 0.1, 0.2), "fmkl")
  l <- drop(crossprod(qxdist:::lmoment_weights(50, 5L), sort(x)))
  expect_equal(c(l[1:2], l[3:5] / l[2]), unname(sample_lmoments(x, 5)), tolerance = 1e-12)
  # ... and the first is the mean, whose variance is sigma^2 / n.
  for (cs in fit_cases) {
    n <- 2000
    u <- seq_len(n) / (n + 1)
    q <- exp(.Call(qxdist:::engine$qxe_log_dquantile, u, cs$param, cs$lambda))
    w <- qxdist:::lmoment_weights(n, 1L)
    expect_equal(qxdist:::order_stat_quadratic(w * q, u)[1, 1] / n,
                 qx_moments(cs$lambda, cs$param)[["variance"]] / n, tolerance = 0.01,
                 label = cs$param)
  }
})

test_that("an irregular fit has an NA covariance matrix with a reason, not an error", {
  set.seed(21)
  x <- rqx(500, c(0, 1, 1.5, 1.5), "fmkl")  # density positive at both ends
  fit <- qx_fit(x, "fmkl", "mle")
  V <- vcov(fit)
  expect_true(is.matrix(V) && all(is.na(V)))
  expect_identical(dimnames(V), list(paste0("l", 1:4), paste0("l", 1:4)))
  expect_match(attr(fit$vcov, "reason"), "not regular")
  expect_warning(ci <- confint(fit), "no standard errors")
  expect_true(all(is.na(ci)))
  expect_output(print(summary(fit)), "No standard errors")
})

test_that("the shape bound holds, is noted and warned", {
  set.seed(22)
  x <- rqx(500, c(0, 1, 0.3, 0.3), "fmkl")
  expect_warning(fit <- qx_fit(x, "fmkl", "mle", shape.bound = 0.1), "shape.bound = 0.1")
  expect_true(all(abs(coef(fit)[3:4]) <= 0.1))
  expect_match(fit$notes, "bound")
  expect_match(attr(fit$vcov, "reason"), "bound")
})

test_that("FM5 fits keep l5 in [-1, 1]", {
  # This sample once sent the likelihood optimiser to l5 = -294 unconverged.
  set.seed(5)
  x <- replicate(3, rqx(100, c(0, 1, 0.1, 0.3, 0.2), "fm5"))[, 3]
  for (method in c("mle", "mps", "qls")) {
    fit <- suppressWarnings(qx_fit(x, "fm5", method))
    expect_identical(fit$convergence, 0L, label = method)
    expect_lte(abs(coef(fit)[["l5"]]), 1, label = method)
  }
  expect_error(qx_fit(x, "fm5", start = c(0, 1, 0.5, 2, -2)), "'start'.*l5")
})

test_that("ties are handled by the spacings method", {
  set.seed(23)
  x <- round(rqx(1000, c(0, 1, 0.1, 0.2), "fmkl"), 2)  # many ties
  fit <- qx_fit(x, "fmkl", "mps")
  expect_true(is.finite(fit$objective))
  expect_lte(cdf_distance(c(0, 1, 0.1, 0.2), coef(fit), "fmkl"), 0.05)
})

test_that("the fit object holds what its contract lists, and the accessors agree", {
  set.seed(24)
  x <- rqx(400, c(0, 1, 0.1, 0.2), "fmkl")
  fit <- qx_fit(x)
  expect_true(all(c("estimate", "param", "method", "data", "weights", "fixed", "n", "loglik",
                    "objective", "vcov", "convergence", "message", "notes", "candidates",
                    "evaluations", "control", "shape.bound", "call") %in% names(fit)))
  expect_named(coef(fit), paste0("l", 1:4))
  expect_equal(nobs(fit), 400L)
  expect_equal(AIC(fit), -2 * fit$loglik + 8)
  expect_identical(fit$loglik, sum(dqx(x, coef(fit), log = TRUE)))
  expect_equal(fit$objective, -fit$loglik, tolerance = 1e-12)
  ci <- confint(fit, "l3", level = 0.9)
  se <- sqrt(vcov(fit)["l3", "l3"])
  expect_equal(unname(ci[1, ]), coef(fit)[["l3"]] + c(-1, 1) * qnorm(0.95) * se)
  expect_output(print(fit), "maximum likelihood")
  # The optimiser starts from a user's start, given on the data's scale.
  started <- qx_fit(x, start = coef(fit))
  expect_equal(coef(started), coef(fit), tolerance = 1e-4)
  # The candidates carry their objectives on the data's scale, and the best
  # of those on the data (not a thinned sample) is the estimate.
  on_data <- fit$candidates[fit$candidates$data == "full", ]
  expect_equal(min(on_data$objective), fit$objective, tolerance = 1e-9)
  best <- unlist(on_data[which.min(on_data$objective), names(coef(fit))])
  expect_equal(best, coef(fit), tolerance = 1e-9)
})

test_that("standard errors agree with an independent Hessian of -sum(dqx)", {
  set.seed(28)
  x <- rqx(1000, c(0, 1, 0.1, 0.2), "fmkl")
  fit <- qx_fit(x)
  f <- function(l) -sum(dqx(x, l, log = TRUE))
  H <- optimHess(coef(fit), f)
  expect_equal(unname(vcov(fit)), unname(solve(H)), tolerance = 1e-3)
})

test_that("bad input gets an error naming the argument", {
  good <- c(0.3, 1.2, 2.5, 3.1, 4.7, 5.2)
  cases <- list(
    list(args = list(c(good, NA)), pattern = "'x'.*NA"),
    list(args = list(c(good, Inf)), pattern = "'x'.*infinite"),
    list(args = list(c(1, 1, 2, 2, 3, 3, 4)), pattern = "4 distinct"),
    list(args = list(rep(2, 10)), pattern = "constant"),
    list(args = list(as.character(good)), pattern = "numeric"),
    list(args = list(factor(good)), pattern = "numeric"),
    list(args = list(good, method = "bogus"), pattern = "'method' must be one of .*not \"bogus\""),
    list(args = list(good, start = c(0, -1, 0, 0)), pattern = "'start'"),
    list(args = list(good, start = "a"), pattern = "'start'"),
    list(args = list(good, shape.bound = -1), pattern = "shape.bound"),
    list(args = list(good, control = list(starts = "a")), pattern = "control\\$starts"),
    list(args = list(good, control = list(maxit = 0)), pattern = "control\\$maxit"),
    list(args = list(good, control = list(bogus = 1)), pattern = "unknown.*bogus"),
    list(args = list(good, method = "distance", control = list(distance = "kl")),
         pattern = "control\\$distance"),
    list(args = list(good, control = list(coarse = "fine")), pattern = "control\\$coarse"),
    list(args = list(good, control = list(near = "a")), pattern = "control\\$near"),
    list(args = list(good, control = list(near = c(0, 1, 0.1))), pattern = "control\\$near"),
    list(args = list(good, fixed = c(l9 = 0)), pattern = "'fixed'.*l9"),
    list(args = list(good, fixed = c(0)), pattern = "'fixed'.*named"),
    list(args = list(good, fixed = c(l1 = 0, l2 = 1, l3 = 0, l4 = 0)), pattern = "every parameter"),
    list(args = list(good, method = "lmom", fixed = c(l1 = 0)), pattern = "'fixed'.*iterative"))
  for (cs in cases) expect_error(do.call(qx_fit, cs$args), cs$pattern, label = cs$pattern)
  set.seed(25)
  x <- rqx(200, c(0, 1, 0.1, 0.2), "fmkl")
  expect_identical(qx_fit(c(x, NA), na.rm = TRUE)$n, 200L)
})
