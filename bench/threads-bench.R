# Scaling of pqx and dqx with the thread count: for n = 1e3 ... 1e7 values,
# the time at 1, 2, 4, 8 and all threads, as ratios to one thread measured
# in the same run (the median of rounds that alternate the counts).
library(qxdist)

cpus <- parallel::detectCores()
counts <- unique(c(1, 2, 4, 8, cpus))
lambda <- c(0, 1, 0.1, -0.2)
saved <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)

time_at <- function(f, threads) {
  Sys.setenv(QXDIST_NUM_THREADS = threads)
  t0 <- proc.time()[["elapsed"]]
  f()
  proc.time()[["elapsed"]] - t0
}

for (fun in c("pqx", "dqx")) {
  rows <- list()
  for (n in 10^(3:7)) {
    x <- qqx(seq(0.0005, 0.9995, length.out = n), lambda)
    f <- switch(fun, pqx = function() pqx(x, lambda), dqx = function() dqx(x, lambda))
    reps <- max(1, round(2e6 / n))  # about 2e6 values a round
    g <- function() for (k in seq_len(reps)) f()
    rounds <- if (n >= 1e7) 3 else 7
    times <- matrix(NA_real_, rounds, length(counts))
    for (r in seq_len(rounds)) for (j in seq_along(counts)) times[r, j] <- time_at(g, counts[j])
    ratio <- apply(times[, 1] / times, 2, median)
    rows[[length(rows) + 1]] <- c(n = n, `1 thread ms` = 1e3 * median(times[, 1]) / reps,
                                  setNames(ratio[-1], paste0(counts[-1], " threads")))
  }
  cat(sprintf("\n%s: speed-up over one thread (ms per call at one thread), %d CPUs\n", fun, cpus))
  print(do.call(rbind, rows), digits = 3)
}
if (is.na(saved)) Sys.unsetenv("QXDIST_NUM_THREADS") else Sys.setenv(QXDIST_NUM_THREADS = saved)
