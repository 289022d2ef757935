# Density, distribution function, quantile function and random generation,
# for all four families: every value is computed in the compiled engine
# (src/engine), one call per function.

# Each function first hands its arguments to the engine as they are: the
# engine takes them when they are already in checked form (the usual case)
# and returns NULL otherwise.  Only then does checked_call check them, with
# errors that name the argument, and pass them again.  tol and max.iter of
# pqx and dqx are accepted so that existing calls keep working; the engine
# solves every value to the last bit, so they have no effect.

# Distribution function
pqx <- function(q, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE,
                tol = 1e-10, max.iter = 1000L) {
  out <- .Call(engine$qxe_probability, q, param, lambda, lower.tail, log.p)
  if (!is.null(out)) return(out)
  checked_call("qxe_probability", function() check_data(q, "q"), lambda, param,
               list(lower.tail = lower.tail, log.p = log.p))
}

# Density
dqx <- function(x, lambda, param = "fmkl", log = FALSE, tol = 1e-10,
                max.iter = 1000L) {
  out <- .Call(engine$qxe_density, x, param, lambda, log)
  if (!is.null(out)) return(out)
  checked_call("qxe_density", function() check_data(x, "x"), lambda, param,
               list(log = log))
}

# Quantile function
qqx <- function(p, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE) {
  out <- .Call(engine$qxe_quantile, p, param, lambda, lower.tail, log.p)
  if (!is.null(out)) return(out)
  checked_call("qxe_quantile", function() check_data(p, "p"), lambda, param,
               list(lower.tail = lower.tail, log.p = log.p))
}

# Random generation: Q(U) for U drawn as runif draws it.
rqx <- function(n, lambda, param = "fmkl") {
  out <- .Call(engine$qxe_random, n, param, lambda)
  if (!is.null(out)) return(out)
  checked_call("qxe_random", function() as.double(check_count(n)), lambda, param, list())
}

# The engine's routine on the checked arguments: param, then the data from
# checked_data(), lambda and the flags, each error naming the argument as
# the user gave it.  The engine takes every checked argument.
checked_call <- function(routine, checked_data, lambda, param, flags) {
  param <- match_param(param)
  data <- checked_data()
  lambda <- valid_parameters(lambda, param)
  flags <- unname(Map(check_flag, flags, names(flags)))
  do.call(.Call, c(list(engine[[routine]], data, param, lambda), flags))
}

# The most draws that one vector can hold (R's longest vector, 2^52 - 1).
max_draws <- 2^52 - 1

# The number of draws: n itself, or its length when it has several
# elements, as rnorm takes it (TRUE is one).
check_count <- function(n) {
  if (length(n) > 1L) return(length(n))
  if (!is.numeric(n) && !is.logical(n) || length(n) != 1L || is.na(n) || n < 0 ||
      !is.finite(n))
    stop("argument 'n' must be a non-negative number", call. = FALSE)
  if (n > max_draws)
    stop(sprintf("argument 'n' = %g is more draws than one vector can hold (at most %.0f)",
                 n, max_draws), call. = FALSE)
  as.double(n)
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
