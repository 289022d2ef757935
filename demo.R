# A first look at qxdist: F(x) for a few parameter sets of each family,
# computed by the native entry points through .C.
library(qxdist)

distfunc <- function(family, par, x, u1 = 0, u2 = 1, xacc = 1e-10, max_it = 100L) {
  args <- c(as.list(as.double(par)),
            list(u1, u2, xacc, as.integer(max_it), as.double(x),
                 double(length(x)), length(x)))
  out <- do.call(.C, c(list(paste0("qx_", family, "_distfunc")), args,
                       list(PACKAGE = "qxdist")))
  out[[length(par) + 6L]]
}

show <- function(family, par, x) {
  cat(sprintf("\n%s  parameters (%s)\n", toupper(family), paste(par, collapse = ", ")))
  print(data.frame(x = x, `F(x)` = distfunc(family, par, x), check.names = FALSE),
        digits = 10, row.names = FALSE)
}

show("fmkl", c(0, 1, 0, 0), c(-3, -1, 0, 1, 3))          # logistic
show("fmkl", c(0, 2, 1, 1), c(-0.4, -0.1, 0, 0.25))       # uniform on [-0.5, 0.5]
show("fmkl", c(0, 1, -0.1, 0.2), c(-10, 0, 2, 4.9))       # heavy lower tail
show("rs", c(0, 0.1975, 0.1349, 0.1349), c(-2, -1, 0, 1, 2))  # close to normal
show("fm5", c(0, 1, 0.2, 0.3, 0.4), c(-2, 0, 1, 2))
show("vsk", c(0, 1, 0.5, 0), c(-2, 0, 2))                 # logistic, scale 1/2
show("vsk", c(1, 2, 0.8, 0.3), c(0, 1, 3, 6))
