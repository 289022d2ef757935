# The objectives of the iterative fits (maximum likelihood, maximum product
# of spacings, quantile least squares and minimum distance): each, with its
# gradient, is computed by the engine in one call per evaluation.

## The objective ---------------------------------------------------------------

# Coefficients of the distances as sums over distinct values with weights w
# (qxe_distance): with C the cumulative weights and N their total, each
# value stands for the ranks C_(i-1) + 1 .. C_i of the replicated sample,
# whose middle is its plotting position m.  The engine sums each term less
# its value at u = m (Anderson-Darling, o1 and o2) or as a square about m
# (Cramer-von Mises), and value() adds back the constant, once: the sums
# then keep their digits at large N, where the plain sums of order N^2
# would cancel down to a statistic of order 1.  (o1, o2 unused: c1.)
distance_terms <- function(w, kind) {
  N <- sum(w)
  C <- cumsum(w)
  C0 <- C - w
  m <- (C0 + C) / (2 * N)
  switch(kind,
    ad = {
      c1 <- C^2 - C0^2
      c2 <- (N - C0)^2 - (N - C)^2
      o1 <- log(m)
      o2 <- log((2 * N - C0 - C) / (2 * N))
      at_m <- -N - sum(c1 * o1 + c2 * o2) / N
      list(code = 0L, c1 = c1, c2 = c2, o1 = o1, o2 = o2,
           value = function(s) at_m - s / N, slope = -1 / N)
    },
    cvm = {
      at_m <- N / 3 - sum(w * m^2)
      list(code = 1L, c1 = w, c2 = m, o1 = w, o2 = w,
           value = function(s) at_m + s, slope = 1)
    },
    ks = list(code = 2L, c1 = C / N, c2 = C0 / N, o1 = C, o2 = C,
              value = function(s) s, slope = 1))
}

# Quantile least squares by weight.  Whole-number weights count tied
# values, each of which keeps its own plotting position (k - 1/2)/N among
# the N values: the engine sums over those ranks (u NULL), the same
# objective as for the sample written out, at a cost that grows with the
# log of a tie's size.  (So also on a thinned sample, whose values stand
# for ranks about their own: one term at the middle of each value's ranks
# would not see the spread of Q over them, and misranks the coarse pass's
# candidates.)  Other weights put each value at the middle of its share of
# the total weight.
qls_terms <- function(x, w) {
  if (all(w == round(w)) && sum(w) <= 2^53) return(list(x = x, u = NULL, w = w))
  list(x = x, u = (cumsum(w) - w / 2) / sum(w), w = w)
}

# Plotting positions, one per term, for the standard errors of quantile
# least squares (qls_covariance), which need the positions alone: tied
# values as their ranks, (k - 1/2)/N, up to qls_most_positions of them,
# beyond that each value at the middle of its share of the total weight
# (which the data then resolve far more finely than the standard error
# needs).  Returns the count of positions and functions of their indices
# giving the positions and their weights, for a pass a chunk at a time.
qls_positions <- function(w) {
  N <- sum(w)
  if (all(w == round(w)) && (all(w == 1) || N <= qls_most_positions))
    return(list(count = N, u = function(i) (i - 0.5) / N, w = function(i) rep(1, length(i))))
  u <- (cumsum(w) - w / 2) / N
  list(count = length(w), u = function(i) u[i], w = function(i) w[i])
}
qls_most_positions <- 1e6

# The method's objective, to be minimised, for standardised fit data:
# function(lambda, grad, sides) -> c(value, gradient in lambda) (the value
# alone without grad); Inf where lambda is no parameter set or its support
# leaves out data.  sides: the sub-problem's sides (its record's `sides`
# in subproblems), the support ends the optimiser holds on the data's
# extremes; the likelihood's gradient then holds those observations on the
# ends.
method_objective <- function(data, param, method, control) {
  switch(method,
    mle = likelihood_objective(data, param),
    mps = spacings_objective(data, param),
    qls = qls_objective(data, param),
    distance = distance_objective(data, param, control$distance))
}

# An objective where it is not finite: Inf, with an NA gradient.
no_objective <- function(lambda, grad) if (grad) c(Inf, rep(NA_real_, length(lambda))) else Inf

