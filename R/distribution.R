# Distribution function and density: F(x) = u solves Q(u) = x.
#
# The native search works to an absolute tolerance on u, which says little
# about u = 1e-20, or about 1 - u near u = 1.  So the native search handles
# the values whose u lies in [1e-3, 1 - 1e-3], each answer then polished by
# a Newton step in R, and the tails are solved here for t = log(u), or
# t = log(1 - u) in the upper tail, from the quantile function evaluated on
# that scale (quantile.R), then polished likewise.

central_split <- 1e-3  # the native search serves u in [central_split, 1 - central_split]
native_end <- 5e-4     # and gets the bracket [native_end, 1 - native_end]: the gap
                       # between the two keeps its bracket test clear of rounding
deepest_start <- -750  # log(u) below the smallest positive double

check_tuning <- function(tol, max.iter) {
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || tol < 0 ||
      tol >= native_end)
    stop("argument 'tol' must be a single number in [0, 5e-4)", call. = FALSE)
  if (!is.numeric(max.iter) || length(max.iter) != 1L || is.na(max.iter) ||
      max.iter < 1 || max.iter > .Machine$integer.max ||
      max.iter != round(max.iter))
    stop("argument 'max.iter' must be a single whole number from 1 to 2147483647",
         call. = FALSE)
  list(tol = as.double(tol), max.iter = as.integer(max.iter))
}

# The native entry point on the bracket [native_end, 1 - native_end]; 0 marks
# a search that ran out of iterations.
native_solve <- function(x, lambda, param, tol, max.iter) {
  n <- length(x)
  u1 <- native_end
  u2 <- 1 - native_end
  l <- lambda
  switch(param,
    fmkl = .C("qx_fmkl_distfunc", l[1], l[2], l[3], l[4], u1, u2, tol, max.iter,
              x, u = double(n), n, PACKAGE = "qxdist")$u,
    rs = .C("qx_rs_distfunc", l[1], l[2], l[3], l[4], u1, u2, tol, max.iter,
            x, u = double(n), n, PACKAGE = "qxdist")$u,
    fm5 = .C("qx_fm5_distfunc", l[1], l[2], l[3], l[4], l[5], u1, u2, tol,
             max.iter, x, u = double(n), n, PACKAGE = "qxdist")$u,
    vsk = .C("qx_vsk_distfunc", l[1], l[2], l[3], l[4], u1, u2, tol, max.iter,
             x, u = double(n), n, PACKAGE = "qxdist")$u)
}

# Whether Q separates the native bracket ends from the central band by far
# more than rounding, so that the native bracket test cannot fail on any
# value sent to it.  Not so only when the scale is negligible beside the
# location.
native_usable <- function(sh) {
  e <- c(native_end, central_split)
  below <- q_at(sh, log(e), log1p(-e))
  above <- q_at(sh, log1p(-e), log(e))
  margin <- 1e-9 * max(abs(c(below, above, sh$base)))
  all(is.finite(c(below, above))) &&
    below[2L] - below[1L] > margin && above[1L] - above[2L] > margin
}

