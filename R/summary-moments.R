# Moments and L-moments of a parameter set, and sample L-moments of data.
#
# Every family is X = a + w1 A - w2 B with A = g(U; p1), B = g(1 - U; p2),
# g(u; p) = (u^p - 1) / p (log u at p = 0) and U uniform on (0, 1).  A term
# with weight 0 is left out everywhere: it puts no condition on its exponent.

# log Q'(u) of a valid parameter set, from the engine.
engine_log_dquantile <- function(u, lambda, param) {
  .Call(engine$qxe_log_dquantile, as.vector(u, "double"), param,
        as.vector(lambda, "double"))
}

# The common form of a parameter set, which must define a distribution.
moment_form <- function(lambda, param) common_form(valid_parameters(lambda, param), param)

# E[|X|^k] is finite exactly when every exponent with a non-zero weight
# exceeds -1/k (g(u; p) behaves as u^p / p at u -> 0 for p < 0).
moment_exists <- function(f, k) {
  (f$w1 == 0 || f$p1 > -1 / k) && (f$w2 == 0 || f$p2 > -1 / k)
}

# The largest orders computed to full accuracy.  A law's L-moments come
# from products of about 2 order factors (g_legendre), which stay within the
# doubles up to order 100 for exponents up to 1000.  A sample's weights are
# alternating sums whose terms grow as 4^order: at order 12 their rounding
# moves l_r by less than 1e-9 l2 (test-moments.R, "sample L-moments up to the
# largest order"), at order 20 by 1e-3 l2.
largest_lmoment_order <- 100L
largest_sample_lmoment_order <- 12L

# An order checked before anything of its size is allocated.
check_order <- function(order, largest) {
  if (!is.numeric(order) || length(order) != 1L || !is.finite(order) ||
      order < 1 || order != round(order))
    stop("argument 'order' must be a positive whole number", call. = FALSE)
  if (order > largest)
    stop(sprintf("argument 'order' is %s: orders up to %d are computed accurately",
                 format(order), largest), call. = FALSE)
  as.integer(order)
}

lmoment_names <- function(order) {
  c("l1", "l2", if (order >= 3L) paste0("t", 3:order))[seq_len(order)]
}

## L-moments -----------------------------------------------------------------

# integral over (0, 1) of g(u; p) P*_n(u) du for n >= 1, with P*_n the shifted
# Legendre polynomial: prod_{j < n} (p - j) / prod_{j <= n + 1} (p + j).  A
# rational function of p with no singularity at p = 0.  Vectorised in p,
# which may be complex (the L-moment equations differentiate it by a complex
# step).
g_legendre <- function(p, n) {
  num <- 1
  for (j in seq_len(n - 1L)) num <- num * (p - j)
  den <- 1
  for (j in seq_len(n + 1L)) den <- den * (p + j)
  num / den
}

# lambda_1 ... lambda_order of the common form, which must have them.
# P*_n(1 - u) = (-1)^n P*_n(u) gives the B term's sign.
form_lmoments <- function(f, order) {
  term <- function(w, p, n) if (w == 0) 0 else w * g_legendre(p, n)
  mean_term <- function(w, p) if (w == 0) 0 else w / (1 + p)
  lam <- numeric(order)
  lam[1L] <- f$a - mean_term(f$w1, f$p1) + mean_term(f$w2, f$p2)
  for (n in seq_len(order - 1L))
    lam[n + 1L] <- term(f$w1, f$p1, n) - (-1)^n * term(f$w2, f$p2, n)
  lam
}

# lambda_1, lambda_2 and the ratios lambda_r / lambda_2 from r = 3 on.
lmoment_ratios <- function(lam) {
  if (length(lam) >= 3L) lam[-(1:2)] <- lam[-(1:2)] / lam[2L]
  lam
}

# L-moments of a distribution
qx_lmoments <- function(lambda, param = "fmkl", order = 4) {
  param <- match_param(param)
  f <- moment_form(lambda, param)
  order <- check_order(order, largest_lmoment_order)
  out <- rep(NA_real_, order)
  if (moment_exists(f, 1))
    out <- lmoment_ratios(form_lmoments(f, order))
  names(out) <- lmoment_names(order)
  out
}

