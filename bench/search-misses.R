# Samples of bounded laws (a shape above 1: a finite end with a positive
# density, where the optimum holds an end on an extreme) fitted by maximum
# likelihood, against the independent maximiser of bench/own-maximum.R:
# the FM5 law (0, 1, 0.6, 1.5, 0.2) at n = 500, where the search once
# missed by 0.5 and more, and the bounded laws of bench/fit-bench.R.
#
#   Rscript --vanilla bench/search-misses.R [seeds] [references.rds] [table.csv]
#   e.g. Rscript --vanilla bench/search-misses.R 1:60 /tmp/refs.rds /tmp/misses.csv
#
# seeds: the FM5 law's seeds (the other laws take the first ten of them).
# The references run in parallel on QXDIST_BENCH_WORKERS processes
# (default 4); given a file, they are read from it where it exists and
# written to it otherwise, so that two builds are compared on one set.
# gain: the fit's log-likelihood less the reference's; a miss is a gain
# below -0.05.

suppressPackageStartupMessages(library(qxdist))
source(file.path("bench", "own-maximum.R"))
qx_threads(1)

args <- commandArgs(trailingOnly = TRUE)
seeds <- eval(parse(text = if (length(args)) args[1L] else "1:60"))
cache <- if (length(args) >= 2L) args[2L] else ""
output <- if (length(args) >= 3L) args[3L] else ""

laws <- list(
  list(param = "fm5", lambda = c(0, 1, 0.6, 1.5, 0.2), seeds = seeds),
  list(param = "fmkl", lambda = c(0, 1, 1.5, 0.2), seeds = head(seeds, 10)),
  list(param = "fmkl", lambda = c(0, 1, 1.5, 1.5), seeds = head(seeds, 10)),
  list(param = "rs", lambda = c(0, 1, 1.5, 2), seeds = head(seeds, 10)),
  list(param = "fm5", lambda = c(0, 1, 0.2, 2, 0.3), seeds = head(seeds, 10)),
  list(param = "vsk", lambda = c(0, 1, 0.5, 1.5), seeds = head(seeds, 10)),
  list(param = "vsk", lambda = c(0, 1, 0.2, 1.3), seeds = head(seeds, 10)))
cases <- do.call(rbind, lapply(seq_along(laws), function(i)
  data.frame(law = i, seed = laws[[i]]$seeds)))
sample_of <- function(k) {
  law <- laws[[cases$law[k]]]
  set.seed(cases$seed[k])
  rqx(500, law$lambda, law$param)
}

refs <- if (nzchar(cache) && file.exists(cache)) readRDS(cache) else {
  r <- parallel::mclapply(seq_len(nrow(cases)), function(k)
    own_maximum(sample_of(k), laws[[cases$law[k]]]$param),
    mc.cores = as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "4")), mc.preschedule = FALSE)
  if (nzchar(cache)) saveRDS(r, cache)
  r
}

rows <- lapply(seq_len(nrow(cases)), function(k) {
  law <- laws[[cases$law[k]]]
  x <- sample_of(k)
  started <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(qx_fit(x, law$param))
  seconds <- proc.time()[["elapsed"]] - started
  data.frame(param = law$param, lambda = paste(law$lambda, collapse = ", "), seed = cases$seed[k],
             ours = fit$loglik, reference = refs[[k]]$loglik, gain = fit$loglik - refs[[k]]$loglik,
             pin = fit$pin, seconds = seconds,
             # the likelihood said to be unbounded: the value is no maximum where
             # the point is where the optimiser stopped (unbounded_path)
             unbounded = any(grepl("unbounded", fit$notes)), path = fit$unbounded_path)
})
table <- do.call(rbind, rows)
table$miss <- table$gain < -0.05
if (nzchar(output)) utils::write.csv(table, output, row.names = FALSE)
print(table[table$miss | table$gain > 0.05, ], row.names = FALSE, digits = 6)
cat(sprintf("\n%d of %d fits reach the reference (within 0.05); the worst gain %.4f; %.1f s of fits\n",
            sum(!table$miss), nrow(table), min(table$gain), sum(table$seconds)))
