# A first look at qxdist: F(x) for sample data in each parameterisation,
# a figure of the density and distribution function of each family, a fit
# with its diagnostics, and the pictures of the family, all written to out/.
library(qxdist)

# Each picture goes to its own PNG file in out/.
dir.create("out", showWarnings = FALSE)
picture <- function(name, width, height, draw) {
  file <- file.path("out", name)
  png(file, width = width, height = height, res = 110, type = "cairo")
  draw()
  invisible(dev.off())
  cat("Picture written to", normalizePath(file), "\n")
}

families <- list(
  list(param = "fmkl", lambda = c(0, 1, 0.1, -0.2), label = "FMKL (0, 1, 0.1, -0.2)"),
  list(param = "rs", lambda = c(0, 0.1975, 0.1349, 0.1349), label = "RS (0, 0.1975, 0.1349, 0.1349)"),
  list(param = "fm5", lambda = c(0, 1, 0.2, 0.3, 0.4), label = "FM5 (0, 1, 0.2, 0.3, 0.4)"),
  list(param = "vsk", lambda = c(0, 1, 0.3, -0.1), label = "VSK (0, 1, 0.3, -0.1)"))

set.seed(2026)
for (f in families) {
  x <- sort(round(rqx(5, f$lambda, f$param), 3))
  cat("\n", f$label, "\n", sep = "")
  print(data.frame(x = x,
                   `F(x)` = pqx(x, f$lambda, f$param),
                   `1 - F(x)` = pqx(x, f$lambda, f$param, lower.tail = FALSE),
                   density = dqx(x, f$lambda, f$param),
                   check.names = FALSE),
        digits = 8, row.names = FALSE)
}

cat("\nFar tails are exact too: FMKL (0, 1, 0, 0) is the logistic law\n")
print(data.frame(x = c(-700, -40, 40),
                 pqx = pqx(c(-700, -40, 40), c(0, 1, 0, 0)),
                 plogis = plogis(c(-700, -40, 40))),
      digits = 15, row.names = FALSE)

cat("\n")
picture("qxdist-demo.png", 1200, 900, function() {
  par(mfrow = c(2, 4), mar = c(4, 4, 3, 1))
  for (f in families) {
    range <- qqx(c(0.005, 0.995), f$lambda, f$param)
    curve(dqx(x, f$lambda, f$param), range[1], range[2], n = 400, lwd = 2,
          col = "steelblue", xlab = "x", ylab = "density", main = f$label,
          cex.main = 0.9)
  }
  for (f in families) {
    range <- qqx(c(0.005, 0.995), f$lambda, f$param)
    curve(pqx(x, f$lambda, f$param), range[1], range[2], n = 400, lwd = 2,
          col = "firebrick", xlab = "x", ylab = "F(x)", main = f$label,
          cex.main = 0.9, ylim = c(0, 1))
  }
})

cat("\nMoments and L-moments of the four sample parameter sets\n")
summaries <- t(vapply(families, function(f)
  c(qx_moments(f$lambda, f$param), qx_lmoments(f$lambda, f$param)), numeric(8)))
rownames(summaries) <- vapply(families, function(f) f$label, "")
print(summaries, digits = 6)

cat("\nFitting 2000 draws from FMKL (0, 1, 0.1, -0.2) by maximum likelihood\n")
set.seed(2027)
draws <- rqx(2000, c(0, 1, 0.1, -0.2))
fit <- qx_fit(draws, "fmkl", "mle")
print(fit)
# A short bootstrap keeps the demo quick; qx_gof's default is B = 200.
print(qx_gof(fit, B = 30))
cat("\n")
picture("qxdist-fit.png", 1200, 1000, function() plot(fit))

cat("\nPictures of the family\n")
picture("qxdist-lmrd.png", 1100, 800, function() qx_lmrd(fit))
picture("qxdist-mrd.png", 1100, 800, function() qx_mrd())
picture("qxdist-dist.png", 1300, 480, function() plot(qx_dist(c(0, 1, 0.1, -0.2), "fmkl")))
picture("qxdist-dist-vsk.png", 1300, 480, function() plot(qx_dist(c(0, 1, 0.3, 0.5), "vsk")))
