# One set of d/p/q/r functions per parameterisation, with the parameters as
# separate scalar arguments, so that tools which find a distribution by name
# ("fmkl" -> dfmkl, pfmkl, ...) and fit its named parameters can use them.
#
# They follow base R's conventions for d/p/q/r functions: data and
# parameters are recycled to the longest length; a parameter set that does
# not define a distribution gives NaN with one warning, never an error, so
# that an optimiser can back off; NA in gives NA out.  The work is done by
# dqx, pqx and qqx, called once for each distinct parameter set.

# Evaluates evaluate(values, lambda) for the data `first` and the parameter
# vectors `pars` (a named list), all recycled to the longest length, once for
# each distinct parameter set.  A NaN produced where neither the data nor
# the parameters were NA raises the warning "NaNs produced", once, unless
# `warn` is FALSE.  The result takes the attributes of the longest argument
# (the first of the longest).
by_parameter_set <- function(first, first_name, pars, param, evaluate,
                             warn = TRUE) {
  first <- check_data(first, first_name)
  for (name in names(pars)) pars[[name]] <- check_data(pars[[name]], name)
  lens <- c(length(first), lengths(pars))
  if (any(lens == 0L)) return(numeric(0))
  n <- max(lens)
  x <- rep_len(as.vector(first, "double"), n)

  if (all(lens[-1L] == 1L)) {
    lambda <- as.vector(unlist(pars, use.names = FALSE), "double")
    out <- one_set(x, lambda, param, evaluate)
    par_na <- anyNA(lambda)
  } else {
    columns <- lapply(pars, function(v) rep_len(as.vector(v, "double"), n))
    out <- numeric(n)
    for (idx in split(seq_len(n), set_ids(columns))) {
      lambda <- vapply(columns, `[`, 0, idx[1L], USE.NAMES = FALSE)
      out[idx] <- one_set(x[idx], lambda, param, evaluate)
    }
    par_na <- Reduce(`|`, lapply(columns, is.na))
  }
  if (warn && any(is.nan(out) & !is.na(x) & !par_na))
    warning("NaNs produced", call. = FALSE)

  longest <- c(list(first), pars)[[which.max(lens)]]
  attributes(out) <- attributes(longest)
  out
}

# One parameter set: NA in it gives NA (NaN where it holds only NaN and the
# data value is not NA); a set that does not define a distribution gives
# NaN, NA data staying NA.
one_set <- function(x, lambda, param, evaluate) {
  if (anyNA(lambda)) {
    true_na <- any(is.na(lambda) & !is.nan(lambda)) | (is.na(x) & !is.nan(x))
    return(ifelse(true_na, NA_real_, NaN))
  }
  if (!valid_lambda(lambda, param)) return(ifelse(is.na(x), x, NaN))
  evaluate(x, lambda)
}

# For each row of the parameter columns, the first row holding the same
# parameter set: equal numbers for equal sets, in order of first appearance.
# match() compares doubles exactly.  The combined code is below n^2, exact
# in double for n up to 9e7.
set_ids <- function(columns) {
  n <- length(columns[[1L]])
  id <- rep(1, n)
  for (v in columns) {
    combined <- (id - 1) * n + match(v, v)
    id <- match(combined, combined)
  }
  id
}

family_density <- function(x, pars, param, log) {
  log <- check_flag(log, "log")
  by_parameter_set(x, "x", pars, param,
                   function(x, lambda) dqx(x, lambda, param, log = log))
}

family_distribution <- function(q, pars, param, lower.tail, log.p) {
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  by_parameter_set(q, "q", pars, param,
                   function(q, lambda) pqx(q, lambda, param, lower.tail, log.p))
}

# Probabilities outside [0, 1] give NaN here, so that qqx does not warn once
# per parameter set.
family_quantile <- function(p, pars, param, lower.tail, log.p) {
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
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
  n <- floor(check_count(n))
  if (n == 0) return(numeric(0))
  for (name in names(pars))
    pars[[name]] <- rep_len(as.vector(check_data(pars[[name]], name), "double"), n)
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
