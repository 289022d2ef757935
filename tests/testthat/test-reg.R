# qx_reg: the engine's likelihood against a row-by-row one, the search
# against an independent maximiser's stored maxima, the nesting of the
# log-logistic model, predictions, methods and the cases it must refuse or say.

# The regression log-likelihood row by row from the per-family d/p
# functions at each row's own parameters: independent of the engine routine.
rowwise_loglik <- function(fit) {
  d <- fit$design
  b <- coef(fit)
  p <- ncol(d$X); q <- ncol(d$Z)
  loc <- drop(d$X %*% b[1:p]) + d$offset
  sc <- exp(drop(d$Z %*% b[p + 1:q]))
  sh <- b[p + q + 1:2]
  ex <- d$left == d$right
  ll <- sum(d$w[ex] * dfmkl(d$left[ex], loc[ex], 1 / sc[ex], sh[1], sh[2], log = TRUE))
  ll + sum(d$w[!ex] * log(pfmkl(d$right[!ex], loc[!ex], 1 / sc[!ex], sh[1], sh[2]) -
                            pfmkl(d$left[!ex], loc[!ex], 1 / sc[!ex], sh[1], sh[2])))
}

test_that("the engine's likelihood and gradient agree with the rows' own, for every kind of row", {
  set.seed(1)
  n <- 300
  X <- cbind(1, rnorm(n)); Z <- cbind(1, runif(n))
  theta <- c(1, 0.5, -0.3, 0.4, -0.1, 0.2)
  y <- drop(X %*% theta[1:2] + exp(Z %*% theta[3:4]) * qqx(runif(n), c(0, 1, theta[5:6]), "fmkl"))
  l <- r <- y
  r[1:60] <- Inf; l[61:80] <- -Inf; r[81:100] <- l[81:100] + 0.5
  w <- runif(n)
  m <- qxdist:::reg_model(list(X = X, Z = Z, offset = rep(0, n), w = w, left = l, right = r),
                          "fmkl")
  out <- qxdist:::reg_loglik(m, theta, TRUE)
  loc <- drop(X %*% theta[1:2]); sc <- exp(drop(Z %*% theta[3:4]))
  ex <- l == r
  ref <- sum(w[ex] * dfmkl(l[ex], loc[ex], 1 / sc[ex], -0.1, 0.2, log = TRUE)) +
    sum(w[!ex] * log(pfmkl(r[!ex], loc[!ex], 1 / sc[!ex], -0.1, 0.2) -
                       pfmkl(l[!ex], loc[!ex], 1 / sc[!ex], -0.1, 0.2)))
  expect_equal(out[1], ref, tolerance = 1e-12)
  h <- 1e-6
  numeric_grad <- vapply(seq_along(theta), function(j)
    (qxdist:::reg_loglik(m, replace(theta, j, theta[j] + h)) -
       qxdist:::reg_loglik(m, replace(theta, j, theta[j] - h))) / (2 * h), 0)
  expect_equal(out[-1], numeric_grad, tolerance = 1e-6)
})

test_that("the engine's likelihood does not depend on the thread count", {
  set.seed(2)
  n <- 20000
  X <- cbind(1, rnorm(n)); Z <- cbind(1, rbinom(n, 1, 0.5))
  theta <- c(0.5, 1, -0.2, 0.3, 0.1, -0.1)
  y <- drop(X %*% theta[1:2] + exp(Z %*% theta[3:4]) * qqx(runif(n), c(0, 1, 0.1, -0.1), "fmkl"))
  r <- ifelse(runif(n) < 0.2, Inf, y)
  m <- qxdist:::reg_model(list(X = X, Z = Z, offset = rep(0, n), w = rep(1, n), left = y,
                               right = r), "fmkl")
  old <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QXDIST_NUM_THREADS") else
    Sys.setenv(QXDIST_NUM_THREADS = old))
  qx_threads(1)
  one <- qxdist:::reg_loglik(m, theta, TRUE)
  qx_threads(4)
  four <- qxdist:::reg_loglik(m, theta, TRUE)
  expect_identical(one, four)
})

