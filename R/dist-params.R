# Parameterisations: argument checks, the exact validity conditions, and the
# common form in which the R layer evaluates every family.

qx_params <- c("fmkl", "rs", "fm5", "vsk")
qx_npar <- c(fmkl = 4L, rs = 4L, fm5 = 5L, vsk = 4L)

# The parameterisation named by param (unambiguous partial names allowed).
match_param <- function(param) {
  # the usual case first: every d/p/q/r call comes through here
  if (is.character(param) && length(param) == 1L && !is.na(match(param, qx_params)))
    return(param)
  choice <- if (is.character(param) && length(param) >= 1L && !is.na(param[1L]))
    pmatch(param[1L], qx_params) else NA_integer_
  if (is.na(choice))
    stop(sprintf("argument 'param' must be one of \"fmkl\", \"rs\", \"fm5\", \"vsk\"%s",
                 if (is.character(param) && length(param) >= 1L && !is.na(param[1L]))
                   sprintf(", not \"%s\"", param[1L]) else ""),
         call. = FALSE)
  qx_params[choice]
}

# Checks the parameter vector's type, length and values; returns it as
# plain doubles.
check_lambda <- function(lambda, param) {
  k <- qx_npar[[param]]
  # logical values count as numbers, as pnorm takes them
  if (!is.numeric(lambda) && !is.logical(lambda))
    stop("argument 'lambda' must be numeric", call. = FALSE)
  if (length(lambda) != k)
    stop(sprintf("argument 'lambda' must have %d elements for param = \"%s\", not %d",
                 k, param, length(lambda)), call. = FALSE)
  if (anyNA(lambda))
    stop("argument 'lambda' must not contain NA or NaN", call. = FALSE)
  if (is.double(lambda) && is.null(attributes(lambda))) lambda else as.vector(lambda, "double")
}

# Checks lambda and that it defines a distribution; returns it as doubles.
valid_parameters <- function(lambda, param) {
  lambda <- check_lambda(lambda, param)
  if (!valid_lambda(lambda, param))
    stop(sprintf(paste0("argument 'lambda' = (%s) does not define a distribution ",
                        "for param = \"%s\": see ?qx_valid"),
                 paste(format(lambda, digits = 7), collapse = ", "), param),
         call. = FALSE)
  lambda
}

# Whether a parameter vector defines a distribution
qx_valid <- function(lambda, param = c("fmkl", "rs", "fm5", "vsk")) {
  param <- match_param(param)
  valid_lambda(check_lambda(lambda, param), param)
}

# Whether lambda (finite or not) defines a distribution: the exact regions,
# derived from Q' >= 0, are computed in the engine.
valid_lambda <- function(lambda, param) {
  .Call(engine$qxe_valid, as.vector(lambda, "double"), param)
}

# The common form Q(u) = a + w1 B(log u; p1) - w2 B(log(1 - u); p2), with
# B(l; p) = expm1(p l)/p, of a parameter vector (valid or not):
# list(a, w1, p1, w2, p2), as the engine forms it.
common_form <- function(lambda, param) {
  f <- .Call(engine$qxe_form, param, as.vector(lambda, "double"))
  if (is.null(f)) f <- .Call(engine$qxe_form, match_param(param), check_lambda(lambda, param))
  as.list(setNames(f, c("a", "w1", "p1", "w2", "p2")))
}
