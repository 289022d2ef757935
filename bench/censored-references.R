# The reference maxima of the censored-data tests (tests/testthat/
# test-fit-censored.R), recomputed: the independent maximiser of
# tests/testthat/helper-fit-reference.R (reference_censored_fit: many-start
# Nelder-Mead on log L written from dqx and pqx, with the boundary
# sub-problems) on each right-censored data set in each parameterisation,
# and on the mixed, grouped and censored-exponential fixtures.  It prints
# the values as the R code that the test holds.
#
#   Rscript --vanilla bench/censored-references.R [tries]
#
# tries: how many of the best starts each sub-problem runs, one run for
# each of a comma-separated list (default "6,12,30"); each case keeps the
# best of its runs, and counts as unbounded where any run ends on a spike's
# bound (the paths to a spike, a power-law end or a vanishing term's weight
# next to a pinned end, are where Nelder-Mead's runs scatter most).  The
# cases run in parallel on QXDIST_BENCH_WORKERS processes (default 12);
# QXDIST_REFS_CASES (a regular expression on "name/param") runs some alone.

suppressPackageStartupMessages(library(qxdist))
source(file.path("tests", "testthat", "helper-fit-reference.R"))

args <- commandArgs(trailingOnly = TRUE)
tries <- as.integer(strsplit(if (length(args)) args[1L] else "6,12,30", ",")[[1L]])
workers <- as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "12"))
qx_threads(1)

sets <- censored_datasets()
fixtures <- mixed_fixtures()
cases <- c(
  unlist(lapply(names(sets), function(s) lapply(c("fmkl", "rs", "fm5", "vsk"), function(p)
    list(name = s, param = p, data = sets[[s]]))), recursive = FALSE),
  lapply(names(fixtures), function(f) list(name = f, param = fixtures[[f]]$param,
                                           data = fixtures[[f]]$data)))
# QXDIST_REFS_CASES: a regular expression choosing the cases ("name/param") to run
chosen <- Sys.getenv("QXDIST_REFS_CASES", ".")
cases <- Filter(function(case) grepl(chosen, paste0(case$name, "/", case$param)), cases)
runs <- expand.grid(case = seq_along(cases), tries = tries)
runs <- runs[order(-runs$tries), ]  # the longest first, for the workers' balance
outcomes <- parallel::mclapply(seq_len(nrow(runs)), function(i) {
  case <- cases[[runs$case[i]]]
  started <- proc.time()[["elapsed"]]
  r <- reference_censored_fit(case$data, case$param, tries = runs$tries[i])
  c(r, seconds = proc.time()[["elapsed"]] - started)
}, mc.cores = workers, mc.preschedule = FALSE)
results <- lapply(seq_along(cases), function(k) {
  mine <- outcomes[runs$case == k]
  best <- mine[[which.max(vapply(mine, `[[`, 0, "loglik"))]]
  best$runs <- vapply(mine, `[[`, 0, "loglik")
  best$spike_share <- max(vapply(mine, `[[`, 0, "spike_share"))
  best$seconds <- sum(vapply(mine, `[[`, 0, "seconds"))
  best
})

cat(sprintf("# reference maxima, best of tries = %s\n", paste(tries, collapse = ", ")))
for (i in seq_along(cases)) {
  r <- results[[i]]
  cat(sprintf("#   %-18s %-4s log L %11.4f (runs %s)  spike share %.3f  pin %-5s %s %6.1fs  (%s)\n",
              cases[[i]]$name, cases[[i]]$param, r$loglik,
              paste(sprintf("%.2f", r$runs), collapse = " "), r$spike_share, r$pin,
              if (length(r$fix)) paste0("fix ", names(r$fix), "=", r$fix) else "      ",
              r$seconds, paste(signif(r$par, 6), collapse = ", ")))
}
line <- function(i) sprintf('  "%s/%s" = %.4f', cases[[i]]$name, cases[[i]]$param,
                            results[[i]]$loglik)
cat("censored_reference_loglik <- c(\n", paste(vapply(seq_along(cases), line, ""),
                                             collapse = ",\n"), ")\n", sep = "")
# The cases where some run ends on the spike's bound (a density within a
# factor 2 of 1e4 / IQR at an exact value): their likelihood is unbounded.
at_spike <- vapply(results, function(r) r$spike_share > 0.5, NA)
cat("censored_unbounded <- c(\n", paste(sprintf('  "%s/%s"', vapply(cases[at_spike], `[[`, "", "name"),
                                            vapply(cases[at_spike], `[[`, "", "param")),
                                    collapse = ",\n"), ")\n", sep = "")
