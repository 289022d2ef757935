# An interrupted bootstrap under plan(multisession): how long the next
# bootstrap waits for the abandoned chunks, and how many replicates the
# workers ran after the interrupt.  The script interrupts itself with
# SIGINT after `after` seconds (a child process sends it).
#   Rscript bench/boot-interrupt.R
library(qxdist)
set.seed(1)
fit <- qx_fit(rqx(300, c(0, 1, 0.1, 0.2)), "fmkl")
log <- tempfile()
mark <- function(l) { cat("x\n", file = log, append = TRUE); c(m = 1) }
future::plan(future::multisession, workers = 2)
invisible(qx_boot(fit, B = 2, bca = FALSE))
after <- 3
system(sprintf("(sleep %d; kill -INT %d) >/dev/null 2>&1 &", after, Sys.getpid()))
t0 <- Sys.time()
r <- tryCatch(qx_boot(fit, B = 3000, statistic = mark, bca = FALSE),
              interrupt = function(i) "interrupted")
cat(sprintf("qx_boot(B = 3000): %s after %.1f s\n", if (is.character(r)) r else "finished",
            as.numeric(Sys.time() - t0, units = "secs")))
done <- length(readLines(log))
t1 <- Sys.time()
invisible(qx_boot(fit, B = 2, bca = FALSE))
cat(sprintf("next qx_boot(B = 2) took %.2f s; replicates run after the interrupt: %d (of %d done before)\n",
            as.numeric(Sys.time() - t1, units = "secs"), length(readLines(log)) - done, done))
future::plan(future::sequential)
