# The quantile function in the common form of shape(), evaluated from
# lu = log(u) and lv = log(1 - u); quantiles and random generation.

# Box-Cox transform (exp(p l) - 1) / p, with its limit l at p = 0.
boxcox <- function(l, p) if (p == 0) l else expm1(p * l) / p

# A term with weight 0 is left out, so that it cannot make 0 * Inf at an end.
q_at <- function(sh, lu, lv) {
  a <- if (sh$c1 == 0) 0 else sh$c1 * boxcox(lu, sh$p1)
  b <- if (sh$c2 == 0) 0 else sh$c2 * boxcox(lv, sh$p2)
  sh$base + sh$mult * ((a - b) / sh$div)
}

# Q(u) and Q'(u) together, sharing the powers: u^(p - 1) = (1 + expm1(p lu)) / u.
# Cheaper than q_at() and log_dq_at(), with the constants folded, for u and
# 1 - u not too small: Q' may overflow where its logarithm would not.
q_dq_at <- function(sh, lu, lv, u, v) {
  k <- sh$mult / sh$div
  term <- function(c, p, l, t) {
    if (c == 0) return(list(q = 0, dq = 0))
    if (p == 0) return(list(q = (k * c) * l, dq = (k * c) / t))
    e <- expm1(p * l)
    list(q = (k * c / p) * e, dq = (k * c) * (1 + e) / t)
  }
  a <- term(sh$c1, sh$p1, lu, u)
  b <- term(sh$c2, sh$p2, lv, v)
  list(q = sh$base + (a$q - b$q), dq = a$dq + b$dq)
}

# log Q'(u), summing the two terms on the log scale so that neither
# overflows far out in a tail.
log_dq_at <- function(sh, lu, lv) {
  e1 <- if (sh$c1 == 0) -Inf else (sh$p1 - 1) * lu
  e2 <- if (sh$c2 == 0) -Inf else (sh$p2 - 1) * lv
  m <- pmax(e1, e2)
  scale <- sh$mult / sh$div
  m + log(scale * (sh$c1 * exp(e1 - m) + sh$c2 * exp(e2 - m)))
}

# log(1 - exp(l)) for l <= 0, accurate over the whole range.
log1mexp <- function(l) ifelse(l > -log(2), log(-expm1(l)), log1p(-exp(l)))

# The ends of the support, Q(0) and Q(1), possibly infinite.
support <- function(sh) {
  c(q_at(sh, -Inf, 0), q_at(sh, 0, -Inf))
}

check_flag <- function(value, name) {
  if (!is.logical(value) && !is.numeric(value) || length(value) < 1L ||
      is.na(value[1L]))
    stop(sprintf("argument '%s' must be TRUE or FALSE", name), call. = FALSE)
  as.logical(value[1L])
}

check_data <- function(value, name) {
  if (!is.numeric(value) && !is.logical(value))
    stop(sprintf("argument '%s' must be numeric", name), call. = FALSE)
  if (is.factor(value))
    stop(sprintf("argument '%s' must be numeric, not a factor", name), call. = FALSE)
  storage.mode(value) <- "double"  # keeps names and dim
  value
}

# Quantile function
qqx <- function(p, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE) {
  param <- match_param(param)
  sh <- valid_shape(lambda, param)
  p <- check_data(p, "p")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")

  # log of the probability below and above the quantile
  bad <- !is.na(p) & (if (log.p) p > 0 else p < 0 | p > 1)
  pp <- as.vector(p)
  pp[bad] <- NaN
  if (log.p) {
    lp <- pp
    lq <- log1mexp(pp)
  } else {
    lp <- log(pp)
    lq <- log1p(-pp)
  }
  if (!lower.tail) { tmp <- lp; lp <- lq; lq <- tmp }

  if (any(bad)) warning("NaNs produced", call. = FALSE)
  as_result(p, q_at(sh, lp, lq))  # p = 0 and p = 1 give the support ends
}

# Random generation
rqx <- function(n, lambda, param = "fmkl") {
  param <- match_param(param)
  valid_shape(lambda, param)
  if (length(n) > 1L) n <- length(n)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || !is.finite(n))
    stop("argument 'n' must be a non-negative number", call. = FALSE)
  qqx(stats::runif(n), lambda, param)
}