# Maxima of an independent maximiser (bench/reg-reference.R: the rows' own
# dfmkl/pfmkl, optim Nelder-Mead, BFGS and Nelder-Mead again from three to
# six starts), with the shapes of support "regular" (at most 1/2).
test_that("qx_reg reaches the independent maximum on lung and cats", {
  skip_if_not_installed("survival")
  skip_if_not_installed("MASS")
  lung <- survival::lung
  f1 <- qx_reg(survival::Surv(log(time), status == 2) ~ age + sex + ph.ecog, data = lung,
               scale = ~ sex)
  expect_gt(f1$loglik, -259.933450 - 0.05)
  expect_lt(f1$loglik, -259.933450 + 0.05)
  expect_equal(f1$loglik, rowwise_loglik(f1), tolerance = 1e-10)
  for (param in c("fm5", "vsk")) {
    f <- qx_reg(survival::Surv(log(time), status == 2) ~ age + sex + ph.ecog, data = lung,
                scale = ~ sex, param = param)
    expect_lt(abs(f$loglik - c(fm5 = -259.922771, vsk = -260.302221)[[param]]), 0.05)
  }
  f2 <- qx_reg(Hwt ~ Bwt + Sex, data = MASS::cats, scale = ~ Bwt)
  expect_gt(f2$loglik, -250.818552 - 0.05)
  expect_lt(f2$loglik, -250.818552 + 0.05)
  expect_equal(f2$loglik, rowwise_loglik(f2), tolerance = 1e-10)
  expect_length(f2$notes, 0)
})

test_that("a large simulated sample recovers the conditional quantiles within their errors", {
  set.seed(33)
  n <- 20000
  x <- runif(n); z <- rbinom(n, 1, 0.5)
  truth <- c(0, 1, -0.1, 0.2)
  y <- 1 + 2 * x + exp(-0.5 + 0.7 * z) * qqx(runif(n), truth, "fmkl")
  cens_at <- 1 + 2 * x + 3 * rexp(n)   # independent censoring, about a tenth
  d <- data.frame(time = pmin(y, cens_at), status = as.numeric(y <= cens_at), x, z)
  fit <- qx_reg(survival::Surv(time, status) ~ x, data = d, scale = ~ z)
  # the independent maximum (bench/reg-reference.R)
  expect_gt(fit$loglik, -33635.077274 - 0.05)
  expect_lt(fit$loglik, -33635.077274 + 0.05)
  nd <- data.frame(x = c(0.1, 0.5, 0.9), z = c(0, 1, 0))
  u <- c(0.05, 0.5, 0.95)
  pr <- predict(fit, nd, p = u, se.fit = TRUE)
  want <- outer(1 + 2 * nd$x, rep(1, 3)) + outer(exp(-0.5 + 0.7 * nd$z), qqx(u, truth, "fmkl"))
  expect_true(all(abs(pr$fit - want) < 4 * pr$se.fit))
  expect_true(all(pr$se.fit > 0 & pr$se.fit < 0.1))
})

test_that("FMKL with l3 = l4 = 0 on log time is survreg's log-logistic model", {
  skip_if_not_installed("survival")
  lung <- survival::lung[!is.na(survival::lung$ph.ecog), ]
  fit <- qx_reg(survival::Surv(log(time), status == 2) ~ age + sex + ph.ecog, data = lung,
                fixed = c(l3 = 0, l4 = 0))
  ref <- survival::survreg(survival::Surv(time, status == 2) ~ age + sex + ph.ecog,
                           data = lung, dist = "loglogistic")
  expect_equal(summary(fit)$time_loglik, ref$loglik[2], tolerance = 1e-6 / 1000)
  expect_equal(unname(coef(fit)[1:5]), unname(c(coef(ref), log(ref$scale))), tolerance = 1e-4)
  expect_equal(unname(sqrt(diag(vcov(fit)))), unname(sqrt(diag(vcov(ref)))), tolerance = 1e-3)
  expect_equal(attr(logLik(fit), "df"), 5L)
})

