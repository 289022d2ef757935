# The L-moment equations: every parameter set of a family whose L-moments
# are given ones.
#
# In the common form X = a + w1 g(U; p1) - w2 g(1 - U; p2) the ratios t3, t4
# (and t5) depend only on the exponents and on the ratio of the weights;
# l2 then fixes the scale and l1 the location, in closed form.  With
# L_n(p) = g_legendre(p, n):
#   t_r = (w1 L_{r-1}(p1) - (-1)^(r-1) w2 L_{r-1}(p2)) / (w1 L_1(p1) + w2 L_1(p2)).

# Newton's method stops once the ratios are within a thousandth of this of
# the target, and a point it ends at counts as a root within this; polished
# roots are at rounding level, far below it.
lmom_exact_tol <- 1e-12
# An exact solution must reproduce the L-moments to this (the fit promises
# 1e-10); anything worse is a degenerate point, not a solution.
lmom_accept_tol <- 1e-11
# Newton steps allowed in polishing: from a scan point it converges
# quadratically in a handful; more means it is wandering.
lmom_newton_max <- 60L
# Complex step for the Jacobian: the derivative of a real-analytic f is
# Im f(x + ih) / h with no subtractive cancellation, so h can be tiny.
complex_step <- 1e-30
# Exponents are scanned as z = log(1 + p) over this range: p from just above
# -1 (where the L-moments cease to exist) to about 400.
lmom_scan_range <- c(-9, 6)
lmom_scan_points <- 1500L

