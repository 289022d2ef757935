# qx_gof under the null: the rejection rate at 5 % on each data kind.
#
#   Rscript --vanilla bench/gof-null.R             # about 30 minutes on 4 workers
#
# QXDIST_GOF_REPS sets the samples per kind (default 1000), QXDIST_GOF_B the
# bootstrap size (default 19: with B = 19, p <= 0.05 means the data's
# statistic exceeds every replicate's, which has probability exactly 1/20
# under the null when the bootstrap reproduces the statistic's law), and
# QXDIST_GOF_WORKERS the multisession workers the samples are spread over
# (default 4), QXDIST_GOF_KINDS the kinds to run (default all),
# QXDIST_GOF_N the sample size (default 100), QXDIST_GOF_LAMBDA the law
# (default "0,1,0.1,-0.2") and QXDIST_GOF_DRAW where the replicates come
# from (default "estimate", the test; "truth" and "recording", see gof_of).
#
# Each sample is drawn from FMKL (0, 1, 0.1, -0.2) (n = 100), recorded as
# the kind records it, fitted by maximum likelihood, and tested by qx_gof.
# A kind's rejection rate should lie in the binomial band of a true 5 %
# (the 2.5 % and 97.5 % points of Binomial(reps, 0.05) / reps).  A second
# table splits the rates by the data fit's sub-problem: "pinned" where a
# support end sits on a sample extreme, else "regular".
#
# Results at a2d3d38 (1000 samples per kind, band [0.037, 0.064]):
#   kind       KS     CvM    AD     | regular fits (KS/CvM/AD)  | pinned fits
#   complete   0.023  0.021  0.018  | 898: 0.011 0.013 0.009    | 102: 0.13 0.09 0.10
#   weighted   0.026  0.023  0.018  | 879: 0.011 0.007 0.003    | 121: 0.13 0.14 0.12
#   right      0.032  0.037  0.030  | 715: 0.014 0.015 0.015    | 285: 0.08 0.09 0.07
#   left       0.034  0.031  0.018  | 884: 0.012 0.008 0.009    | 116: 0.20 0.21 0.09
#   interval   0.031  0.031  0.032  | 1000 (never pinned)       |
#   grouped    Pearson 0.049, LR 0.046 (asymptotic p: 0.100, 0.100)
# Replicates drawn from the truth (QXDIST_GOF_DRAW=truth, at b6fc040, 600 samples, band
# [0.033, 0.068]), complete 0.037 0.042 0.047, interval 0.060 0.048 0.045:
# the replicates are fitted and scored as the data are, and what the tests
# lose comes from drawing from the estimate.  From a fit with both ends on
# the sample's extremes every parametric sample is fitted so again (418 of
# 418 refits), from a regular fit about one in eight, as samples of the
# truth are: pinned fits have the larger statistics, so the regular fits'
# replicates hold large ones their own statistic rarely beats.  Replicates
# from the estimate censored by the data's own rule (QXDIST_GOF_DRAW=recording,
# a2d3d38, 600): right 0.032 0.018 0.030, interval 0.030 0.030 0.025, as the
# test's own draw gives: the censoring draw is not what the tests lose.
suppressPackageStartupMessages(library(qxdist))

reps <- as.integer(Sys.getenv("QXDIST_GOF_REPS", "1000"))
B <- as.integer(Sys.getenv("QXDIST_GOF_B", "19"))
workers <- as.integer(Sys.getenv("QXDIST_GOF_WORKERS", "4"))
n <- as.integer(Sys.getenv("QXDIST_GOF_N", "100"))
lambda <- as.numeric(strsplit(Sys.getenv("QXDIST_GOF_LAMBDA", "0,1,0.1,-0.2"), ",")[[1L]])

# The same recording as the tests' (tests/testthat/test-fit-gof.R), and left
# censoring, the mirror of the right.
kinds <- list(
  complete = function(x) list(x = x),
  weighted = function(x) list(x = x, weights = rep(c(0.5, 1, 2), length.out = length(x))),
  right = function(x) {
    C <- runif(length(x), -1, 8)
    list(x = data.frame(left = pmin(x, C), right = ifelse(x <= C, x, NA)))
  },
  left = function(x) {
    C <- runif(length(x), -8, 1)
    list(x = data.frame(left = ifelse(x >= C, x, NA), right = pmax(x, C)))
  },
  interval = function(x) {
    a <- runif(length(x), -5, 4)
    b <- a + runif(length(x), 0.5, 2)
    list(x = data.frame(left = ifelse(x <= a, NA, ifelse(x <= b, a, b)),
                        right = ifelse(x <= a, a, ifelse(x <= b, b, NA))))
  },
  grouped = function(x) {
    breaks <- c(-Inf, seq(-4, 4, 1), Inf)
    list(x = qx_grouped(breaks, tabulate(findInterval(x, breaks, left.open = TRUE), 10L)))
  })