# Case weights: NULL, or one non-negative finite number per value, not all
# zero.  Returned as doubles (NULL stays NULL).

# Weights of the unbiased sample L-moments as linear combinations of the
# sorted data: an n x order matrix, column r for l_r, with the case weights
# w of the sorted values (all 1 when NULL).  l_r = sum_k p(r - 1, k) b_k,
# p(r, k) = (-1)^(r - k) choose(r, k) choose(r + k, k), with the
# probability-weighted moments of the sample in which value i is repeated
# w_i times, N = sum(w) values in all:
#   b_k = sum over positions j of (j - 1)_k x_(j) / (N (N - 1)_k),
# (m)_k = m (m - 1) ... (m - k + 1).  Value i holds the positions
# C_(i-1) + 1 .. C_i, C = cumsum(w), and their sum of (j - 1)_k is
# ((C_i)_(k+1) - (C_(i-1))_(k+1)) / (k + 1), a polynomial in the C's that
# gives fractional weights their meaning.  The difference is expanded as
# sum over t of prod_(s < t) (C_(i-1) - s) * w_i * prod_(s > t) (C_i - s),
# which does not cancel.  Columns beyond what N values determine (l_r
# needs N > r - 1) are NA.
lmoment_weights <- function(n, order, weights = NULL) {
  w <- if (is.null(weights)) rep(1, n) else weights
  upper <- cumsum(w)
  lmoment_weight_rows(w, upper, sum(w), order)
}

# The rows of lmoment_weights for values of weights w whose cumulative
# weights are `upper`, of a sample of total weight `total`: each row
# depends on its own value alone, so a long sample is taken in blocks.
lmoment_weight_rows <- function(w, upper, total, order) {
  n <- length(w)
  lower <- upper - w
  pwm <- matrix(NA_real_, n, order)
  for (k in 0:(order - 1L)) {
    if (!(total > k)) break
    # Each of the k + 1 factors of a term is divided by one of the
    # denominator's as it is taken, so that large weights (1e300) do not
    # overflow the product.
    sum_k <- 0
    for (t in 0:k) {
      term <- w / total
      factors <- c(lapply(seq_len(t) - 1L, function(s) lower - s),
                   lapply(seq_len(k - t) + t, function(s) upper - s))
      for (j in seq_len(k)) term <- term * (factors[[j]] / (total - j))
      sum_k <- sum_k + term
    }
    pwm[, k + 1L] <- sum_k / (k + 1)
  }
  W <- matrix(0, n, order)
  for (r in seq_len(order)) for (k in 0:(r - 1L))
    W[, r] <- W[, r] + (-1)^(r - 1L - k) * choose(r - 1L, k) * choose(r - 1L + k, k) *
      pwm[, k + 1L]
  W
}

# Values whose L-moment weights are made at once (their memory: about
# ten vectors of this length).
lmoment_block <- 65536

# Sample L-moments: the unbiased estimators l1, l2 and the ratios t3 = l3 / l2,
# ..., with case weights: integer weights give those of the replicated sample.
qx_sample_lmoments <- function(x, order = 4, weights = NULL) {
  if (!is.numeric(x) || is.factor(x))
    stop("argument 'x' must be numeric", call. = FALSE)
  order <- check_order(order, largest_sample_lmoment_order)
  x <- as.vector(x, "double")
  weights <- check_weights(weights, length(x))
  out <- rep(NA_real_, order)
  names(out) <- lmoment_names(order)
  if (anyNA(x) || length(x) == 0L) return(out)
  # lambda_r, r >= 2, does not depend on location: centring keeps the
  # alternating sums of the weights from cancelling on data far from 0.
  centre <- mean(x)
  o <- order(x)
  # in blocks, so that the weights of a long sample never exist whole;
  # without case weights value i has weight 1 and cumulative weight i
  if (!is.null(weights)) {
    w <- weights[o]
    upper <- cumsum(w)
  }
  total <- if (is.null(weights)) length(x) else upper[length(upper)]
  lam <- numeric(order)
  for (start in seq(1, length(x), by = lmoment_block)) {
    i <- start:min(length(x), start + lmoment_block - 1)
    rows <- if (is.null(weights)) lmoment_weight_rows(rep(1, length(i)), as.double(i), total, order)
      else lmoment_weight_rows(w[i], upper[i], total, order)
    lam <- lam + drop(crossprod(rows, x[o[i]] - centre))
  }
  lam[1L] <- lam[1L] + centre
  out[] <- lmoment_ratios(lam)
  out
}

