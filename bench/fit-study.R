# Simulation study of qx_fit: for a few parameter sets, sample sizes and
# methods, the bias and spread of the estimates, the coverage of the
# intervals estimate +- 2 standard errors, failures and the time per fit.
#
#   Rscript --vanilla bench/fit-study.R [replicates] [sizes] [methods]
#   e.g. Rscript --vanilla bench/fit-study.R 100 100,1000,10000 mle,lmom
#
# A failure is a fit that stops with an error or whose optimiser does not
# converge; a fit without standard errors (see ?qx_fit) is counted apart
# and left out of the coverage.

suppressPackageStartupMessages(library(qxdist))

args <- commandArgs(trailingOnly = TRUE)
replicates <- if (length(args) >= 1L) as.integer(args[1L]) else 100L
sizes <- if (length(args) >= 2L) as.numeric(strsplit(args[2L], ",")[[1L]]) else c(100, 1000, 1e4)
methods <- if (length(args) >= 3L) strsplit(args[3L], ",")[[1L]] else c("mle", "lmom")

sets <- list(
  list(param = "fmkl", lambda = c(0, 1, 0.1, 0.2)),
  list(param = "rs", lambda = c(0, 0.2, 0.13, 0.13)),
  list(param = "fm5", lambda = c(0, 1, 0.1, 0.3, 0.2)),
  list(param = "vsk", lambda = c(1, 2, 0.3, 0.2)))

one_fit <- function(x, param, method) {
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(qx_fit(x, param, method), error = function(e) e)
  elapsed <- proc.time()[["elapsed"]] - started
  if (inherits(fit, "error") || fit$convergence != 0)
    return(list(ok = FALSE, time = elapsed))
  se <- if (is.null(fit$vcov)) NULL else sqrt(diag(fit$vcov))
  list(ok = TRUE, time = elapsed, estimate = unname(fit$estimate),
       se = if (!is.null(se) && all(is.finite(se))) unname(se))
}

per_parameter <- list()
per_setting <- list()
set.seed(20261222)
for (s in sets) {
  names_s <- names(coef(qx_fit(rqx(200, s$lambda, s$param), s$param, "lmom")))
  for (n in sizes) {
    samples <- lapply(seq_len(replicates), function(r) rqx(n, s$lambda, s$param))
    for (method in methods) {
      fits <- lapply(samples, one_fit, param = s$param, method = method)
      ok <- vapply(fits, `[[`, NA, "ok")
      with_se <- ok & vapply(fits, function(f) !is.null(f$se), NA)
      est <- do.call(rbind, lapply(fits[ok], `[[`, "estimate"))
      err <- sweep(est, 2L, s$lambda)
      covered <- if (any(with_se)) {
        e <- do.call(rbind, lapply(fits[with_se], `[[`, "estimate"))
        se <- do.call(rbind, lapply(fits[with_se], `[[`, "se"))
        colMeans(abs(sweep(e, 2L, s$lambda)) <= 2 * se)
      } else rep(NA_real_, length(s$lambda))
      per_parameter[[length(per_parameter) + 1L]] <- data.frame(
        param = s$param, n = n, method = method, parameter = names_s,
        true = s$lambda, bias = colMeans(err), sd = apply(est, 2L, stats::sd),
        coverage = covered)
      per_setting[[length(per_setting) + 1L]] <- data.frame(
        param = s$param, n = n, method = method, replicates = replicates,
        failures = sum(!ok), no_se = sum(ok & !with_se),
        median_s = stats::median(vapply(fits, `[[`, 0, "time")),
        max_s = max(vapply(fits, `[[`, 0, "time")))
      cat(sprintf("done: %s n = %g %s\n", s$param, n, method))
    }
  }
}

options(width = 120)
cat("\nEstimates (bias and sd over the successful fits; coverage of +-2 SE)\n")
print(do.call(rbind, per_parameter), digits = 3, row.names = FALSE)
cat("\nFailures, fits without standard errors, seconds per fit\n")
print(do.call(rbind, per_setting), digits = 3, row.names = FALSE)