# Solves Q = x on the log scale of the tail probability, for values known to
# lie inside the support.  upper[i] says that t = log(1 - u), else t = log(u);
# G(t) = +-(Q - x) is then increasing in t, negative at lo and >= 0 at hi.
# Newton steps, replaced by bisection whenever they would leave the bracket
# or fail to halve the step before last.  Returns t.
solve_tail <- function(sh, x, upper, hi) {
  n <- length(x)
  sgn <- ifelse(upper, -1, 1)
  evaluate <- function(t, i) {
    lc <- log1mexp(t)
    lu <- ifelse(upper[i], lc, t)
    lv <- ifelse(upper[i], t, lc)
    list(g = sgn[i] * (q_at(sh, lu, lv) - x[i]),
         dg = exp(t + log_dq_at(sh, lu, lv)))
  }

  # Lower bracket end: deep enough that G < 0 there.  The probability at
  # -1e300 is zero to any precision; values beyond get log(u) = -Inf.
  lo <- rep(deepest_start, n)
  g_lo <- evaluate(lo, seq_len(n))$g
  repeat {
    deeper <- which(g_lo >= 0 & lo > -1e300)
    if (!length(deeper)) break
    lo[deeper] <- pmax(lo[deeper] * 64, -1e300)
    g_lo[deeper] <- evaluate(lo[deeper], deeper)$g
  }

  t <- hi
  ev <- evaluate(t, seq_len(n))
  g <- ev$g
  dg <- ev$dg
  dx <- dxold <- hi - lo
  active <- g != 0
  beyond <- g_lo >= 0
  t[beyond] <- -Inf
  active[beyond] <- FALSE

  for (step in 1:500) {
    i <- which(active)
    if (!length(i)) break
    newton <- t[i] - g[i] / dg[i]
    bisect <- !is.finite(newton) | newton <= lo[i] | newton >= hi[i] |
      abs(2 * g[i]) > abs(dxold[i] * dg[i])
    # Both ends are negative; far apart, halve on the scale of log(-t).
    mid <- ifelse(lo[i] < 4 * hi[i], -sqrt(lo[i] * hi[i]), lo[i] + 0.5 * (hi[i] - lo[i]))
    next_t <- ifelse(bisect, mid, newton)
    dxold[i] <- dx[i]
    dx[i] <- next_t - t[i]
    t[i] <- next_t
    tol <- 1e-15 * pmax(1, abs(next_t))
    done <- abs(dx[i]) <= tol | hi[i] - lo[i] <= tol
    active[i[done]] <- FALSE
    j <- i[!done]
    if (length(j)) {
      ev <- evaluate(t[j], j)
      g[j] <- ev$g
      dg[j] <- ev$dg
      lo[j] <- ifelse(g[j] < 0, t[j], lo[j])
      hi[j] <- ifelse(g[j] > 0, t[j], hi[j])
      active[j[g[j] == 0]] <- FALSE
    }
  }
  if (any(active)) warning("convergence failed in the tail search", call. = FALSE)
  t
}

# One Newton step on the probability scale s (u, or 1 - u when upper) for
# a tail solution s = exp(t): a double t near -690 carries s to only about
# 1e-13 relative, and this step restores full precision.  Q' is taken on
# the log scale, where it cannot overflow.  NaN where the step is not a
# small correction.
polish_tail <- function(sh, x, upper, s) {
  ls <- log(s)
  lc <- log1p(-s)
  lu <- swap_where(upper, ls, lc)
  lv <- swap_where(upper, lc, ls)
  step <- (q_at(sh, lu, lv) - x) * exp(-log_dq_at(sh, lu, lv))
  better <- s - step * (1 - 2 * upper)  # s grows with u below, shrinks above
  ok <- is.finite(better) & s >= .Machine$double.xmin & abs(better - s) <= 1e-8 * s
  better[!ok] <- NaN
  better
}

# a, with b in the places where `where` holds.  Faster than ifelse() on the
# hot path, where every value passes through.
swap_where <- function(where, a, b) {
  a[where] <- b[where]
  a
}

# One Newton step from a native answer u in the central band, where u and
# 1 - u are both large enough to carry s to 1e-13 relative.  NaN where u is
# the native search's 0 (out of iterations) or the step is not a small
# correction; such values are solved in R.  Kept to few vector operations:
# every central value takes it.
polish_central <- function(sh, x, u) {
  c <- 1 - u
  at <- q_dq_at(sh, log(u), log1p(-u), u, c)
  step <- (at$q - x) / at$dq
  # From a relative error e in s, one step leaves about e^2: accept e <= 1e-8.
  # At u = 0 the bound is 0, and the step there is never 0 (nor is NaN).
  ok <- abs(step) <= 1e-8 * pmin(u, c)
  better <- u - step
  better[is.na(ok) | !ok] <- NaN
  better
}

