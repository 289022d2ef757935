# Parameterisations: argument checks, the exact validity conditions, and the
# common form in which the R layer evaluates every family.

qx_params <- c("fmkl", "rs", "fm5", "vsk")
qx_npar <- c(fmkl = 4L, rs = 4L, fm5 = 5L, vsk = 4L)

# The parameterisation named by param (unambiguous partial names allowed).
match_param <- function(param) {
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
  as.vector(lambda, "double")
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

# The same checks; returns the common form.
valid_shape <- function(lambda, param) shape(valid_parameters(lambda, param), param)

# Whether a parameter vector defines a distribution
qx_valid <- function(lambda, param = c("fmkl", "rs", "fm5", "vsk")) {
  param <- match_param(param)
  valid_lambda(check_lambda(lambda, param), param)
}

# max over u in (0, 1) of u^p (1 - u)^q, for p, q >= 0, on the log scale.
log_max_beta_kernel <- function(p, q) {
  xlogx <- function(z) if (z == 0) 0 else z * log(z)
  xlogx(p) + xlogx(q) - xlogx(p + q)
}

# Q is non-decreasing on (0, 1) exactly when Q'(u) >= 0 there.  Every family
# has Q'(u) = s (w1 u^a + w2 (1 - u)^b) for constants s, w1, w2, a, b, so the
# conditions below come from the signs of w1 and w2 and, where they differ,
# from the extreme values of u^a (1 - u)^(-b) on (0, 1).  Q' identically 0
# (a point mass) does not count.
valid_lambda <- function(lambda, param) {
  if (!all(is.finite(lambda))) return(FALSE)
  switch(param,
    fmkl = lambda[2L] > 0,
    rs = valid_rs(lambda[2L], lambda[3L], lambda[4L]),
    fm5 = valid_fm5(lambda[2L], lambda[3L], lambda[4L], lambda[5L]),
    vsk = lambda[2L] > 0 && ((lambda[3L] >= 0 && lambda[3L] <= 1) || lambda[4L] == 1))
}

# RS: Q'(u) = (l3 u^(l3 - 1) + l4 (1 - u)^(l4 - 1)) / l2.
valid_rs <- function(l2, l3, l4) {
  if (l3 == 0 && l4 == 0) return(FALSE)
  if (l3 >= 0 && l4 >= 0) return(l2 > 0)
  if (l3 <= 0 && l4 <= 0) return(l2 < 0)
  # Opposite signs: the negative term must dominate everywhere, so l2 < 0.
  # For l3 < 0 < l4 that needs -l3 u^(l3 - 1) >= l4 (1 - u)^(l4 - 1) on
  # (0, 1): impossible for l4 < 1, and otherwise max u^(1 - l3) (1 - u)^(l4 - 1)
  # <= -l3 / l4.  The other case is its mirror image.
  if (l2 >= 0) return(FALSE)
  if (l3 < 0)
    l4 >= 1 && log_max_beta_kernel(1 - l3, l4 - 1) <= log(-l3 / l4)
  else
    l3 >= 1 && log_max_beta_kernel(l3 - 1, 1 - l4) <= log(-l4 / l3)
}

# FM5: Q'(u) = ((1 - l5) u^(l3 - 1) + (1 + l5) (1 - u)^(l4 - 1)) / l2.
valid_fm5 <- function(l2, l3, l4, l5) {
  if (l2 == 0) return(FALSE)
  if (abs(l5) <= 1) return(l2 > 0)  # both weights >= 0, not both 0
  # One weight is negative; r < 1 is the ratio of the weights' sizes.
  r <- (abs(l5) - 1) / (abs(l5) + 1)
  # pos and neg: exponents of the positive- and the negative-weight term; t
  # and s below are their variables (u for the l3 term, 1 - u for the l4).
  if (l5 > 1) { neg <- l3 - 1; pos <- l4 - 1 } else { neg <- l4 - 1; pos <- l3 - 1 }
  if (l2 > 0) {
    # The positive term must dominate everywhere.  Its weight exceeds the
    # other's, so it does when t^pos >= 1 >= s^neg throughout; if pos > 0 it
    # vanishes as t -> 0, and if neg < 0 the other term grows without bound.
    pos <= 0 && neg >= 0
  } else {
    # The negative-weight term must dominate: max t^pos s^(-neg) <= r, which
    # is finite and below 1 only for pos > 0 > neg.
    pos > 0 && neg < 0 && log_max_beta_kernel(pos, -neg) <= log(r)
  }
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
