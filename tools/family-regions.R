# Computes the regions of the (t3, t4) and (skewness, kurtosis) planes that
# each parameterisation attains, as outlines for qx_lmrd() and qx_mrd(), and
# stores them in R/sysdata.rda.  Run from the project root after an install:
#   R_LIBS=$PWD/.lib Rscript --vanilla tools/family-regions.R
# It takes a few minutes (the moments of each grid point are quadratures);
# the package itself only draws the stored outlines.
#
# Method: the shape exponents run over a grid that is dense near the lowest
# exponent at which the ratios exist (-1 for L-moments, -1/4 for the
# kurtosis) and reaches far into bounded tails.  Each grid cell is split in
# two triangles, whose images under the map shapes -> ratios are painted onto
# a raster of the diagram: a triangle's image is approximately the image of
# the shapes inside it, so the painted cells cover the region without the
# holes that a cloud of points leaves where the map stretches.  The raster is
# smoothed once and its 0.5 contour is the outline.
library(qxdist)
library(parallel)
workers <- 2L

# Exponents: p = lowest + exp(s) on an even grid in s, from just above the
# lowest exponent to 40 (beyond it a bounded tail hardly changes).
exponents <- function(lowest, n) lowest + exp(seq(log(1e-3), log(40 - lowest), length.out = n))

windows <- list(lmoments = list(x = c(-1, 1), y = c(-0.25, 1), nx = 241L, ny = 151L),
                moments = list(x = c(-3, 3), y = c(1, 13), nx = 241L, ny = 241L))

# Shape grids of each parameterisation: a list of (rows, cols, lambda(i, j))
# slices.  Location 0 and scale 1 (RS: l2 of the sign that makes the set
# valid).  FM5's l5 runs over [-1, 1], the range of its iterative fits.
slices <- function(p) {
  fmkl <- function(a, b) c(0, 1, a, b)
  rs <- function(a, b) {
    for (l2 in c(1, -1)) if (qx_valid(c(0, l2, a, b), "rs")) return(c(0, l2, a, b))
    NULL
  }
  fm5 <- function(l5) function(a, b) c(0, 1, a, b, l5)
  vsk <- function(delta, l) c(0, 1, delta, l)
  list(fmkl = list(list(p, p, fmkl)),
       rs = list(list(c(rev(-p[p > -1 & p < 0]), 0, p), c(rev(-p[p > -1 & p < 0]), 0, p), rs)),
       fm5 = lapply(seq(-1, 1, by = 0.25), function(l5) list(p, p, fm5(l5))),
       vsk = list(list(seq(0, 1, length.out = 61L), p, vsk)))
}

ratios <- function(lambda, param, kind) {
  if (is.null(lambda) || !qx_valid(lambda, param)) return(c(NA, NA))
  v <- if (kind == "lmoments") qx_lmoments(lambda, param)[c("t3", "t4")]
       else qx_moments(lambda, param)[c("skewness", "kurtosis")]
  unname(v)
}

# Cells of the raster whose centres lie in the triangle (or the one holding
# its centroid when it is smaller than a cell).
paint_triangle <- function(mask, win, tx, ty) {
  cx <- seq(win$x[1], win$x[2], length.out = win$nx)
  cy <- seq(win$y[1], win$y[2], length.out = win$ny)
  hx <- diff(win$x) / (win$nx - 1)
  hy <- diff(win$y) / (win$ny - 1)
  i <- which(cx >= min(tx) - hx & cx <= max(tx) + hx)
  j <- which(cy >= min(ty) - hy & cy <= max(ty) + hy)
  if (length(i) && length(j)) {
    gx <- rep(cx[i], length(j)); gy <- rep(cy[j], each = length(i))
    d <- (ty[2] - ty[3]) * (tx[1] - tx[3]) + (tx[3] - tx[2]) * (ty[1] - ty[3])
    if (d != 0) {
      a <- ((ty[2] - ty[3]) * (gx - tx[3]) + (tx[3] - tx[2]) * (gy - ty[3])) / d
      b <- ((ty[3] - ty[1]) * (gx - tx[3]) + (tx[1] - tx[3]) * (gy - ty[3])) / d
      inside <- a >= 0 & b >= 0 & a + b <= 1
      mask[cbind(rep(i, length(j)), rep(j, each = length(i)))[inside, , drop = FALSE]] <- 1
    }
  }
  ci <- round((mean(tx) - win$x[1]) / hx) + 1; cj <- round((mean(ty) - win$y[1]) / hy) + 1
  if (ci >= 1 && ci <= win$nx && cj >= 1 && cj <= win$ny) mask[ci, cj] <- 1
  mask
}

# A triangle much larger than the window's tenth straddles a singularity of
# the map; its image is not what linear interpolation paints.
too_large <- function(tx, ty, win) diff(range(tx)) > diff(win$x) / 10 || diff(range(ty)) > diff(win$y) / 10

outline <- function(param, kind) {
  win <- windows[[kind]]
  p <- exponents(if (kind == "lmoments") -1 else -0.25, if (kind == "lmoments") 121L else 61L)
  mask <- matrix(0, win$nx, win$ny)
  for (sl in slices(p)[[param]]) {
    rows <- sl[[1]]; cols <- sl[[2]]; lam <- sl[[3]]
    grid <- expand.grid(i = seq_along(rows), j = seq_along(cols))
    v <- mclapply(seq_len(nrow(grid)), function(k)
      ratios(lam(rows[grid$i[k]], cols[grid$j[k]]), param, kind), mc.cores = workers)
    X <- matrix(vapply(v, `[`, 0, 1), length(rows)); Y <- matrix(vapply(v, `[`, 0, 2), length(rows))
    for (a in seq_len(length(rows) - 1L)) for (b in seq_len(length(cols) - 1L)) {
      corners <- list(c(a, b), c(a + 1L, b), c(a + 1L, b + 1L), c(a, b + 1L))
      for (tri in list(corners[c(1, 2, 3)], corners[c(1, 3, 4)])) {
        tx <- vapply(tri, function(k) X[k[1], k[2]], 0)
        ty <- vapply(tri, function(k) Y[k[1], k[2]], 0)
        if (anyNA(c(tx, ty)) || too_large(tx, ty, win)) next
        mask <- paint_triangle(mask, win, tx, ty)
      }
    }
  }
  # One 3 x 3 average smooths the raster's staircase.
  padded <- matrix(0, win$nx + 2L, win$ny + 2L)
  padded[2:(win$nx + 1L), 2:(win$ny + 1L)] <- mask
  smooth <- Reduce(`+`, lapply(0:2, function(di) Reduce(`+`, lapply(0:2, function(dj)
    padded[1:win$nx + di, 1:win$ny + dj])))) / 9
  lines <- contourLines(seq(win$x[1], win$x[2], length.out = win$nx),
                        seq(win$y[1], win$y[2], length.out = win$ny), smooth, levels = 0.5)
  lapply(lines, function(l) list(x = signif(l$x, 4), y = signif(l$y, 4)))
}

family_regions <- list()
for (kind in names(windows)) {
  family_regions[[kind]] <- list()
  for (param in c("fmkl", "rs", "fm5", "vsk")) {
    t0 <- Sys.time()
    family_regions[[kind]][[param]] <- outline(param, kind)
    cat(kind, param, length(family_regions[[kind]][[param]]), "outline(s),",
        format(Sys.time() - t0, digits = 3), "\n")
  }
}
family_regions$windows <- windows
save(family_regions, file = "R/sysdata.rda", compress = "xz", version = 2)
