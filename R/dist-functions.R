# Density, distribution function, quantile function and random generation.
# The arguments are checked here, once for all four families; every value is
# then computed in the compiled engine (src/rengine), one call per function.

family_code <- c(fmkl = 0L, rs = 1L, fm5 = 2L, vsk = 3L)

# Accepted so that existing calls keep working; the engine solves every value
# to the last bit, so neither has any effect.
check_tuning <- function(tol, max.iter) {
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || tol < 0)
    stop("argument 'tol' must be a single non-negative number", call. = FALSE)
  if (!is.numeric(max.iter) || length(max.iter) != 1L || is.na(max.iter) ||
      max.iter < 1 || max.iter > .Machine$integer.max ||
      max.iter != round(max.iter))
    stop("argument 'max.iter' must be a single whole number from 1 to 2147483647",
         call. = FALSE)
  invisible()
}

# Distribution function
pqx <- function(q, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE,
                tol = 1e-10, max.iter = 1000L) {
  param <- match_param(param)
  lambda <- valid_parameters(lambda, param)
  q <- check_data(q, "q")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  check_tuning(tol, max.iter)
  .Call(engine$qxe_probability, q, family_code[[param]], lambda, lower.tail, log.p)
}

# Density
dqx <- function(x, lambda, param = "fmkl", log = FALSE, tol = 1e-10,
                max.iter = 1000L) {
  param <- match_param(param)
  lambda <- valid_parameters(lambda, param)
  x <- check_data(x, "x")
  log <- check_flag(log, "log")
  check_tuning(tol, max.iter)
  .Call(engine$qxe_density, x, family_code[[param]], lambda, log)
}

# Quantile function
qqx <- function(p, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE) {
  param <- match_param(param)
  lambda <- valid_parameters(lambda, param)
  p <- check_data(p, "p")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  .Call(engine$qxe_quantile, p, family_code[[param]], lambda, lower.tail, log.p)
}

# Random generation: Q(U) for U drawn as runif draws it.
rqx <- function(n, lambda, param = "fmkl") {
  param <- match_param(param)
  lambda <- valid_parameters(lambda, param)
  if (length(n) > 1L) n <- length(n)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || !is.finite(n))
    stop("argument 'n' must be a non-negative number", call. = FALSE)
  .Call(engine$qxe_random, as.double(n), family_code[[param]], lambda)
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
