# Time and peak memory of the L-moment fit at 1e7 values against the
# maximum-likelihood fit of the same sample, each in a fresh R process
# (peak resident set from /proc/self/status, Linux), default threads.
#   Rscript bench/lmom-memory.R [n]
args <- commandArgs(TRUE)
n <- if (length(args)) as.numeric(args[1]) else 1e7
one <- function(method) {
  code <- sprintf(paste0(
    "library(qxdist); set.seed(1); x <- rqx(%.0f, c(0, 1, 0.1, 0.2)); ",
    "gc(reset = TRUE); base <- as.numeric(sub('kB', '', grep('VmRSS', readLines('/proc/self/status'), value = TRUE), fixed = TRUE) |> sub(pattern = '.*:', replacement = '')); ",
    "t <- system.time(f <- suppressWarnings(qx_fit(x, method = '%s')))[['elapsed']]; ",
    "peak <- as.numeric(sub('.*:\\\\s*([0-9]+) kB', '\\\\1', grep('VmHWM', readLines('/proc/self/status'), value = TRUE))); ",
    "cat(sprintf('%%s %%.1f s, peak RSS %%.2f GB (data and R: %%.2f GB)\\n', '%s', t, peak / 1e6, base / 1e6))"),
    n, method, method)
  system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)))
}
for (method in c("mle", "lmom")) one(method)
