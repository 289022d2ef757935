# Methods for qx_reg fits, as lm and survreg users expect them.  Every
# row-wise quantity is that of the row's law l1_i + s_i Y, Y the standard
# member, computed by the engine's d/p/q functions at the standardised values.

reg_object_model <- function(object) {
  m <- reg_model(object$design, object$param)
  m$names <- names(object$coefficients)
  m
}

reg_member <- function(object) {
  m <- reg_object_model(object)
  reg_families[[object$param]]$member(object$coefficients[m$shapes])
}

print.qx_reg <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Call:\n")
  print(x$call)
  m <- reg_object_model(x)
  cat(sprintf("\n%s regression, %d observations%s\n", toupper(x$param), x$n,
              if (x$censored) " (censored)" else ""))
  cat("\nLocation coefficients:\n")
  print(x$coefficients[m$beta], digits = digits)
  cat("\nLog-scale coefficients:\n")
  print(setNames(x$coefficients[m$gamma], sub(reg_scale_prefix, "", m$names[m$gamma], fixed = TRUE)),
        digits = digits)
  cat("\nShapes:\n")
  print(x$coefficients[m$shapes], digits = digits)
  cat(sprintf("\nlog-likelihood %s (df = %d), AIC %s\n", format(x$loglik, digits = digits + 3L),
              x$df, format(stats::AIC(x), digits = digits + 3L)))
  if (length(x$notes)) cat(paste0("Note: ", x$notes, "\n"), sep = "")
  invisible(x)
}

summary.qx_reg <- function(object, ...) {
  est <- object$coefficients
  se <- rep(NA_real_, length(est))
  names(se) <- names(est)
  V <- object$vcov
  se[rownames(V)] <- sqrt(pmax(diag(V), 0))
  se[names(object$fixed)] <- NA
  z <- est / se
  table <- cbind(Estimate = est, `Std. Error` = se, `z value` = z,
                 `Pr(>|z|)` = 2 * stats::pnorm(-abs(z)))
  m <- reg_object_model(object)
  time_loglik <- if (object$log_response) {
    d <- object$design
    exact <- d$left == d$right
    object$loglik - sum(d$w[exact] * d$left[exact])
  }
  structure(list(call = object$call, param = object$param, table = table,
                 location = m$beta, scale = m$gamma, shapes = m$shapes,
                 fixed = names(object$fixed), loglik = object$loglik, df = object$df,
                 aic = stats::AIC(object), time_loglik = time_loglik, n = object$n,
                 censored = object$censored, notes = object$notes,
                 remarks = object$remarks, runs = object$runs,
                 se_reason = attr(object$vcov, "reason")),
            class = "summary.qx_reg")
}

print.summary.qx_reg <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Call:\n")
  print(x$call)
  cat(sprintf("\n%s regression, %d observations%s\n", toupper(x$param), x$n,
              if (x$censored) " (censored)" else ""))
  block <- function(title, rows) {
    cat("\n", title, ":\n", sep = "")
    stats::printCoefmat(x$table[rows, , drop = FALSE], digits = digits, na.print = "",
                        has.Pvalue = TRUE, P.values = TRUE)
  }
  block("Location", x$location)
  block("Log-scale", x$scale)
  block("Shapes", x$shapes)
  if (length(x$fixed)) cat("Fixed: ", paste(x$fixed, collapse = ", "), "\n", sep = "")
  cat(sprintf("\nlog-likelihood %s (df = %d), AIC %s\n", format(x$loglik, digits = digits + 4L),
              x$df, format(x$aic, digits = digits + 4L)))
  if (!is.null(x$time_loglik))
    cat(sprintf("log-likelihood on the scale of exp(response): %s\n",
                format(x$time_loglik, digits = digits + 4L)))
  cat(sprintf("local runs: %d, best %s\n", nrow(x$runs),
              x$runs$status[which.max(x$runs$loglik)]))
  if (!is.null(x$se_reason)) cat("Standard errors: ", x$se_reason, "\n", sep = "")
  if (length(x$remarks)) cat(paste0("Remark: ", x$remarks, "\n"), sep = "")
  if (length(x$notes)) cat(paste0("Note: ", x$notes, "\n"), sep = "")
  invisible(x)
}

coef.qx_reg <- function(object, ...) object$coefficients
vcov.qx_reg <- function(object, ...) object$vcov
nobs.qx_reg <- function(object, ...) object$n
formula.qx_reg <- function(x, ...) x$formula