# The name it had first.
sample_lmoments <- qx_sample_lmoments

## Moments ---------------------------------------------------------------------
#
# E[A^i B^j] = E[g(U; p1)^i g(1 - U; p2)^j].  As u^s (1 - u)^t has
# expectation F(s, t) = B(1 + s, 1 + t), A^i is the i-th forward difference of
# s -> u^s with step p1, divided by p1^i, and the mixed moment is the same
# divided difference of F.  Summed directly it cancels catastrophically for
# small exponents; instead each divided difference is the average of the
# derivative it approximates: (Delta_h^i f)(0) / h^i = E[f^(i)(h S_i)], with
# S_i the sum of i independent uniforms (Irwin-Hall law).  That average is
# found by Gauss-Legendre quadrature on each unit piece of S_i's density.
#
# For exponents above 1 the difference does not cancel but A varies little
# about its mean -1 / (1 + p); there A is shifted to A' = A + 1/p = u^p / p,
# whose moments need no difference at all: E[A'^i ...] = F(i p, ...) / p^i.

# Exponents above this are shifted; at or below it F^(i) is averaged.  Both
# forms are accurate near 1, so the exact value does not matter.
shift_above <- 1

# Gauss-Legendre nodes and weights on (0, 1) (Golub-Welsch).
gauss_legendre01 <- function(n) {
  k <- seq_len(n - 1L)
  jacobi <- matrix(0, n, n)
  jacobi[cbind(k, k + 1L)] <- jacobi[cbind(k + 1L, k)] <- k / sqrt(4 * k^2 - 1)
  e <- eigen(jacobi, symmetric = TRUE)
  o <- order(e$values)
  list(x = (1 + e$values[o]) / 2, w = e$vectors[1L, o]^2)
}

# Quadrature rule for E[h(S_i)], S_i the sum of i uniforms.  On each piece
# (k, k + 1) the density is a polynomial of degree i - 1, and h(S_i) is
# analytic: where a moment exists, the nearest singularity of F^(i)(p s),
# at s = -1/p, lies at least 1 beyond the last piece (i < k <= -1/p).  16
# nodes then give an error far below rounding.
irwin_hall_rule <- function(i, gl) {
  if (i == 0L) return(list(x = 0, w = 1))
  density <- function(s, k) {
    m <- 0:k
    vapply(s, function(z) sum((-1)^m * choose(i, m) * (z - m)^(i - 1L)), 0) /
      factorial(i - 1L)
  }
  x <- unlist(lapply(0:(i - 1L), function(k) k + gl$x))
  w <- unlist(lapply(0:(i - 1L), function(k) gl$w * density(k + gl$x, k)))
  list(x = x, w = w)
}

# Rules for S_0 ... S_4: a mixed term of a moment of order <= 5 has at most
# four factors on either side.
irwin_hall_rules <- lapply(0:4, irwin_hall_rule, gl = gauss_legendre01(16L))

# d^i/ds^i d^j/dt^j B(1 + s, 1 + t) for vectors s, t of one length.  With
# B = exp(L), L = lgamma(1 + s) + lgamma(1 + t) - lgamma(2 + s + t), the
# derivatives of L are polygamma functions; those of exp(L) follow from its
# Taylor coefficients by the recurrence for the exponential of a series,
# a E[a, b] = sum a' L[a', b'] E[a - a', b - b'] (and likewise along b).
beta_derivative <- function(s, t, i, j) {
  both <- 2 + s + t
  L <- matrix(list(), i + 1L, j + 1L)
  for (a in 0:i) for (b in 0:j) {
    if (a + b == 0L) next
    d <- if (b == 0L) psigamma(1 + s, a - 1L) - psigamma(both, a - 1L)
         else if (a == 0L) psigamma(1 + t, b - 1L) - psigamma(both, b - 1L)
         else -psigamma(both, a + b - 1L)
    L[[a + 1L, b + 1L]] <- d / (factorial(a) * factorial(b))
  }
  E <- matrix(list(), i + 1L, j + 1L)
  E[[1L, 1L]] <- rep(1, length(s))
  for (b in seq_len(j)) {
    acc <- 0
    for (b1 in seq_len(b)) acc <- acc + b1 * L[[1L, b1 + 1L]] * E[[1L, b - b1 + 1L]]
    E[[1L, b + 1L]] <- acc / b
  }
  for (a in seq_len(i)) for (b in 0:j) {
    acc <- 0
    for (a1 in seq_len(a)) for (b1 in 0:b)
      acc <- acc + a1 * L[[a1 + 1L, b1 + 1L]] * E[[a - a1 + 1L, b - b1 + 1L]]
    E[[a + 1L, b + 1L]] <- acc / a
  }
  beta(1 + s, 1 + t) * E[[i + 1L, j + 1L]] * factorial(i) * factorial(j)
}

