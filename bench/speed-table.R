# The speed of a fit against the cost of a local fit, side by side in one
# run, on one thread (qx_threads(1)):
#   1. qx_fit, FMKL ML, n = 1000 (a global search) against
#      fitdistrplus::fitdist started from our optimum (one local
#      Nelder-Mead); target ratio <= 1;
#   2. qx_boot(fit, B = 60), n = 300, per replicate, against
#      fitdistrplus::bootdist(niter = 60); target ratio <= 0.5;
#   3. a right-censored FMKL fit of 20000 values (10 % censored) against
#      the complete fit of its exact values; targets <= 1 s and a cost per
#      value <= 3 times the complete fit's;
#   4. QLS and minimum distance (Anderson-Darling) at n = 1e6 against ML,
#      in time and peak memory; target ratios <= 2;
#   5. QLS at n = 1e7 against ML (QXDIST_SPEED_LARGE=0 leaves it out).
# Times are medians of `reps` timings (system.time, elapsed) where a fit
# takes under a second, else one timing; peak memory is R's heap at its
# highest during the call (gc's "max used" after a reset), the data
# included.
#
#   Rscript --vanilla bench/speed-table.R
#
# QXDIST_SPEED_REPS sets the repetitions (default 5).  Two builds are
# compared by running this with R_LIBS set to each in turn, in one job,
# the ratios (each against its yardstick in the same process) side by side.

suppressPackageStartupMessages({
  library(qxdist)
  library(fitdistrplus)
  library(survival)
})

reps <- as.integer(Sys.getenv("QXDIST_SPEED_REPS", "5"))
large <- Sys.getenv("QXDIST_SPEED_LARGE", "1") != "0"
lambda <- c(0, 1, 0.1, -0.2)
elapsed <- function(expr) system.time(expr)[["elapsed"]]
median_time <- function(f, times = reps) median(vapply(seq_len(times), function(i) elapsed(f()), 0))
# Time and peak heap (MB) of one call.
with_peak <- function(f) {
  invisible(gc(reset = TRUE))
  t <- elapsed(f())
  c(seconds = t, peak_mb = sum(gc()[, 6L]))
}
commit <- Sys.getenv("QXDIST_BENCH_COMMIT", tryCatch(system("git rev-parse --short HEAD",
                                                           intern = TRUE), error = function(e) "?"))
qx_threads(1)
options(width = 200)
cat(sprintf("commit %s; one thread; medians of %d\n\n", commit, reps))
rows <- list()
row <- function(work, ours, yardstick, against, ratio, target)
  rows[[length(rows) + 1L]] <<- data.frame(work = work, ours = ours, yardstick = yardstick,
                                           against = against, ratio = round(ratio, 2),
                                           target = target)

# 1. A global fit against one local fit from its optimum.
set.seed(3)
x1000 <- rqx(1000, lambda)
fit1000 <- qx_fit(x1000, "fmkl")
start <- as.list(coef(fit1000))
ours <- median_time(function() qx_fit(x1000, "fmkl"))
theirs <- median_time(function() fitdist(x1000, "fmkl", start = start))
row("qx_fit FMKL ML, n = 1000", sprintf("%.3f s", ours), sprintf("%.3f s", theirs),
    "fitdist from our optimum", ours / theirs, "<= 1")

# 2. Bootstrap per replicate.
B <- 60L
set.seed(1)
x300 <- rqx(300, lambda)
fit300 <- qx_fit(x300, "fmkl")
reference <- fitdist(x300, "fmkl", start = as.list(coef(fit300)))
boot_reps <- max(1L, reps %/% 2L)
ours <- theirs <- numeric(boot_reps)
for (i in seq_len(boot_reps)) {
  set.seed(100 + i)
  ours[i] <- elapsed(boot <- qx_boot(fit300, B = B)) / B
  set.seed(100 + i)
  theirs[i] <- elapsed(capture.output(other <- bootdist(reference, niter = B))) / B
}
row("qx_boot(B = 60), n = 300, per replicate", sprintf("%.1f ms", 1e3 * median(ours)),
    sprintf("%.1f ms", 1e3 * median(theirs)), "bootdist(niter = 60)",
    median(ours) / median(theirs), "<= 0.5")

# 3. Right-censored against complete data.
set.seed(5)
n <- 20000
values <- rqx(n, c(0, 1, 0.1, 0.2))
censored <- sample.int(n, n / 10)
time <- values
time[censored] <- values[censored] - rexp(length(censored), 2)
status <- replace(rep(1, n), censored, 0)
surv <- Surv(time, status)
exact <- time[status == 1]
t_cens <- elapsed(fit_cens <- qx_fit(surv, "fmkl"))
t_full <- median_time(function() qx_fit(exact, "fmkl"), max(1L, reps %/% 2L))
per_value <- (t_cens / n) / (t_full / length(exact))
row(sprintf("right-censored FMKL ML, n = %d (10 %% censored)", n), sprintf("%.2f s", t_cens),
    sprintf("%.2f s", t_full), sprintf("complete fit of its %d exact values (per value)",
                                       length(exact)), per_value, "<= 1 s; <= 3")

# 4. QLS and distance at 1e6 against ML, time and peak memory.
set.seed(4)
big <- rqx(1e6, c(0, 1, 0.1, 0.2))
ml <- with_peak(function() qx_fit(big, "fmkl"))
for (method in c("qls", "distance")) {
  other <- with_peak(function() qx_fit(big, "fmkl", method = method))
  row(sprintf("%s, n = 1e6: time", method), sprintf("%.1f s", other[["seconds"]]),
      sprintf("%.1f s", ml[["seconds"]]), "ML", other[["seconds"]] / ml[["seconds"]], "<= 2")
  row(sprintf("%s, n = 1e6: peak memory", method), sprintf("%.0f MB", other[["peak_mb"]]),
      sprintf("%.0f MB", ml[["peak_mb"]]), "ML", other[["peak_mb"]] / ml[["peak_mb"]], "<= 2")
}
rm(big)

# 5. QLS at 1e7 against ML.
if (large) {
  set.seed(6)
  huge <- rqx(1e7, c(0, 1, 0.1, 0.2))
  ml <- with_peak(function() qx_fit(huge, "fmkl"))
  qls <- with_peak(function() qx_fit(huge, "fmkl", method = "qls"))
  row("qls, n = 1e7: time", sprintf("%.1f s", qls[["seconds"]]),
      sprintf("%.1f s", ml[["seconds"]]), "ML", qls[["seconds"]] / ml[["seconds"]], "was 215 s")
  row("qls, n = 1e7: peak memory", sprintf("%.0f MB", qls[["peak_mb"]]),
      sprintf("%.0f MB", ml[["peak_mb"]]), "ML", qls[["peak_mb"]] / ml[["peak_mb"]], "was 4.2 GB")
  rm(huge)
}

# 6. Five values, each tied 1e6 times: qls against the other methods.
tied <- c(-1, 0, 0.4, 1, 2.5)
weights <- rep(1e6, 5)
t_qls <- elapsed(qx_fit(tied, "fmkl", method = "qls", weights = weights))
t_ml <- elapsed(qx_fit(tied, "fmkl", weights = weights))
row("qls, 5 values tied 1e6 times each", sprintf("%.2f s", t_qls), sprintf("%.2f s", t_ml),
    "ML", t_qls / t_ml, "about 1")

cat("\n")
print(do.call(rbind, rows), row.names = FALSE, right = FALSE)
