# The methods of a fit object: print, vcov, logLik, confint, quantile, anova.

fit_sample <- function() {
  set.seed(41)
  rqx(400, c(0, 1, 0.1, 0.3, 0.5), "fm5")
}

test_that("print shows each note as a Note: line, and nothing when there is none", {
  fit <- allow_outside_support(qx_fit(fit_sample(), "fmkl", "lmom"))
  fit$notes <- c("3 observations lie outside the fitted support",
                 "the estimate is on the boundary of the optimisation region")
  out <- capture.output(print(fit))
  expect_identical(grep("^Note:", out, value = TRUE),
                   paste("Note:", fit$notes, ""))
  fit$notes <- character(0)
  out <- capture.output(print(fit))
  expect_false(any(grepl("Warning|Note", out)))
})

test_that("vcov is always a matrix with the parameter names, NA with a reason where there are no standard errors", {
  set.seed(42)
  heavy <- rqx(300, c(0, 1, -0.6, -0.6), "fmkl")   # no finite variance
  cases <- list(list(x = fit_sample(), method = "lmom", has_se = TRUE),
                list(x = heavy, method = "lmom", has_se = FALSE),
                list(x = heavy, method = "moments", has_se = FALSE))
  for (cs in cases) {
    fit <- suppressWarnings(qx_fit(cs$x, "fmkl", cs$method))
    V <- vcov(fit)
    expect_true(is.matrix(V) && is.double(V))
    expect_identical(dimnames(V), list(paste0("l", 1:4), paste0("l", 1:4)))
    expect_identical(all(is.finite(V)), cs$has_se, label = cs$method)
    expect_identical(is.null(attr(V, "reason")), cs$has_se)
  }
})

test_that("logLik of a fit that is not by maximum likelihood says which estimate it is at", {
  x <- fit_sample()
  ml <- qx_fit(x, "fmkl")
  lm_fit <- allow_outside_support(qx_fit(x, "fmkl", "lmom"))
  expect_equal(c(logLik(lm_fit)), sum(dqx(x, coef(lm_fit), "fmkl", log = TRUE)))
  expect_identical(attr(logLik(lm_fit), "df"), 4L)
  expect_output(print(logLik(lm_fit)), "L-moment matching estimate.*compare AIC only")
  expect_false(any(grepl("estimate", capture.output(print(logLik(ml))))))
  expect_equal(AIC(ml), -2 * c(logLik(ml)) + 8)
})

test_that("confint gives the Wald intervals that confint.default computes, and checks its arguments", {
  fit <- allow_outside_support(qx_fit(fit_sample(), "fmkl", "lmom"))
  expect_equal(confint(fit), confint.default(fit))
  expect_equal(confint(fit, c("l3", "l1"), level = 0.9),
               confint.default(fit, c("l3", "l1"), level = 0.9))
  expect_equal(confint(fit, 2:3), confint.default(fit, 2:3))
  bad <- list(list(parm = "l7", pattern = "'parm'.*l7"),
              list(parm = 5, pattern = "'parm'"),
              list(parm = 1.5, pattern = "'parm'"),
              list(parm = NA, pattern = "'parm'"),
              list(level = 1, pattern = "'level'"),
              list(level = c(0.9, 0.95), pattern = "'level'"),
              list(level = "0.95", pattern = "'level'"),
              list(method = "profile", pattern = "'method' must be one of \"wald\", \"boot\", not \"profile\""))
  for (cs in bad) {
    args <- c(list(fit), cs[setdiff(names(cs), "pattern")])
    expect_error(do.call(confint, args), cs$pattern)
  }
})

