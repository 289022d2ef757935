# Fit objects built by hand, and a stand-in for qx_fit, for the code that
# takes a fit apart (diagnostics, bootstrap) without running an optimiser.

# A fit object with the fields the diagnostics and the bootstrap read.
stand_in_fit <- function(x, lambda, param, method = "mle", weights = NULL) {
  n <- if (inherits(x, "qx_grouped")) sum(x$counts) else NROW(x)
  structure(list(estimate = lambda, param = param, method = method,
                 data = x, weights = weights, n = n), class = "qx_fit")
}

# Grouped data as qx_grouped(breaks, counts) holds them.
grouped_data <- function(breaks, counts) {
  structure(list(breaks = breaks, counts = counts), class = "qx_grouped")
}

# Puts fake in the place of qx_fit in the package, and of the refit of an
# iterative fit, until the calling test ends (the replicates then run it,
# under plan(sequential)).
local_fake_fit <- function(fake, env = parent.frame()) {
  force(env)
  ns <- asNamespace("qxdist")
  for (each in c("qx_fit", "refit_iterative")) local({
    name <- each
    real <- get(name, envir = ns)
    unlockBinding(name, ns)
    assign(name, fake, envir = ns)
    withr::defer({
      assign(name, real, envir = ns)
      lockBinding(name, ns)
    }, envir = env)
  })
}