logLik.qx_reg <- function(object, ...)
  structure(object$loglik, df = object$df, nobs = object$n, class = "logLik")

confint.qx_reg <- function(object, parm, level = 0.95, ...) {
  V <- object$vcov
  est <- object$coefficients[rownames(V)]
  if (missing(parm)) parm <- rownames(V)
  if (is.numeric(parm)) parm <- rownames(V)[parm]
  bad <- setdiff(parm, rownames(V))
  if (length(bad))
    stop(sprintf("argument 'parm': %s not among the free parameters", bad[1L]), call. = FALSE)
  z <- stats::qnorm((1 + level) / 2)
  se <- sqrt(pmax(diag(V)[parm], 0))
  out <- cbind(est[parm] - z * se, est[parm] + z * se)
  dimnames(out) <- list(parm, sprintf("%g %%", 100 * c(1 - level, 1 + level) / 2))
  out
}

model.frame.qx_reg <- function(formula, ...) {
  if (!is.null(formula$model)) return(formula$model)
  reg_model_frame(formula$call, formula$formula, formula$scale, environment(formula$formula))
}

anova.qx_reg <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L)
    stop("anova compares two or more fits: give the nested ones after the first", call. = FALSE)
  if (!all(vapply(fits, inherits, TRUE, "qx_reg")))
    stop("every argument must be a fit made by qx_reg", call. = FALSE)
  same <- vapply(fits, function(f) identical(f$design$left, object$design$left) &&
                   identical(f$design$right, object$design$right) &&
                   identical(f$design$w, object$design$w), TRUE)
  if (!all(same))
    stop("the fits must be to the same response (and weights)", call. = FALSE)
  df <- vapply(fits, `[[`, 0L, "df")
  fits <- fits[order(df)]
  df <- sort(df)
  loglik <- vapply(fits, `[[`, 0, "loglik")
  statistic <- c(NA, 2 * diff(loglik))
  if (any(statistic < 0, na.rm = TRUE)) {
    warning(paste("a larger model's fit is less likely than a smaller one's: either they are",
                  "not nested or the larger fit missed its maximum; the statistic is set to 0"),
            call. = FALSE)
    statistic <- pmax(statistic, 0)
  }
  df_diff <- c(NA, diff(df))
  models <- vapply(fits, function(f) paste(deparse(f$formula, width.cutoff = 500L),
                                           "| scale", deparse(f$scale)), "")
  table <- data.frame(Df = df, logLik = loglik, `Df diff` = df_diff, Chisq = statistic,
                      `Pr(>Chisq)` = stats::pchisq(statistic, df_diff, lower.tail = FALSE),
                      row.names = make.unique(paste0("Model ", seq_along(fits))),
                      check.names = FALSE)
  structure(table, heading = c("Likelihood-ratio tests of nested regression fits\n",
                               paste0("Model ", seq_along(fits), ": ", models, "\n")),
            class = c("anova", "data.frame"))
}

## Prediction ------------------------------------------------------------------------

# The design of newdata (the fit's own rows when NULL).
reg_new_design <- function(object, newdata) {
  d <- object$design
  if (is.null(newdata)) return(list(X = d$X, Z = d$Z, offset = d$offset))
  if (!is.data.frame(newdata)) newdata <- as.data.frame(newdata)
  fx <- stats::model.frame(object$terms$location, newdata, na.action = stats::na.pass,
                           xlev = object$xlevels)
  fz <- stats::model.frame(object$terms$scale, newdata, na.action = stats::na.pass,
                           xlev = object$zlevels)
  off <- stats::model.offset(fx)
  if (!is.null(object$call$offset))
    off <- (if (is.null(off)) 0 else off) +
      eval(object$call$offset, newdata, environment(object$formula))
  X <- stats::model.matrix(object$terms$location, fx, xlev = object$xlevels)
  Z <- stats::model.matrix(object$terms$scale, fz, xlev = object$zlevels)
  list(X = X, Z = Z, offset = if (is.null(off)) rep(0, nrow(X)) else as.double(off))
}

