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

ref_max <- function(X, Z, left, right, starts, box = c(-25, 0.5)) {
  f <- function(th) -ref_loglik(th, X, Z, left, right, box)
  best <- -Inf
  for (s in starts) {
    if (!is.finite(f(s))) next
    o <- optim(s, f, control = list(maxit = 20000, reltol = 1e-12))
    o <- optim(o$par, f, method = "BFGS", control = list(maxit = 2000, reltol = 1e-14))
    o <- optim(o$par, f, control = list(maxit = 20000, reltol = 1e-14))
    best <- max(best, -o$value)
  }
  best
}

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
