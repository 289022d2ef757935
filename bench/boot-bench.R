# The bootstrap of a fit, measured: how often its intervals cover the
# truth, and how its time falls with the workers of a plan.
#
#   Rscript --vanilla bench/boot-bench.R            # a few minutes
#   QXDIST_BOOT_FULL=1 Rscript --vanilla bench/boot-bench.R
#
# QXDIST_BOOT_PARTS=coverage (or scale) runs one part alone;
# QXDIST_BOOT_B sets the coverage study's B; QXDIST_BOOT_SAMPLES its
# samples per cell; QXDIST_BOOT_CELLS the cells and their order
# ("set:n:method,...", the method "mle" where it is left out, as in
# "pinned:200,pinned:200:mps"); QXDIST_BOOT_BCA_MOST the largest n given
# BCa intervals (their jackknife adds 100 refits per sample; default 200);
# QXDIST_BOOT_OUT a file where each cell's samples are saved as they come;
# QXDIST_BOOT_SEED the study's seed (another seed draws other samples, to
# add to a cell's count).
#
# 1. Coverage.  For FMKL sets, at n = 200 and 2000: samples from the
#    set, each fitted by maximum likelihood (or the cell's method) and
#    bootstrapped by the same method (parametric, intervals of level 0.95:
#    percentile, BCa and basic); the share of samples whose intervals of
#    the median and of the 0.99 quantile hold the true value.  The sets:
#    "regular", both tails unbounded; "pinned", bounded with a positive
#    density at both ends, whose ML fit puts an end on a sample extreme
#    (irregular, percentile intervals not valid); "vanishing", bounded with
#    a density that vanishes at both ends with an exponent below 1
#    (irregular, though its ends need not be pinned).  Two more regular
#    sets, not in the default cells, have lighter tails: "light", power
#    tails of index 20, and "near_normal", bounded but with a density
#    that vanishes fast enough at its ends for the fit to be regular.
#    The irregular sets are also fitted by maximum product of spacings,
#    whose ends stay off the data.  The full study has 200 samples and
#    B = 199 for each (the Monte Carlo error of a coverage near 0.95 is
#    then 1.5 %); the quick run has 20 samples and B = 49, enough to see
#    that it runs, not to judge coverage.  The samples run in parallel on
#    QXDIST_BENCH_WORKERS local workers (default 4), each engine on one
#    thread; a cell reports every 2 x workers samples.
#
# 2. Scale.  qx_boot(fit, B) of an ML fit at n = 1e4 under plan(sequential)
#    and plan(multisession) with 2 and 4 workers, in one run: elapsed
#    times, their ratios to the sequential time, and whether the tables of
#    refits are identical.  B = 999 in the full run, 99 in the quick one.
#
# 3. Refits.  A bootstrap refit starts near the fit's estimate, beside a
#    sparse coarse pass (qx_boot's refit control), where qx_fit alone runs
#    its full search.  On resamples of one fit of each set, both are run:
#    their times, how often and by how much either reaches the higher
#    log-likelihood, and the spread of their 0.99 quantiles beside that of
#    full fits of fresh samples from the set.  40 resamples at n = 200 and
#    20 at n = 2000 in the full run, 5 in the quick one; QXDIST_BOOT_PARTS
#    must name it ("refits"), as it is not run by default.

suppressPackageStartupMessages({
  library(qxdist)
  library(future)
})

full <- nzchar(Sys.getenv("QXDIST_BOOT_FULL"))
workers <- as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "4"))
samples <- as.integer(Sys.getenv("QXDIST_BOOT_SAMPLES", if (full) "200" else "20"))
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
  pinned = c(0, 2, 1.5, 1),       # support [-1/3, 1/2], density 1 and 2 at its ends: the
                                  # ML fit puts an end on a sample extreme
  vanishing = c(0, 1, 0.7, 0.7),  # support [-1/0.7, 1/0.7], density like
                                  # (x - end)^(3/7) at each end: exponent below 1, irregular
  light = c(0, 1, -0.05, -0.05),  # power tails of index 20
  near_normal = c(0, 1, 0.14, 0.14))  # support [-1/0.14, 1/0.14], density like
                                      # (x - end)^6.1 at each end: regular, close to a normal
