# The optima that the full search reaches on simulated samples: ML fits of
# laws with bounded and unbounded sides in every parameterisation, at
# n = 600, 1000 and 3000, on several seeds; the log-likelihood each reaches,
# its sub-problem and its time, saved for comparison with another build (a
# change of the search must lose nothing on any of them).
#
#   R_LIBS=<library of the build> Rscript --vanilla bench/fit-optima.R out/optima-<commit>.rds
#   Rscript --vanilla bench/fit-optima.R --compare old.rds new.rds
#
# QXDIST_OPTIMA_SEEDS sets the seeds per law and size (default 4: 8 laws x
# 3 sizes x 4 = 96 samples); QXDIST_BENCH_WORKERS the parallel processes
# (default 4, each engine on one thread).  A fit is worse where its
# log-likelihood falls by more than 1e-6; fits whose likelihood is
# unbounded (a note says so, in either build) are counted apart.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3L && args[1L] == "--compare") {
  a <- readRDS(args[2L])
  b <- readRDS(args[3L])
  stopifnot(identical(a[, c("param", "law", "n", "seed")], b[, c("param", "law", "n", "seed")]))
  change <- b$loglik - a$loglik
  # an unbounded likelihood (either build's note says so) has no maximum to
  # reach: its value is where a search stopped, and is counted apart
  unbounded <- a$unbounded | b$unbounded
  shown <- data.frame(a[, c("param", "law", "n", "seed")], before = a$loglik, after = b$loglik,
                      change = signif(change, 3), pin_before = a$pin, pin_after = b$pin,
                      unbounded = unbounded, t_before = a$time, t_after = b$time)
  print(shown[abs(change) > 1e-9 | is.na(change), ], row.names = FALSE, digits = 10)
  for (kind in c("bounded", "unbounded")) {
    of <- if (kind == "bounded") !unbounded else unbounded
    cat(sprintf(paste("%s: %d samples; worse by more than 1e-6: %d (largest loss %.3g);",
                      "better by more than 1e-6: %d\n"), kind, sum(of),
                sum(of & (change < -1e-6 | is.na(change))), max(0, -change[of], na.rm = TRUE),
                sum(of & change > 1e-6, na.rm = TRUE)))
  }
  cat(sprintf("summed time %.1f s -> %.1f s\n", sum(a$time), sum(b$time)))
  quit(save = "no")
}
suppressPackageStartupMessages(library(qxdist))
output <- if (length(args)) args[1L] else ""
seeds <- seq_len(as.integer(Sys.getenv("QXDIST_OPTIMA_SEEDS", "4")))
workers <- as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "4"))

# Both sides unbounded; both bounded with densities > 0 at the ends (an ML
# end on an extreme); one side bounded; RS bounded and with a heavy side;
# FM5 bounded (a miss of an earlier search) and unbounded; VSK bounded.
laws <- list(list("fmkl", c(0, 1, 0.1, -0.2)), list("fmkl", c(0, 2, 1.5, 1)),
             list("fmkl", c(0, 1, -0.1, 1.5)), list("rs", c(0, 0.2, 0.13, 0.13)),
             list("rs", c(0, -1, -0.1, -0.15)), list("fm5", c(0, 1, 0.6, 1.5, 0.2)),
             list("fm5", c(0, 1, -0.1, 0.3, 0.2)), list("vsk", c(1, 2, 0.3, 0.2)))
grid <- expand.grid(seed = seeds, n = c(600, 1000, 3000), law = seq_along(laws))
one <- function(i) {
  qx_threads(1)
  law <- laws[[grid$law[i]]]
  set.seed(1000 * grid$law[i] + grid$n[i] + grid$seed[i])
  x <- rqx(grid$n[i], law[[2L]], law[[1L]])
  t <- system.time(f <- tryCatch(suppressWarnings(qx_fit(x, law[[1L]])),
                                 error = function(e) NULL))[["elapsed"]]
  data.frame(param = law[[1L]], law = grid$law[i], n = grid$n[i], seed = grid$seed[i],
             loglik = if (is.null(f)) NA else f$loglik, pin = if (is.null(f)) NA else f$pin,
             unbounded = !is.null(f) && any(grepl("unbounded", f$notes)), time = t)
}
out <- do.call(rbind, parallel::mclapply(seq_len(nrow(grid)), one, mc.cores = workers,
                                         mc.preschedule = FALSE))
print(out, row.names = FALSE, digits = 10)
if (nzchar(output)) saveRDS(out, output)