# With QXDIST_GOF_DRAW=truth the replicates are not drawn from the estimate
# but from the law the data came from, recorded by the same rule, and
# refitted and scored as qx_gof refits and scores them: the data and the
# replicates are then exchangeable, so the rate is 5 % exactly where a
# replicate is fitted and scored as the data are.  What the test loses
# against it comes from drawing from the estimate.  With
# QXDIST_GOF_DRAW=recording the replicates are drawn from the estimate but
# recorded by the data's own rule (the censoring times of the kind's
# function, not qx_gof's draw of them), which parts the censoring draw's
# share from the estimate's.
draw <- Sys.getenv("QXDIST_GOF_DRAW", "estimate")
gof_of <- function(fit, kind) {
  if (draw == "estimate") return(qx_gof(fit, B = B))
  ns <- asNamespace("qxdist")
  test <- switch(ns$data_kind(fit$data), complete = ns$complete_test(fit),
                 censored = ns$censored_test(fit), grouped = ns$grouped_test(fit))
  test$draw <- function(estimate) {
    d <- kinds[[kind]](rqx(n, if (draw == "truth") lambda else estimate))
    list(data = d$x, weights = d$weights)
  }
  ns$gof_bootstrap(fit, B, function(sample) ns$refit_sample(fit, sample), test)
}

one_sample <- function(kind) {
  d <- kinds[[kind]](rqx(n, lambda))
  fit <- tryCatch(suppressWarnings(qx_fit(d$x, weights = d$weights)), error = function(e) NULL)
  if (is.null(fit)) return(NULL)
  g <- gof_of(fit, kind)
  c(g$p.value, if (!is.null(g$asymptotic)) setNames(g$asymptotic, paste0(names(g$asymptotic),
                                                                            " (asymptotic)")),
    failed = g$failed, pinned = fit$pin != "none")
}

oplan <- future::plan(future::multisession, workers = workers)
set.seed(20270105)
band <- qbinom(c(0.025, 0.975), reps, 0.05) / reps
rows <- list()
split <- list()
chosen <- strsplit(Sys.getenv("QXDIST_GOF_KINDS", paste(names(kinds), collapse = ",")), ",")[[1L]]
cat(sprintf("FMKL (%s), n = %d, B = %d, %d samples per kind, replicates drawn from the %s\n",
            paste(lambda, collapse = ", "), n, B, reps, draw))
for (kind in intersect(names(kinds), chosen)) {
  started <- Sys.time()
  out <- future.apply::future_lapply(seq_len(reps), function(i) one_sample(kind),
                                     future.seed = TRUE)
  out <- do.call(rbind, Filter(Negate(is.null), out))
  stats <- setdiff(colnames(out), c("failed", "pinned"))
  for (s in stats)
    rows[[length(rows) + 1L]] <- data.frame(
      kind = kind, statistic = s, samples = nrow(out),
      rejected = mean(out[, s] <= 0.05, na.rm = TRUE),
      band = sprintf("[%.3f, %.3f]", band[1], band[2]),
      inside = mean(out[, s] <= 0.05, na.rm = TRUE) >= band[1] &
        mean(out[, s] <= 0.05, na.rm = TRUE) <= band[2],
      failed_refits = mean(out[, "failed"]) / B,
      seconds = round(as.numeric(Sys.time() - started, units = "secs")))
  for (fitted in c("regular", "pinned")) {
    at <- out[, "pinned"] == (fitted == "pinned")
    rate <- sapply(c("KS", "CvM", "AD", "Pearson", "LR"), function(s)
      if (s %in% stats && any(at)) mean(out[at, s] <= 0.05, na.rm = TRUE) else NA)
    split[[length(split) + 1L]] <- data.frame(kind = kind, fit = fitted, samples = sum(at),
                                              t(rate))
  }
  cat(sprintf("%s done (%d samples): %s\n", kind, nrow(out),
              paste(sprintf("%s %.3f", stats, colMeans(out[, stats, drop = FALSE] <= 0.05,
                                                       na.rm = TRUE)), collapse = ", ")))
}
future::plan(oplan)
table <- do.call(rbind, rows)
print(table, row.names = FALSE, digits = 3)
cat("\nRejection rate by the data fit's sub-problem:\n")
print(do.call(rbind, split), row.names = FALSE, digits = 3)
