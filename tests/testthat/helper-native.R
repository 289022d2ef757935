# Calls a family's entry point through .C as R code would, returning the
# result slots.  NAOK lets NaN data and parameters through, as the module
# accepts any double.
distfunc <- function(family, par, data, u1 = 0, u2 = 1, xacc = 1e-10,
                     max_it = 100L, n = length(data)) {
  entry <- paste0("qx_", family, "_distfunc")
  args <- c(as.list(as.double(par)),
            list(as.double(u1), as.double(u2), as.double(xacc),
                 as.integer(max_it), as.double(data),
                 double(max(length(data), 1L)), as.integer(n)))
  out <- do.call(.C, c(list(entry), args, list(NAOK = TRUE, PACKAGE = "qxdist")))
  out[[length(par) + 6L]]
}

# Runs R code in a child R process that loads the installed package, since
# what compiled code writes to standard error bypasses R's own sinks.
# Returns what the child wrote to standard output and to standard error.
in_child <- function(code) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(script, out, err)))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "library(qxdist)", code), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = out, stderr = err)
  list(out = readLines(out, warn = FALSE), err = readLines(err, warn = FALSE))
}
