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
# multiple precision from the start s0 (u if upper is FALSE, 1 - u if TRUE).
# Returns it as mpfr after checking that it solves Q(u) = x.
ref_tail_prob <- function(x, lambda, param, upper, s0) {
  s <- Rmpfr::mpfr(s0, ref_bits)
  xm <- Rmpfr::mpfr(x, ref_bits)
  for (k in 1:12) {
    u <- if (upper) 1 - s else s
    v <- if (upper) s else 1 - s
    e <- ref_q(u, v, lambda, param)
    step <- (e$q - xm) / e$dq
    s <- if (upper) s + step else s - step
  }
  u <- if (upper) 1 - s else s
  v <- if (upper) s else 1 - s
  e <- ref_q(u, v, lambda, param)
  stopifnot(abs(as.numeric((e$q - xm) / e$dq / s)) < 1e-40)
  s
}

rel_err <- function(got, want_mpfr) {
  as.numeric(abs((Rmpfr::mpfr(got, ref_bits) - want_mpfr) / want_mpfr))
}