probs <- c(median = 0.5, q99 = 0.99)
quantiles_of <- function(lambda) setNames(qqx(probs, lambda), names(probs))
cis <- c("percentile", "bca", "basic")
bca_most <- as.numeric(Sys.getenv("QXDIST_BOOT_BCA_MOST", "200"))  # BCa (its jackknife) up to this n
cells <- strsplit(Sys.getenv("QXDIST_BOOT_CELLS",
  paste0("regular:200,pinned:200,vanishing:200,pinned:200:mps,vanishing:200:mps,",
         "regular:2000,pinned:2000,vanishing:2000,pinned:2000:mps,vanishing:2000:mps")), ",")[[1L]]
chunk <- 2L * workers  # samples run between reports of a cell's progress
coverage_file <- Sys.getenv("QXDIST_BOOT_OUT", "")  # where each cell's samples are saved (RDS)

# One sample: whether each interval (percentile, BCa, basic) of each
# quantile covers the truth, or NA when the fit of the sample failed (as
# the bootstrap counts its refits: an error, no convergence, or a support
# that leaves out data), or where BCa is not run; and the bootstrap's
# failed refits.
one_sample <- function(lambda, n, method) {
  old <- qx_threads(1)
  on.exit(qx_threads(old))
  x <- rqx(n, lambda)
  none <- matrix(NA, length(probs), length(cis), dimnames = list(names(probs), cis))
  fit <- tryCatch(suppressWarnings(qx_fit(x, "fmkl", method)), error = function(e) NULL)
  if (is.null(fit) || fit$convergence != 0 || !is.finite(fit$loglik))
    return(list(covers = none, failed = NA_integer_, pinned = NA))
  bca <- n <= bca_most
  boot <- qx_boot(fit, B = coverage_B, statistic = quantiles_of, bca = bca)
  truth <- quantiles_of(lambda)
  covers <- none
  for (ci in if (bca) cis else setdiff(cis, "bca")) {
    # (a pinned fit's warning on percentile intervals is what is measured here)
    limits <- withCallingHandlers(confint(boot, names(probs), level, ci = ci),
      warning = function(w) if (grepl("not valid", conditionMessage(w)))
        invokeRestart("muffleWarning"))
    covers[, ci] <- limits[, 1] <= truth & truth <= limits[, 2]
  }
  list(covers = covers, failed = boot$failed, pinned = grepl("sample", fit$message))
}

cell_row <- function(set, n, method, outcomes, seconds) {
  failed <- vapply(outcomes, `[[`, 0L, "failed")
  share <- function(ci, q) 100 * mean(vapply(outcomes, function(o) o$covers[q, ci], NA),
                                      na.rm = TRUE)
  row <- data.frame(set = set, n = n, method = method, samples = sum(!is.na(failed)), of = length(outcomes),
                    pinned_fits = sum(vapply(outcomes, `[[`, NA, "pinned"), na.rm = TRUE))
  for (q in names(probs)) for (ci in cis) row[[paste(q, ci, sep = ".")]] <- share(ci, q)
  cbind(row, failed_refits = sum(failed, na.rm = TRUE), B = coverage_B, seconds = seconds)
}

