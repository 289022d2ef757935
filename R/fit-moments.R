# Fits that match sample statistics (moments here, percentiles in
# fit-percentile.R): location and scale in closed form, and the shape
# parameters from d equations in d unknowns (d = 2, or 3 for FM5), solved
# by one scanner that finds every solution.
#
# The scanner works in coordinates y of the shape space: an exponent p as
# asinh(p), dense near 0 where the tails change character and sparse far
# out; VSK's delta and FM5's l5 as they are.  It evaluates the equations on
# a grid, takes every cell on whose corners each equation changes sign, and
# polishes a point of each by Newton's method.  Where no cell holds a
# solution, the point nearest to one (least squares) is reported as
# approximate, as for the L-moments.

# Grid points per coordinate, by the number of shape coordinates: for two,
# about 0.13 apart in asinh(p) over the default bound; three (FM5) take a
# coarser grid, 21^3 points, to keep the scan's cost alike.
shape_grid_points <- c(61L, 61L, 21L)
# Newton's method stops when every equation holds to this; the statistics
# are computed to about 1e-14.
shape_root_tol <- 1e-11
# A point that reproduces the statistics only to this is not a solution.
shape_accept_tol <- 1e-9
shape_newton_max <- 40L
# From a grid point next to a root Newton's method converges in a few
# steps; the first polish gives up sooner, as most cells hold none.
shape_cheap_newton_max <- 20L
# A step halved this often (to 1/1000) has found no descent.
shape_halvings_max <- 10L
# Ends of the first, cheap polish closer than this (in y, where the grid
# spacing is about 0.1) are the same root.
shape_merge_tol <- 1e-4
# The scan's own equations are accurate to about 1e-10 at the grid's
# points: an end of the first polish this close to a root is near one.
shape_near_root <- 1e-7
# Ends of the first polish kept for the exact one whatever their size.
shape_nearest_kept <- 3L
# The first polish stops here, at about ten times their accuracy.
shape_cheap_tol <- 1e-9
shape_jacobian_step <- 1e-7   # in y: central differences, error about 1e-9
# Cells polished at most: a root shows in a few neighbouring cells, and
# more than this means the equations are flat, not that there are more roots.
shape_cells_max <- 60L

# The coordinates of a family's shapes with exponents in [lo, hi]: a box
# (one row per coordinate) and the map to the shape parameters.
shape_space <- function(param, lo, hi) {
  e <- asinh(c(lo, hi))
  switch(param,
    fmkl = , rs = list(box = rbind(e, e, deparse.level = 0), to_shape = function(y) sinh(y)),
    fm5 = list(box = rbind(e, e, c(-fm5_skew_bound, fm5_skew_bound), deparse.level = 0),
               to_shape = function(y) c(sinh(y[1:2]), y[3L])),
    vsk = list(box = rbind(c(0, 1), e, deparse.level = 0),
               to_shape = function(y) c(y[1L], sinh(y[2L]))))
}

# A parameter set of unit scale parameter and zero location with the given
# shape, the scale's sign being whichever makes it valid (some RS shapes
# need a negative l2); NULL if neither does.
unit_set <- function(shape, param) {
  lambda <- c(0, 1, shape)
  if (!valid_lambda(lambda, param)) lambda[2L] <- -1
  if (valid_lambda(lambda, param)) lambda else NULL
}