# The negative log-likelihood.  at_ends: the likelihood with the pinned
# extremes on the ends themselves (pinned_on_ends).
likelihood_objective <- function(data, param) {
  x <- data$exact
  w <- data$exact_w
  loglik <- function(lambda, xs, grad) .Call(engine$qxe_loglik, param, lambda, xs, w, data$left,
                                             data$right, data$interval_w, grad)
  # The pinned extremes on the ends: the other values' likelihood, and for
  # each held extreme the density where it lies, the pinned gap inside its
  # end (held_density_inside).  The engine, given the extremes themselves,
  # places them within a few ulps of that u, where a held exponent p near 1
  # moves the density by (ulps)^(p - 1) (5e-4 at 1.2): noise that swamped
  # the both-ends run's differenced gradient, which then stalled far short
  # of its optimum.  NULL where a held exponent is below 1, or there are
  # too few values; and for FM5 and VSK, whose both-ends sub-problem keeps a
  # term's weight free (l5, delta): as it vanishes the density at the end
  # grows without bound, and where such runs stop along that path the
  # values a few ulps inside decide (no point on it is a maximum).
  gap <- if (length(x)) pin_margin * max(1, abs(range(x))) else 0
  every_held <- length(unique(param_records[[param]]$exponent)) == qx_npar[[param]] - 2L
  loglik_on_ends <- function(lambda, sides) {
    if (!every_held || length(x) < 2L) return(NULL)
    f <- common_form(lambda, param)
    if (any(c(f$p1, f$p2)[sides] < 1)) return(NULL)
    # the gap of each held extreme: both ends are placed by stretching the
    # scale by pin_margin, one end by the gap itself (subproblems' place)
    g <- if (length(sides) == 2L) (x[length(x)] - x[1L]) * pin_margin / 2 else gap
    at <- c(if (1L %in% sides) 1L, if (2L %in% sides) length(x))
    density <- vapply(sides, function(side) held_density_inside(f, side, g), 0)
    if (!all(is.finite(density) & density > 0)) return(NULL)
    inside <- .Call(engine$qxe_loglik, param, lambda, x[-at], w[-at], data$left, data$right,
                    data$interval_w, FALSE)
    if (is.null(inside)) return(-Inf)
    inside + sum(w[at] * log(density))
  }
  function(lambda, grad = FALSE, sides = integer(0), at_ends = FALSE) {
    pinned <- length(sides) > 0L
    if (at_ends && pinned) {
      out <- loglik_on_ends(lambda, sides)
      if (!is.null(out)) return(if (is.finite(out)) -out else Inf)
      out <- loglik(lambda, pinned_on_ends(x, param, lambda, sides), FALSE)
      if (is.null(out) || !is.finite(out))
        out <- loglik(lambda, pinned_on_ends(x, param, lambda, sides, pin_margin), FALSE)
      return(if (is.null(out) || !is.finite(out)) Inf else -out)
    }
    # A pinned gradient: the value is the likelihood of the data
    # themselves; its gradient holds the pinned extremes on the ends, where
    # the same gradient at a value a few ulps inside would cancel.  Both in
    # one pass.
    out <- if (grad && pinned)
      .Call(engine$qxe_loglik_held, param, lambda, x, w, data$left, data$right,
            data$interval_w, sides)
    else loglik(lambda, x, grad)
    if (is.null(out) || !is.finite(out[1L])) return(no_objective(lambda, grad))
    -out
  }
}

# The density at the u whose value lies `gap` inside the end of `side`
# (1 lower, 2 upper) of the common form f: with v the distance of u from
# that end, the near term's rise w_n v^p_n / p_n plus the far term's
# w_f (1 - (1 - v)^p_f) / p_f equals gap, solved by Newton's steps on
# log v from above (each term alone gives an upper bound on v; the log of
# the rise is convex in log v, so the steps come down monotonically).
held_density_inside <- function(f, side, gap) {
  near <- if (side == 1L) c(f$w1, f$p1) else c(f$w2, f$p2)
  far <- if (side == 1L) c(f$w2, f$p2) else c(f$w1, f$p1)
  rise <- function(v) near[1L] * v^near[2L] / near[2L] - far[1L] * expm1(far[2L] * log1p(-v)) / far[2L]
  slope <- function(v) near[1L] * v^(near[2L] - 1) + far[1L] * exp((far[2L] - 1) * log1p(-v))
  t <- min(log(gap / far[1L]), log(near[2L] * gap / near[1L]) / near[2L])
  for (step in seq_len(held_steps)) {
    v <- exp(t)
    t <- t - (log(rise(v)) - log(gap)) * rise(v) / (v * slope(v))
  }
  1 / slope(exp(t))
}
held_steps <- 8L  # Newton's steps: quadratic from the bound, far below rounding in 8

# The sorted exact values x with the extremes of `sides` held on the
# support's ends, where u is exactly 0 or 1.  inside: how far (relative)
# inside them, where rounding in the engine's own ends would put an
# extreme on an end outside.
pinned_on_ends <- function(x, param, lambda, sides, inside = 0) {
  ends <- .Call(engine$qxe_support, param, lambda)[, 1L]
  ends <- ends + c(1, -1) * inside * pmax(1, abs(ends))
  if (1L %in% sides) x[1L] <- ends[1L]
  if (2L %in% sides) x[length(x)] <- ends[2L]
  x
}

# The negative log product of spacings.
spacings_objective <- function(data, param) {
  x <- data$exact
  w <- data$exact_w
  function(lambda, grad = FALSE, sides = integer(0), at_ends = FALSE) {
    out <- .Call(engine$qxe_spacings, param, lambda, x, w, grad)
    if (is.null(out) || !is.finite(out[1L])) return(no_objective(lambda, grad))
    -out
  }
}

