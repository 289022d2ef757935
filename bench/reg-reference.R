# Reference maxima for the regression tests (tests/testthat/test-reg.R):
# an independent maximiser of the regression likelihood, written from the
# per-family d/p functions row by row (each row's own parameter set), with
# optim (Nelder-Mead, then BFGS by differences) from many starts.  It shares
# nothing with qx_reg's search or its engine routine.  Prints the maxima
# that the tests store.  Run: R_LIBS=.lib Rscript bench/reg-reference.R
library(qxdist)
suppressPackageStartupMessages(library(survival))

# Row-wise log-likelihood of theta = (beta, gamma, l3, l4) for FMKL,
# location X beta, scale exp(Z gamma) (l2 = 1/scale).
ref_loglik <- function(theta, X, Z, left, right, box) {
  p <- ncol(X); q <- ncol(Z)
  sh <- theta[p + q + 1:2]
  if (any(sh < box[1] | sh > box[2])) return(-Inf)
  l1 <- drop(X %*% theta[1:p]); l2 <- exp(-drop(Z %*% theta[p + 1:q]))
  ex <- left == right
  ll <- sum(dfmkl(left[ex], l1[ex], l2[ex], sh[1], sh[2], log = TRUE))
  if (any(!ex)) {
    Fr <- pfmkl(right[!ex], l1[!ex], l2[!ex], sh[1], sh[2])
    Fl <- pfmkl(left[!ex], l1[!ex], l2[!ex], sh[1], sh[2])
    ll <- ll + sum(log(Fr - Fl))
  }
  if (is.finite(ll)) ll else -Inf
}

# The largest of -f's local maxima from each start where f is finite:
# Nelder-Mead, then BFGS, then Nelder-Mead again to polish.
polished_max <- function(f, starts) {
  best <- -Inf
  for (s in starts) {
    if (!is.finite(f(s))) next
    o <- optim(s, f, control = list(maxit = 20000, reltol = 1e-12))
    o <- tryCatch(optim(o$par, f, method = "BFGS", control = list(reltol = 1e-14, maxit = 2000)),
                  error = function(e) o)
    o <- optim(o$par, f, control = list(maxit = 20000, reltol = 1e-14))
    best <- max(best, -o$value)
  }
  best
}

ref_max <- function(X, Z, left, right, starts, box = c(-25, 0.5))
  polished_max(function(th) -ref_loglik(th, X, Z, left, right, box), starts)

starts_for <- function(beta, gamma0, k, shapes = list(c(-0.2, -0.2), c(0, 0), c(0.2, 0.2),
                                                      c(-0.3, 0.2), c(0.2, -0.3), c(0.4, 0.4))) {
  lapply(shapes, function(sh) c(beta, gamma0, rep(0, k), sh))
}

# lung, scale = ~ sex, log time
lung2 <- lung[!is.na(lung$ph.ecog), ]
X <- model.matrix(~ age + sex + ph.ecog, lung2); Z <- model.matrix(~ sex, lung2)
y <- log(lung2$time); dead <- lung2$status == 2
left <- y; right <- ifelse(dead, y, Inf)
aft <- survreg(Surv(time, status == 2) ~ age + sex + ph.ecog, lung2, dist = "loglogistic")
lung_max <- ref_max(X, Z, left, right, starts_for(coef(aft), log(aft$scale), 1))

# MASS::cats, scale = ~ Bwt
cats <- MASS::cats
X <- model.matrix(~ Bwt + Sex, cats); Z <- model.matrix(~ Bwt, cats)
l <- lm(Hwt ~ Bwt + Sex, cats)
cats_max <- ref_max(X, Z, cats$Hwt, cats$Hwt, starts_for(coef(l), log(sigma(l) * sqrt(3) / pi), 1))

cat(sprintf("lung (scale = ~ sex, support regular): %.6f\n", lung_max))
cat(sprintf("cats (scale = ~ Bwt, support regular): %.6f\n", cats_max))

# The simulated set of the tests: n = 20000, a scale covariate, independent
# right-censoring of about a tenth (the same seed and steps as the test).
set.seed(33)
n <- 20000
x <- runif(n); z <- rbinom(n, 1, 0.5)
y <- 1 + 2 * x + exp(-0.5 + 0.7 * z) * qqx(runif(n), c(0, 1, -0.1, 0.2), "fmkl")
cens_at <- 1 + 2 * x + 3 * rexp(n)
time <- pmin(y, cens_at); status <- y <= cens_at
X <- cbind(1, x); Z <- cbind(1, z)
sim_max <- ref_max(X, Z, time, ifelse(status, time, Inf),
                   starts_for(c(1, 2), -0.5, 1, list(c(-0.1, 0.2), c(0, 0), c(-0.3, 0.3))))
