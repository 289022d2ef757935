# Time of a maximum-likelihood fit (qx_fit, default threads) against the
# sample size, for one set of each parameterisation.
#
#   Rscript --vanilla bench/fit-bench.R [sizes] [params]
#   e.g. Rscript --vanilla bench/fit-bench.R 1e4,1e5,1e6 fmkl
#
# Targets on the project's machine: n = 1e4 in 1 s, 1e5 in 5 s, 1e6 in 10 s.

suppressPackageStartupMessages(library(qxdist))

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1L) as.numeric(strsplit(args[1L], ",")[[1L]]) else c(1e4, 1e5, 1e6)
params <- if (length(args) >= 2L) strsplit(args[2L], ",")[[1L]] else c("fmkl", "vsk")

sets <- list(fmkl = c(0, 1, 0.1, 0.2), rs = c(0, 0.2, 0.13, 0.13),
             fm5 = c(0, 1, 0.1, 0.3, 0.2), vsk = c(1, 2, 0.3, 0.2))
target <- function(n) if (n <= 1e4) 1 else if (n <= 1e5) 5 else 10

cat(sprintf("threads: %d\n", qx_threads()))
rows <- list()
for (param in params) for (n in sizes) {
  set.seed(1)
  x <- rqx(n, sets[[param]], param)
  times <- bench::mark(qx_fit(x, param), iterations = if (n >= 1e6) 1L else 3L,
                       check = FALSE, memory = FALSE)
  seconds <- as.numeric(times$median)
  rows[[length(rows) + 1L]] <- data.frame(param = param, n = n, seconds = seconds,
                                          target = target(n), ratio = seconds / target(n))
  print(rows[[length(rows)]], row.names = FALSE)
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE, digits = 3)

# Samples of 500 and 2000 from laws with a bounded side (a shape above 1):
# the fit's log-likelihood against that of the true parameters.
bounded <- list(
  list(param = "fmkl", lambda = c(0, 1, 1.5, 0.2)), list(param = "fmkl", lambda = c(0, 1, 1.5, 1.5)),
  list(param = "rs", lambda = c(0, 1, 1.5, 2)), list(param = "fm5", lambda = c(0, 1, 0.2, 2, 0.3)),
  list(param = "vsk", lambda = c(0, 1, 0.5, 1.5)), list(param = "vsk", lambda = c(0, 1, 0.2, 1.3)))
rows <- list()
for (i in seq_along(bounded)) for (n in c(500, 2000)) for (seed in 1:3) {
  s <- bounded[[i]]
  set.seed(1000 * i + n + seed)
  x <- rqx(n, s$lambda, s$param)
  fit <- suppressWarnings(qx_fit(x, s$param))
  truth <- sum(dqx(x, s$lambda, s$param, log = TRUE))
  rows[[length(rows) + 1L]] <- data.frame(param = s$param,
    lambda = paste(s$lambda, collapse = ", "), n = n, seed = seed, gain = fit$loglik - truth,
    message = fit$message)
}
bounded_table <- do.call(rbind, rows)
cat(sprintf("\nBounded laws: %d of %d fits at least as likely as the truth\n",
            sum(bounded_table$gain >= 0), nrow(bounded_table)))
print(bounded_table, row.names = FALSE, digits = 3)
