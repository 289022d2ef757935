# High-precision references for the distribution functions, written from
# each family's quantile function independently of the package's own
# evaluation.

ref_bits <- 256

# Q(u) and Q'(u) in multiple precision, from u and v = 1 - u (both mpfr).
ref_q <- function(u, v, lambda, param) {
  l <- lambda
  bc <- function(t, p) if (p == 0) log(t) else (t^p - 1) / p
  switch(param,
    fmkl = list(q = l[1] + (bc(u, l[3]) - bc(v, l[4])) / l[2],
                dq = (u^(l[3] - 1) + v^(l[4] - 1)) / l[2]),
    rs = list(q = l[1] + (u^l[3] - v^l[4]) / l[2],
              dq = (l[3] * u^(l[3] - 1) + l[4] * v^(l[4] - 1)) / l[2]),
    fm5 = list(q = l[1] + ((1 - l[5]) * bc(u, l[3]) - (1 + l[5]) * bc(v, l[4])) / l[2],
               dq = ((1 - l[5]) * u^(l[3] - 1) + (1 + l[5]) * v^(l[4] - 1)) / l[2]),
    vsk = list(q = l[1] + l[2] * ((1 - l[3]) * bc(u, l[4]) - l[3] * bc(v, l[4])),
               dq = l[2] * ((1 - l[3]) * u^(l[4] - 1) + l[3] * v^(l[4] - 1))))
}

# The probability of the tail that x lies in, solved by Newton's method in
# multiple precision on the scale of log(s), from the start s0 (u if upper
# is FALSE, 1 - u if TRUE; a double or mpfr).  Returns s as mpfr after
# checking that it solves Q(u) = x.
ref_tail_prob <- function(x, lambda, param, upper, s0) {
  t <- log(Rmpfr::mpfr(s0, ref_bits))
  xm <- Rmpfr::mpfr(x, ref_bits)
  at <- function(t) {
    s <- exp(t)
    c <- -expm1(t)  # 1 - s without cancellation
    u <- if (upper) c else s
    v <- if (upper) s else c
    e <- ref_q(u, v, lambda, param)
    # d(+-Q)/dt: Q'(u) s, with the sign that makes it increasing in t
    list(g = if (upper) xm - e$q else e$q - xm, dg = e$dq * s)
  }
  for (k in 1:60) {
    e <- at(t)
    step <- e$g / e$dg
    t <- t - step
    if (all(abs(as.numeric(step)) < 1e-60 * pmax(1, abs(as.numeric(t))))) break
  }
  e <- at(t)
  stopifnot(abs(as.numeric(e$g / e$dg)) < 1e-40 * pmax(1, abs(as.numeric(t))))
  exp(t)
}

rel_err <- function(got, want_mpfr) {
  as.numeric(abs((Rmpfr::mpfr(got, ref_bits) - want_mpfr) / want_mpfr))
}

# The same from the logs lu = log(u) and lv = log(1 - u), for the corners
# where u or 1 - u lies beyond the doubles or cancels against 1: Q(u) and
# log Q'(u), with u^p written exp(p lu).
ref_q_log <- function(lu, lv, lambda, param) {
  l <- lambda
  bc <- function(lt, p) if (p == 0) lt else expm1(p * lt) / p
  # (weight, exponent) of the term in u and of the term in 1 - u, and the
  # factor in front of both
  w <- switch(param,
    fmkl = list(1, l[3], 1, l[4], 1 / Rmpfr::mpfr(l[2], ref_bits)),
    rs = list(l[3], l[3], l[4], l[4], 1 / Rmpfr::mpfr(l[2], ref_bits)),
    fm5 = list(1 - Rmpfr::mpfr(l[5], ref_bits), l[3], 1 + Rmpfr::mpfr(l[5], ref_bits), l[4],
               1 / Rmpfr::mpfr(l[2], ref_bits)),
    vsk = list(1 - Rmpfr::mpfr(l[3], ref_bits), l[4], Rmpfr::mpfr(l[3], ref_bits), l[4],
               Rmpfr::mpfr(l[2], ref_bits)))
  # RS: u^l3 - (1 - u)^l4, as written; the difference of the powers is
  # taken as expm1(l3 lu) - expm1(l4 lv), whose terms keep all their digits
  # where the powers are within 1e-77 of 1.
  q <- if (param == "rs") (expm1(l[3] * lu) - expm1(l[4] * lv)) * w[[5]]
       else (w[[1]] * bc(lu, w[[2]]) - w[[3]] * bc(lv, w[[4]])) * w[[5]]
  # log Q' = log |w1 u^(p1-1) + w2 (1-u)^(p2-1)| + log |factor|, the powers
  # taken relative to the larger, which may lie beyond any exponent range
  a1 <- w[[2]] * lu - lu  # (p - 1) lu, with p - 1 not rounded to a double
  a2 <- w[[4]] * lv - lv
  m <- Rmpfr::pmax(a1, a2)
  sum <- w[[1]] * exp(a1 - m) + w[[3]] * exp(a2 - m)
  list(q = l[1] + q, log_dq = m + log(abs(sum)) + log(abs(w[[5]])))
}

