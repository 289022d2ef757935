# pqx against what an R user would otherwise write (uniroot on Q(u) - x for
# each value), and against the bare native entry point: the cost of the R
# layer.  Figures are ratios of medians measured side by side in one run.
library(qxdist)
library(bench)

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

# The native search exactly as pqx calls it, for values in its band.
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

med <- function(m) as.numeric(m$median)

# Times a() and b() in alternation, so that both see the same state of the
# machine, and returns the medians and the median of the paired ratios.
paired <- function(a, b, rounds = 41) {
  ta <- tb <- numeric(rounds)
  for (k in seq_len(rounds)) {
    t0 <- hires_time(); a(); t1 <- hires_time(); b(); t2 <- hires_time()
    ta[k] <- t1 - t0
    tb[k] <- t2 - t1
  }
  c(a = median(ta), b = median(tb), ratio = median(ta / tb))
}

rows <- list()
for (f in cases) {
  # data spread over the support, tails included
  x_small <- qqx(ppoints(500), f$lambda, f$param)
  x_band <- qqx(seq(1.5e-3, 1 - 1.5e-3, length.out = 1e5), f$lambda, f$param)
  x_all <- qqx(ppoints(1e5), f$lambda, f$param)

  ref <- by_uniroot(x_small, f$lambda, f$param)
  ours <- pqx(x_small, f$lambda, f$param)
  vs_uniroot <- mark(pqx = pqx(x_small, f$lambda, f$param),
                     uniroot = by_uniroot(x_small, f$lambda, f$param),
                     check = FALSE, min_iterations = 3, iterations = 5,
                     filter_gc = FALSE)
  band <- paired(function() pqx(x_band, f$lambda, f$param),
                 function() bare(x_band, f$lambda, f$param))
  all <- paired(function() pqx(x_all, f$lambda, f$param),
                function() bare(x_band, f$lambda, f$param))
  rows[[f$param]] <- data.frame(
    param = f$param,
    `uniroot / pqx` = med(vs_uniroot)[2] / med(vs_uniroot)[1],
    `max rel diff` = max(abs(ours - ref) / pmin(ref, 1 - ref)),
    `pqx ns/value` = 1e9 * band[["a"]] / length(x_band),
    `bare ns/value` = 1e9 * band[["b"]] / length(x_band),
    `pqx / bare` = band[["ratio"]],
    `with tails / bare` = all[["ratio"]],
    check.names = FALSE)
}
cat("pqx against uniroot (500 values) and against the bare entry point (1e5 values,\n",
    "timed in alternation; 'with tails': pqx on data over the whole support)\n", sep = "")
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
