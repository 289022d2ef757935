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
  if (!is.numeric(lambda))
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

# Every family in one form, with B(l, p) = (exp(p l) - 1) / p (l when p = 0),
# lu = log(u) and lv = log(1 - u):
#   Q(u)  = base + mult * ((c1 B(lu, p1) - c2 B(lv, p2)) / div)
#   Q'(u) = mult * ((c1 exp((p1 - 1) lu) + c2 exp((p2 - 1) lv)) / div)
# Working from lu and lv keeps both tails accurate: no 1 - u is formed where
# u is tiny, nor u where 1 - u is.
# The parameter vector itself comes along for the native entry point.
shape <- function(lambda, param) {
  l <- lambda
  form <- switch(param,
    fmkl = list(base = l[1], mult = 1, div = l[2], c1 = 1, p1 = l[3], c2 = 1, p2 = l[4]),
    # u^l3 - (1 - u)^l4 = l3 B(lu, l3) - l4 B(lv, l4)
    rs = list(base = l[1], mult = 1, div = l[2], c1 = l[3], p1 = l[3], c2 = l[4], p2 = l[4]),
    fm5 = list(base = l[1], mult = 1, div = l[2], c1 = 1 - l[5], p1 = l[3],
               c2 = 1 + l[5], p2 = l[4]),
    vsk = list(base = l[1], mult = l[2], div = 1, c1 = 1 - l[3], p1 = l[4],
               c2 = l[3], p2 = l[4]))
  c(form, list(lambda = lambda))
}
