# Large-sample fits of seven laws (bounded, near-normal and heavy-tailed
# sides, every parameterisation) by maximum likelihood, quantile least
# squares and minimum distance, at 30000 and 80000 values: the objective
# each reaches and its time, saved for comparison with another build.
#
#   R_LIBS=<library of the build> Rscript --vanilla bench/large-fits.R out/large-fits-<commit>.rds
#   Rscript --vanilla bench/large-fits.R --compare old.rds new.rds
#
# A fit is worse where its objective rises by more than 1e-7 relative.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3L && args[1L] == "--compare") {
  a <- readRDS(args[2L])
  b <- readRDS(args[3L])
  rel <- (b$objective - a$objective) / pmax(1, abs(a$objective))
  print(data.frame(a[, 1:4], before = a$objective, after = b$objective, rel = signif(rel, 3),
                   t_before = a$time, t_after = b$time), row.names = FALSE, digits = 7)
  cat(sprintf("worse (rel > 1e-7): %d; better (rel < -1e-7): %d; time %.1f s -> %.1f s\n",
              sum(rel > 1e-7, na.rm = TRUE), sum(rel < -1e-7, na.rm = TRUE),
              sum(a$time), sum(b$time)))
  quit(save = "no")
}
suppressPackageStartupMessages(library(qxdist))
qx_threads(4)
sets <- list(list("fmkl", c(0, 1, 1.5, 0.2)), list("fmkl", c(0, 1, 1.5, 1.5)),
             list("fmkl", c(0, 1, 0.1, 0.2)), list("fm5", c(0, 1, 0.2, 2, 0.3)),
             list("vsk", c(0, 1, 0.5, 1.5)), list("fmkl", c(0, 1, -0.1, 0.3)),
             list("rs", c(0, 1, 1.5, 2)))
rows <- list()
for (i in seq_along(sets)) for (n in c(30000, 80000)) for (m in c("mle", "qls", "distance")) {
  s <- sets[[i]]
  set.seed(10 * i + n)
  x <- rqx(n, s[[2]], s[[1]])
  t <- system.time(f <- tryCatch(suppressWarnings(qx_fit(x, s[[1]], method = m)),
                                 error = function(e) NULL))[["elapsed"]]
  rows[[length(rows) + 1L]] <- data.frame(param = s[[1]], set = i, n = n, method = m,
    objective = if (is.null(f)) NA else f$objective, time = t)
}
out <- do.call(rbind, rows)
print(out, row.names = FALSE, digits = 7)
if (length(args)) saveRDS(out, args[1L])