# Every solution of equations(shape) = 0 (a vector of d values, NA where
# undefined) in the space.  grid_equations(shapes), given a matrix with a
# shape in each row, gives a matrix of their values for the scan; with
# polish_on_grid, where they are much cheaper than the exact equations,
# they also serve for a first polish.  Returns a list of shapes, each with
# attribute "approximate".
shape_solutions <- function(equations, grid_equations, space, polish_on_grid = FALSE) {
  box <- space$box
  d <- nrow(box)
  G <- shape_grid_points[d]
  axes <- lapply(seq_len(d), function(i) seq(box[i, 1L], box[i, 2L], length.out = G))
  Y <- as.matrix(expand.grid(axes))
  R <- grid_equations(t(apply(Y, 1L, space$to_shape)))
  R[!is.finite(R)] <- NA
  size <- apply(abs(R), 1L, max)

  # The cells, by their corner of lowest index, and their 2^d corners.
  stride <- G^(seq_len(d) - 1L)
  base <- 1 + as.vector(as.matrix(expand.grid(rep(list(0:(G - 2L)), d))) %*% stride)
  offsets <- as.vector(as.matrix(expand.grid(rep(list(0:1), d))) %*% stride)
  corners <- outer(base, offsets, `+`)
  brackets <- rep(TRUE, length(base))
  for (k in seq_len(d)) {
    values <- matrix(R[corners, k], nrow = length(base))
    brackets <- brackets & !is.na(apply(values, 1L, min)) &
      apply(values, 1L, min) <= 0 & apply(values, 1L, max) >= 0
  }
  cells <- which(brackets)
  best_corner <- vapply(cells, function(i) corners[i, which.min(size[corners[i, ]])], 0)
  best_corner <- apart(unique(best_corner[order(size[best_corner])]), G, d)
  best_corner <- best_corner[seq_len(min(length(best_corner), shape_cells_max))]
  on_y <- function(f) function(y) {
    r <- f(space$to_shape(y))
    if (all(is.finite(r))) r else NULL
  }
  # Each cell's point is polished first on the scan's equations, the ends
  # that coincide are merged, and each is finished on the exact ones.
  ends <- lapply(best_corner, function(i) Y[i, ])
  exact <- on_y(equations)
  cheap <- if (polish_on_grid) on_y(function(shape) grid_equations(matrix(shape, 1L))[1L, ])
    else exact
  if (polish_on_grid) {
    ends <- Filter(Negate(is.null), lapply(ends, function(y)
      polish_root(cheap, y, box, best_effort = TRUE, tol = shape_cheap_tol,
                  iterations = shape_cheap_newton_max)))
    # Only ends near a root of the scan's equations go on, and the few
    # nearest besides (the scan's equations lose digits where an exponent
    # is near 0, and a root there may stop just short of the mark), so that
    # flat cells do not each cost an exact polish.
    size_at <- vapply(ends, function(y) max(abs(cheap(y))), 0)
    nearest <- order(size_at)[seq_len(min(shape_nearest_kept, length(ends)))]
    ends <- ends[sort(union(which(size_at < shape_near_root), nearest))]
    ends <- unique_points(ends, shape_merge_tol)
  }
  found <- lapply(ends, function(y) polish_root(exact, y, box))
  found <- unique_points(Filter(Negate(is.null), found))
  if (length(found))
    return(lapply(found, function(y) structure(space$to_shape(y), approximate = FALSE)))
  y <- nearest_solution(cheap, Y, size, box)
  list(structure(space$to_shape(y), approximate = TRUE))
}

# Of grid points (indices, best first), those at least two steps from every
# better one along some axis: neighbouring cells that bracket one root
# are polished once.
apart <- function(points, G, d) {
  position <- function(i) ((i - 1) %/% G^(seq_len(d) - 1L)) %% G
  kept <- list()
  out <- integer(0)
  for (i in points) {
    p <- position(i)
    if (all(vapply(kept, function(q) max(abs(p - q)) >= 2, TRUE))) {
      kept[[length(kept) + 1L]] <- p
      out <- c(out, i)
    }
  }
  out
}

# Newton's method on f(y) = 0 with a Jacobian by central differences, each
# step halved until it stays in the box and reduces the largest equation.
# NULL if it does not converge, or with best_effort the point it reached
# when it stopped short of the tolerance.
polish_root <- function(f, y, box, best_effort = FALSE, tol = shape_root_tol,
                        iterations = shape_newton_max) {
  in_box <- function(y) all(y >= box[, 1L] & y <= box[, 2L])
  r <- f(y)
  if (is.null(r)) return(NULL)
  for (iter in seq_len(iterations)) {
    if (max(abs(r)) < tol) return(y)
    J <- jacobian_in_box(f, y, r, box)
    step <- if (!is.null(J)) solve_or_null(J, -r)
    if (is.null(step) || !all(is.finite(step))) return(NULL)
    accepted <- FALSE
    for (halving in seq_len(shape_halvings_max)) {
      y_new <- y + step
      r_new <- if (in_box(y_new)) f(y_new)
      if (!is.null(r_new) && max(abs(r_new)) < max(abs(r))) { accepted <- TRUE; break }
      step <- step / 2
    }
    if (!accepted) return(if (best_effort) y)
    y <- y_new
    r <- r_new
  }
  if (best_effort || max(abs(r)) < tol) y else NULL
}

# d f / d y at y (where f is r), central where both sides are in the box
# and defined, else one-sided; NULL if neither side is.
jacobian_in_box <- function(f, y, r, box) {
  d <- length(y)
  J <- matrix(NA_real_, length(r), d)
  for (j in seq_len(d)) {
    h <- shape_jacobian_step * max(1, abs(y[j]))
    e <- replace(numeric(d), j, h)
    up <- if (y[j] + h <= box[j, 2L]) f(y + e)
    down <- if (y[j] - h >= box[j, 1L]) f(y - e)
    J[, j] <- if (!is.null(up) && !is.null(down)) (up - down) / (2 * h)
      else if (!is.null(up)) (up - r) / h
      else if (!is.null(down)) (r - down) / h
      else return(NULL)
  }
  J
}

