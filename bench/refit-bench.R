# The cost of refits and of a fit, side by side in one run, on one thread
# (qx_threads(1)) except where said:
#   1. qx_boot per refit against fitdistrplus::bootdist per refit, both
#      parametric, on the same ML fit of 300 draws from FMKL (0, 1, 0.1,
#      -0.2) (bootdist on fitdist(x, "fmkl", start = coef(fit)), which
#      finds the package's dfmkl, pfmkl and qfmkl); target ratio <= 1;
#   2. qx_gof(fit, B = 200) of the same fit; target <= 3 s;
#   3. qx_fit (ML) of 1000 draws; target <= 0.1 s;
#   4. qx_fit (ML) of 1e6 draws on the default threads; target <= 5 s.
# Each figure is the median of `reps` timings (system.time, elapsed);
# the two bootstraps alternate within each repetition.
#
#   Rscript --vanilla bench/refit-bench.R
#
# QXDIST_REFIT_B sets the refits per bootstrap timing (default 40);
# QXDIST_REFIT_REPS the repetitions (default 3).

suppressPackageStartupMessages({
  library(qxdist)
  library(fitdistrplus)
})

B <- as.integer(Sys.getenv("QXDIST_REFIT_B", "40"))
reps <- as.integer(Sys.getenv("QXDIST_REFIT_REPS", "3"))
lambda <- c(0, 1, 0.1, -0.2)
elapsed <- function(expr) system.time(expr)[["elapsed"]]
# the commit measured: QXDIST_BENCH_COMMIT where the package was built from another
commit <- Sys.getenv("QXDIST_BENCH_COMMIT", tryCatch(system("git rev-parse --short HEAD",
                                                           intern = TRUE), error = function(e) "?"))
cat(sprintf("commit %s; %d refits per bootstrap, median of %d\n\n", commit, B, reps))

qx_threads(1)
set.seed(1)
x <- rqx(300, lambda)
fit <- qx_fit(x, "fmkl")
reference <- fitdist(x, "fmkl", start = as.list(coef(fit)))
cat(sprintf("ML fit of 300 draws: %s; fitdist: %s\n",
            paste(signif(coef(fit), 5), collapse = ", "),
            paste(signif(coef(reference), 5), collapse = ", ")))

ours <- theirs <- numeric(reps)
for (i in seq_len(reps)) {
  set.seed(100 + i)
  ours[i] <- elapsed(boot <- qx_boot(fit, B = B, bca = FALSE)) / B
  set.seed(100 + i)
  theirs[i] <- elapsed(capture.output(other <- bootdist(reference, niter = B))) / B
}
cat(sprintf("1. per refit: qx_boot %.1f ms (failed %d of %d), bootdist %.1f ms; ratio %.2f (target <= 1)\n",
            1e3 * median(ours), boot$failed, B, 1e3 * median(theirs),
            median(ours) / median(theirs)))

gof <- vapply(seq_len(reps), function(i) {
  set.seed(200 + i)
  elapsed(qx_gof(fit, B = 200))
}, 0)
cat(sprintf("2. qx_gof(fit, B = 200), n = 300: %.2f s (target <= 3 s)\n", median(gof)))

set.seed(3)
x1000 <- rqx(1000, lambda)
one <- vapply(seq_len(max(reps, 5L)), function(i) elapsed(qx_fit(x1000, "fmkl")), 0)
cat(sprintf("3. qx_fit, n = 1000: %.3f s (target <= 0.1 s)\n", median(one)))

qx_threads(NULL)
set.seed(4)
big <- rqx(1e6, lambda)
large <- vapply(seq_len(reps), function(i) elapsed(qx_fit(big, "fmkl")), 0)
cat(sprintf("4. qx_fit, n = 1e6, default threads (%s): %.2f s (target <= 5 s)\n",
            Sys.getenv("QXDIST_NUM_THREADS", "all cores"), median(large)))
