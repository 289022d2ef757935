# Methods for fitted distributions: printing, summaries, and the accessors
# that stats' generic functions (AIC, BIC, confint, ...) build on.

method_label <- c(mle = "maximum likelihood", lmom = "L-moments",
                  mps = "maximum product of spacings", qls = "quantile least squares",
                  distance = "minimum distance")

# Standard errors, NA where the fit has none.
fit_se <- function(object) {
  if (is.null(object$vcov)) return(setNames(rep(NA_real_, length(object$estimate)),
                                            names(object$estimate)))
  sqrt(diag(object$vcov))
}

print.qx_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Fitted %s distribution by %s (n = %d)\n", toupper(x$param),
              method_label[[x$method]], x$n))
  print(rbind(estimate = x$estimate, `std. error` = fit_se(x)), digits = digits, ...)
  if (!is.null(x$se_reason)) cat("No standard errors:", x$se_reason, "\n")
  if (x$convergence != 0) cat("Warning: the search did not converge:", x$message, "\n")
  if (isTRUE(x$approximate)) cat("Note:", x$message, "\n")
  invisible(x)
}

# Moments of data: mean, variance, skewness and kurtosis (not the excess).
sample_moments <- function(x) {
  d <- x - mean(x)
  m2 <- mean(d^2)
  c(mean = mean(x), variance = stats::var(x), skewness = mean(d^3) / m2^1.5,
    kurtosis = mean(d^4) / m2^2)
}

# The Kolmogorov-Smirnov distance between the data and the fitted law.
ks_distance <- function(x, lambda, param) {
  u <- pqx(sort(x), lambda, param)
  n <- length(u)
  max(seq_len(n) / n - u, u - (seq_len(n) - 1) / n)
}

summary.qx_fit <- function(object, ...) {
  est <- object$estimate
  se <- fit_se(object)
  coefficients <- cbind(Estimate = est, `Std. Error` = se)
  order <- if (object$param == "fm5") 5L else 4L
  moments <- rbind(fitted = qx_moments(est, object$param), sample = sample_moments(object$data))
  lmoments <- rbind(fitted = qx_lmoments(est, object$param, order),
                    sample = sample_lmoments(object$data, order))
  structure(list(call = object$call, param = object$param, method = object$method,
                 n = object$n, coefficients = coefficients, se_reason = object$se_reason,
                 loglik = object$loglik, aic = stats::AIC(object), bic = stats::BIC(object),
                 ks = ks_distance(object$data, est, object$param),
                 moments = moments, lmoments = lmoments,
                 convergence = object$convergence, message = object$message,
                 approximate = object$approximate),
            class = "summary.qx_fit")
}

print.summary.qx_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Call:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%s distribution fitted by %s to %d values\n\n", toupper(x$param),
              method_label[[x$method]], x$n))
  print(x$coefficients, digits = digits, ...)
  if (!is.null(x$se_reason)) cat("\nNo standard errors:", x$se_reason, "\n")
  cat(sprintf("\nLog-likelihood: %s   AIC: %s   BIC: %s\n",
              format(x$loglik, digits = digits), format(x$aic, digits = digits),
              format(x$bic, digits = digits)))
  cat(sprintf("Kolmogorov-Smirnov statistic: %s\n", format(x$ks, digits = digits)))
  cat("\nMoments:\n")
  print(x$moments, digits = digits, ...)
  cat("\nL-moments:\n")
  print(x$lmoments, digits = digits, ...)
  if (x$convergence != 0) cat("\nWarning: the search did not converge:", x$message, "\n")
  else if (nzchar(x$message)) cat("\n", x$message, "\n", sep = "")
  invisible(x)
}

coef.qx_fit <- function(object, ...) object$estimate

vcov.qx_fit <- function(object, ...) {
  if (!is.null(object$vcov)) return(object$vcov)
  nm <- names(object$estimate)
  matrix(NA_real_, length(nm), length(nm), dimnames = list(nm, nm))
}

logLik.qx_fit <- function(object, ...) {
  structure(object$loglik, df = length(object$estimate), nobs = object$n,
            class = "logLik")
}

nobs.qx_fit <- function(object, ...) object$n

# Wald intervals, estimate +- z se, as confint.default gives; NA without
# standard errors.
confint.qx_fit <- function(object, parm, level = 0.95, ...) {
  est <- object$estimate
  if (missing(parm)) parm <- names(est)
  else if (is.numeric(parm)) parm <- names(est)[parm]
  a <- (1 - level) / 2
  pct <- paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE, digits = 3), "%")
  se <- fit_se(object)[parm]
  z <- stats::qnorm(1 - a)
  ci <- cbind(est[parm] - z * se, est[parm] + z * se)
  dimnames(ci) <- list(parm, pct)
  ci
}
