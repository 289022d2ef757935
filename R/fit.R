# Fitting a parameter set to data: argument checks, the scale on which the
# search works, starting points, and the qx_fit object.
#
# Every search works on standardised data z = (x - centre) / spread, where
# the parameters are of order one, and the scale parameter enters through
# its logarithm.  A parameter set for z maps back to x exactly, since each
# family is closed under x = a + b z with b > 0.

qx_par_names <- list(fmkl = paste0("l", 1:4), rs = paste0("l", 1:4),
                     fm5 = paste0("l", 1:5),
                     vsk = c("alpha", "beta", "delta", "lambda"))

# Positions of the shape parameters (the exponents), which shape.bound limits.
qx_shape_index <- list(fmkl = 3:4, rs = 3:4, fm5 = 3:4, vsk = 4L)

# The iterative fits keep FM5's l5 in [-1, 1], where both terms of Q have
# weights >= 0.  Beyond it the likelihood of a small sample often keeps
# rising along a ridge towards infinite l5, on which both weights grow
# without bound with opposite signs: there is no maximum to report.
fm5_skew_bound <- 1
in_search_region <- function(lambda, param) {
  param != "fm5" || abs(lambda[5L]) <= fm5_skew_bound
}

# Whether any of values has reached the bound, up to the optimiser's last
# steps towards it.
reaches_bound <- function(values, bound) any(abs(values) >= bound * (1 - 1e-6))
at_shape_bound <- function(lambda, param, shape.bound) {
  reaches_bound(lambda[qx_shape_index[[param]]], shape.bound)
}
at_skew_bound <- function(lambda, param) {
  param == "fm5" && reaches_bound(lambda[5L], fm5_skew_bound)
}

fewest_distinct <- 5L  # fewer distinct values cannot pin down four or five parameters

check_fit_data <- function(x, na.rm) {
  if (!is.numeric(x) || is.factor(x))
    stop("argument 'x' must be a numeric vector", call. = FALSE)
  x <- as.vector(x, "double")
  if (anyNA(x)) {
    if (!na.rm)
      stop("argument 'x' contains NA or NaN values: remove them or use na.rm = TRUE",
           call. = FALSE)
    x <- x[!is.na(x)]
  }
  if (any(is.infinite(x)))
    stop("argument 'x' contains infinite values", call. = FALSE)
  distinct <- length(unique(x))
  if (distinct == 1L)
    stop("argument 'x' is constant: no distribution of this family fits it",
         call. = FALSE)
  if (distinct < fewest_distinct)
    stop(sprintf("argument 'x' has %d distinct values; at least %d are needed",
                 distinct, fewest_distinct), call. = FALSE)
  x
}

# Parameters of Y = a + b X, b > 0, from those of X.
affine_lambda <- function(lambda, param, a, b) {
  if (param == "vsk") {
    lambda[1L] <- a + b * lambda[1L]
    lambda[2L] <- b * lambda[2L]
  } else {
    lambda[1L] <- a + b * lambda[1L]
    lambda[2L] <- lambda[2L] / b
  }
  lambda
}

# Centre and spread for standardising: robust to heavy tails, falling back
# to the standard deviation when half the data are tied.
data_scale <- function(x) {
  centre <- stats::median(x)
  spread <- stats::IQR(x)
  if (!(spread > 0)) spread <- stats::sd(x)
  c(centre = centre, spread = spread)
}

# The search's coordinates: the parameters with the scale parameter replaced
# by log |scale|; its sign (negative for some RS and FM5 sets) is kept aside.
to_working <- function(lambda, param) {
  theta <- lambda
  theta[2L] <- log(abs(lambda[2L]))
  theta
}

from_working <- function(theta, param, sign) {
  lambda <- theta
  lambda[2L] <- sign * exp(theta[2L])
  names(lambda) <- qx_par_names[[param]]
  lambda
}

# Whether the support [Q(0), Q(1)] contains every value of x.
covers_data <- function(lambda, param, x) {
  ends <- qqx(c(0, 1), lambda, param)
  ends[1L] <= min(x) && ends[2L] >= max(x)
}

# Stretches a parameter set about the median of x until its support covers
# the data, with a small margin so that no value sits on an end.  Returns
# NULL when no stretch helps (an end on the wrong side of the median).
widen_to_cover <- function(lambda, param, x) {
  cover_margin <- 1.05
  ends <- qqx(c(0, 1), lambda, param)
  m <- qqx(0.5, lambda, param)
  need <- 1
  if (min(x) < ends[1L]) {
    if (!(ends[1L] < m)) return(NULL)
    need <- max(need, (m - min(x)) / (m - ends[1L]))
  }
  if (max(x) > ends[2L]) {
    if (!(ends[2L] > m)) return(NULL)
    need <- max(need, (max(x) - m) / (ends[2L] - m))
  }
  if (need == 1) return(lambda)
  c <- need * cover_margin
  affine_lambda(lambda, param, m * (1 - c), c)
}

