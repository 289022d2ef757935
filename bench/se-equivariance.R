# Standard errors of every method under a + s x: the largest relative
# difference between the standard errors of a + s x, mapped back (FMKL:
# SE(l1) / s, SE(l2) * s), and those of the same data in standard form,
# over several samples (Inf: standard errors at one scale only).
#   Rscript bench/se-equivariance.R [samples]
library(qxdist)
args <- commandArgs(TRUE)
samples <- if (length(args)) as.integer(args[1]) else 5L
methods <- c("mle", "mps", "qls", "lmom", "moments", "percentile")
maps <- list(c(1e10, 1), c(5e4, 2e4), c(0, 1e5), c(1, 1e-5), c(0, 1e-10))
se_of <- function(data, method) sqrt(diag(vcov(suppressWarnings(qx_fit(data, method = method)))))
worst <- matrix(0, length(methods), length(maps), dimnames = list(methods,
  vapply(maps, function(m) sprintf("(%g, %g)", m[1], m[2]), "")))
for (k in seq_len(samples)) {
  set.seed(100 + k)
  z <- rqx(200, c(0, 1, 0.1, 0.2))
  for (method in methods) for (j in seq_along(maps)) {
    m <- maps[[j]]
    y <- m[1] + m[2] * z
    base <- se_of((y - m[1]) / m[2], method)
    got <- se_of(y, method)
    # a fit without standard errors at both scales (an end on the data, say) agrees
    rel <- if (all(is.na(base) & is.na(got))) 0 else
      max(abs(got / (base * c(m[2], 1 / m[2], 1, 1)) - 1))
    worst[method, j] <- max(worst[method, j], if (is.na(rel)) Inf else rel)
  }
}
print(signif(worst, 2))
