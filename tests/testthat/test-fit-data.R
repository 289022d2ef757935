# Data as it comes: case weights, censored and interval data (Surv objects
# and left/right data frames), grouped data; and their bad input.

test_that("integer weights give the fit of the replicated sample, in every method", {
  set.seed(31)
  x <- rqx(150, c(0, 1, 0.1, 0.2), "fmkl")
  w <- sample(0:3, length(x), replace = TRUE)
  for (method in c("mle", "mps", "qls", "distance", "lmom")) {
    weighted <- qx_fit(x, "fmkl", method, weights = w)
    replicated <- qx_fit(rep(x, w), "fmkl", method)
    expect_equal(coef(weighted), coef(replicated), tolerance = 1e-6, label = method)
    expect_identical(weighted$weights, as.double(w))
  }
  fit <- qx_fit(x, weights = w)
  expect_equal(fit$loglik, sum(w * dqx(x, coef(fit), log = TRUE)))
})

# Censored samples from known sets: each value right-censored at a
# threshold, left-censored below one, or known only to the interval of
# width 0.5 that holds it.
censor <- function(x, kind) {
  switch(kind,
    right = data.frame(left = x, right = ifelse(x > 1, NA, x)),
    left = data.frame(left = ifelse(x < -0.5, NA, x), right = x),
    interval = data.frame(left = floor(2 * x) / 2, right = floor(2 * x) / 2 + 0.5))
}

censored_loglik <- function(d, lambda, param) {
  l <- ifelse(is.na(d$left), -Inf, d$left)
  r <- ifelse(is.na(d$right), Inf, d$right)
  exact <- l == r
  sum(dqx(l[exact], lambda, param, log = TRUE)) +
    sum(log(pqx(r[!exact], lambda, param) - pqx(l[!exact], lambda, param)))
}

test_that("censored fits reach the log-likelihood an independent optimiser finds", {
  cases <- list(
    list(param = "fmkl", lambda = c(0, 1, 0.1, 0.2), kind = "right"),
    list(param = "vsk", lambda = c(0, 1, 0.4, 0.1), kind = "left"),
    list(param = "fmkl", lambda = c(0, 1, 0.2, 0.05), kind = "interval"))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    set.seed(40 + i)
    d <- censor(rqx(300, cs$lambda, cs$param), cs$kind)
    # (a VSK fit with an end on the smallest exact value says, rightly, that
    # the likelihood is unbounded along its vanishing weight: not this test's)
    fit <- withCallingHandlers(qx_fit(d, cs$param), warning = function(w)
      if (grepl("likelihood is unbounded", conditionMessage(w))) invokeRestart("muffleWarning"))
    f <- function(l) {
      if (!qx_valid(l, cs$param)) return(Inf)
      v <- -censored_loglik(d, l, cs$param)
      if (is.finite(v)) v else Inf
    }
    ref <- optim(cs$lambda, f, control = list(maxit = 4000, reltol = 1e-12))
    ref <- optim(ref$par, f, control = list(maxit = 4000, reltol = 1e-12))
    expect_gte(fit$loglik, -ref$value - 1e-3, label = cs$kind)
    expect_equal(fit$loglik, censored_loglik(d, coef(fit), cs$param), tolerance = 1e-10)
  }
})

test_that("Surv objects and left/right data frames give the same fit", {
  skip_if_not_installed("survival")
  set.seed(45)
  x <- rqx(200, c(0, 1, 0.1, 0.2), "fmkl")
  event <- x <= 1
  t <- pmin(x, 1)
  by_surv <- qx_fit(survival::Surv(t, event), "fmkl")
  by_frame <- qx_fit(data.frame(left = t, right = ifelse(event, t, NA)), "fmkl")
  expect_identical(coef(by_surv), coef(by_frame))
  lo <- floor(x)
  hi <- lo + 1
  by_surv <- qx_fit(survival::Surv(lo, hi, type = "interval2"), "fmkl")
  by_frame <- qx_fit(data.frame(left = lo, right = hi), "fmkl")
  expect_identical(coef(by_surv), coef(by_frame))
  expect_s3_class(by_frame$data, "data.frame")
})

test_that("intervals deep in either tail keep their log-probability", {
  lambda <- c(0, 1, -0.1, -0.1)
  lower <- qqx(c(1e-300, 2e-300), lambda)
  upper <- qqx(log(c(2e-300, 1e-300)), lambda, lower.tail = FALSE, log.p = TRUE)
  d <- qxdist:::fit_data(list(kind = "censored", rows = 2L,
                              stored = data.frame(left = c(lower[1], upper[1]),
                                                  right = c(lower[2], upper[2]))), NULL)
  value <- .Call(qxdist:::engine$qxe_loglik, "fmkl", lambda, numeric(0), numeric(0),
                 d$left, d$right, d$interval_w, FALSE)
  expect_equal(value, 2 * log(1e-300), tolerance = 1e-6)
})

test_that("the fit of finely grouped data approaches the fit of the raw data", {
  set.seed(46)
  x <- rqx(2000, c(0, 1, 0.1, 0.2), "fmkl")
  raw <- qx_fit(x)
  for (bins in c(10, 200)) {
    breaks <- c(-Inf, seq(min(x), max(x), length.out = bins + 1)[2:bins], Inf)
    counts <- as.vector(table(cut(x, breaks)))
    fit <- qx_fit(qx_grouped(breaks, counts))
    u <- seq(0.01, 0.99, by = 0.01)
    gap <- max(abs(qqx(u, coef(fit)) - qqx(u, coef(raw))))
    if (bins == 10) coarse_gap <- gap else expect_lt(gap, coarse_gap)
  }
  expect_lt(gap, 0.02)
  expect_s3_class(fit$data, "qx_grouped")
})

test_that("bad data and weights get an error naming the argument", {
  x <- c(0.3, 1.2, 2.5, 3.1, 4.7, 5.2)
  cases <- list(
    list(args = list(x, weights = c(-1, 1, 1, 1, 1, 1)), pattern = "'weights'.*non-negative"),
    list(args = list(x, weights = c(NA, 1, 1, 1, 1, 1)), pattern = "'weights'.*NA"),
    list(args = list(x, weights = rep(0, 6)), pattern = "'weights'.*all zero"),
    list(args = list(x, weights = 1:5), pattern = "'weights'.*one weight per"),
    list(args = list(data.frame(left = x, right = x - 1)), pattern = "left > right"),
    list(args = list(data.frame(lo = x, hi = x)), pattern = "'left' and 'right'"),
    list(args = list(data.frame(left = x, right = NA), method = "mps"), pattern = "\"mle\""),
    list(args = list(qx_grouped(0:6, 1:6), weights = 1:6), pattern = "'weights'.*grouped"))
  for (cs in cases) expect_error(do.call(qx_fit, cs$args), cs$pattern, label = cs$pattern)
  expect_error(qx_grouped(c(0, 2, 1), 1:2), "'breaks'.*increasing")
  expect_error(qx_grouped(0:3, 1:2), "'counts'.*3 counts")
  expect_error(qx_grouped(0:3, c(0, 0, 0)), "'counts'.*all zero")
  skip_if_not_installed("survival")
  counting <- survival::Surv(c(0, 1, 2, 3, 4, 5), c(1, 2, 3, 4, 5, 6), rep(1, 6))
  expect_error(qx_fit(counting), "\"counting\" are not handled")
})