cat(sprintf("simulated (n = 20000, scale = ~ z, support regular): %.6f\n", sim_max))

# MASS::cats in the other parameterisations, the rows' own drs/dfm5/dvsk,
# within the shapes of support "regular"; 16 starts each.
ll_param <- function(th, param, X, Z, y) {
  b <- th[1:3]; g <- th[4:5]; sh <- th[-(1:5)]
  loc <- drop(X %*% b); s <- exp(drop(Z %*% g))
  v <- switch(param,
    rs = { if (any(sh > 0.5)) return(-Inf)
           drs(y, loc, (if (all(sh >= 0)) 1 else -1) / s, sh[1], sh[2], log = TRUE) },
    fm5 = { if (any(sh[1:2] > 0.5) || abs(sh[3]) > 0.998) return(-Inf)
            dfm5(y, loc, 1 / s, sh[1], sh[2], sh[3], log = TRUE) },
    vsk = { if (sh[2] > 0.5 || sh[1] < 1e-3 || sh[1] > 1 - 1e-3) return(-Inf)
            dvsk(y, loc, s, sh[1], sh[2], log = TRUE) })
  v <- suppressWarnings(sum(v))
  if (is.finite(v)) v else -Inf
}
X <- model.matrix(~ Bwt + Sex, cats); Z <- model.matrix(~ Bwt, cats)
shapes <- list(rs = list(c(-0.1, -0.1), c(0.1, 0.1), c(0.3, 0.2), c(-0.3, -0.05)),
               fm5 = list(c(0, 0, 0), c(0.2, 0.2, 0), c(-0.2, 0.2, 0.1), c(0.3, 0.1, -0.3)),
               vsk = list(c(0.5, 0), c(0.3, -0.1), c(0.7, 0.2), c(0.5, 0.3)))
for (param in names(shapes)) {
  f <- function(th) -ll_param(th, param, X, Z, cats$Hwt)
  starts <- list()
  for (sh in shapes[[param]]) for (g0 in log(sigma(l)) + c(-1, -0.5, 0, 0.5))
    starts[[length(starts) + 1L]] <- c(coef(l), g0, 0, sh)
  best <- polished_max(f, starts)
  cat(sprintf("cats, %s (scale = ~ Bwt, support regular): %.6f\n", param, best))
}

# lung (scale = ~ sex) in FM5 and VSK: exact rows by dfm5/dvsk, right-censored
# by pfm5/pvsk(lower.tail = FALSE), 12 starts each.
X <- model.matrix(~ age + sex + ph.ecog, lung2); Z <- model.matrix(~ sex, lung2)
y <- log(lung2$time); ev <- lung2$status == 2
ll_lung <- function(th, param) {
  b <- th[1:4]; g <- th[5:6]; sh <- th[-(1:6)]
  loc <- drop(X %*% b); s <- exp(drop(Z %*% g))
  if (param == "fm5") {
    if (any(sh[1:2] > 0.5) || abs(sh[3]) > 0.998) return(-Inf)
    v <- c(dfm5(y[ev], loc[ev], 1 / s[ev], sh[1], sh[2], sh[3], log = TRUE),
           pfm5(y[!ev], loc[!ev], 1 / s[!ev], sh[1], sh[2], sh[3], lower.tail = FALSE,
                log.p = TRUE))
  } else {
    if (sh[2] > 0.5 || sh[1] < 1e-3 || sh[1] > 1 - 1e-3) return(-Inf)
    v <- c(dvsk(y[ev], loc[ev], s[ev], sh[1], sh[2], log = TRUE),
           pvsk(y[!ev], loc[!ev], s[!ev], sh[1], sh[2], lower.tail = FALSE, log.p = TRUE))
  }
  v <- suppressWarnings(sum(v))
  if (is.finite(v)) v else -Inf
}
shapes <- list(fm5 = list(c(0, 0, 0), c(-0.2, 0.2, 0), c(-0.2, 0.2, 0.2), c(0.1, 0.3, -0.3)),
               vsk = list(c(0.5, 0), c(0.3, -0.1), c(0.7, 0.2), c(0.6, -0.3)))
for (param in names(shapes)) {
  f <- function(th) -ll_lung(th, param)
  starts <- list()
  for (sh in shapes[[param]]) for (g0 in log(aft$scale) + c(-0.7, 0, 0.7))
    starts[[length(starts) + 1L]] <- c(coef(aft), g0, 0, sh)
  best <- polished_max(f, starts)
  cat(sprintf("lung, %s (scale = ~ sex, support regular): %.6f\n", param, best))
}