# The prediction of `type` from theta: a vector (one value per row) or a
# matrix (one column per p, q or x).
reg_predict_at <- function(object, theta, nd, type, p, q, x) {
  m <- reg_object_model(object)
  lp <- reg_linear_predictors(m, theta, nd$X, nd$Z, nd$offset)
  member <- reg_families[[object$param]]$member(theta[m$shapes])
  if (!valid_lambda(member, object$param)) return(NULL)
  cols <- function(v, f) {
    out <- vapply(v, f, numeric(length(lp$location)))
    matrix(out, ncol = length(v), dimnames = list(NULL, format(v)))
  }
  switch(type,
    lp = lp$location,
    scale = lp$scale,
    median = lp$location + lp$scale * qqx(0.5, member, object$param),
    mean = lp$location + lp$scale * qx_moments(member, object$param)[["mean"]],
    quantile = cols(p, function(u) lp$location + lp$scale * qqx(u, member, object$param)),
    survival = cols(q, function(t) pqx((t - lp$location) / lp$scale, member, object$param,
                                       lower.tail = FALSE)),
    density = cols(x, function(v) dqx((v - lp$location) / lp$scale, member, object$param) /
                                    lp$scale))
}

reg_delta_step <- 1e-5  # relative step of the central differences of the delta method

predict.qx_reg <- function(object, newdata = NULL,
                           type = c("quantile", "median", "mean", "lp", "scale", "survival",
                                    "density"),
                           p = c(0.1, 0.5, 0.9), q = NULL, x = NULL, se.fit = FALSE, ...) {
  type <- match.arg(type)
  if (type == "quantile" && (!is.numeric(p) || anyNA(p) || any(p < 0 | p > 1)))
    stop("argument 'p' must hold probabilities in [0, 1]", call. = FALSE)
  if (type == "survival" && (!is.numeric(q) || !length(q)))
    stop("argument 'q': give the values at which to predict the survival function",
         call. = FALSE)
  if (type == "density" && (!is.numeric(x) || !length(x)))
    stop("argument 'x': give the values at which to predict the density", call. = FALSE)
  nd <- reg_new_design(object, newdata)
  theta <- object$coefficients
  fit <- reg_predict_at(object, theta, nd, type, p, q, x)
  if (!se.fit) return(fit)
  V <- object$vcov
  free <- rownames(V)
  usable <- free[is.finite(diag(V))]
  vals <- as.vector(fit)
  J <- vapply(usable, function(j) {
    h <- reg_delta_step * max(1, abs(theta[[j]]))
    up <- reg_predict_at(object, replace(theta, j, theta[[j]] + h), nd, type, p, q, x)
    down <- reg_predict_at(object, replace(theta, j, theta[[j]] - h), nd, type, p, q, x)
    if (is.null(up) || is.null(down)) return(rep(NA_real_, length(vals)))
    (as.vector(up) - as.vector(down)) / (2 * h)
  }, numeric(length(vals)))
  J <- matrix(J, length(vals))
  se <- sqrt(pmax(rowSums((J %*% V[usable, usable, drop = FALSE]) * J), 0))
  if (is.matrix(fit)) se <- matrix(se, nrow(fit), dimnames = dimnames(fit))
  list(fit = fit, se.fit = se)
}

fitted.qx_reg <- function(object, ...) predict(object, type = "median")

# Residuals: "response" the representative value less the fitted median;
# "uniform" F_i(y_i) (for a censored row the middle of F_i(left) and
# F_i(right)); "cox-snell" -log S_i(y_i), at the censoring value for a
# censored row.
residuals.qx_reg <- function(object, type = c("response", "uniform", "cox-snell"), ...) {
  type <- match.arg(type)
  d <- object$design
  m <- reg_object_model(object)
  lp <- reg_linear_predictors(m, object$coefficients)
  member <- reg_member(object)
  y <- reg_representative(d$left, d$right)
  cdf <- function(v, lower = TRUE) pqx((v - lp$location) / lp$scale, member, object$param,
                                       lower.tail = lower)
  switch(type,
    response = y - (lp$location + lp$scale * qqx(0.5, member, object$param)),
    uniform = (cdf(d$left) + cdf(d$right)) / 2,
    `cox-snell` = -pqx((ifelse(is.finite(d$left), d$left, y) - lp$location) / lp$scale,
                       member, object$param, lower.tail = FALSE, log.p = TRUE))
}

simulate.qx_reg <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.null(seed)) set.seed(seed)
  m <- reg_object_model(object)
  lp <- reg_linear_predictors(m, object$coefficients)
  member <- reg_member(object)
  n <- length(lp$location)
  sims <- lapply(seq_len(nsim), function(i)
    lp$location + lp$scale * rqx(n, member, object$param))
  out <- as.data.frame(sims)
  names(out) <- paste0("sim_", seq_len(nsim))
  out
}