nearest_starts_shape <- 5L  # grid points refined when no solution exists

# The point of the box where the sum of squares of the equations is least:
# the best grid points, each improved by Nelder-Mead.
nearest_solution <- function(f, Y, size, box) {
  starts <- order(size)[seq_len(min(nearest_starts_shape, sum(!is.na(size))))]
  if (!length(starts) || all(is.na(size)))
    stop("the equations are undefined everywhere in the scanned region", call. = FALSE)
  in_box <- function(y) all(y >= box[, 1L] & y <= box[, 2L])
  squares <- function(y) {
    r <- if (in_box(y)) f(y)
    if (is.null(r)) Inf else sum(r^2)
  }
  fits <- lapply(starts, function(i)
    stats::optim(Y[i, ], squares, control = list(reltol = 1e-14, maxit = 2000)))
  fits[[which.min(vapply(fits, function(f) f$value, 0))]]$par
}

# The rows of a data frame of solutions: the family's parameters,
# 'approximate' and 'residual', in the order of the shape parameters.
solution_table <- function(sets, approximate, residual, param) {
  out <- as.data.frame(matrix(unlist(sets), ncol = qx_npar[[param]], byrow = TRUE))
  names(out) <- qx_par_names[[param]]
  out$approximate <- approximate
  out$residual <- residual
  out[do.call(order, unname(as.list(out[3:qx_npar[[param]]]))), , drop = FALSE]
}

## Moments ---------------------------------------------------------------------

# Mean, variance (with divisor N - 1), and the standardised central moments
# of orders 3 .. top (skewness, kurtosis, and the fifth for FM5) of the
# sample that case weights stand for, N = sum(weights) values.
sample_moments <- function(x, weights = NULL, top = 4L) {
  w <- if (is.null(weights)) rep(1, length(x)) else weights
  total <- sum(w)
  centre <- sum(w * x) / total
  d <- x - centre
  m <- vapply(2:top, function(k) sum(w * d^k) / total, 0)
  out <- c(centre, m[1L] * total / (total - 1), m[-1L] / m[1L]^((3:top) / 2))
  names(out) <- moment_names(top)
  out
}

moment_names <- function(top) {
  c("mean", "variance", "skewness", "kurtosis", "moment5")[seq_len(top)]
}

# Moments matched: four, and the fifth for FM5's fifth parameter.
moments_order <- function(param) qx_npar[[param]]

# The standardised moments of orders 3 .. top of a grid of shapes (one per
# row), for the scan: the form shifted to w1 u^p1 / p1 - w2 (1 - u)^p2 / p2,
# whose raw moments are sums of beta functions.  They cancel for exponents
# near 0, but only to about 1e-10 at the grid's points, which is enough to
# see the signs.
grid_moment_ratios <- function(shapes, param, top) {
  forms <- t(vapply(seq_len(nrow(shapes)), function(i) {
    lambda <- unit_set(shapes[i, ], param)
    if (is.null(lambda)) rep(NA_real_, 5L) else unlist(common_form(lambda, param))
  }, numeric(5L)))
  w1 <- forms[, 2L]
  p1 <- forms[, 3L]
  w2 <- forms[, 4L]
  p2 <- forms[, 5L]
  exists <- (w1 == 0 | p1 > -1 / top) & (w2 == 0 | p2 > -1 / top)
  # An absent term's exponent is arbitrary: 1 keeps its beta functions finite.
  p1[w1 == 0] <- 1
  p2[w2 == 0] <- 1
  c1 <- w1 / p1
  c2 <- -w2 / p2
  n <- nrow(shapes)
  m <- cbind(1, matrix(vapply(seq_len(top), function(k) {
    total <- 0
    for (j in 0:k)
      total <- total + choose(k, j) * c1^j * c2^(k - j) * beta(j * p1 + 1, (k - j) * p2 + 1)
    total
  }, numeric(n)), nrow = n))
  central <- matrix(vapply(2:top, function(k) {
    total <- 0
    for (j in 0:k) total <- total + choose(k, j) * m[, j + 1L] * (-m[, 2L])^(k - j)
    total
  }, numeric(n)), nrow = n)
  out <- central[, -1L, drop = FALSE] / central[, 1L]^rep((3:top) / 2, each = n)
  out[!(exists %in% TRUE), ] <- NA
  out
}

# The moment fit: every parameter set within shape.bound whose mean,
# variance, skewness and kurtosis (and fifth standardised moment for FM5)
# are those of the sample, ranked as the L-moment fit ranks its solutions.
fit_moments <- function(x, param, weights = NULL, shape.bound = Inf, control = list()) {
  check_no_control(control, "moments")
  top <- moments_order(param)
  check_weight_total(weights, top)
  on_standard_scale(x, param, weights, function(z)
    fit_moments_standard(z, param, weights, shape.bound, top))
}