test_that("predicted quantiles never cross and are each row's own qqx", {
  skip_if_not_installed("MASS")
  fit <- qx_reg(Hwt ~ Bwt + Sex, data = MASS::cats, scale = ~ Bwt)
  nd <- data.frame(Bwt = seq(1, 5, by = 0.25), Sex = rep(c("F", "M"), length.out = 17))
  u <- c(0.001, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 0.999)
  Q <- predict(fit, nd, p = u)
  expect_true(all(apply(Q, 1, diff) > 0))
  loc <- predict(fit, nd, type = "lp")
  sc <- predict(fit, nd, type = "scale")
  b <- coef(fit)
  own <- t(vapply(seq_len(nrow(nd)), function(i)
    qqx(u, c(loc[i], 1 / sc[i], b[["l3"]], b[["l4"]]), "fmkl"), numeric(length(u))))
  expect_equal(unname(Q), own, tolerance = 1e-12)
  S <- predict(fit, nd, type = "survival", q = Q[1, 5])
  expect_equal(unname(S[1, 1]), 0.5, tolerance = 1e-10)
  dens <- predict(fit, nd[1:2, ], type = "density", x = 10)
  expect_equal(unname(dens[, 1]),
               unname(dfmkl(10, loc[1:2], 1 / sc[1:2], b[["l3"]], b[["l4"]])), tolerance = 1e-12)
})

test_that("every parameterisation fits, and the methods answer", {
  skip_if_not_installed("MASS")
  cats <- MASS::cats
  # The independent maximiser's maxima for the other parameterisations
  # (as bench/reg-reference.R, with drs/dfm5/dvsk row by row and 16 starts).
  # For RS it stops at -252.84 from every start; qx_reg's higher maximum is
  # checked row by row instead.
  reference <- c(rs = -252.843672, fm5 = -247.293983, vsk = -250.044218)
  for (param in names(reference)) {
    f <- qx_reg(Hwt ~ Bwt + Sex, data = cats, scale = ~ Bwt, param = param)
    expect_gt(f$loglik, reference[[param]] - 0.05)
    expect_identical(f$convergence, "converged")
  }
  b <- coef(f_rs <- qx_reg(Hwt ~ Bwt + Sex, data = cats, scale = ~ Bwt, param = "rs"))
  X <- model.matrix(~ Bwt + Sex, cats)
  s <- exp(b[[4]] + b[[5]] * cats$Bwt)
  expect_equal(f_rs$loglik, sum(drs(cats$Hwt, drop(X %*% b[1:3]), 1 / s, b[["l3"]], b[["l4"]],
                                    log = TRUE)), tolerance = 1e-10)
  f1 <- qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt)
  f0 <- update(f1, scale = ~ 1)
  a <- anova(f0, f1)
  expect_equal(a$Chisq[2], 2 * (f1$loglik - f0$loglik))
  expect_equal(AIC(f1), -2 * f1$loglik + 2 * 6)
  expect_equal(nobs(f1), 144L)
  ci <- confint(f1, "Bwt")
  expect_true(ci[1] < coef(f1)[["Bwt"]] && coef(f1)[["Bwt"]] < ci[2])
  u <- residuals(f1, "uniform")
  expect_true(all(u > 0 & u < 1))
  expect_equal(residuals(f1, "cox-snell"), -log1p(-u), tolerance = 1e-10)
  expect_equal(dim(simulate(f1, 3, seed = 1)), c(144L, 3L))
  expect_equal(fitted(f1), predict(f1, type = "median"))
  w <- rep(c(1, 2), 72)
  fw <- qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt, weights = w)
  expect_equal(fw$loglik, rowwise_loglik(fw), tolerance = 1e-10)
})

test_that("an unbounded likelihood is said", {
  # group 1 has one event, below it only censored values: its scale runs to 0
  d <- data.frame(t = c(1:20 / 4, 5, 1, 2, 3), g = rep(0:1, c(20, 4)),
                  s = c(rep(1, 20), 1, 0, 0, 0))
  expect_warning(f <- qx_reg(cbind(ifelse(s == 1, t, t), ifelse(s == 1, t, Inf)) ~ g, data = d,
                             scale = ~ g),
                 "unbounded: the scale of")
  expect_true(all(is.na(vcov(f))))
})

