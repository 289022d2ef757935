# Density, distribution function, quantile function and random generation,
# for all four families: every value is computed in the compiled engine
# (src/engine), one call per function.

# Accepted so that existing calls keep working; the engine solves every value
# to the last bit, so neither has any effect.
check_tuning <- function(tol, max.iter) {
  if (identical(tol, 1e-10) && identical(max.iter, 1000L)) return(invisible())
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || tol < 0)
    stop("argument 'tol' must be a single non-negative number", call. = FALSE)
  if (!is.numeric(max.iter) || length(max.iter) != 1L || is.na(max.iter) ||
      max.iter < 1 || max.iter > .Machine$integer.max ||
      max.iter != round(max.iter))
    stop("argument 'max.iter' must be a single whole number from 1 to 2147483647",
         call. = FALSE)
  invisible()
}

# Each function first hands its arguments to the engine as they are: the
# engine takes them when they are already in checked form (the usual case)
# and returns NULL otherwise.  Only then are they checked here, with errors
# that name the argument, and passed again.

# Distribution function
pqx <- function(q, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE,
                tol = 1e-10, max.iter = 1000L) {
  if (!missing(tol) || !missing(max.iter)) check_tuning(tol, max.iter)
  out <- .Call(engine$qxe_probability, q, param, lambda, lower.tail, log.p)
  if (!is.null(out)) return(out)
  param <- match_param(param)
  out <- .Call(engine$qxe_probability, check_data(q, "q"), param,
               valid_parameters(lambda, param), check_flag(lower.tail, "lower.tail"),
               check_flag(log.p, "log.p"))
  engine_result(out)
}

# Density
dqx <- function(x, lambda, param = "fmkl", log = FALSE, tol = 1e-10,
                max.iter = 1000L) {
  if (!missing(tol) || !missing(max.iter)) check_tuning(tol, max.iter)
  out <- .Call(engine$qxe_density, x, param, lambda, log)
  if (!is.null(out)) return(out)
  param <- match_param(param)
  out <- .Call(engine$qxe_density, check_data(x, "x"), param,
               valid_parameters(lambda, param), check_flag(log, "log"))
  engine_result(out)
}

# Quantile function
qqx <- function(p, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE) {
  out <- .Call(engine$qxe_quantile, p, param, lambda, lower.tail, log.p)
  if (!is.null(out)) return(out)
  param <- match_param(param)
  out <- .Call(engine$qxe_quantile, check_data(p, "p"), param,
               valid_parameters(lambda, param), check_flag(lower.tail, "lower.tail"),
               check_flag(log.p, "log.p"))
  engine_result(out)
}

# Random generation: Q(U) for U drawn as runif draws it.
rqx <- function(n, lambda, param = "fmkl") {
  out <- .Call(engine$qxe_random, n, param, lambda)
  if (!is.null(out)) return(out)
  param <- match_param(param)
  lambda <- valid_parameters(lambda, param)
  engine_result(.Call(engine$qxe_random, as.double(check_count(n)), param, lambda))
}

# The number of draws: n itself, or its length when it has several
# elements, as runif takes it.
check_count <- function(n) {
  if (length(n) > 1L) n <- length(n)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || !is.finite(n))
    stop("argument 'n' must be a non-negative number", call. = FALSE)
  n
}

# Checked arguments that the engine still refuses would be a fault here.
engine_result <- function(out) {
  if (is.null(out)) stop("internal error: the engine refused checked arguments")
  out
}

check_flag <- function(value, name) {
  if (isTRUE(value) || isFALSE(value)) return(value)
  if (!is.logical(value) && !is.numeric(value) || length(value) < 1L ||
      is.na(value[1L]))
    stop(sprintf("argument '%s' must be TRUE or FALSE", name), call. = FALSE)
  as.logical(value[1L])
}

check_data <- function(value, name) {
  if (is.double(value)) return(value)
  if (!is.numeric(value) && !is.logical(value))
    stop(sprintf("argument '%s' must be numeric", name), call. = FALSE)
  if (is.factor(value))
    stop(sprintf("argument '%s' must be numeric, not a factor", name), call. = FALSE)
  storage.mode(value) <- "double"  # keeps names and dim
  value
}
