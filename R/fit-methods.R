# Methods for fitted distributions: printing, summaries, and the accessors
# that stats' generic functions (AIC, BIC, confint, anova, ...) build on.

# The name of every fitting method in prose, for print, summary, plots and
# goodness-of-fit reports alike.
method_labels <- c(mle = "maximum likelihood", lmom = "L-moment matching",
                   mps = "maximum product of spacings", qls = "quantile least squares",
                   moments = "moment matching", percentile = "percentile matching",
                   distance = "minimum distance")

# sum of w log f(x) over the values of positive weight (all of them when
# weights is NULL): the log-likelihood of the sample that case weights
# stand for.  A value of weight 0 counts for nothing, even outside the
# support.
weighted_loglik <- function(x, lambda, param, weights = NULL) {
  if (is.null(weights)) return(sum(dqx(x, lambda, param, log = TRUE)))
  keep <- weights > 0
  sum(weights[keep] * dqx(x[keep], lambda, param, log = TRUE))
}

# The covariance matrix of a fit, always a matrix with the parameters'
# names: V itself, or all NA with the reason there is none as its
# attribute "reason".
vcov_matrix <- function(V, reason, names) {
  if (is.matrix(V)) {
    # With fixed parameters the matrix covers the free ones only, named.
    if (is.null(dimnames(V))) dimnames(V) <- list(names, names)
    return(V)
  }
  out <- matrix(NA_real_, length(names), length(names), dimnames = list(names, names))
  attr(out, "reason") <- if (is.null(reason)) "standard errors were not computed" else reason
  out
}

# Standard errors, NA where the fit has none.
fit_se <- function(object) {
  V <- vcov(object)
  se <- setNames(rep(NA_real_, length(object$estimate)), names(object$estimate))
  se[rownames(V)] <- sqrt(diag(V))
  se
}

# The problems a fit reports, one sentence each.
fit_notes <- function(x) {
  notes <- as.character(x$notes)
  if (isTRUE(x$approximate)) notes <- c(notes, x$message)
  if (!length(x$notes) && x$convergence != 0)
    notes <- c(notes, paste("the optimiser did not converge:", x$message))
  unique(notes[nzchar(notes)])
}

# The kind of each row of censored data (left, right), where NA or an
# infinite end is open: exact (left == right), right-, left- or
# interval-censored (both ends open counts as an interval).
censoring_kinds <- c("exact", "right-censored", "left-censored", "interval-censored")
censoring_kind <- function(d) {
  open_left <- is.na(d$left) | d$left == -Inf
  open_right <- is.na(d$right) | d$right == Inf
  kind <- ifelse(open_left == open_right, "interval-censored",
                 ifelse(open_right, "right-censored", "left-censored"))
  kind[!open_left & !open_right & d$left == d$right] <- "exact"
  factor(kind, censoring_kinds)
}

# What a fit was fitted to: the number of observations of each kind
# (exact and each kind of censoring; for grouped data, the observations and
# the bins). With weights, a value counts as its weight where every weight is
# a whole number, and as one value otherwise; values of weight 0 count for
# nothing.
observation_counts <- function(fit) {
  data <- fit$data
  if (inherits(data, "qx_grouped"))
    return(list(grouped = TRUE, total = sum(data$counts), bins = length(data$counts)))
  kind <- if (is.data.frame(data)) censoring_kind(data) else
    factor(rep("exact", length(data)), censoring_kinds)
  w <- if (is.null(fit$weights)) rep(1, length(kind)) else fit$weights
  whole <- all(w == round(w))
  count <- if (whole) w else as.numeric(w > 0)
  by_kind <- vapply(censoring_kinds, function(k) sum(count[kind == k]), 0)
  list(grouped = FALSE, total = sum(by_kind), by_kind = by_kind,
       weights = if (is.null(fit$weights)) "none" else if (whole) "whole" else "fractional",
       values = sum(w > 0), weight_total = sum(w))
}