# t = log(s), s the probability of the tail that x lies in (u below the
# median, 1 - u above it), by safeguarded Newton steps on t in multiple
# precision from the start t0 (a double).  Returns t (mpfr) after checking that it solves
# Q(u) = x.  Deep in a tail 1 - s is formed as -expm1(t), which mpfr keeps
# exact down to its smallest exponent.
ref_log_tail <- function(x, lambda, param, upper, t0) {
  old <- Rmpfr::.mpfr_erange()
  Rmpfr::.mpfr_erange_set("Emin", -2^40)
  Rmpfr::.mpfr_erange_set("Emax", 2^40)
  on.exit({
    Rmpfr::.mpfr_erange_set("Emin", old[["Emin"]])
    Rmpfr::.mpfr_erange_set("Emax", old[["Emax"]])
  })
  # far out, log Q' and t cancel to log s Q'(s): the bits of |t| come on
  # top; and so do those that Q's terms cancel where x is far smaller
  bits <- ref_bits + 64 + ceiling(log2(max(1, abs(t0)))) +
    if (x != 0) max(0, ceiling(log2(max(abs(lambda), 1)) - log2(abs(x)))) else 0
  t <- Rmpfr::mpfr(t0, bits)
  xm <- Rmpfr::mpfr(x, bits)
  at <- function(t) {
    lc <- log(-expm1(t))  # log(1 - s), through log1p where s is small
    small <- as.numeric(t) < -0.7
    lc[small] <- log1p(-exp(t[small]))
    e <- if (upper) ref_q_log(lc, t, lambda, param) else ref_q_log(t, lc, lambda, param)
    # d(+-Q)/dt = Q'(u) s, increasing in t
    list(g = if (upper) xm - e$q else e$q - xm, dg = exp(e$log_dq + t), log_dq = e$log_dq)
  }
  # Newton's method inside a bracket [lo, hi] of t, bisecting where a step
  # would leave it or is not half the step before last: far out, where T is a power of s
  # with a tiny or large exponent, plain Newton steps crawl or overshoot.
  # The bracket's halves are geometric while its ends differ by more than a
  # factor of 2, so that a root at t = -1e302 is reached in a few hundred
  # halvings from t = -1.
  hi <- log(Rmpfr::mpfr(0.5, bits))
  lo <- t
  if (lo > hi) lo <- hi
  while (at(lo)$g > 0) {
    hi <- lo
    lo <- 2 * lo - 1
    stopifnot(as.numeric(lo) > -1e306)
  }
  if (at(hi)$g <= 0) lo <- hi  # at the median
  t <- lo
  last <- before_last <- Inf
  for (k in 1:2000) {
    if (lo == hi) break
    e <- at(t)
    # (the sign in multiple precision: g may lie below the doubles)
    if (e$g <= 0) lo <- t else hi <- t
    step <- e$g / e$dg
    next_t <- t - step
    size <- abs(as.numeric(step))
    if (is.finite(size) && next_t >= lo && next_t <= hi && size < before_last / 2) {
      t <- next_t
      if (size < 1e-65 * max(1, abs(as.numeric(t)))) break
    } else {
      t <- if (as.numeric(lo) < 2 * as.numeric(hi) && as.numeric(hi) < -1) -sqrt(lo * hi)
           else (lo + hi) / 2
      size <- abs(as.numeric(hi - lo)) / 2
    }
    before_last <- last
    last <- size
  }
  e <- at(t)
  stopifnot(abs(as.numeric(e$g / e$dg)) < 1e-50 * pmax(1, abs(as.numeric(t))))
  # the density's log and its derivative in x, d log f / dx =
  # -(d log Q' / dt) / (dx / dt), by a central difference far below the
  # digits that the tests use
  h <- Rmpfr::mpfr(1e-30, bits) * max(1, abs(as.numeric(t)))
  slope <- (at(t + h)$log_dq - at(t - h)$log_dq) / (2 * h)
  attr(t, "log_density") <- -e$log_dq
  attr(t, "dlogf_dx") <- -slope / e$dg
  t
}
