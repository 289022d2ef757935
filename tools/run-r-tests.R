# Runs the testthat suite against the installed package and writes the
# number of passed and failed tests, one per line, to the file named by the
# first argument.
library(testthat)
# This is the project's own run, not CRAN's: tests that CRAN skips run too.
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
library(qxdist)
counts_file <- commandArgs(trailingOnly = TRUE)[1]
results <- as.data.frame(test_dir("tests/testthat", package = "qxdist",
                                  load_package = "installed",
                                  reporter = ProgressReporter$new(show_praise = FALSE),
                                  stop_on_failure = FALSE))
# A warning that a test does not expect fails it.
bad <- results$failed > 0 | results$error | results$warning > 0
writeLines(as.character(c(sum(!bad & !results$skipped), sum(bad))), counts_file)
if (sum(bad) > 0) quit(save = "no", status = 1)