# The counts in words, in two parts: the total ("228 values", "300
# observations in 26 bins", "1200 observations") and the detail, empty for
# complete unweighted data ("165 exact, 63 right-censored", "as 500
# weighted values", "of total weight 123.4").
counts_words <- function(counts) {
  # whole counts in full up to 1e15, beyond that (weights of 1e300) in powers of 10
  number <- function(v) vapply(v, function(n)
    format(n, scientific = n >= 1e15, trim = TRUE, digits = 15), "")
  if (counts$grouped)
    return(list(total = sprintf("%s observations in %d bins", number(counts$total),
                                counts$bins), detail = ""))
  total <- paste(number(counts$total), switch(counts$weights, none = "values",
                                              whole = "observations",
                                              fractional = "weighted values"))
  present <- counts$by_kind[counts$by_kind > 0]
  kinds <- if (!identical(names(present), "exact"))
    paste(number(present), names(present), collapse = ", ")
  weights <- switch(counts$weights, none = NULL,
                    whole = sprintf("as %s weighted values", number(counts$values)),
                    fractional = sprintf("of total weight %s",
                                         format(counts$weight_total, digits = 4)))
  list(total = total, detail = paste(c(kinds, weights), collapse = "; "))
}

# "228 values (165 exact, 63 right-censored)", "300 observations in 26 bins", ...
counts_phrase <- function(counts) {
  words <- counts_words(counts)
  if (nzchar(words$detail)) sprintf("%s (%s)", words$total, words$detail) else words$total
}

print.qx_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Fitted %s distribution by %s to %s\n", toupper(x$param),
              method_labels[[x$method]], counts_phrase(observation_counts(x))))
  print(rbind(estimate = x$estimate, `std. error` = fit_se(x)), digits = digits, ...)
  if (!is.null(x$se_reason)) cat("No standard errors:", x$se_reason, "\n")
  for (note in fit_notes(x)) cat("Note:", note, "\n")
  invisible(x)
}

summary.qx_fit <- function(object, ...) {
  est <- object$estimate
  coefficients <- cbind(Estimate = est, `Std. Error` = fit_se(object))
  order <- lmom_order(object$param)
  plain <- is.numeric(object$data)     # not censored or grouped data
  sample_moment <- if (plain) sample_moments(object$data, object$weights) else
    rep(NA_real_, 4L)
  sample_lmoment <- if (plain) qx_sample_lmoments(object$data, order, object$weights) else
    rep(NA_real_, order)
  # The statistic of the unweighted sample against the fitted law.
  ks <- if (plain && is.null(object$weights))
    gof_statistics(object$data, est, object$param)[["KS"]] else NA_real_
  structure(list(call = object$call, param = object$param, method = object$method,
                 n = object$n, counts = observation_counts(object),
                 coefficients = coefficients,
                 se_reason = object$se_reason,
                 loglik = logLik(object), aic = stats::AIC(object), bic = stats::BIC(object),
                 ks = ks,
                 moments = rbind(fitted = qx_moments(est, object$param),
                                 sample = sample_moment),
                 lmoments = rbind(fitted = qx_lmoments(est, object$param, order),
                                  sample = sample_lmoment),
                 notes = fit_notes(object), message = object$message),
            class = "summary.qx_fit")
}

print.summary.qx_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Call:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%s distribution fitted by %s to %s\n\n", toupper(x$param),
              method_labels[[x$method]], counts_phrase(x$counts)))
  print(x$coefficients, digits = digits, ...)
  if (!is.null(x$se_reason)) cat("\nNo standard errors:", x$se_reason, "\n")
  cat(sprintf("\nLog-likelihood: %s   AIC: %s   BIC: %s\n",
              format(c(x$loglik), digits = digits), format(x$aic, digits = digits),
              format(x$bic, digits = digits)))
  if (x$method != "mle") cat(loglik_caution(x$method), "\n")
  if (!is.na(x$ks))
    cat(sprintf("Kolmogorov-Smirnov statistic: %s\n", format(x$ks, digits = digits)))
  cat("\nMoments:\n")
  print(x$moments, digits = digits, ...)
  cat("\nL-moments:\n")
  print(x$lmoments, digits = digits, ...)
  if (length(x$notes)) cat("\n")
  for (note in x$notes) cat("Note:", note, "\n")
  if (!length(x$notes) && nzchar(x$message)) cat("\n", x$message, "\n", sep = "")
  invisible(x)
}

coef.qx_fit <- function(object, ...) object$estimate

vcov.qx_fit <- function(object, ...) {
  vcov_matrix(object$vcov, object$se_reason, names(object$estimate))
}

# The number of parameters estimated: those not held fixed.
free_parameters <- function(object) length(object$estimate) - length(object$fixed)

# The log-likelihood at the estimate, which only maximum likelihood
# maximises; attribute "method" says which estimate it is taken at.
logLik.qx_fit <- function(object, ...) {
  structure(object$loglik, df = free_parameters(object), nobs = object$n,
            method = object$method, class = c("qx_logLik", "logLik"))
}

