# The bootstrap of a fit, measured: how often its percentile intervals cover
# the truth, and how its time falls with the workers of a plan.
#
#   Rscript --vanilla bench/boot-bench.R            # a few minutes
#   QXDIST_BOOT_FULL=1 Rscript --vanilla bench/boot-bench.R
#
# QXDIST_BOOT_PARTS=coverage (or scale) runs one part alone;
# QXDIST_BOOT_B sets the coverage study's B.
#
# 1. Coverage.  For a regular and an irregular (bounded) FMKL set, at
#    n = 200 and 2000: samples from the set, each fitted by maximum
#    likelihood and bootstrapped (parametric, percentile intervals of
#    level 0.95); the share of samples whose intervals of the median and of
#    the 0.99 quantile hold the true value.  The full study has 200 samples
#    and B = 199 for each (the Monte Carlo error of a coverage near 0.95 is
#    then 1.5 %); the quick run has 20 samples and B = 49, enough to see
#    that it runs, not to judge coverage.  The samples run in parallel on
#    QXDIST_BENCH_WORKERS local workers (default 4), each engine on one
#    thread.
#
# 2. Scale.  qx_boot(fit, B) of an ML fit at n = 1e4 under plan(sequential)
#    and plan(multisession) with 2 and 4 workers, in one run: elapsed
#    times, their ratios to the sequential time, and whether the tables of
#    refits are identical.  B = 999 in the full run, 99 in the quick one.

suppressPackageStartupMessages({
  library(qxdist)
  library(future)
})

full <- nzchar(Sys.getenv("QXDIST_BOOT_FULL"))
workers <- as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "4"))
samples <- if (full) 200L else 20L
coverage_B <- as.integer(Sys.getenv("QXDIST_BOOT_B", if (full) "199" else "49"))
parts <- strsplit(Sys.getenv("QXDIST_BOOT_PARTS", "coverage,scale"), ",")[[1L]]
scale_B <- if (full) 999L else 99L
level <- 0.95
cat(sprintf("%s run; %d cores seen by R\n\n", if (full) "Full" else "Quick",
            future::availableCores()))

# ---------------------------------------------------------------------------
# 1. Coverage.

sets <- list(
  regular = c(0, 1, -0.1, -0.2),  # both tails unbounded, power tails of index 10 and 5
  bounded = c(0, 2, 1.5, 1))      # support [-1/3, 1/2], density 1 and 2 at its ends
probs <- c(median = 0.5, q99 = 0.99)
quantiles_of <- function(lambda) setNames(qqx(probs, lambda), names(probs))

# One sample: whether each interval covers the truth, or NA when the fit of
# the sample failed (as the bootstrap counts its refits: an error, no
# convergence, or a support that leaves out data); and the bootstrap's
# failed refits.
one_sample <- function(lambda, n) {
  old <- qx_threads(1)
  on.exit(qx_threads(old))
  x <- rqx(n, lambda)
  fit <- tryCatch(suppressWarnings(qx_fit(x, "fmkl", "mle")), error = function(e) NULL)
  if (is.null(fit) || fit$convergence != 0 || !is.finite(fit$loglik))
    return(list(covers = c(median = NA, q99 = NA), failed = NA_integer_))
  boot <- qx_boot(fit, B = coverage_B, statistic = quantiles_of, bca = FALSE)
  limits <- confint(boot, names(probs), level)
  truth <- quantiles_of(lambda)
  list(covers = limits[, 1] <= truth & truth <= limits[, 2], failed = boot$failed)
}

coverage_study <- function() {
  plan(multisession, workers = workers)
  set.seed(20261222)
  started <- proc.time()[["elapsed"]]
  rows <- list()
  for (set in names(sets)) for (n in c(200, 2000)) {
    cell_started <- proc.time()[["elapsed"]]
    outcomes <- future.apply::future_lapply(seq_len(samples), function(i)
      one_sample(sets[[set]], n), future.seed = TRUE)
    covers <- do.call(rbind, lapply(outcomes, `[[`, "covers"))
    failed <- vapply(outcomes, `[[`, 0L, "failed")
    rows[[length(rows) + 1L]] <- data.frame(
      set = set, n = n, samples = sum(!is.na(failed)),
      median = 100 * mean(covers[, "median"], na.rm = TRUE),
      q99 = 100 * mean(covers[, "q99"], na.rm = TRUE),
      failed_refits = sum(failed, na.rm = TRUE), B = coverage_B,
      seconds = proc.time()[["elapsed"]] - cell_started)
  }
  coverage <- do.call(rbind, rows)
  plan(sequential)
  cat(sprintf("Coverage (%%) of %g %% percentile intervals, %d samples each (%.0f s)\n",
              100 * level, samples, proc.time()[["elapsed"]] - started))
  print(coverage, row.names = FALSE, digits = 3)
  cat("(samples: those whose own fit succeeded; failed_refits: of samples x B)\n\n")
}

# ---------------------------------------------------------------------------
# 2. Scale.  The workers are started, and load the package, before the
# timing: a plan's start-up is paid once per session, not per bootstrap.

scale_study <- function() {
  set.seed(1)
  fit <- qx_fit(rqx(1e4, sets$regular), "fmkl", "mle")
  plans <- list(sequential = list(sequential),
                `multisession, 2 workers` = list(multisession, workers = 2),
                `multisession, 4 workers` = list(multisession, workers = 4))
  timed <- lapply(plans, function(p) {
    do.call(plan, p)
    qx_boot(fit, B = 4, bca = FALSE)  # warm-up
    set.seed(7)
    time <- bench::system_time(boot <- qx_boot(fit, B = scale_B))[["real"]]
    list(time = as.numeric(time), boot = boot, threads = qxdist:::worker_threads())
  })
  plan(sequential)
  reference <- timed$sequential$boot
  scale <- data.frame(
    plan = names(plans),
    engine_threads = vapply(timed, function(t) if (is.null(t$threads)) qx_threads() else t$threads, 0L),
    seconds = vapply(timed, `[[`, 0, "time"),
    speedup = timed$sequential$time / vapply(timed, `[[`, 0, "time"),
    identical = vapply(timed, function(t)
      identical(t$boot$replicates, reference$replicates) &&
        identical(t$boot$jackknife$values, reference$jackknife$values), NA))
  cat(sprintf("qx_boot of an ML fit at n = 1e4, B = %d, BCa jackknife of %d refits\n",
              scale_B, nrow(reference$jackknife$values)))
  print(scale, row.names = FALSE, digits = 3)
}

if ("coverage" %in% parts) coverage_study()
if ("scale" %in% parts) scale_study()