# One side of a mixed term: where to evaluate F along that variable, with
# which weights and derivative order, and the factor in front.
moment_side <- function(n, p) {
  if (n == 0L) return(list(x = 0, w = 1, d = 0L, scale = 1))
  if (p > shift_above) return(list(x = n * p, w = 1, d = 0L, scale = p^-n))
  rule <- irwin_hall_rules[[n + 1L]]
  list(x = p * rule$x, w = rule$w, d = n, scale = 1)
}

# E[A^n] (or E[A'^n] when shifted) in closed form.
pure_moment <- function(n, p) {
  if (n == 0L) return(1)
  m <- seq_len(n)
  if (p > shift_above) 1 / (p^n * (1 + n * p))
  else (-1)^n * factorial(n) / prod(1 + m * p)
}

# E[A^i B^j], each side shifted or not as above.
mixed_moment <- function(i, j, p1, p2) {
  if (j == 0L) return(pure_moment(i, p1))
  if (i == 0L) return(pure_moment(j, p2))
  s <- moment_side(i, p1)
  t <- moment_side(j, p2)
  grid_s <- rep(s$x, times = length(t$x))
  grid_t <- rep(t$x, each = length(s$x))
  weights <- rep(s$w, times = length(t$x)) * rep(t$w, each = length(s$x))
  sum(weights * beta_derivative(grid_s, grid_t, s$d, t$d)) * s$scale * t$scale
}

# E[Y^k] for Y = w1 A - w2 B with the shifted sides.
raw_moment <- function(f, k) {
  i <- 0:k
  if (f$w1 == 0) i <- 0L
  if (f$w2 == 0) i <- k
  terms <- vapply(i, function(ii)
    choose(k, ii) * f$w1^ii * (-f$w2)^(k - ii) * mixed_moment(ii, k - ii, f$p1, f$p2), 0)
  sum(terms)
}

# Mean, variance and the standardised central moments of orders 3 .. top
# (top <= 5) of the common form f, NA from the first that does not exist.
form_moment_ratios <- function(f, top = 4L) {
  out <- rep(NA_real_, top)
  if (!moment_exists(f, 1)) return(out)
  out[1L] <- form_lmoments(f, 1L)
  if (!moment_exists(f, 2)) return(out)
  # Central moments do not depend on the constant: the raw moments of Y
  # about its own mean.  Shifting and centring keep |E Y| / sd(Y) small, so
  # the conversion below loses little.
  last <- max(which(vapply(2:top, function(k) moment_exists(f, k), TRUE))) + 1L
  m <- c(1, vapply(seq_len(last), function(k) raw_moment(f, k), 0))
  mu <- m[2L]
  central <- vapply(2:last, function(k) {
    j <- 0:k
    sum(choose(k, j) * m[j + 1L] * (-mu)^(k - j))
  }, 0)
  out[2L] <- central[1L]
  if (last >= 3L) out[3:last] <- central[-1L] / central[1L]^((3:last) / 2)
  out
}

# Mean, variance, skewness and kurtosis (not the excess) of a distribution
qx_moments <- function(lambda, param = "fmkl") {
  param <- match_param(param)
  out <- form_moment_ratios(moment_form(lambda, param), 4L)
  names(out) <- c("mean", "variance", "skewness", "kurtosis")
  out
}
