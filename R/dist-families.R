# One set of d/p/q/r functions per parameterisation, with the parameters as
# separate scalar arguments, so that tools which find a distribution by name
# ("fmkl" -> dfmkl, pfmkl, ...) and fit its named parameters can use them.
#
# They follow base R's conventions for d/p/q/r functions: data and
# parameters are recycled to the longest length; a parameter set that does
# not define a distribution gives NaN with one warning, never an error, so
# that an optimiser can back off; NA in gives NA out.  The work is done by
# dqx, pqx and qqx, called once for each distinct parameter set.

family_flag <- function(value, name) {
  if (!(is.logical(value) || is.numeric(value)) || length(value) < 1L ||
      is.na(value[1L]))
    stop(sprintf("argument '%s' must be TRUE or FALSE", name), call. = FALSE)
  as.logical(value[1L])
}

family_numeric <- function(value, name) {
  if (!(is.numeric(value) || is.logical(value)) || is.factor(value))
    stop(sprintf("argument '%s' must be numeric", name), call. = FALSE)
  value
}

# Evaluates evaluate(values, lambda) for the data `first` and the parameter
# vectors `pars` (a named list), all recycled to the longest length, once for
# each distinct parameter set.  A set containing NA gives NA (NaN when it
# holds only NaN) and one that does not define a distribution gives NaN;
# NA data give NA as they come.  A NaN produced where neither the data nor
# the parameters were NA raises the warning "NaNs produced", once, unless
# `warn` is FALSE.  The result
# takes the attributes of the longest argument (the first of the longest).
by_parameter_set <- function(first, first_name, pars, param, evaluate,
                             warn = TRUE) {
  first <- family_numeric(first, first_name)
  for (name in names(pars)) pars[[name]] <- family_numeric(pars[[name]], name)
  args <- c(list(first), pars)
  lens <- lengths(args)
  if (any(lens == 0L)) return(numeric(0))
  n <- max(lens)

  x <- rep_len(as.vector(first, "double"), n)
  columns <- lapply(pars, function(v) rep_len(as.vector(v, "double"), n))
  lambda_at <- do.call(cbind, columns)
  sets <- if (all(lengths(pars) == 1L)) {
    list(seq_len(n))
  } else {
    # "%a" writes a double exactly, so equal keys mean equal parameter sets.
    key <- do.call(paste, lapply(columns, sprintf, fmt = "%a"))
    unname(split(seq_len(n), factor(key, levels = unique(key))))
  }

  out <- rep(NaN, n)
  par_na <- logical(n)
  for (idx in sets) {
    lambda <- lambda_at[idx[1L], ]
    xi <- x[idx]
    if (anyNA(lambda)) {
      par_na[idx] <- TRUE
      true_na <- any(is.na(lambda) & !is.nan(lambda)) | (is.na(xi) & !is.nan(xi))
      out[idx] <- ifelse(true_na, NA_real_, NaN)
    } else if (!valid_lambda(lambda, param)) {
      out[idx] <- ifelse(is.na(xi), xi, NaN)
    } else {
      out[idx] <- evaluate(xi, unname(lambda))
    }
  }
  if (warn && any(is.nan(out) & !is.na(x) & !par_na))
    warning("NaNs produced", call. = FALSE)

  longest <- args[[which.max(lens)]]
  attributes(out) <- attributes(longest)
  out
}

family_density <- function(x, pars, param, log) {
  log <- family_flag(log, "log")
  by_parameter_set(x, "x", pars, param,
                   function(x, lambda) dqx(x, lambda, param, log = log))
}

family_distribution <- function(q, pars, param, lower.tail, log.p) {
  lower.tail <- family_flag(lower.tail, "lower.tail")
  log.p <- family_flag(log.p, "log.p")
  by_parameter_set(q, "q", pars, param,
                   function(q, lambda) pqx(q, lambda, param, lower.tail, log.p))
}

# Probabilities outside [0, 1] give NaN here, so that qqx does not warn once
# per parameter set.
family_quantile <- function(p, pars, param, lower.tail, log.p) {
  lower.tail <- family_flag(lower.tail, "lower.tail")
  log.p <- family_flag(log.p, "log.p")
  by_parameter_set(p, "p", pars, param, function(p, lambda) {
    outside <- !is.na(p) & (if (log.p) p > 0 else p < 0 | p > 1)
    p[outside] <- NaN
    qqx(p, lambda, param, lower.tail, log.p)
  })
}

