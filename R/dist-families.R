# One set of d/p/q/r functions per parameterisation, with the parameters as
# separate scalar arguments, so that tools which find a distribution by name
# ("fmkl" -> dfmkl, pfmkl, ...) and fit its named parameters can use them.
#
# They follow base R's conventions for d/p/q/r functions: data and
# parameters are recycled to the longest length; a parameter set that does
# not define a distribution gives NaN with one warning, never an error, so
# that an optimiser can back off; NA in gives NA out.  The work is done by
# the engine in one call, whatever the number of distinct parameter sets.

# Each function hands its arguments to the engine's per-family routine
# (qxe_family) as they are: what (0 density, 1 probability, 2 quantile) of
# the data under the parameter vectors `pars` (a named list), recycled there
# to the longest length with no copies made here; the result takes the
# attributes of the longest argument (the first of the longest).  The
# routine takes them when they are already in checked form (plain doubles,
# single TRUE or FALSE flags, no empty vector) and returns NULL otherwise;
# only then does family_checked check them, with errors that name them,
# and pass them again.

family_density <- function(x, pars, param, log) {
  out <- .Call(engine$qxe_family, 0L, x, param, pars, log, FALSE, TRUE)
  if (is.null(out)) family_checked(0L, x, "x", pars, param, list(log = log, unused = FALSE))
  else out
}

family_distribution <- function(q, pars, param, lower.tail, log.p) {
  out <- .Call(engine$qxe_family, 1L, q, param, pars, lower.tail, log.p, TRUE)
  if (is.null(out))
    family_checked(1L, q, "q", pars, param, list(lower.tail = lower.tail, log.p = log.p))
  else out
}

# Probabilities outside [0, 1] give NaN, with the one warning.
family_quantile <- function(p, pars, param, lower.tail, log.p) {
  out <- .Call(engine$qxe_family, 2L, p, param, pars, lower.tail, log.p, TRUE)
  if (is.null(out))
    family_checked(2L, p, "p", pars, param, list(lower.tail = lower.tail, log.p = log.p))
  else out
}

# The checks, and the engine's routine again; flags a named list of two
# (a name "unused" for a flag the routine ignores).
family_checked <- function(what, first, first_name, pars, param, flags, warn = TRUE) {
  first <- check_data(first, first_name)
  for (name in names(pars)) pars[[name]] <- check_data(pars[[name]], name)
  for (name in setdiff(names(flags), "unused")) flags[[name]] <- check_flag(flags[[name]], name)
  if (length(first) == 0L || any(lengths(pars) == 0L)) return(numeric(0))
  out <- .Call(engine$qxe_family, what, first, param, pars, flags[[1L]], flags[[2L]], warn)
  if (is.null(out)) stop("internal error: the engine refused checked arguments")
  out
}

# Q(U) for U drawn by runif, as rqx does: one runif(n) call whatever the
# parameter sets, so that a single set reproduces rqx's draw.  As rnorm: the
# parameters are recycled or cut to n, and a draw that cannot be made (a
# set with NA, or one that defines no distribution) is NaN, with the
# warning "NAs produced".
family_random <- function(n, pars, param) {
  n <- floor(check_count(n))
  if (n == 0) return(numeric(0))
  for (name in names(pars)) {
    v <- check_data(pars[[name]], name)
    pars[[name]] <- if (length(v) > n) v[seq_len(n)] else as.vector(v, "double")
  }
  u <- stats::runif(n)
  out <- family_checked(2L, u, "n", pars, param, list(unused = TRUE, unused = FALSE),
                        warn = FALSE)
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