coverage_study <- function() {
  plan(multisession, workers = workers)
  set.seed(as.integer(Sys.getenv("QXDIST_BOOT_SEED", "20261222")))
  started <- proc.time()[["elapsed"]]
  rows <- list()
  saved <- list()
  cat(sprintf("Coverage (%%) of %g %% intervals, %d samples each, B = %d\n", 100 * level,
              samples, coverage_B))
  for (cell in cells) {
    fields <- strsplit(cell, ":")[[1L]]
    set <- fields[1L]
    n <- as.numeric(fields[2L])
    method <- if (length(fields) > 2L) fields[3L] else "mle"
    cell_started <- proc.time()[["elapsed"]]
    outcomes <- list()
    while (length(outcomes) < samples) {
      more <- min(chunk, samples - length(outcomes))
      outcomes <- c(outcomes, future.apply::future_lapply(seq_len(more), function(i)
        one_sample(sets[[set]], n, method), future.seed = TRUE))
      row <- cell_row(set, n, method, outcomes, proc.time()[["elapsed"]] - cell_started)
      saved[[cell]] <- list(row = row, outcomes = outcomes)
      if (nzchar(coverage_file)) saveRDS(saved, coverage_file)
      if (length(outcomes) < samples)
        cat(sprintf("  %s n = %g %s: %d samples, %.0f s\n", set, n, method, length(outcomes),
                    row$seconds))
    }
    rows[[cell]] <- row
    print(row, row.names = FALSE, digits = 3)
  }
  coverage <- do.call(rbind, rows)
  plan(sequential)
  cat(sprintf("\nCoverage (%%), all cells (%.0f s)\n", proc.time()[["elapsed"]] - started))
  print(coverage, row.names = FALSE, digits = 3)
  cat("(samples: those whose own fit succeeded, of the samples drawn; pinned_fits: fits with",
      "an end on a sample extreme; failed_refits: of samples x B; bca: NA beyond n =",
      bca_most, ")\n\n")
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

# ---------------------------------------------------------------------------
# 3. Refits.

refit_study <- function() {
  old <- qx_threads(1)
  on.exit(qx_threads(old))
  q99 <- function(lambda) qqx(0.99, lambda)
  rows <- list()
  for (set in names(sets)) for (n in c(200, 2000)) {
    set.seed(11)
    fit <- suppressWarnings(qx_fit(rqx(n, sets[[set]]), "fmkl", "mle"))
    reps <- if (!full) 5L else if (n <= 200) 40L else 20L
    one <- vapply(seq_len(reps), function(i) {
      resample <- rqx(n, fit$estimate)
      near_time <- bench::system_time(near <- qxdist:::refit_sample(fit,
        list(data = resample)))[["real"]]
      full_time <- bench::system_time(whole <- suppressWarnings(
        qx_fit(resample, "fmkl", "mle")))[["real"]]
      fresh <- suppressWarnings(qx_fit(rqx(n, sets[[set]]), "fmkl", "mle"))
      c(near_time = near_time, full_time = full_time, gain = whole$loglik - near$loglik,
        near = q99(near$estimate), full = q99(whole$estimate), fresh = q99(fresh$estimate))
    }, numeric(6))
    gain <- one["gain", ]
    rows[[length(rows) + 1L]] <- data.frame(
      set = set, n = n, resamples = reps, fit_pinned = fit$pin != "none",
      near_s = mean(one["near_time", ]), full_s = mean(one["full_time", ]),
      full_higher = sum(gain > 1e-6), near_higher = sum(gain < -1e-6),
      largest_full_gain = max(gain), largest_near_gain = -min(gain),
      sd_q99_near = sd(one["near", ]), sd_q99_full = sd(one["full", ]),
      sd_q99_fresh = sd(one["fresh", ]))
  }
  cat("Refits near the estimate against the full search, on the same resamples\n")
  print(do.call(rbind, rows), row.names = FALSE, digits = 3)
  cat("(full_higher, near_higher: resamples where that search reached a log-likelihood higher",
      "by 1e-6 or more; sd_q99_fresh: of full fits of fresh samples from the set itself)\n\n")
}

if ("coverage" %in% parts) coverage_study()
if ("scale" %in% parts) scale_study()
if ("refits" %in% parts) refit_study()
