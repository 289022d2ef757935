# The R functions' engine, measured side by side in one run, on one thread:
# pqx, dqx and qqx per value against each other and against base R's
# distribution functions; shapes against the FMKL central figure; the cost of
# a one-value call; a parameter set per value against a shared one; memory.
# Times are medians of rounds run in alternation, so that every variant
# sees the same state of the machine; ratios are medians of paired ratios.
#
# Measured (15 cores, a load average of 11.9 to 13.9 from other work
# while it ran): per value, pqx / qqx 2.32 and dqx / qqx 2.44 on central
# values, 1.98 and 2.22 in the tail mix.  In alternation with the engine
# before its two-stage blocks, just after (load 9.8 to 11.9): central
# 2.32 to 2.35 and 2.39 to 2.42 against 2.97 to 3.03 and 2.98 to 3.01;
# tails 2.00 and 2.23 to 2.24 against 2.00 to 2.01 and 2.18.
library(qxdist)
library(bench)

# bench/threads-bench.R measures what more threads add.
qx_threads(1)

# Runs the functions in turn, `rounds` times; returns the median seconds of
# each, and the median ratio of each to the first.
paired <- function(fs, rounds = 15) {
  times <- matrix(0, rounds, length(fs), dimnames = list(NULL, names(fs)))
  for (k in seq_len(rounds)) for (j in seq_along(fs)) {
    t0 <- hires_time()
    fs[[j]]()
    times[k, j] <- hires_time() - t0
  }
  list(median = apply(times, 2, median), ratio = apply(times / times[, 1], 2, median))
}

n <- 1e6
fmkl <- c(0, 1, 0.1, -0.2)
u_central <- seq(0.5 / n, 1 - 0.5 / n, length.out = n)
s <- 10^-runif(n / 2, 3, 300)
u_tail <- c(s, 1 - s)

cat("Per value on one thread, FMKL (0, 1, 0.1, -0.2), n = 1e6:\n")
rows <- list()
for (mix in c("central", "tail")) {
  u <- if (mix == "central") u_central else u_tail
  x <- qqx(u, fmkl)
  x <- x[is.finite(x)]
  r <- paired(list(qqx = function() qqx(u, fmkl), pqx = function() pqx(x, fmkl),
                   dqx = function() dqx(x, fmkl)))
  rows[[mix]] <- data.frame(values = mix, `qqx ns` = 1e9 * r$median[["qqx"]] / n,
                            `pqx ns` = 1e9 * r$median[["pqx"]] / length(x),
                            `dqx ns` = 1e9 * r$median[["dqx"]] / length(x),
                            `pqx / qqx` = r$ratio[["pqx"]] * n / length(x),
                            `dqx / qqx` = r$ratio[["dqx"]] * n / length(x),
                            check.names = FALSE)
}
print(do.call(rbind, rows), digits = 3, row.names = FALSE)

z <- qnorm(u_central)
base <- paired(list(pnorm = function() pnorm(z), qnorm = function() qnorm(u_central),
                    qgamma = function() qgamma(u_central, 2.5),
                    qbeta = function() qbeta(u_central, 2.5, 3.5)), rounds = 3)
cat("\nFor scale, base R per value:",
    paste(sprintf("%s %.0f ns", names(base$median), 1e9 * base$median / n), collapse = ", "),
    "\n")

# Shapes that stress the solver, against FMKL's central figure.
shapes <- list(`fmkl central` = list("fmkl", fmkl),
               `vsk lambda = 34` = list("vsk", c(0, 20.27, 0.217, 34)),
               `rs exponents 1e-3` = list("rs", c(0, 1e-3, 1e-3, 1e-3)),
               `rs exponents 50` = list("rs", c(0, 1, 50, 50)),
               `fmkl exponents 1e-12` = list("fmkl", c(0, 1, 1e-12, -1e-12)),
               `fm5` = list("fm5", c(0, 1, 0.2, 0.3, 0.4)))
xs <- lapply(shapes, function(s) qqx(u_central, s[[2]], s[[1]]))
r <- paired(Map(function(s, x) function() pqx(x, s[[2]], s[[1]]), shapes, xs), rounds = 7)
cat("\npqx per value by shape, central values:\n")
print(data.frame(shape = names(shapes), `ns / value` = 1e9 * r$median / n,
                 `/ fmkl central` = r$ratio, check.names = FALSE),
      digits = 3, row.names = FALSE)

# One-value calls, as optim or integrate make them: a thousand in a loop.
loop <- function(f) function() for (i in 1:1000) f()
r <- paired(list(pnorm = loop(function() pnorm(0.3)),
                 pqx = loop(function() pqx(0.3, fmkl)),
                 pfmkl = loop(function() pfmkl(0.3, 0, 1, 0.1, -0.2)),
                 dfmkl = loop(function() dfmkl(0.3, 0, 1, 0.1, -0.2))), rounds = 31)
cat("\nOne-value call:",
    paste(sprintf("%s %.2f us", names(r$median), 1e3 * r$median), collapse = ", "), "\n")

# A parameter set per value against one set for all.
x <- xs[[1]]
l3 <- 0.1 + runif(n, -1e-3, 1e-3)
r <- paired(list(shared = function() pfmkl(x, 0, 1, 0.1, -0.2),
                 distinct = function() pfmkl(x, 0, 1, l3, -0.2)), rounds = 5)
cat(sprintf("\npfmkl, a set per value: %.0f ns against %.0f ns shared, ratio %.2f\n",
            1e9 * r$median[["distinct"]] / n, 1e9 * r$median[["shared"]] / n,
            r$ratio[["distinct"]]))

# Memory at n = 1e6: what a call allocates beyond its input (8 MB is one
# result vector).
m <- mark(pnorm = pnorm(z), pqx = pqx(x, fmkl), dqx = dqx(x, fmkl), qqx = qqx(u_central, fmkl),
          pfmkl = pfmkl(x, 0, 1, 0.1, -0.2), dfmkl = dfmkl(x, 0, 1, 0.1, -0.2),
          check = FALSE, iterations = 3, filter_gc = FALSE)
cat("\nAllocated per call at n = 1e6:",
    paste(sprintf("%s %s", names(m$expression), format(m$mem_alloc)), collapse = ", "), "\n")