# Quantile least squares (qls_terms), Inf outside the feasible set.
qls_objective <- function(data, param) {
  bounds <- support_bounds(data)
  terms <- qls_terms(data$exact, data$exact_w)
  function(lambda, grad = FALSE, sides = integer(0), at_ends = FALSE) {
    if (!in_feasible_set(lambda, param, bounds)) return(no_objective(lambda, grad))
    out <- .Call(engine$qxe_qls, param, lambda, terms$x, terms$u, terms$w, grad)
    if (is.null(out) || !is.finite(out[1L])) return(no_objective(lambda, grad))
    out
  }
}

# The distance of kind `distance` (distance_terms), Inf outside the
# feasible set.
distance_objective <- function(data, param, distance) {
  x <- data$exact
  bounds <- support_bounds(data)
  terms <- distance_terms(data$exact_w, distance)
  function(lambda, grad = FALSE, sides = integer(0), at_ends = FALSE) {
    if (!in_feasible_set(lambda, param, bounds)) return(no_objective(lambda, grad))
    out <- .Call(engine$qxe_distance, param, lambda, x, terms$code, terms$c1,
                 terms$c2, terms$o1, terms$o2, grad)
    if (is.null(out) || !is.finite(out[1L])) return(no_objective(lambda, grad))
    c(terms$value(out[1L]), terms$slope * out[-1L])
  }
}

# The method's objective at many parameter sets in one engine call, for
# the coarse pass: function(lambdas), lambdas a matrix with one parameter
# set per row, giving for each row exactly the value of
# method_objective(data, param, method, control)(lambda, FALSE, sides)
# (which does not depend on sides): Inf where the row is no parameter set,
# its support leaves out data, or the objective is not finite.  The sets
# are shared out over the engine's threads.
method_objective_sets <- function(data, param, method, control) {
  x <- data$exact
  w <- data$exact_w
  b <- support_bounds(data)
  bounds <- as.numeric(c(b$lower, b$upper, b$lower_exact, b$upper_exact))
  finish <- function(v) -v
  args <- switch(method,
    mle = list(0L, list(x, w, data$left, data$right, data$interval_w)),
    mps = list(1L, list(x, w)),
    qls = {
      terms <- qls_terms(x, w)
      finish <- identity
      list(2L, list(terms$x, terms$u, terms$w, bounds))
    },
    distance = {
      terms <- distance_terms(w, control$distance)
      finish <- terms$value
      list(3L, list(x, terms$c1, terms$c2, terms$o1, terms$o2, terms$code, bounds))
    })
  function(lambdas) {
    lambdas <- as.matrix(lambdas)
    if (!nrow(lambdas)) return(numeric(0))
    storage.mode(lambdas) <- "double"
    v <- .Call(engine$qxe_objective_sets, param, t(lambdas), args[[1L]], args[[2L]])
    out <- finish(v)
    out[!is.finite(v)] <- Inf
    out
  }
}

# The data thinned to about `size` exact values, for the coarse pass and
# the first refinement: order statistics at evenly spaced ranks, each
# carrying the weight of those it stands for; the extremes always kept.
# For the likelihood, each stands for the ranks up to it.  For quantile
# least squares and the distances, whose terms compare a value with its
# rank's plotting position, each stands for the ranks about it (its group
# centred on it): a value at the top of its group would sit a group's
# width above the ranks it is compared with.
thin_data <- function(data, size, method = "mle") {
  m <- length(data$exact)
  if (data$kind != "exact" || m <= size) return(data)
  if (method %in% c("qls", "distance")) return(thin_centred(data, size))
  C <- cumsum(data$exact_w)
  cut <- findInterval(seq(0, C[m], length.out = size + 1L)[-c(1L, size + 1L)], C) + 1L
  keep <- sort(unique(c(1L, pmin(cut, m), m)))
  data$exact_w <- diff(c(0, C[keep]))
  data$exact <- data$exact[keep]
  data
}

# size groups of equal weight (whole numbers where the weights are), each
# carried by the value that holds its middle rank; the extremes take their
# own weight out of the first and last groups.
thin_centred <- function(data, size) {
  w <- data$exact_w
  m <- length(w)
  C <- cumsum(w)
  edges <- seq(0, C[m], length.out = size + 1L)
  if (all(w == round(w))) edges <- round(edges)
  group <- diff(edges)
  holder <- pmin(findInterval((edges[-1L] + edges[-(size + 1L)]) / 2, C, left.open = TRUE) + 1L, m)
  first <- min(w[1L], group[1L])
  last <- min(w[m], group[size])
  group[1L] <- group[1L] - first
  group[size] <- group[size] - last
  index <- c(1L, holder, m)
  weight <- c(first, group, last)
  keep <- weight > 0
  totals <- rowsum(weight[keep], index[keep])  # sorted by value
  data$exact <- data$exact[as.integer(rownames(totals))]
  data$exact_w <- unname(totals[, 1L])
  data
}