# The parameter sets of a family with the L-moments lmom = c(l1, l2, t3, t4)
# (and t5 for fm5) whose exponents lie within shape.bound: a data.frame
# with one row per solution, ordered by the shape parameters, with the
# family's parameters, 'approximate' (TRUE where no exact solution exists
# and the row is the attainable point nearest in (t3, t4)) and 'residual'
# (the largest difference of the solution's l1 / l2, l2 / l2 and ratios
# from lmom).
lmom_solutions <- function(lmom, param, shape.bound = Inf) {
  param <- match_param(param)
  need <- qx_npar[[param]]
  if (!is.numeric(lmom) || length(lmom) < need || anyNA(lmom[1:need]) ||
      !all(is.finite(lmom[1:need])))
    stop(sprintf("argument 'lmom' must hold %d finite L-moments for param = \"%s\"",
                 need, param), call. = FALSE)
  lmom <- as.vector(lmom[1:need], "double")
  if (lmom[2L] <= 0)
    stop("argument 'lmom': l2 must be positive", call. = FALSE)
  ratios <- lmom[-(1:2)]
  bound <- exponent_box(shape.bound)
  shapes <- switch(param,
    fmkl = two_exponent_solutions(ratios, weight_fmkl, "fmkl", bound),
    # RS's weights depend on the exponents: its mirror image is scanned too
    rs = two_exponent_solutions(ratios, weight_rs, "rs", bound, mirror = TRUE),
    fm5 = fm5_solutions(ratios, bound),
    vsk = vsk_solutions(ratios, bound))
  rows <- lapply(shapes, function(s) {
    lambda <- complete_lambda(s$shape, param, lmom[1L], lmom[2L])
    if (is.null(lambda) || !valid_lambda(lambda, param)) return(NULL)
    got <- lmoment_ratios(form_lmoments(common_form(lambda, param), need))
    residual <- max(abs(c((got[1:2] - lmom[1:2]) / lmom[2L], got[-(1:2)] - ratios)))
    # A polished root that fails here sat where the weights degenerate.
    if (!s$approximate && !(residual <= lmom_accept_tol)) return(NULL)
    c(lambda, approximate = s$approximate, residual = residual)
  })
  rows <- do.call(rbind, rows)
  if (is.null(rows)) rows <- matrix(numeric(0), 0L, need + 2L)
  out <- as.data.frame(rows)
  names(out) <- c(qx_par_names[[param]], "approximate", "residual")
  out$approximate <- as.logical(out$approximate)
  out <- out[order(out$approximate, out[[3L]], out[[4L]]), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# The full parameter vector from the shape parameters: a trial with unit
# scale and zero location gives lambda_1 and lambda_2, and both scale and
# location enter them linearly.
complete_lambda <- function(shape_par, param, l1, l2) {
  trial <- c(0, 1, shape_par)         # every family has l1 and a scale first
  lam <- form_lmoments(common_form(trial, param), 2L)
  if (!all(is.finite(lam)) || lam[2L] == 0) return(NULL)
  if (param_records[[param]]$scale_power > 0) {
    trial[2L] <- l2 / lam[2L]          # lambda_2 is proportional to beta (VSK)
  } else {
    trial[2L] <- lam[2L] / l2          # and to 1 / l2
  }
  lam <- form_lmoments(common_form(trial, param), 1L)
  trial[1L] <- l1 - lam[1L]
  trial
}

# Whether the exponents and weights of shape_par make a valid parameter set
# (l1 and the scale's size do not matter; its sign comes with the shape).
makes_valid_set <- function(shape_par, param) {
  lambda <- complete_lambda(shape_par, param, 0, 1)
  !is.null(lambda) && valid_lambda(lambda, param)
}

# The range of z = log(1 + p) scanned for an exponent p: the scan's range,
# cut to |p| <= shape.bound.
exponent_box <- function(shape.bound) {
  c(max(lmom_scan_range[1L], if (shape.bound < 1) log1p(-shape.bound) else -Inf),
    min(lmom_scan_range[2L], log1p(shape.bound)))
}

# The exact solutions whose exponents lie in the box (of z = log(1 + p))
# and that make a valid parameter set, each flagged as exact; an empty list
# when there is none, and then the caller looks for the nearest attainable
# point instead.  exponents() picks the exponents out of a shape.
exact_solutions <- function(shapes, param, box, exponents = identity) {
  inside <- function(s) {
    z <- log1p(exponents(s))
    all(z >= box[1L] & z <= box[2L])
  }
  shapes <- Filter(function(s) inside(s) && makes_valid_set(s, param), shapes)
  lapply(shapes, function(s) list(shape = s, approximate = FALSE))
}

## FMKL and RS ------------------------------------------------------------------
#
# Both have weights w1 = c(p1), w2 = c(p2) up to a common factor: c = 1 for
# FMKL and c(p) = p for RS (u^p - 1 = p g(u; p)).  For fixed p1 the t3
# equation times (p2 + 1)(p2 + 2)(p2 + 3) is a cubic in p2, and the t4
# equation times (p2 + 1)...(p2 + 4) a quartic; their resultant vanishes at
# the p1 of every solution.

weight_fmkl <- function(p) 1 + 0 * p     # of the length and type of p (complex steps)
weight_rs <- function(p) p

# t3 and t4 of exponents p1, p2 (vectors, possibly complex).
two_exponent_ratios <- function(p1, p2, weight) {
  c1 <- weight(p1)
  c2 <- weight(p2)
  l2 <- c1 * g_legendre(p1, 1L) + c2 * g_legendre(p2, 1L)
  cbind(c1 * g_legendre(p1, 2L) - c2 * g_legendre(p2, 2L),
        c1 * g_legendre(p1, 3L) + c2 * g_legendre(p2, 3L)) / l2
}

poly_mul <- function(a, b) {
  out <- numeric(length(a) + length(b) - 1L)
  for (i in seq_along(a)) {
    k <- i - 1L + seq_along(b)
    out[k] <- out[k] + a[i] * b
  }
  out
}

poly_add <- function(a, b) {
  n <- max(length(a), length(b))
  c(a, numeric(n - length(a))) + c(b, numeric(n - length(b)))
}

# (x + 1)(x + 2) ... (x + n), coefficients from the constant up.
rising <- function(n) Reduce(poly_mul, lapply(seq_len(n), function(j) c(j, 1)), 1)
rising3 <- rising(3L)
rising4 <- rising(4L)

# The cubic (t3) and quartic (t4) in p2, one row of coefficients for each
# p1 (a vector).  Each is a function of p1 times a fixed polynomial plus a
# polynomial that does not depend on p1.
two_exponent_polys <- function(p1, ratios, weight) {
  c1 <- weight(p1)
  t3 <- ratios[1L]
  t4 <- ratios[2L]
  c2 <- if (identical(weight, weight_rs)) c(0, 1) else 1
  l1p <- g_legendre(p1, 1L)
  ones <- rep(1, length(p1))
  cubic <- outer(c1 * (g_legendre(p1, 2L) - t3 * l1p), rising3) +
    outer(ones, c(-poly_mul(c2, c(-1 + 3 * t3, 1 + t3)), 0, 0)[1:4])
  quartic <- outer(c1 * (g_legendre(p1, 3L) - t4 * l1p), rising4) +
    outer(ones, c(poly_mul(c2, poly_add(c(2, -3, 1), -t4 * c(12, 7, 1))), 0, 0)[1:5])
  list(cubic, quartic)
}

# Sign-preserving resultant: the Sylvester determinant with each row scaled
# to unit maximum, which keeps it finite over the whole scan.
scaled_resultant <- function(p, q) {
  p <- rev(p)                       # leading coefficient first
  q <- rev(q)
  m <- length(p) - 1L
  n <- length(q) - 1L
  s <- matrix(0, m + n, m + n)
  for (i in seq_len(n)) s[i, i - 1L + seq_along(p)] <- p / max(abs(p))
  for (i in seq_len(m)) s[n + i, i - 1L + seq_along(q)] <- q / max(abs(q))
  det(s)
}

# 2-D Newton on f(x) = 0 with the Jacobian by complex steps; x stays where
# in_domain() holds by halving steps.  NULL if it does not converge.
newton_2d <- function(f, x, in_domain) {
  for (iter in seq_len(lmom_newton_max)) {
    r <- f(x)
    if (!all(is.finite(r))) return(NULL)
    if (max(abs(r)) < lmom_exact_tol * 1e-3) return(x)
    jac <- cbind(Im(f(complex(real = x, imaginary = c(complex_step, 0)))),
                 Im(f(complex(real = x, imaginary = c(0, complex_step))))) / complex_step
    step <- solve_or_null(jac, -r)
    if (is.null(step) || !all(is.finite(step))) return(NULL)
    for (halving in 1:30) {
      if (in_domain(x + step)) break
      step <- step / 2
    }
    x_new <- x + step
    if (!in_domain(x_new)) return(NULL)
    if (max(abs(step) / pmax(1, abs(x))) < 1e-15) return(x_new)
    x <- x_new
  }
  r <- f(x)
  if (all(is.finite(r)) && max(abs(r)) < lmom_exact_tol) x else NULL
}

# The exponents where the L-moments exist.
exponents_in_domain <- function(x) all(is.finite(x)) && all(x > -1)

# Solutions are reported for exponents in the scanned range only, both of
# them alike (the resultant finds any p2 for a p1 in range).
in_scan_range <- function(x) {
  z <- log1p(x)
  all(z >= lmom_scan_range[1L] & z <= lmom_scan_range[2L])
}

# Every (p1, p2) in the scanned range that solves equations(x) = 0, where
# polys(p1) gives two polynomials in p2 whose common roots are the solutions
# for that p1 (the first of lower degree).  Their resultant, a function of
# p1 alone, is scanned for sign changes, refined by root finding, and for
# local minima of its size, where two nearby roots (a tangency) may hide;
# each candidate is polished by Newton's method on the equations themselves.
resultant_solutions <- function(polys, equations) {
  resultant <- function(z) {
    pq <- polys(expm1(z))
    vapply(seq_along(z), function(k) scaled_resultant(pq[[1L]][k, ], pq[[2L]][k, ]), 0)
  }
  z <- seq(lmom_scan_range[1L], lmom_scan_range[2L], length.out = lmom_scan_points)
  res <- resultant(z)
  n <- length(z)
  change <- which(sign(res[-1L]) * sign(res[-n]) <= 0)
  roots <- vapply(change, function(i) {
    if (res[i] == 0) return(z[i])
    stats::uniroot(resultant, z[c(i, i + 1L)], tol = 1e-14)$root
  }, 0)
  a <- abs(res)
  minima <- which(a[2:(n - 1L)] < a[1:(n - 2L)] & a[2:(n - 1L)] < a[3:n]) + 1L
  found <- list()
  for (p1 in expm1(c(roots, z[minima]))) {
    p2s <- real_roots(polys(p1)[[1L]][1L, ])
    for (p2 in p2s[p2s > -1]) {
      x <- newton_2d(equations, c(p1, p2), exponents_in_domain)
      if (!is.null(x) && in_scan_range(x)) found[[length(found) + 1L]] <- x
    }
  }
  unique_points(found)
}

# Solutions of the system for the ratios and, with the exponents swapped
# back, of its mirror image X -> -X, which swaps p1 and p2 and negates the
# odd ratios.  The resultant has spurious zeros where a weight that depends
# on the scanned exponent vanishes (RS at p1 = 0; FM5 where w2 = 0); a true
# solution next to one can cancel its sign change, and the mirror's scan,
# over the other exponent, does not have it there.
with_mirror <- function(solve, ratios) {
  odd <- seq_along(ratios) %% 2L == 1L           # t3, t5
  mirrored <- lapply(solve(ifelse(odd, -ratios, ratios)), rev)
  unique_points(c(solve(ratios), mirrored))
}

# mirror: whether to scan the mirror image as well (with_mirror), where the
# weights depend on the exponents.
two_exponent_solutions <- function(ratios, weight, param, box, mirror = FALSE) {
  solve <- function(r) resultant_solutions(
    function(p1) two_exponent_polys(p1, r, weight),
    function(x) two_exponent_ratios(x[1L], x[2L], weight)[1L, ] - r)
  found <- exact_solutions(if (mirror) with_mirror(solve, ratios) else solve(ratios),
                           param, box)
  if (length(found) > 0L) return(found)
  x <- nearest_attainable(function(z1, z2) two_exponent_ratios(expm1(z1), expm1(z2), weight),
                          ratios, expm1, param, rbind(box, box))
  list(list(shape = expm1(x), approximate = TRUE))
}

# Real roots of a x^2 + b x + c, without cancellation (a may be 0).
quadratic_roots <- function(a, b, c) {
  if (a == 0) return(if (b == 0) numeric(0) else -c / b)
  disc <- b^2 - 4 * a * c
  if (disc < 0) return(numeric(0))
  q <- -(b + (if (b >= 0) 1 else -1) * sqrt(disc)) / 2
  if (q == 0) return(0)
  c(q / a, c / q)
}

# Real roots of a polynomial (coefficients from the constant up), from
# polyroot's complex ones: those with a negligible imaginary part.
real_roots <- function(coef) {
  while (length(coef) > 1L && coef[length(coef)] == 0) coef <- coef[-length(coef)]
  if (length(coef) < 2L) return(numeric(0))
  r <- polyroot(coef)
  Re(r[abs(Im(r)) <= 1e-6 * pmax(1, abs(r))])
}

# Solutions found from several candidates, each once.
unique_points <- function(points, tol = 1e-8) {
  out <- list()
  for (x in points) {
    seen <- any(vapply(out, function(y) max(abs(x - y) / pmax(1, abs(y))) < tol, TRUE))
    if (!seen) out[[length(out) + 1L]] <- x
  }
  out
}

## VSK -----------------------------------------------------------------------
#
# Both exponents are lambda, so t4 = (lambda - 1)(lambda - 2) / ((lambda + 3)
# (lambda + 4)) alone fixes lambda: (1 - t4) lambda^2 - (3 + 7 t4) lambda +
# (2 - 12 t4) = 0.  Then t3 = (1 - 2 delta)(lambda - 1) / (lambda + 3) fixes
# delta, which must lie in [0, 1].  At lambda = 1 (uniform) t3 is 0 whatever
# delta is; delta = 1/2 is taken.

vsk_ratios <- function(delta, lambda) {
  cbind((1 - 2 * delta) * (lambda - 1) / (lambda + 3),
        (lambda - 1) * (lambda - 2) / ((lambda + 3) * (lambda + 4)))
}

# Rounding in the L-moments and the quadratic's roots: lambda this close
# to 1 is 1, and delta this far outside [0, 1] is at its end.
vsk_round_tol <- 1e-12

vsk_solutions <- function(ratios, box) {
  t3 <- ratios[1L]
  t4 <- ratios[2L]
  lambdas <- quadratic_roots(1 - t4, -(3 + 7 * t4), 2 - 12 * t4)
  found <- list()
  for (lambda in lambdas[lambdas > -1]) {
    if (abs(lambda - 1) <= vsk_round_tol) {
      lambda <- 1
      delta <- if (abs(t3) <= vsk_round_tol) 0.5 else NA
    } else {
      delta <- (1 - t3 * (lambda + 3) / (lambda - 1)) / 2
      # an end of [0, 1] missed by rounding still counts
      if (delta < 0 && delta > -vsk_round_tol) delta <- 0
      if (delta > 1 && delta < 1 + vsk_round_tol) delta <- 1
    }
    if (!is.na(delta) && delta >= 0 && delta <= 1)
      found[[length(found) + 1L]] <- c(delta, lambda)
  }
  found <- exact_solutions(found, "vsk", box, function(s) s[2L])
  if (length(found) > 0L) return(found)
  to_shape <- function(x) c(x[2L], expm1(x[1L]))
  x <- nearest_attainable(function(z, delta) vsk_ratios(delta, expm1(z)), ratios,
                          to_shape, "vsk", rbind(box, c(0, 1)))
  list(list(shape = to_shape(x), approximate = TRUE))
}

## FM5 -----------------------------------------------------------------------
#
# Five parameters need t5 too.  For fixed exponents the t3 equation is
# linear in the weights and gives them up to a common factor:
#   w1 = L_2(p2) + t3 L_1(p2),  w2 = L_2(p1) - t3 L_1(p1).
# With these, the t4 equation times (p2 + 1)...(p2 + 4) is a quadratic in p2
# and the t5 equation times (p2 + 1)...(p2 + 5) a cubic, for fixed p1: the
# same resultant scan as for FMKL.  The weights are 1 - l5 and 1 + l5.

fm5_weights <- function(p1, p2, t3) {
  cbind(g_legendre(p2, 2L) + t3 * g_legendre(p2, 1L),
        g_legendre(p1, 2L) - t3 * g_legendre(p1, 1L))
}

# t4 and t5 of exponents p1, p2 with the weights that give t3.
fm5_ratios <- function(p1, p2, t3) {
  w <- fm5_weights(p1, p2, t3)
  l2 <- w[, 1L] * g_legendre(p1, 1L) + w[, 2L] * g_legendre(p2, 1L)
  cbind(w[, 1L] * g_legendre(p1, 3L) + w[, 2L] * g_legendre(p2, 3L),
        w[, 1L] * g_legendre(p1, 4L) - w[, 2L] * g_legendre(p2, 4L)) / l2
}

fm5_polys <- function(p1, ratios) {
  t3 <- ratios[1L]
  t4 <- ratios[2L]
  t5 <- ratios[3L]
  w1_num <- c(-1 + 3 * t3, 1 + t3)              # w1 (p2 + 1)(p2 + 2)(p2 + 3)
  w2 <- g_legendre(p1, 2L) - t3 * g_legendre(p1, 1L)
  l1p <- g_legendre(p1, 1L)
  quadratic <- outer(g_legendre(p1, 3L) - t4 * l1p, poly_mul(w1_num, c(4, 1))) +
    outer(w2, poly_add(c(2, -3, 1), -t4 * c(12, 7, 1)))
  cubic <- outer(g_legendre(p1, 4L) - t5 * l1p, poly_mul(w1_num, c(20, 9, 1))) -
    outer(w2, poly_add(c(-6, 11, -6, 1), t5 * c(60, 47, 12, 1)))
  list(quadratic, cubic)
}

fm5_shape <- function(p, t3) {
  w <- fm5_weights(p[1L], p[2L], t3)
  c(p, (w[2L] - w[1L]) / (w[1L] + w[2L]))
}

fm5_solutions <- function(ratios, box) {
  t3 <- ratios[1L]
  target <- ratios[2:3]
  solve <- function(r) resultant_solutions(
    function(p1) fm5_polys(p1, r),
    function(x) fm5_ratios(x[1L], x[2L], r[1L])[1L, ] - r[2:3])
  found <- exact_solutions(lapply(with_mirror(solve, ratios), fm5_shape, t3 = t3), "fm5",
                           box, function(s) s[1:2])
  if (length(found) > 0L) return(found)
  to_shape <- function(x) fm5_shape(expm1(x), t3)
  x <- nearest_attainable(function(z1, z2) fm5_ratios(expm1(z1), expm1(z2), t3), target,
                          to_shape, "fm5", rbind(box, box))
  list(list(shape = to_shape(x), approximate = TRUE))
}

## No exact solution ------------------------------------------------------------

nearest_grid_points <- 121L
nearest_starts <- 5L

# The point of the box (rows: ranges of the two variables) whose ratios are
# nearest to the target, among those whose shape gives a valid parameter
# set: the best valid grid points, each improved by Nelder-Mead.
nearest_attainable <- function(ratio_of, target, to_shape, param, box) {
  valid_at <- function(x) {
    all(x >= box[, 1L] & x <= box[, 2L]) && makes_valid_set(to_shape(x), param)
  }
  distance <- function(x) {
    if (!valid_at(x)) return(Inf)
    r <- ratio_of(x[1L], x[2L])
    d <- sum((r - target)^2)
    if (is.finite(d)) d else Inf
  }
  g1 <- seq(box[1L, 1L], box[1L, 2L], length.out = nearest_grid_points)
  g2 <- seq(box[2L, 1L], box[2L, 2L], length.out = nearest_grid_points)
  x1 <- rep(g1, times = length(g2))
  x2 <- rep(g2, each = length(g1))
  d <- rowSums((ratio_of(x1, x2) - rep(target, each = length(x1)))^2)
  d[!is.finite(d)] <- Inf
  starts <- list()
  for (k in order(d)) {
    if (!is.finite(d[k]) || length(starts) == nearest_starts) break
    if (valid_at(c(x1[k], x2[k]))) starts[[length(starts) + 1L]] <- c(x1[k], x2[k])
  }
  if (length(starts) == 0L)
    stop("no attainable L-moments found for param = \"", param, "\"", call. = FALSE)
  fits <- lapply(starts, function(s)
    stats::optim(s, distance, control = list(reltol = 1e-14, maxit = 2000)))
  best <- fits[[which.min(vapply(fits, function(f) f$value, 0))]]
  best$par
}

## The L-moment fit -------------------------------------------------------------

lmom_order <- function(param) qx_npar[[param]]

# Every solution of the L-moment equations for the (weighted) sample, with
# exponents within shape.bound: the fit and the iterative methods' starting
# points both come from here.
lmom_parameter_sets <- function(x, param, weights = NULL, shape.bound = Inf) {
  lmom_solutions(qx_sample_lmoments(x, lmom_order(param), weights), param, shape.bound)
}

# The L-moment solutions for x as a list of parameter sets (none if the
# solver finds none).
lmom_starts <- function(x, param) {
  sol <- lmom_parameter_sets(x, param)
  sets <- as.matrix(sol[, qx_par_names[[param]], drop = FALSE])
  lapply(seq_len(nrow(sets)), function(i) sets[i, ])
}

# The L-moment fit: of the solutions within shape.bound, the one whose
# support covers the data and, among those, of highest likelihood.
fit_lmom <- function(x, param, weights = NULL, shape.bound = Inf, control = list()) {
  check_no_control(control, "lmom")
  check_weight_total(weights, lmom_order(param))
  on_standard_scale(x, param, weights, function(z) {
    sol <- lmom_parameter_sets(z, param, weights, shape.bound)
    if (!nrow(sol))
      stop("the L-moment equations have no solution for these data within shape.bound",
           call. = FALSE)
    matching_result(rank_solutions(sol, z, param, weights), param, "L-moment",
      reason_at = function(lambda) no_se_reason(lambda, param, "lmom", shape.bound),
      covariance = function(lambda)
        lmom_covariance(sample_size(z, weights), lambda, param, lmom_order(param)))
  })
}

# A matching fit, fit_z(z), solved on the standardised sample z = (x -
# centre) / spread (data_scale), where the statistics are of order one
# whatever the data's location and scale: neither can change the root
# chosen or whether there is one.  The result is carried back exactly by
# the location-scale map, its covariance by the map's Jacobian, and the
# candidates' log-likelihoods by the density's factor 1 / spread.
on_standard_scale <- function(x, param, weights, fit_z) {
  sc <- data_scale(if (is.null(weights)) x else x[weights > 0])
  centre <- sc[["centre"]]
  spread <- sc[["spread"]]
  r <- fit_z((x - centre) / spread)
  names_all <- qx_par_names[[param]]
  back <- function(lambda) affine_lambda(lambda, param, centre, spread)
  r$estimate <- back(r$estimate)
  sets <- as.matrix(r$candidates[, names_all, drop = FALSE])
  r$candidates[, names_all] <- t(apply(sets, 1L, back))
  r$candidates$loglik <- r$candidates$loglik - sample_size(x, weights) * log(spread)
  if (is.matrix(r$vcov)) {
    se <- vcov_on_data_scale(r$vcov, param, spread, seq_along(names_all), names_all)
    r$vcov <- se$vcov
    if (!is.null(se$reason)) r$se_reason <- se$reason
  }
  r
}

# The result of a matching fit from its ranked solutions: the first, with
# its standard errors where reason_at(lambda) gives no reason against them.
# statistic names what is matched ("L-moment", "moment", "percentile").
matching_result <- function(sol, param, statistic, reason_at, covariance,
                            evaluations = nrow(sol)) {
  lambda <- unlist(sol[1L, qx_par_names[[param]]])
  approximate <- sol$approximate[1L]
  reason <- if (approximate)
    paste("the sample", paste0(statistic, "s"), "are out of reach, so the estimate is",
          "not their solution and its standard errors are unknown;", bootstrap_hint)
  else reason_at(lambda)
  V <- if (is.null(reason)) covariance(lambda) else reason
  if (is.character(V)) { reason <- V; V <- NULL }
  list(estimate = lambda, objective = sol$residual[1L], vcov = V, se_reason = reason,
       convergence = 0L,
       message = if (approximate)
         sprintf("no exact solution: the nearest attainable %ss were matched", statistic)
         else sprintf("%d solution(s) of the %s equations", nrow(sol), statistic),
       evaluations = evaluations, candidates = sol, approximate = approximate)
}

# Case weights stand for sum(weights) observations, and a matching fit
# needs more than `count` of them for its sample statistics to exist.
check_weight_total <- function(weights, count) {
  if (!is.null(weights) && !(sum(weights) > count))
    stop(sprintf(paste("argument 'weights': case weights summing to %g stand for too few",
                       "observations (more than %d are needed); scale them to the",
                       "sample size"), sum(weights), count), call. = FALSE)
}

# The number of observations that case weights stand for.
sample_size <- function(x, weights) if (is.null(weights)) length(x) else sum(weights)

# The solutions of a matching method (a data frame with the family's
# parameters, 'approximate' and 'residual') ranked as every matching method
# ranks them: first those whose support covers the data, then by
# likelihood, which is -Inf where data fall outside the support.  Adds the
# columns covers, loglik and objective (the residual, under the name every
# method uses).
rank_solutions <- function(sol, x, param, weights) {
  sets <- as.matrix(sol[, qx_par_names[[param]], drop = FALSE])
  counted <- if (is.null(weights)) x else x[weights > 0]
  sol$covers <- apply(sets, 1L, covers_data, param = param, x = counted)
  sol$loglik <- vapply(seq_len(nrow(sets)), function(i)
    if (sol$covers[i]) weighted_loglik(x, sets[i, ], param, weights) else -Inf, 0)
  sol$objective <- sol$residual
  sol <- sol[order(!sol$covers, -sol$loglik), , drop = FALSE]
  rownames(sol) <- NULL
  sol
}

# The methods that match sample statistics take no settings, so a setting
# given is an error rather than ignored.
check_no_control <- function(control, method) {
  if (length(control))
    stop(sprintf("argument 'control': method \"%s\" takes no settings, not '%s'",
                 method, names(control)[1L]), call. = FALSE)
}

# The population L-moments lambda_1 .. lambda_order (not their ratios).
lmoment_values <- function(lambda, param, order) {
  l <- qx_lmoments(lambda, param, order)
  c(l[1:2], l[-(1:2)] * l[[2L]])
}

lmom_step <- 1e-5  # relative step of the central differences of the closed-form L-moments

# The delta-method covariance of the L-moment estimate from n observations:
# the sample L-moments are linear in the order statistics, whose
# large-sample covariance is min(u_i, u_j) (1 - max(u_i, u_j)) Q'(u_i)
# Q'(u_j) / n at u_i = i / (n + 1); the estimate moves with them through the
# inverse of d(lambda_1 .. lambda_order) / d(parameters).  Case weights
# count as that many observations (n rounded to a whole number).
# The sum over the n order statistics is a Riemann sum of an integral over
# (0, 1) that does not depend on n; past this many points the sum over as
# many evenly spaced ones stands for it (to about 1e-5 relative for light
# tails, 1e-3 for the heaviest that have a covariance), and the cost and
# memory stay those of this many.
lmom_covariance_points <- 1e5

lmom_covariance <- function(n, lambda, param, order) {
  n <- round(n)
  if (n <= order)
    return(paste("the sample is too small for the large-sample covariance;", bootstrap_hint))
  m <- min(n, lmom_covariance_points)
  u <- seq_len(m) / (m + 1)
  logdq <- engine_log_dquantile(u, unname(lambda), param)
  cov_l <- order_stat_quadratic(lmoment_weights(m, order) * exp(logdq), u) / n
  A_inv <- jacobian_inverse(function(l) lmoment_values(l, param, order), lambda,
                            lmom_step, "L-moment Jacobian")
  if (is.character(A_inv)) return(A_inv)
  V <- A_inv %*% cov_l %*% t(A_inv)
  dimnames(V) <- list(qx_par_names[[param]], qx_par_names[[param]])
  V
}

# The inverse of d statistics(lambda) / d lambda by central differences of
# relative step `step`, or the reason there is none (a sentence).
jacobian_inverse <- function(statistics, lambda, step, what) {
  p <- length(lambda)
  lambda <- unname(lambda)
  A <- tryCatch(vapply(seq_len(p), function(j) {
    h <- step * max(1, abs(lambda[j]))
    e <- replace(numeric(p), j, h)
    (statistics(lambda + e) - statistics(lambda - e)) / (2 * h)
  }, numeric(p)), error = function(e) NULL)
  A_inv <- if (!is.null(A) && all(is.finite(A))) solve_or_null(A)
  if (is.null(A_inv))
    paste("the", what, "is singular or not finite at the estimate;", bootstrap_hint)
  else A_inv
}
