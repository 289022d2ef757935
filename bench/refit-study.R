# Refit quality: on resamples of three fits, how often a refit made as
# qx_boot makes it (started near the fit's estimate) reaches the objective
# of the full search, qx_fit on the resample without any near or start
# hint (within a relative 1e-6; target: at least 99 % of refits).
#   regular   300 draws from FMKL (0, 1, 0.1, -0.2), both tails unbounded;
#   pinned    300 draws from FMKL (0, 2, 1.5, 1), bounded on [-1/3, 1/2] with
#             density 1 and 2 at its ends: the ML fit puts an end on an extreme;
#   censored  survival::lung (time, status == 2), FMKL: 228 survival times,
#             63 right-censored.
# Each resample draws the fit's rows with replacement (nonparametric).
# Also printed: the median time of a refit and of a full search.
#
# A refit or full search that fails or does not converge counts as Inf.
#
#   Rscript --vanilla bench/refit-study.R
#
# QXDIST_STUDY_RESAMPLES sets the resamples per sample (default 200);
# QXDIST_BENCH_WORKERS the parallel processes (default 8, each engine on one
# thread); QXDIST_STUDY_SETS the samples to run (default all three).

suppressPackageStartupMessages(library(qxdist))

resamples <- as.integer(Sys.getenv("QXDIST_STUDY_RESAMPLES", "200"))
workers <- as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "8"))
chosen <- strsplit(Sys.getenv("QXDIST_STUDY_SETS", "regular,pinned,censored"), ",")[[1L]]
reach_tolerance <- 1e-6  # relative: a refit this close to the full search's objective reaches it
commit <- Sys.getenv("QXDIST_BENCH_COMMIT", tryCatch(system("git rev-parse --short HEAD",
                                                           intern = TRUE), error = function(e) "?"))

# The refit exactly as qx_boot makes it: its own function, called from the
# package (a copy here would drift from it).
refit <- get0("refit_sample", envir = asNamespace("qxdist"), inherits = FALSE)
if (!is.function(refit))
  stop("qx_boot's refit function (refit_sample) is not in the package: update this study")

samples <- list(
  regular = function() { set.seed(11); rqx(300, c(0, 1, 0.1, -0.2)) },
  pinned = function() { set.seed(12); rqx(300, c(0, 2, 1.5, 1)) },
  censored = function() survival::Surv(survival::lung$time, survival::lung$status == 2))

take <- function(data, rows) if (is.numeric(data) && is.null(dim(data))) data[rows] else data[rows, ]
# Minus the log-likelihood of an estimate on the resample, the objective
# of an ML fit, evaluated by the independent formula of the tests'
# reference (tests/testthat/helper-fit-reference.R), spikes not excluded,
# for the refit and the full search alike; Inf for a failed fit.
source(file.path("tests", "testthat", "helper-fit-reference.R"))
objective_of <- function(f, resample) {
  if (inherits(f, "error") || !identical(as.integer(f$convergence), 0L)) return(Inf)
  d <- if (survival::is.Surv(resample)) reference_censored_data(resample)
       else reference_censored_data(data.frame(left = resample, right = resample))
  reference_censored_objective(d, "fmkl", shape.bound = Inf, spike_density = Inf)(unname(f$estimate))
}
quietly <- function(expr) tryCatch(suppressWarnings(expr), error = function(e) e)

cat(sprintf("commit %s; %d resamples per sample\n", commit, resamples))
for (set in intersect(names(samples), chosen)) {
  data <- samples[[set]]()
  qx_threads(1)
  fit <- suppressWarnings(qx_fit(data, "fmkl"))
  rows <- NROW(data)
  outcomes <- parallel::mclapply(seq_len(resamples), function(i) {
    qx_threads(1)
    set.seed(1000 + i)
    resample <- take(data, sample.int(rows, replace = TRUE))
    t_refit <- system.time(r <- quietly(refit(fit, list(data = resample))))[["elapsed"]]
    t_full <- system.time(f <- quietly(qx_fit(resample, "fmkl")))[["elapsed"]]
    c(refit = objective_of(r, resample), full = objective_of(f, resample), t_refit = t_refit,
      t_full = t_full)
  }, mc.cores = workers)
  m <- do.call(rbind, outcomes)
  tolerance <- reach_tolerance * abs(m[, "full"])
  tolerance[!is.finite(tolerance)] <- 0  # a failed full search: any refit reaches it
  reached <- m[, "refit"] <= m[, "full"] + tolerance
  better <- m[, "refit"] < m[, "full"] - tolerance
  short <- (m[, "refit"] - m[, "full"])[!reached]
  cat(sprintf(paste("%-9s fit %s: %d of %d refits (%.1f %%) reach the full search (%d beat it;",
                    "failed: %d refits, %d full searches); shortfalls: median %.3g, max %.3g;",
                    "time per refit %.3f s, full search %.3f s\n"),
              set, paste(signif(coef(fit), 4), collapse = ", "), sum(reached), nrow(m),
              100 * mean(reached), sum(better), sum(!is.finite(m[, "refit"])),
              sum(!is.finite(m[, "full"])),
              if (length(short)) median(short) else 0, if (length(short)) max(short) else 0,
              median(m[, "t_refit"]), median(m[, "t_full"])))
}