test_that("quantile gives Q at probs, and delta-method intervals from the parameters' covariance", {
  fit <- allow_outside_support(qx_fit(fit_sample(), "fmkl", "lmom"))
  probs <- c(0.01, 0.5, 0.9)
  expect_equal(unname(quantile(fit, probs)), qqx(probs, coef(fit), "fmkl"))
  expect_named(quantile(fit, probs), c("1%", "50%", "90%"))
  # The reference: the gradient of the FMKL quantile function written out,
  # Q = l1 + ((u^l3 - 1) / l3 - ((1 - u)^l4 - 1) / l4) / l2.
  l <- unname(coef(fit))
  gradient <- function(u) {
    a <- (u^l[3] - 1) / l[3]
    b <- ((1 - u)^l[4] - 1) / l[4]
    c(1, -(a - b) / l[2]^2,
      (u^l[3] * log(u) * l[3] - (u^l[3] - 1)) / l[3]^2 / l[2],
      -((1 - u)^l[4] * log(1 - u) * l[4] - ((1 - u)^l[4] - 1)) / l[4]^2 / l[2])
  }
  V <- vcov(fit)
  se <- vapply(probs, function(u) sqrt(drop(gradient(u) %*% V %*% gradient(u))), 0)
  q <- quantile(fit, probs, interval = "delta", level = 0.9)
  expect_equal(unname(q[, "std. error"]), se, tolerance = 1e-6)
  expect_equal(unname(q[, "5 %"]), unname(q[, "estimate"]) - qnorm(0.95) * se,
               tolerance = 1e-6)
  expect_error(quantile(fit, c(0.5, 1.2)), "'probs'")
  expect_error(quantile(fit, 0.5, interval = "delta", level = 0), "'level'")
})

test_that("quantile and confint warn that intervals are NA where there are no standard errors", {
  set.seed(43)
  fit <- qx_fit(rqx(300, c(0, 1, -0.6, -0.6), "fmkl"), "fmkl", "lmom")
  expect_warning(q <- quantile(fit, 0.5, interval = "delta"), "no standard errors")
  expect_true(is.na(q[, "std. error"]))
  expect_warning(confint(fit), "no standard errors")
})

test_that("anova tests FMKL and VSK inside FM5 by the likelihood ratio", {
  x <- fit_sample()
  fits <- list(fmkl = qx_fit(x, "fmkl"), vsk = qx_fit(x, "vsk"), fm5 = qx_fit(x, "fm5"))
  for (small in c("fmkl", "vsk")) {
    a <- anova(fits$fm5, fits[[small]])           # in either order
    ll <- vapply(fits[c(small, "fm5")], function(f) sum(dqx(x, coef(f), f$param, log = TRUE)), 0)
    expect_identical(rownames(a), toupper(c(small, "fm5")))
    expect_identical(a$Df, c(4L, 5L))
    expect_equal(a$Chisq[2], 2 * (ll[[2]] - ll[[1]]))
    expect_equal(a[["Pr(>Chisq)"]][2], pchisq(2 * (ll[[2]] - ll[[1]]), 1, lower.tail = FALSE))
  }
  worse <- fits$fm5
  worse$loglik <- fits$fmkl$loglik - 1
  expect_warning(a <- anova(fits$fmkl, worse), "missed the maximum")
  expect_identical(a$Chisq[2], 0)
  expect_error(anova(fits$fmkl), "two or more")
  expect_error(anova(fits$fmkl, qx_fit(x, "rs")), "not nested")
  expect_error(anova(fits$fmkl, allow_outside_support(qx_fit(x, "fm5", "lmom"))), "maximum-likelihood")
  expect_error(anova(fits$fmkl, qx_fit(x[-1], "fm5")), "same data")
})

test_that("anova's statistic follows the chi-square law with one degree of freedom when FMKL is true", {
  # The reference is a simulation: the empirical distribution of 20
  # statistics is not rejected against chi-square(1) at the 1 % level.  The
  # The FM5 optimiser starts from the FMKL fit, which it contains.
  set.seed(44)
  statistics <- replicate(20, {
    x <- rqx(150, c(0, 1, 0.1, 0.2), "fmkl")
    small <- qx_fit(x, "fmkl")
    # (an FM5 fit with an end on an extreme says, rightly, that its likelihood
    # is unbounded along a vanishing weight; the statistic is the local maximum's)
    big <- withCallingHandlers(qx_fit(x, "fm5", start = c(coef(small), 0)), warning = function(w)
      if (grepl("likelihood is unbounded", conditionMessage(w))) invokeRestart("muffleWarning"))
    anova(small, big)$Chisq[2]
  })
  expect_gt(suppressWarnings(ks.test(statistics, "pchisq", 1))$p.value, 0.01)
})
