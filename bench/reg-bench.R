# qx_reg's cost and its fits beside survreg, lm and rq, side by side in one
# run.  Run: R_LIBS=.lib Rscript bench/reg-bench.R
#  1. one thread: qx_reg on lung (scale = ~ sex) against one qx_fit of the
#     same response (the ratio asked: at most 3);
#  2. default threads: n = 1e5, three location covariates and a scale
#     covariate, 20 % right-censored (asked: within 5 s);
#  3. log-likelihoods and AIC of survreg (Weibull, lognormal, log-logistic)
#     and qx_reg on lung, of lm and qx_reg on cats and on a heteroscedastic
#     data set, and rq's check loss at tau = 0.1, 0.5, 0.9 beside that of
#     qx_reg's conditional quantiles (in-sample), with crossings counted.
library(qxdist)
suppressPackageStartupMessages({library(survival); library(quantreg)})

lung2 <- lung[!is.na(lung$ph.ecog), ]
f_reg <- function() qx_reg(Surv(log(time), status == 2) ~ age + sex + ph.ecog, data = lung2,
                           scale = ~ sex)
f_one <- function() qx_fit(Surv(log(lung2$time), lung2$status == 2), "fmkl")
old <- qx_threads(1)
b <- bench::mark(qx_reg = f_reg(), qx_fit = f_one(), check = FALSE, min_iterations = 5,
                 filter_gc = FALSE)
qx_threads(old)
cat("\n1. lung, one thread\n")
print(b[, c("expression", "median", "n_itr")])
cat(sprintf("ratio qx_reg / qx_fit: %.2f\n", as.numeric(b$median[1]) / as.numeric(b$median[2])))

set.seed(100)
n <- 1e5
big <- data.frame(x1 = rnorm(n), x2 = runif(n), x3 = rbinom(n, 1, 0.3), g = rbinom(n, 1, 0.5))
y <- 2 + 0.5 * big$x1 - big$x2 + 0.3 * big$x3 +
  exp(-0.7 + 0.5 * big$g) * qfmkl(runif(n), 0, 1, -0.1, 0.15)
cens <- 2 + 3 * rexp(n)
big$time <- pmin(y, cens)
big$status <- as.numeric(y <= cens)
t_big <- system.time(fb <- qx_reg(Surv(time, status) ~ x1 + x2 + x3, data = big, scale = ~ g))
t_sr <- system.time(sb <- survreg(Surv(exp(time), status) ~ x1 + x2 + x3, data = big,
                                  dist = "loglogistic"))
cat(sprintf("\n2. n = 1e5, %.0f %% censored, %d threads: qx_reg %.2f s (survreg %.2f s)\n",
            100 * mean(big$status == 0), qx_threads(), t_big[["elapsed"]], t_sr[["elapsed"]]))
print(round(coef(fb), 3))

cat("\n3. Fits beside survreg, lm and rq\n")
row <- function(data, model, ll, df) data.frame(data = data, model = model, logLik = ll,
                                                df = df, AIC = -2 * ll + 2 * df)
tab <- list()
fr <- f_reg()
tab[[1]] <- row("lung (time)", "qx_reg FMKL, scale ~ sex", summary(fr)$time_loglik, fr$df)
for (dist in c("weibull", "lognormal", "loglogistic")) {
  s <- survreg(Surv(time, status == 2) ~ age + sex + ph.ecog, data = lung2, dist = dist)
  tab[[length(tab) + 1]] <- row("lung (time)", paste("survreg", dist), s$loglik[2],
                                length(coef(s)) + 1)
}
check_loss <- function(y, q, tau) mean((y - q) * (tau - (y < q)))
rq_table <- list()
for (set in c("cats", "heteroscedastic")) {
  if (set == "cats") {
    d <- MASS::cats; fo <- Hwt ~ Bwt + Sex; sc <- ~ Bwt; yv <- d$Hwt
  } else {
    set.seed(7); m <- 500
    d <- data.frame(x = runif(m, 0, 4))
    d$y <- 1 + d$x + exp(-1 + 0.5 * d$x) * qfmkl(runif(m), 0, 1, 0.2, -0.2)
    fo <- y ~ x; sc <- ~ x; yv <- d$y
  }
  fq <- qx_reg(fo, data = d, scale = sc)
  l <- lm(fo, data = d)
  tab[[length(tab) + 1]] <- row(set, "qx_reg FMKL, scale model", fq$loglik, fq$df)
  tab[[length(tab) + 1]] <- row(set, "lm", as.numeric(logLik(l)), attr(logLik(l), "df"))
  taus <- c(0.1, 0.5, 0.9)
  Q <- predict(fq, d, p = taus)
  R <- sapply(taus, function(tau) fitted(rq(fo, tau = tau, data = d)))
  rq_table[[set]] <- data.frame(data = set, tau = taus,
    rq = sapply(1:3, function(j) check_loss(yv, R[, j], taus[j])),
    qx_reg = sapply(1:3, function(j) check_loss(yv, Q[, j], taus[j])),
    rq_crossings = sum(apply(R, 1, function(r) any(diff(r) < 0))),
    qx_reg_crossings = sum(apply(Q, 1, function(r) any(diff(r) < 0))))
}
print(do.call(rbind, tab), digits = 7, row.names = FALSE)
cat("\nin-sample check loss\n")
print(do.call(rbind, rq_table), digits = 5, row.names = FALSE)

# The same out of sample: 10-fold cross-validated check loss.
cv_table <- list()
for (set in c("cats", "heteroscedastic")) {
  if (set == "cats") {
    d <- MASS::cats; fo <- Hwt ~ Bwt + Sex; sc <- ~ Bwt; yname <- "Hwt"
  } else {
    set.seed(7); m <- 500
    d <- data.frame(x = runif(m, 0, 4))
    d$y <- 1 + d$x + exp(-1 + 0.5 * d$x) * qfmkl(runif(m), 0, 1, 0.2, -0.2)
    fo <- y ~ x; sc <- ~ x; yname <- "y"
  }
  set.seed(11)
  fold <- sample(rep(1:10, length.out = nrow(d)))
  taus <- c(0.1, 0.5, 0.9)
  loss <- matrix(0, 3, 2, dimnames = list(NULL, c("rq", "qx_reg")))
  for (k in 1:10) {
    train <- d[fold != k, ]; test <- d[fold == k, ]
    fq <- suppressWarnings(qx_reg(fo, data = train, scale = sc))
    Q <- predict(fq, test, p = taus)
    for (j in 1:3) {
      R <- predict(rq(fo, tau = taus[j], data = train), test)
      loss[j, ] <- loss[j, ] + c(sum((test[[yname]] - R) * (taus[j] - (test[[yname]] < R))),
                                 sum((test[[yname]] - Q[, j]) * (taus[j] - (test[[yname]] < Q[, j]))))
    }
  }
  cv_table[[set]] <- data.frame(data = set, tau = taus, loss / nrow(d))
}
cat("\n10-fold cross-validated check loss\n")
print(do.call(rbind, cv_table), digits = 5, row.names = FALSE)
