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