# The moment fit of standardised data x.
fit_moments_standard <- function(x, param, weights, shape.bound, top) {
  target <- sample_moments(x, weights, top)
  if (!all(is.finite(target)))
    stop(sprintf(paste("the sample's moments overflow at the data's scale (values up to %s):",
                       "rescale the data, e.g. x / %s, and the estimate back"),
                 format(max(abs(x)), digits = 3), format(signif(max(abs(x)), 1))),
         call. = FALSE)
  # The k-th moment exists for exponents above -1/k.
  lowest <- -1 / top * (1 - 1e-3)
  space <- shape_space(param, max(lowest, -shape.bound), shape.bound)
  evaluations <- 0L
  equations <- function(shape) {
    evaluations <<- evaluations + 1L
    lambda <- unit_set(shape, param)
    if (is.null(lambda)) return(rep(NA_real_, top - 2L))
    form_moment_ratios(common_form(lambda, param), top)[3:top] - target[3:top]
  }
  grid_equations <- function(shapes)
    sweep(grid_moment_ratios(shapes, param, top), 2L, target[3:top])
  shapes <- shape_solutions(equations, grid_equations, space, polish_on_grid = TRUE)
  sets <- lapply(shapes, function(s) moments_set(s, param, target))
  residual <- vapply(sets, function(l) moments_residual(l, param, target), 0)
  approximate <- vapply(shapes, attr, TRUE, "approximate")
  # A root where the moments are only nearly reproduced is a degenerate point.
  keep <- approximate | residual <= shape_accept_tol
  if (!any(keep))
    stop("the moment equations have no solution for these data within shape.bound",
         call. = FALSE)
  sol <- solution_table(sets[keep], approximate[keep], residual[keep], param)
  matching_result(rank_solutions(sol, x, param, weights), param, "moment",
    reason_at = function(lambda) no_se_reason(lambda, param, "moments", shape.bound),
    covariance = function(lambda) moments_covariance(x, weights, lambda, param, top),
    evaluations = evaluations)
}

# The parameter set with the given shape and the target's mean and variance.
moments_set <- function(shape, param, target) {
  trial <- unit_set(shape, param)
  m <- form_moment_ratios(common_form(trial, param), 2L)
  b <- sqrt(target[[2L]] / m[2L])
  affine_lambda(trial, param, target[[1L]] - b * m[1L], b)
}

# How far the moments of lambda are from the target: the mean in standard
# deviations, the variance relatively, the standardised moments absolutely.
moments_residual <- function(lambda, param, target) {
  m <- form_moment_ratios(common_form(lambda, param), length(target))
  sd <- sqrt(target[[2L]])
  max(abs(c((m[1L] - target[[1L]]) / sd, m[2L] / target[[2L]] - 1,
            m[-(1:2)] - target[-(1:2)])))
}

moments_step <- 1e-5  # relative step of the central differences of the moments

# The large-sample covariance of the moment estimate: the sample statistics
# move with the data through their influence functions (their covariance
# estimated from the sample, which needs the fitted law to have twice as
# many moments as are matched), the estimate with the statistics through
# the inverse of d(statistics) / d(parameters).
moments_covariance <- function(x, weights, lambda, param, top) {
  if (!moment_exists(common_form(lambda, param), 2 * top))
    return(paste(sprintf(paste("the fitted law has no finite moment of order %d, so the",
                               "sample moments have no covariance and standard errors",
                               "do not exist;"), 2L * top), bootstrap_hint))
  w <- if (is.null(weights)) rep(1, length(x)) else weights
  total <- sum(w)
  s <- sample_moments(x, weights, top)
  d <- x - s[[1L]]
  m <- c(0, vapply(2:top, function(k) sum(w * d^k) / total, 0))  # central moments
  influence_central <- function(k) d^k - m[k] - k * m[k - 1L] * d   # of m_k, k >= 2
  infl <- cbind(d, influence_central(2L))
  for (k in 3:top)
    infl <- cbind(infl, influence_central(k) / m[2L]^(k / 2) -
                    (k / 2) * s[[k]] * influence_central(2L) / m[2L])
  cov_s <- crossprod(infl * sqrt(w)) / total^2
  A_inv <- jacobian_inverse(function(l) form_moment_ratios(common_form(l, param), top),
                            lambda, moments_step, "moment Jacobian")
  if (is.character(A_inv)) return(A_inv)
  V <- A_inv %*% cov_s %*% t(A_inv)
  dimnames(V) <- list(qx_par_names[[param]], qx_par_names[[param]])
  V
}
