# Fitting: recovery of known parameter sets by every method, the score
# against finite differences, standard errors, the methods' accessors and
# bad input.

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
  !is.null(V) && all(is.finite(V)) && !inherits(try(chol(V), silent = TRUE), "try-error")
}

test_that("every method recovers known parameter sets from 2000 values", {
  for (cs in fit_cases) {
    set.seed(cs$seed)
    x <- rqx(2000, cs$lambda, cs$param)
    loglik_true <- sum(dqx(x, cs$lambda, cs$param, log = TRUE))
    for (method in fit_methods) {
      label <- sprintf("%s (%s) by %s", cs$param, paste(cs$lambda, collapse = ", "), method)
      fit <- qx_fit(x, cs$param, method)
      expect_true(qx_valid(coef(fit), cs$param), label = label)
      expect_lte(cdf_distance(cs$lambda, coef(fit), cs$param), 0.03, label = label)
      expect_identical(fit$convergence, 0L, label = label)
      if (method == "mle") expect_gte(fit$loglik, loglik_true, label = label)
      expect_true(positive_definite(vcov(fit)), label = label)
      if (method == "lmom" && !isTRUE(fit$approximate)) {
        order <- if (cs$param == "fm5") 5L else 4L
        expect_equal(qx_lmoments(coef(fit), cs$param, order),
                     sample_lmoments(x, order), tolerance = 1e-10, label = label)
      }
    }
  }
})

test_that("the score matches central differences of the objective", {
  for (cs in fit_cases) {
    set.seed(cs$seed)
    z <- sort(rqx(300, cs$lambda, cs$param))
    z[20] <- z[21]  # a tie, which the spacings replace by the density
    for (method in c("mle", "mps", "qls")) {
      obj <- qxdist:::working_objective(z, cs$param, method, sign(cs$lambda[2]), 25)
      theta <- qxdist:::to_working(cs$lambda, cs$param) * 1.02
      h <- 1e-6
      numeric_grad <- vapply(seq_along(theta), function(j) {
        e <- replace(numeric(length(theta)), j, h)
        (obj$fn(theta + e) - obj$fn(theta - e)) / (2 * h)
      }, 0)
      expect_equal(obj$gr(theta), numeric_grad, tolerance = 1e-5,
                   label = sprintf("%s score of %s", method, cs$param))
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
    sh <- qxdist:::shape(cs$lambda, cs$param)
    q <- exp(qxdist:::quantile_parts(sh, log(u), log1p(-u), FALSE)$logdq)
    w <- qxdist:::lmoment_weights(n, 1L)
    expect_equal(qxdist:::order_stat_quadratic(w * q, u)[1, 1] / n,
                 qx_moments(cs$lambda, cs$param)[["variance"]] / n, tolerance = 0.01,
                 label = cs$param)
  }
})

test_that("an irregular fit has NA standard errors with a reason, not an error", {
  set.seed(21)
  x <- rqx(500, c(0, 1, 1.5, 1.5), "fmkl")  # density positive at both ends
  fit <- qx_fit(x, "fmkl", "mle")
  expect_true(is.matrix(fit$vcov) && all(is.na(fit$vcov)))
  expect_match(attr(fit$vcov, "reason"), "bootstrap")
  expect_true(all(is.na(vcov(fit))))
  expect_warning(ci <- confint(fit), "no standard errors")
  expect_true(all(is.na(ci)))
  expect_output(print(summary(fit)), "No standard errors")
})

test_that("the shape bound holds and is reported", {
  set.seed(22)
  x <- rqx(500, c(0, 1, 0.3, 0.3), "fmkl")
  fit <- qx_fit(x, "fmkl", "mle", shape.bound = 0.1)
  expect_true(all(abs(coef(fit)[3:4]) <= 0.1))
  expect_match(fit$message, "bound")
  expect_match(fit$se_reason, "bound")
})

test_that("FM5 searches keep l5 in [-1, 1], off the ridge to infinite l5", {
  # This sample once sent the likelihood search to l5 = -294 unconverged.
  set.seed(5)
  x <- replicate(3, rqx(100, c(0, 1, 0.1, 0.3, 0.2), "fm5"))[, 3]
  for (method in c("mle", "mps", "qls")) {
    fit <- qx_fit(x, "fm5", method)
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

test_that("the accessors agree with the fit, so that AIC, BIC and refits work", {
  set.seed(24)
  x <- rqx(400, c(0, 1, 0.1, 0.2), "fmkl")
  fit <- qx_fit(x)
  expect_named(coef(fit), paste0("l", 1:4))
  ll <- logLik(fit)
  expect_equal(attr(ll, "df"), 4)
  expect_equal(nobs(fit), 400L)
  expect_equal(AIC(fit), -2 * fit$loglik + 8)
  expect_equal(BIC(fit), -2 * fit$loglik + 4 * log(400))
  expect_equal(fit$loglik, sum(dqx(x, coef(fit), log = TRUE)))
  ci <- confint(fit, "l3", level = 0.9)
  se <- sqrt(vcov(fit)["l3", "l3"])
  expect_equal(unname(ci[1, ]), coef(fit)[["l3"]] + c(-1, 1) * qnorm(0.95) * se)
  expect_identical(colnames(ci), c("5 %", "95 %"))
  expect_output(print(fit), "maximum likelihood")
  expect_output(print(summary(fit)), "L-moments")
  xb <- sample(x, replace = TRUE)
  refit <- qx_fit(xb, fit$param, fit$method)
  expect_s3_class(refit, "qx_fit")
  expect_equal(refit$n, 400L)
  # A user's start is searched from, and is given on the data's scale.
  started <- qx_fit(x, start = coef(fit))
  expect_equal(coef(started), coef(fit), tolerance = 1e-4)
})

test_that("the candidates hold the estimate, with the objective on the data's scale", {
  set.seed(27)
  x <- 5 + 3 * rqx(300, c(0, 1, 0.1, 0.2), "fmkl")
  for (method in fit_methods) {
    fit <- qx_fit(x, "fmkl", method)
    cand <- fit$candidates
    if (method == "lmom") {  # the solution chosen is one of the rows
      expect_true(fit$objective %in% cand$objective, label = method)
      next
    }
    expect_equal(min(cand$objective[cand$searched]), fit$objective, label = method)
    expect_equal(fit$objective, qxdist:::objective_on_data(x, coef(fit), "fmkl", method),
                 label = method)
  }
  expect_identical(nrow(qx_fit(x, control = list(starts = 1))$candidates), 1L)
})

test_that("bad input gets an error naming the problem", {
  good <- c(0.3, 1.2, 2.5, 3.1, 4.7, 5.2)
  cases <- list(
    list(x = c(good, NA), pattern = "NA"),
    list(x = c(good, Inf), pattern = "infinite"),
    list(x = c(1, 1, 2, 2, 3, 3, 4), pattern = "4 distinct"),
    list(x = rep(2, 10), pattern = "constant"),
    list(x = as.character(good), pattern = "numeric"),
    list(x = factor(good), pattern = "numeric"))
  for (cs in cases) expect_error(qx_fit(cs$x), cs$pattern)
  expect_error(qx_fit(good, method = "likelihood"), "should be one of")
  expect_error(qx_fit(good, start = c(0, -1, 0, 0)), "start")
  expect_error(qx_fit(good, shape.bound = -1), "shape.bound")
  set.seed(25)
  x <- rqx(200, c(0, 1, 0.1, 0.2), "fmkl")
  expect_identical(qx_fit(c(x, NA), na.rm = TRUE)$n, 200L)
})