test_that("bad arguments get errors naming them", {
  d <- data.frame(y = rnorm(30), x = runif(30))
  cases <- list(
    list(quote(qx_reg(~ x, data = d)), "argument 'formula'"),
    list(quote(qx_reg(y ~ x, data = d, scale = y ~ x)), "argument 'scale'"),
    list(quote(qx_reg(y ~ x, data = d, fixed = c(l9 = 0))), "argument 'fixed'"),
    list(quote(qx_reg(y ~ x, data = d, fixed = c(l3 = 2))), "argument 'fixed'"),
    list(quote(qx_reg(y ~ x, data = d, support = "bounded")), "should be one of"),
    list(quote(qx_reg(y ~ x, data = d, param = "fmk1")), "param"),
    list(quote(qx_reg(cbind(y, y - 1) ~ x, data = d)), "left > right"),
    list(quote(qx_reg(cbind(y - Inf, y + Inf) ~ x, data = d)), "neither end"),
    list(quote(qx_reg(y ~ x, data = d, foo = 1)), "unused argument"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
  skip_if_not_installed("survival")
  d$start <- 0
  expect_error(qx_reg(survival::Surv(start, y + 5, rep(1, 30)) ~ x, data = d),
               "argument 'formula': a Surv response of type \"counting\"")
})

test_that("the model frame's arguments and the response's forms give the fits they mean", {
  skip_if_not_installed("MASS")
  cats <- MASS::cats
  same_fit <- function(a, b, shift = 0) {
    expect_equal(a$loglik, b$loglik, tolerance = 1e-6)
    expect_equal(unname(coef(a)) + shift, unname(coef(b)), tolerance = 1e-4)
  }
  base <- qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt)
  # subset, and rows with NA dropped by na.action
  same_fit(qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt, subset = Sex == "M"),
           qx_reg(Hwt ~ Bwt, data = cats[cats$Sex == "M", ], scale = ~ Bwt))
  holes <- rbind(cats, data.frame(Sex = "F", Bwt = NA, Hwt = 10))
  expect_equal(nobs(qx_reg(Hwt ~ Bwt, data = holes, scale = ~ Bwt)), nrow(cats))
  # an offset, in the formula or as an argument, moves the slope by 1
  by_term <- qx_reg(Hwt ~ Bwt + offset(Bwt), data = cats, scale = ~ Bwt)
  same_fit(by_term, base, shift = c(0, 1, 0, 0, 0, 0))
  same_fit(qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt, offset = Bwt), by_term)
  # a coefficient held
  held <- qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt, fixed = c(Bwt = 4))
  expect_identical(coef(held)[["Bwt"]], 4)
  expect_identical(held$df, base$df - 1L)
  expect_false("Bwt" %in% rownames(vcov(held)))
  # a log-scale intercept held, though the search shifts it by the response's spread
  held <- qx_reg(Hwt ~ Bwt, data = cats, scale = ~ Bwt, fixed = c("log(scale):(Intercept)" = -1))
  expect_identical(coef(held)[["log(scale):(Intercept)"]], -1)
  expect_equal(held$loglik, rowwise_loglik(held), tolerance = 1e-10)
  expect_lt(held$loglik, base$loglik)
  # censored forms: Surv(interval2) and cbind(left, right) are one response
  skip_if_not_installed("survival")
  lo <- ifelse(seq_len(144) %% 3 == 0, cats$Hwt - 1, cats$Hwt)
  hi <- ifelse(seq_len(144) %% 5 == 0, NA, cats$Hwt)
  hi[seq_len(144) %% 3 == 0] <- cats$Hwt[seq_len(144) %% 3 == 0] + 1
  lo[seq_len(144) %% 7 == 0 & seq_len(144) %% 5 != 0] <- NA
  a <- qx_reg(survival::Surv(lo, hi, type = "interval2") ~ Bwt, data = cats, scale = ~ Bwt)
  b <- qx_reg(cbind(ifelse(is.na(lo), -Inf, lo), ifelse(is.na(hi), Inf, hi)) ~ Bwt,
              data = cats, scale = ~ Bwt)
  same_fit(a, b)
  expect_equal(a$loglik, rowwise_loglik(a), tolerance = 1e-10)
})

test_that("with the shapes free, an observation on a moving end is said", {
  set.seed(5)
  x <- runif(200)
  d <- data.frame(x, y = 1 + x + (0.5 + x) * runif(200))  # uniform errors: both ends finite
  expect_warning(f <- qx_reg(y ~ x, data = d, scale = ~ x, support = "free"),
                 "lie on an end of their support")
  expect_true(all(is.na(vcov(f))))
  expect_gt(f$loglik, qx_reg(y ~ x, data = d, scale = ~ x)$loglik)
})