loglik_caution <- function(method) {
  sprintf(paste("(at the %s estimate, which does not maximise it: compare AIC",
                "only between maximum-likelihood fits)"), method_labels[[method]])
}

print.qx_logLik <- function(x, ...) {
  method <- attr(x, "method")
  attr(x, "method") <- NULL
  class(x) <- "logLik"
  print(x, ...)
  if (!is.null(method) && method != "mle") cat(loglik_caution(method), "\n")
  invisible(x)
}

nobs.qx_fit <- function(object, ...) object$n

check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 ||
      level >= 1)
    stop("argument 'level' must be a single number between 0 and 1", call. = FALSE)
  as.double(level)
}

# The parameter names that parm selects: names or positions.
check_parm <- function(parm, names) {
  if (is.character(parm) && length(parm) && !anyNA(parm)) {
    unknown <- setdiff(parm, names)
    if (length(unknown))
      stop(sprintf("argument 'parm': no parameter named \"%s\"; the parameters are %s",
                   unknown[1L], paste(names, collapse = ", ")), call. = FALSE)
    return(parm)
  }
  if (is.numeric(parm) && length(parm) && !anyNA(parm) && all(parm == round(parm)) &&
      all(parm >= 1 & parm <= length(names)))
    return(names[parm])
  stop(sprintf("argument 'parm' must name parameters or give their positions, 1 to %d",
               length(names)), call. = FALSE)
}

# "2.5 %" and "97.5 %" for level 0.95, as stats' confint labels them.
interval_labels <- function(level) {
  a <- (1 - level) / 2
  paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE, digits = 3), "%")
}

# The warning that intervals of the parameters parm (all by default) are
# NA, with the reason: the fit's, or that they are held fixed.
warn_no_se <- function(object, parm = names(object$estimate)) {
  fixed <- intersect(parm, names(object$fixed))
  reason <- object$se_reason
  if (length(fixed) && (length(fixed) == length(parm) || is.null(reason))) {
    warning(sprintf("%s held fixed at %s, not estimated: no standard error, so %s NA",
                    paste(fixed, collapse = ", "),
                    paste(format(object$fixed[fixed]), collapse = ", "),
                    if (length(fixed) > 1L) "their intervals are" else "its interval is"),
            call. = FALSE)
    return(invisible())
  }
  warning("no standard errors, so the intervals are NA: ", reason, call. = FALSE)
}

# Wald intervals, estimate +- z se, as confint.default gives, or bootstrap
# intervals.
confint.qx_fit <- function(object, parm, level = 0.95, method = c("wald", "boot"), ...) {
  method <- check_choice(method, c("wald", "boot"), "method")
  est <- object$estimate
  parm <- if (missing(parm)) rownames(vcov(object)) else check_parm(parm, names(est))
  level <- check_level(level)
  if (method == "boot") return(boot_confint(object, parm, level, ...))
  se <- fit_se(object)[parm]
  if (anyNA(se)) warn_no_se(object, parm)
  z <- stats::qnorm((1 + level) / 2)
  ci <- cbind(est[parm] - z * se, est[parm] + z * se)
  dimnames(ci) <- list(parm, interval_labels(level))
  ci
}

quantile_step <- 1e-6  # relative step of the central differences of Q in the parameters

# d Q(probs) / d lambda by central differences, one row per probability; a
# step that leaves the valid parameter sets is taken on one side only.
quantile_gradient <- function(probs, lambda, param) {
  p <- length(lambda)
  Q <- function(l) if (valid_lambda(l, param)) qqx(probs, l, param) else NULL
  vapply(seq_len(p), function(j) {
    h <- quantile_step * max(1, abs(lambda[j]))
    e <- replace(numeric(p), j, h)
    up <- Q(lambda + e)
    down <- Q(lambda - e)
    if (!is.null(up) && !is.null(down)) (up - down) / (2 * h)
    else if (!is.null(up)) (up - Q(lambda)) / h
    else if (!is.null(down)) (Q(lambda) - down) / h
    else rep(NA_real_, length(probs))
  }, numeric(length(probs)))
}

