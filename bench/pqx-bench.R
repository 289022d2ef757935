# The R functions' engine, measured: per-call overhead against pnorm,
# central values against the bare native entry point on the same data,
# deep-tail values against central ones, dqx against pqx, memory, and pqx
# against what an R user would otherwise write (uniroot).  Figures are
# medians, and ratios are medians of paired ratios from runs in alternation.
library(qxdist)
library(bench)

# Costs per value on one thread, for the engine and the entry point alike;
# bench/threads-bench.R measures what more threads add.
qx_threads(1)

cases <- list(
  list(param = "fmkl", lambda = c(0, 1, 0.1, -0.2)),
  list(param = "rs", lambda = c(0, 0.1975, 0.1349, 0.1349)),
  list(param = "fm5", lambda = c(0, 1, 0.2, 0.3, 0.4)),
  list(param = "vsk", lambda = c(0, 1, 0.3, -0.1)))

by_uniroot <- function(x, lambda, param) {
  vapply(x, function(xi) {
    uniroot(function(u) qqx(u, lambda, param) - xi,
            c(.Machine$double.eps, 1 - .Machine$double.eps), tol = 1e-14)$root
  }, 0)
}

# The module's entry point on the bracket [5e-4, 1 - 5e-4], tolerance 1e-10.
bare <- function(x, lambda, param) {
  l <- lambda
  n <- length(x)
  u1 <- 5e-4; u2 <- 1 - 5e-4; tol <- 1e-10; it <- 1000L
  switch(param,
    fmkl = .C("qx_fmkl_distfunc", l[1], l[2], l[3], l[4], u1, u2, tol, it, x,
              u = double(n), n, PACKAGE = "qxdist")$u,
    rs = .C("qx_rs_distfunc", l[1], l[2], l[3], l[4], u1, u2, tol, it, x,
            u = double(n), n, PACKAGE = "qxdist")$u,
    fm5 = .C("qx_fm5_distfunc", l[1], l[2], l[3], l[4], l[5], u1, u2, tol, it, x,
             u = double(n), n, PACKAGE = "qxdist")$u,
    vsk = .C("qx_vsk_distfunc", l[1], l[2], l[3], l[4], u1, u2, tol, it, x,
             u = double(n), n, PACKAGE = "qxdist")$u)
}

# Times a() and b() in alternation, so that both see the same state of the
# machine; returns the medians (seconds) and the median of the paired ratios.
paired <- function(a, b, rounds = 31) {
  ta <- tb <- numeric(rounds)
  for (k in seq_len(rounds)) {
    t0 <- hires_time(); a(); t1 <- hires_time(); b(); t2 <- hires_time()
    ta[k] <- t1 - t0
    tb[k] <- t2 - t1
  }
  c(a = median(ta), b = median(tb), ratio = median(ta / tb))
}

# Per-call overhead: a thousand one-value calls, as optim or integrate make.
loop <- function(f) function() for (i in 1:1000) f()
lf <- cases[[1]]$lambda
call <- paired(loop(function() pqx(0.3, lf)), loop(function() pnorm(0.3)))
cat(sprintf("per call: pqx %.2f us, pnorm %.2f us, ratio %.1f\n\n",
            1e3 * call[["a"]], 1e3 * call[["b"]], call[["ratio"]]))

n <- 1e5
rows <- list()
for (f in cases) {
  l <- f$lambda; p <- f$param
  x_band <- qqx(seq(1.5e-3, 1 - 1.5e-3, length.out = n), l, p)
  s <- 10^-seq(5, 300, length.out = n / 2)
  x_tail <- qqx(c(s, 1 - s), l, p)
  x_tail <- x_tail[is.finite(x_tail)]
  x_small <- qqx(ppoints(300), l, p)

  central <- paired(function() pqx(x_band, l, p), function() bare(x_band, l, p))
  tails <- paired(function() pqx(x_tail, l, p), function() pqx(x_band, l, p))
  density <- paired(function() dqx(x_band, l, p), function() pqx(x_band, l, p))
  ref <- by_uniroot(x_small, l, p)
  vs_uniroot <- paired(function() pqx(x_small, l, p), function() by_uniroot(x_small, l, p),
                       rounds = 3)
  rows[[p]] <- data.frame(
    param = p,
    `pqx ns/value` = 1e9 * central[["a"]] / n,
    `bare ns/value` = 1e9 * central[["b"]] / n,
    `pqx / bare` = central[["ratio"]],
    `tail / central` = tails[["ratio"]] * n / length(x_tail),
    `dqx / pqx` = density[["ratio"]],
    `uniroot / pqx` = 1 / vs_uniroot[["ratio"]],
    `max rel diff to uniroot` = max(abs(pqx(x_small, l, p) - ref) / pmin(ref, 1 - ref)),
    check.names = FALSE)
}
cat("1e5 central values (u in [1.5e-3, 1 - 1.5e-3]) against the bare entry point,\n",
    "tail values (1 - F or F from 1e-5 to 1e-300) per value against central ones,\n",
    "dqx against pqx on the central values, and 300 values against uniroot:\n", sep = "")
print(do.call(rbind, rows), digits = 3, row.names = FALSE)

# Memory: beyond its input a call allocates its result (8 bytes a value).
u <- ppoints(1e6)
x <- qqx(u, lf)
m <- mark(pqx = pqx(x, lf), dqx = dqx(x, lf), qqx = qqx(u, lf),
          check = FALSE, iterations = 3, filter_gc = FALSE)
cat(sprintf("\nmemory at n = 1e6: %s allocated per call, %.2f result vectors\n",
            paste(format(m$mem_alloc), collapse = ", "),
            max(as.numeric(m$mem_alloc)) / (8 * 1e6)))