# Q(U) for U drawn by runif, as rqx does: one runif(n) call whatever the
# parameter sets, so that a single set reproduces rqx's draw.  As rnorm: the
# parameters are recycled or cut to n, and a draw that cannot be made (a
# set with NA, or one that defines no distribution) is NaN, with the
# warning "NAs produced".
family_random <- function(n, pars, param) {
  if (length(n) > 1L) n <- length(n)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || !is.finite(n))
    stop("argument 'n' must be a non-negative number", call. = FALSE)
  n <- floor(n)
  if (n == 0) return(numeric(0))
  for (name in names(pars))
    pars[[name]] <- rep_len(as.vector(family_numeric(pars[[name]], name), "double"), n)
  u <- stats::runif(n)
  out <- by_parameter_set(u, "n", pars, param,
                          function(u, lambda) qqx(u, lambda, param), warn = FALSE)
  if (anyNA(out)) {
    out[is.na(out)] <- NaN
    warning("NAs produced", call. = FALSE)
  }
  out
}

dfmkl <- function(x, l1 = 0, l2 = 1, l3, l4, log = FALSE)
  family_density(x, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "fmkl", log)
pfmkl <- function(q, l1 = 0, l2 = 1, l3, l4, lower.tail = TRUE, log.p = FALSE)
  family_distribution(q, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "fmkl",
                      lower.tail, log.p)
qfmkl <- function(p, l1 = 0, l2 = 1, l3, l4, lower.tail = TRUE, log.p = FALSE)
  family_quantile(p, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "fmkl",
                  lower.tail, log.p)
rfmkl <- function(n, l1 = 0, l2 = 1, l3, l4)
  family_random(n, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "fmkl")

# RS has no default scale: the sign of l2 depends on the shapes.
drs <- function(x, l1 = 0, l2, l3, l4, log = FALSE)
  family_density(x, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "rs", log)
prs <- function(q, l1 = 0, l2, l3, l4, lower.tail = TRUE, log.p = FALSE)
  family_distribution(q, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "rs",
                      lower.tail, log.p)
qrs <- function(p, l1 = 0, l2, l3, l4, lower.tail = TRUE, log.p = FALSE)
  family_quantile(p, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "rs",
                  lower.tail, log.p)
rrs <- function(n, l1 = 0, l2, l3, l4)
  family_random(n, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4), "rs")

dfm5 <- function(x, l1 = 0, l2 = 1, l3, l4, l5, log = FALSE)
  family_density(x, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4, l5 = l5), "fm5", log)
pfm5 <- function(q, l1 = 0, l2 = 1, l3, l4, l5, lower.tail = TRUE, log.p = FALSE)
  family_distribution(q, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4, l5 = l5),
                      "fm5", lower.tail, log.p)
qfm5 <- function(p, l1 = 0, l2 = 1, l3, l4, l5, lower.tail = TRUE, log.p = FALSE)
  family_quantile(p, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4, l5 = l5),
                  "fm5", lower.tail, log.p)
rfm5 <- function(n, l1 = 0, l2 = 1, l3, l4, l5)
  family_random(n, list(l1 = l1, l2 = l2, l3 = l3, l4 = l4, l5 = l5), "fm5")

dvsk <- function(x, alpha = 0, beta = 1, delta, lambda, log = FALSE)
  family_density(x, list(alpha = alpha, beta = beta, delta = delta,
                         lambda = lambda), "vsk", log)
pvsk <- function(q, alpha = 0, beta = 1, delta, lambda, lower.tail = TRUE,
                 log.p = FALSE)
  family_distribution(q, list(alpha = alpha, beta = beta, delta = delta,
                              lambda = lambda), "vsk", lower.tail, log.p)
qvsk <- function(p, alpha = 0, beta = 1, delta, lambda, lower.tail = TRUE,
                 log.p = FALSE)
  family_quantile(p, list(alpha = alpha, beta = beta, delta = delta,
                          lambda = lambda), "vsk", lower.tail, log.p)
rvsk <- function(n, alpha = 0, beta = 1, delta, lambda)
  family_random(n, list(alpha = alpha, beta = beta, delta = delta,
                        lambda = lambda), "vsk")