# Quantiles of the fitted distribution; with interval = "delta" their
# standard errors and intervals by the delta method, with "boot" bootstrap
# intervals.
quantile.qx_fit <- function(x, probs = c(0.1, 0.25, 0.5, 0.75, 0.9),
                            interval = c("none", "delta", "boot"), level = 0.95, ...) {
  interval <- check_choice(interval, c("none", "delta", "boot"), "interval")
  if (!is.numeric(probs) || !length(probs) || anyNA(probs) || any(probs < 0 | probs > 1))
    stop("argument 'probs' must be probabilities in [0, 1]", call. = FALSE)
  level <- check_level(level)
  if (interval == "boot") return(boot_quantile(x, probs, level, ...))
  lambda <- unname(x$estimate)
  q <- qqx(probs, lambda, x$param)
  labels <- paste0(formatC(100 * probs, format = "fg", width = 1, digits = 7), "%")
  if (interval == "none") return(setNames(q, labels))
  V <- vcov(x)
  if (anyNA(V)) warn_no_se(x)
  # V covers the free parameters only: the fixed ones do not move Q
  G <- quantile_gradient(probs, lambda, x$param)
  G <- matrix(G, nrow = length(probs), dimnames = list(NULL, names(x$estimate)))
  G <- G[, rownames(V), drop = FALSE]
  se <- sqrt(pmax(rowSums((G %*% V) * G), 0))
  z <- stats::qnorm((1 + level) / 2)
  out <- cbind(q, se, q - z * se, q + z * se)
  dimnames(out) <- list(labels, c("estimate", "std. error", interval_labels(level)))
  out
}

# The parameterisations each one holds as a special case: FMKL (l5 = 0)
# and VSK (l3 = l4, l5 = 2 delta - 1, l2 = 2 / beta) inside FM5.
nested_params <- list(fm5 = c("fmkl", "vsk"))

# Whether the model of fit `small` is that of `big` with parameters held
# at values: the same parameterisation with more of them fixed, or one
# that nested_params puts inside big's, both free.
nests_in <- function(small, big) {
  if (small$param == big$param) {
    fixed_big <- big$fixed
    # (a free fit has fixed = NULL, which holds every parameter of it)
    return(all(names(fixed_big) %in% names(small$fixed)) &&
             identical(as.double(small$fixed[names(fixed_big)]), as.double(fixed_big)) &&
             free_parameters(small) < free_parameters(big))
  }
  small$param %in% nested_params[[big$param]] &&
    is.null(small$fixed) && is.null(big$fixed)
}

# Likelihood-ratio tests of nested maximum-likelihood fits to the same data:
# each row against the one before, 2 (l_big - l_small) referred to the
# chi-square law with the difference in free parameters as its degrees of
# freedom.
anova.qx_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L)
    stop("anova compares two or more fits: give the nested ones after the first",
         call. = FALSE)
  if (!all(vapply(fits, inherits, TRUE, "qx_fit")))
    stop("every argument must be a fit made by qx_fit", call. = FALSE)
  if (!all(vapply(fits, function(f) f$method == "mle", TRUE)))
    stop("a likelihood-ratio test needs maximum-likelihood fits (method = \"mle\")",
         call. = FALSE)
  same_data <- vapply(fits, function(f)
    identical(f$data, object$data) && identical(f$weights, object$weights), TRUE)
  if (!all(same_data))
    stop("the fits must be to the same data (and weights)", call. = FALSE)
  df <- vapply(fits, free_parameters, 0L)
  fits <- fits[order(df)]
  df <- sort(df)
  for (i in seq_along(fits)[-1L])
    if (!nests_in(fits[[i - 1L]], fits[[i]]))
      stop(sprintf(paste("the %s fit with %d free parameters is not nested in the %s fit",
                         "with %d: no likelihood-ratio test"),
                   toupper(fits[[i - 1L]]$param), df[i - 1L], toupper(fits[[i]]$param),
                   df[i]), call. = FALSE)
  loglik <- vapply(fits, function(f) f$loglik, 0)
  statistic <- c(NA, 2 * diff(loglik))
  if (any(statistic < 0, na.rm = TRUE)) {
    warning(paste("a larger model's fit is less likely than the smaller one's, so its",
                  "optimiser missed the maximum: the statistic is set to 0; refit it",
                  "starting from the smaller fit's estimate"), call. = FALSE)
    statistic <- pmax(statistic, 0)
  }
  df_diff <- c(NA, diff(df))
  models <- vapply(fits, function(f)
    paste0(toupper(f$param), if (length(f$fixed)) " (fixed)"), "")
  table <- data.frame(Df = df, logLik = loglik, `Df diff` = df_diff, Chisq = statistic,
                      `Pr(>Chisq)` = stats::pchisq(statistic, df_diff, lower.tail = FALSE),
                      row.names = make.unique(models), check.names = FALSE)
  structure(table, heading = "Likelihood-ratio tests of nested maximum-likelihood fits\n",
            class = c("anova", "data.frame"))
}