# Shape values of the grid of starting points, for each family.  They span
# heavy tails, the near-normal and light, bounded tails, and both skews.
start_grid <- function(param) {
  s <- switch(param,
    fmkl = expand.grid(l3 = c(-0.2, 0.2, 1.5), l4 = c(-0.2, 0.2, 1.5)),
    rs = expand.grid(l3 = c(-0.1, 0.13, 1.5), l4 = c(-0.1, 0.13, 1.5)),
    fm5 = expand.grid(l3 = c(-0.2, 0.2, 1.5), l4 = c(-0.2, 0.2, 1.5), l5 = c(-0.3, 0, 0.3)),
    vsk = expand.grid(delta = c(0.2, 0.5, 0.8), lambda = c(-0.2, 0.2, 1.5)))
  as.matrix(s)
}

# A parameter set with the given shapes and location and scale such that its
# quartiles and median match those of x.  The scale parameter's sign is
# whichever makes the set valid: some RS shapes need a negative l2.
quartile_start <- function(shapes, param, x) {
  lambda <- c(0, 1, shapes)
  if (!valid_lambda(lambda, param)) lambda[2L] <- -1
  if (!valid_lambda(lambda, param)) return(NULL)
  q <- qqx(c(0.25, 0.5, 0.75), lambda, param)
  xq <- stats::quantile(x, c(0.25, 0.5, 0.75), names = FALSE)
  b <- (xq[3L] - xq[1L]) / (q[3L] - q[1L])
  if (!is.finite(b) || b <= 0) return(NULL)
  affine_lambda(lambda, param, xq[2L] - b * q[2L], b)
}

# Starting points for the iterative methods, on the data they are given:
# the user's start, or every L-moment solution and the grid of shapes.
# Shapes beyond the bound are first brought inside it; then each set is
# widened to cover the data.
search_starts <- function(z, param, start, shape.bound) {
  grid <- start_grid(param)
  sets <- if (!is.null(start)) list(start) else
    c(lmom_starts(z, param),
      lapply(seq_len(nrow(grid)), function(i) quartile_start(grid[i, ], param, z)))
  inside <- 0.9 * shape.bound
  shapes <- qx_shape_index[[param]]
  sets <- lapply(sets, function(l) {
    if (is.null(l)) return(NULL)
    l <- unname(l)
    l[shapes] <- pmin(pmax(l[shapes], -inside), inside)
    if (!valid_lambda(l, param) || !in_search_region(l, param)) return(NULL)
    widen_to_cover(l, param, z)
  })
  Filter(Negate(is.null), sets)
}

check_start <- function(start, param) {
  if (is.null(start)) return(NULL)
  if (is.list(start)) start <- unlist(start)
  lambda <- check_lambda(start, param)
  if (!valid_lambda(lambda, param))
    stop("argument 'start' does not define a distribution: see ?qx_valid", call. = FALSE)
  lambda
}

check_shape_bound <- function(shape.bound) {
  if (!is.numeric(shape.bound) || length(shape.bound) != 1L || is.na(shape.bound) ||
      shape.bound <= 0)
    stop("argument 'shape.bound' must be a single positive number", call. = FALSE)
  as.double(shape.bound)
}

# Fit a distribution to data
qx_fit <- function(x, param = "fmkl",
                   method = c("mle", "lmom", "mps", "qls", "moments", "percentile"),
                   start = NULL, weights = NULL, control = list(), shape.bound = 25,
                   na.rm = FALSE) {
  call <- match.call()
  param <- match_param(param)
  method <- match.arg(method)
  if (!is.logical(na.rm) || length(na.rm) != 1L || is.na(na.rm))
    stop("argument 'na.rm' must be TRUE or FALSE", call. = FALSE)
  x <- check_fit_data(x, na.rm)
  start <- check_start(start, param)
  if (method != "lmom" && !is.null(start) && !in_search_region(start, param))
    stop("argument 'start': l5 must lie in [-1, 1] for the iterative methods",
         call. = FALSE)
  shape.bound <- check_shape_bound(shape.bound)
  if (!is.list(control))
    stop("argument 'control' must be a list", call. = FALSE)

  weights <- check_weights(weights, length(x))
  if (!is.null(weights) && method %in% c("mle", "mps", "qls"))
    stop(sprintf("argument 'weights' is not supported by method \"%s\" yet", method),
         call. = FALSE)
  fit <- switch(method,
    lmom = fit_lmom(x, param, weights, shape.bound, control),
    moments = fit_moments(x, param, weights, shape.bound, control),
    percentile = fit_percentile(x, param, weights, shape.bound, control),
    fit_search(x, param, method, start, control, shape.bound))
  fit$estimate <- setNames(fit$estimate, qx_par_names[[param]])
  lambda <- fit$estimate
  structure(list(estimate = lambda, param = param, method = method, data = x,
                 n = length(x), objective = fit$objective,
                 weights = weights, loglik = weighted_loglik(x, lambda, param, weights),
                 vcov = vcov_matrix(fit$vcov, fit$se_reason, names(lambda)),
                 se_reason = fit$se_reason,
                 convergence = fit$convergence, message = fit$message,
                 evaluations = as.integer(fit$evaluations),
                 candidates = fit$candidates, approximate = fit$approximate,
                 control = control, shape.bound = shape.bound, call = call),
            class = "qx_fit")
}