# For each x: which side of the median it falls on (upper), and s and
# ls = log(s), s being u on the lower side and 1 - u on the upper side.
# NA and NaN give NaN.  want_log: whether ls is needed for the values that
# the native search solved (elsewhere it is computed anyway).
locate <- function(x, param, sh, tol, max.iter, want_log) {
  n <- length(x)
  upper <- logical(n)
  s <- rep(NaN, n)
  ls <- rep(NaN, n)
  band <- c(q_at(sh, log(central_split), log1p(-central_split)),
            q_at(sh, log1p(-central_split), log(central_split)))

  central <- which(x > band[1L] & x < band[2L])
  if (length(central) && native_usable(sh)) {
    u <- polish_central(sh, x[central],
                        native_solve(x[central], sh$lambda, param, tol, max.iter))
    good <- !is.nan(u)
    k <- central[good]
    u <- u[good]
    up <- u > 0.5
    upper[k] <- up
    s[k] <- swap_where(up, u, 1 - u)
    if (want_log) ls[k] <- log(s[k])
  }

  rest <- which(is.nan(s) & !is.na(x))  # not solved by the native search
  if (length(rest)) {
    xr <- x[rest]
    ends <- support(sh)
    at_lower <- xr <= ends[1L]
    at_upper <- xr >= ends[2L]
    s[rest[at_lower | at_upper]] <- 0
    ls[rest[at_lower | at_upper]] <- -Inf
    upper[rest[at_upper]] <- TRUE

    inside <- !at_lower & !at_upper
    rest <- rest[inside]
    xr <- xr[inside]
    if (length(rest)) {
      up <- xr > q_at(sh, log(0.5), log(0.5))  # above the median
      # Tail values are bracketed by the band's end, the others by the median.
      in_tail <- (xr <= band[1L]) | (xr >= band[2L])
      t <- solve_tail(sh, xr, up, ifelse(in_tail, log(central_split), log(0.5)))
      sr <- exp(t)
      sp <- polish_tail(sh, xr, up, sr)
      sr <- ifelse(is.nan(sp), sr, sp)
      upper[rest] <- up
      s[rest] <- sr
      ls[rest] <- ifelse(sr > 0, log(sr), t)
    }
  }
  list(upper = upper, s = s, ls = ls)
}

# Keeps the attributes of x (names, dim) and its NA and NaN values.
as_result <- function(x, values) {
  out <- x
  out[] <- values
  missing <- which(is.na(x))
  out[missing] <- x[missing]
  out
}

# Distribution function
pqx <- function(q, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE,
                tol = 1e-10, max.iter = 1000L) {
  param <- match_param(param)
  sh <- valid_shape(lambda, param)
  q <- check_data(q, "q")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  tuning <- check_tuning(tol, max.iter)

  at <- locate(as.vector(q), param, sh, tuning$tol, tuning$max.iter,
               want_log = log.p)
  # The solved side is accurate as s; the other side is 1 - s.
  same_side <- at$upper != lower.tail
  values <- if (log.p) {
    swap_where(same_side, log1p(-at$s), at$ls)
  } else {
    swap_where(same_side, 1 - at$s, at$s)
  }
  as_result(q, values)
}

# Density
dqx <- function(x, lambda, param = "fmkl", log = FALSE, tol = 1e-10,
                max.iter = 1000L) {
  param <- match_param(param)
  sh <- valid_shape(lambda, param)
  x <- check_data(x, "x")
  log <- check_flag(log, "log")
  tuning <- check_tuning(tol, max.iter)

  at <- locate(as.vector(x), param, sh, tuning$tol, tuning$max.iter,
               want_log = TRUE)
  lc <- log1p(-at$s)
  lu <- swap_where(at$upper, at$ls, lc)
  lv <- swap_where(at$upper, lc, at$ls)
  log_density <- -log_dq_at(sh, lu, lv)
  log_density[which(at$ls == -Inf)] <- -Inf  # at or beyond an end of the support
  as_result(x, if (log) log_density else exp(log_density))
}
