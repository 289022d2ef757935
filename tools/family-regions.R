# Computes the regions of the (t3, t4) and (skewness, kurtosis) planes that
# each parameterisation attains, as outlines for qx_lmrd() and qx_mrd(), and
# stores them in R/sysdata.rda.  Run from the project root after an install:
#   R_LIBS=$PWD/.lib Rscript --vanilla tools/family-regions.R
# With QXDIST_REGION_WORKERS=13 it took 70 s on a 15-core machine (the
# moments of each grid point are quadratures); two workers, the default,
# take several minutes.  The package itself only draws the stored outlines.
#
# Method: the shape exponents run over a grid that is dense near the lowest
# exponent at which the ratios exist (-1 for L-moments, -1/4 for the
# kurtosis) and reaches far into bounded tails (exponents up to 1000).  Each grid cell is split in
# two triangles, whose images under the map shapes -> ratios are painted onto
# a raster of the diagram.  A triangle whose image is large on the raster
# (the map stretches near the lowest exponent) or that has a corner outside
# the valid parameter sets is split in four, down to a few levels, so the
# painted cells cover the region without the holes that a cloud of points
# leaves.  Each cell is painted with the share of it that the images cover
# (from a finer raster of sub-cells), not just whether its centre is
# covered: a cell's share varies smoothly as an edge moves across it, so
# the outline follows an edge between the cells' centres.  (Painted by
# centres alone, an edge that runs nearly along a row of cells is drawn
# along that row and then steps by a whole cell: the stairs that the lower
# edge of the L-moment diagram once had.)  Holes of a few cells that remain
# are filled, specks dropped, the raster smoothed once, and its 0.5 contour
# is the outline.  The painted
# rasters are kept in out/family-region-masks.rds; with
# QXDIST_REGION_MASKS=reuse the outlines are redrawn from them in seconds.
library(qxdist)
library(parallel)
# Worker processes for the quadratures; QXDIST_REGION_WORKERS sets them.
workers <- as.integer(Sys.getenv("QXDIST_REGION_WORKERS", "2"))

# Exponents: p = lowest + exp(s) on an even grid in s, up to 1000.  As an
# exponent grows its term shrinks to a constant, and the ratios approach
# those of the other term alone, which make part of a region's edge (FMKL's
# kinks near t3 = +-0.55 lie there); by 1000 they are within a raster cell of
# that limit.  The moment diagram's window ends at a kurtosis of 13, which
# symmetric shapes pass at about -0.17, so its grid starts at -0.22.
highest_exponent <- 1000
exponents <- function(lowest, first, n)
  lowest + exp(seq(log(first - lowest), log(highest_exponent - lowest), length.out = n))

windows <- list(lmoments = list(x = c(-1, 1), y = c(-0.25, 1), nx = 241L, ny = 151L),
                moments = list(x = c(-3, 3), y = c(1, 13), nx = 241L, ny = 241L))
grids <- list(lmoments = exponents(-1, -0.999, 101L), moments = exponents(-0.25, -0.22, 51L))

# A triangle is split while its image spans more than this share of the
# window, for at most split_levels levels (4^3 = 64 pieces).
split_share <- 1 / 30
split_levels <- 3L
# Each cell of the raster is painted from sub_cells x sub_cells sub-cells,
# which resolves an edge to a sixth of a cell, well inside the outline's
# line width.
sub_cells <- 6L
# Holes of fewer cells than this are artefacts of the raster and filled;
# painted pieces of fewer cells are dropped.
speck_cells <- 60L
# Outlines of fewer points are dropped.
outline_points <- 12L

# Shape grids of each parameterisation: a list of (rows, cols, lambda(a, b))
# slices.  Location 0 and scale 1 (RS: l2 of the sign that makes the set
# valid).  FM5's l5 runs over [-1, 1], the range of its iterative fits.
slices <- function(p, kind) {
  fmkl <- function(a, b) c(0, 1, a, b)
  rs <- function(a, b) {
    for (l2 in c(1, -1)) if (qx_valid(c(0, l2, a, b), "rs")) return(c(0, l2, a, b))
    NULL
  }
  fm5 <- function(l5) function(a, b) c(0, 1, a, b, l5)
  vsk <- function(delta, l) c(0, 1, delta, l)
  # RS exponents of either sign: the negative ones give heavy tails, the
  # positive ones bounded tails; 0 removes the term.  RS's weights are its
  # exponents, so near 0 the ratios depend on the exponents' ratio rather
  # than on their size: there the grid runs evenly in log |p| down to 1e-4.
  tiny <- 10^seq(-4, log10(0.03), length.out = 13L)
  rs_p <- sort(unique(c(p[p < 0], -tiny, 0, tiny, -p[p < 0 & p > -1], p[p > 0])))
  l5 <- if (kind == "lmoments") seq(-1, 1, by = 0.25) else seq(-1, 1, by = 0.5)
  list(fmkl = list(list(p, p, fmkl)),
       rs = list(list(rs_p, rs_p, rs)),
       fm5 = lapply(l5, function(v) list(p, p, fm5(v))),
       vsk = list(list(seq(0, 1, length.out = 41L), p, vsk)))
}

ratios <- function(lambda, param, kind) {
  if (is.null(lambda) || !qx_valid(lambda, param)) return(c(NA, NA))
  v <- if (kind == "lmoments") qx_lmoments(lambda, param)[c("t3", "t4")]
       else qx_moments(lambda, param)[c("skewness", "kurtosis")]
  v <- unname(v)
  if (any(!is.finite(v))) c(NA, NA) else v
}

# Linear indices of the raster cells whose centres lie in the triangle with
# corners (tx, ty), and the cell of its centroid.
triangle_cells <- function(win, tx, ty) {
  cx <- seq(win$x[1], win$x[2], length.out = win$nx)
  cy <- seq(win$y[1], win$y[2], length.out = win$ny)
  hx <- diff(win$x) / (win$nx - 1)
  hy <- diff(win$y) / (win$ny - 1)
  out <- integer(0)
  i <- which(cx >= min(tx) - hx & cx <= max(tx) + hx)
  j <- which(cy >= min(ty) - hy & cy <= max(ty) + hy)
  d <- (ty[2] - ty[3]) * (tx[1] - tx[3]) + (tx[3] - tx[2]) * (ty[1] - ty[3])
  if (length(i) && length(j) && d != 0) {
    gx <- rep(cx[i], length(j)); gy <- rep(cy[j], each = length(i))
    a <- ((ty[2] - ty[3]) * (gx - tx[3]) + (tx[3] - tx[2]) * (gy - ty[3])) / d
    b <- ((ty[3] - ty[1]) * (gx - tx[3]) + (tx[1] - tx[3]) * (gy - ty[3])) / d
    inside <- a >= 0 & b >= 0 & a + b <= 1
    out <- (rep(i, length(j)) + (rep(j, each = length(i)) - 1L) * win$nx)[inside]
  }
  ci <- round((mean(tx) - win$x[1]) / hx) + 1; cj <- round((mean(ty) - win$y[1]) / hy) + 1
  if (ci >= 1 && ci <= win$nx && cj >= 1 && cj <= win$ny) out <- c(out, ci + (cj - 1) * win$nx)
  out
}

# Cells covered by the image of the shape triangle with corners s (a 3 x 2
# matrix of shapes) whose ratios are r (3 x 2), splitting it where needed.
image_cells <- function(s, r, map, win, level = 0L) {
  outside <- function(v, lim) all(v < lim[1]) || all(v > lim[2])
  if (!anyNA(r) && (outside(r[, 1], win$x) || outside(r[, 2], win$y))) return(integer(0))
  large <- anyNA(r) || diff(range(r[, 1])) > split_share * diff(win$x) ||
    diff(range(r[, 2])) > split_share * diff(win$y)
  if (!large) return(triangle_cells(win, r[, 1], r[, 2]))
  if (level >= split_levels) {
    if (anyNA(r) || diff(range(r[, 1])) > 0.1 * diff(win$x) || diff(range(r[, 2])) > 0.1 * diff(win$y))
      return(integer(0))                       # straddles a singularity of the map
    return(triangle_cells(win, r[, 1], r[, 2]))
  }
  mid <- rbind((s[1, ] + s[2, ]) / 2, (s[2, ] + s[3, ]) / 2, (s[3, ] + s[1, ]) / 2)
  rm <- t(apply(mid, 1, map))
  S <- rbind(s, mid); R <- rbind(r, rm)       # corners 1-3, midpoints 4-6
  pieces <- list(c(1, 4, 6), c(4, 2, 5), c(6, 5, 3), c(4, 5, 6))
  unlist(lapply(pieces, function(k) image_cells(S[k, ], R[k, , drop = FALSE], map, win, level + 1L)))
}

# Connected components (4-neighbour) of the cells where m is TRUE, as a
# matrix of labels (0 where FALSE).
components <- function(m) {
  lab <- matrix(0L, nrow(m), ncol(m))
  lab[m] <- seq_len(sum(m))
  repeat {
    old <- lab
    shift <- function(a, di, dj) {
      b <- matrix(0L, nrow(a), ncol(a))
      ri <- seq_len(nrow(a)); ci <- seq_len(ncol(a))
      src_i <- ri - di; src_j <- ci - dj
      ok_i <- src_i >= 1 & src_i <= nrow(a); ok_j <- src_j >= 1 & src_j <= ncol(a)
      b[ri[ok_i], ci[ok_j]] <- a[src_i[ok_i], src_j[ok_j]]
      b
    }
    for (d in list(c(1, 0), c(-1, 0), c(0, 1), c(0, -1))) {
      n <- shift(lab, d[1], d[2])
      lab <- ifelse(m & n > lab, n, lab)
    }
    if (identical(lab, old)) break
  }
  lab
}

# Drops painted specks and fills small holes (components of unpainted cells
# that do not touch the window's edge).
clean_mask <- function(mask) {
  painted <- components(mask > 0)
  sizes <- table(painted[painted > 0])
  mask[painted %in% as.integer(names(sizes)[sizes < speck_cells])] <- 0
  empty <- components(mask == 0)
  edge <- unique(c(empty[1, ], empty[nrow(empty), ], empty[, 1], empty[, ncol(empty)]))
  sizes <- table(empty[empty > 0])
  holes <- as.integer(names(sizes)[sizes < speck_cells])
  mask[empty %in% setdiff(holes, edge)] <- 1
  mask
}

# The raster of sub-cells of a window: sub_cells of them across each cell,
# centred in it.
sub_window <- function(win) {
  hx <- diff(win$x) / (win$nx - 1)
  hy <- diff(win$y) / (win$ny - 1)
  edge <- (1 - 1 / sub_cells) / 2
  list(x = win$x + c(-1, 1) * edge * hx, y = win$y + c(-1, 1) * edge * hy,
       nx = win$nx * sub_cells, ny = win$ny * sub_cells)
}

# The share of each cell that the images of a parameterisation's shapes
# cover: painted on the sub-cells, then averaged over each cell's block.
region_mask <- function(param, kind) {
  win <- sub_window(windows[[kind]])
  mask <- matrix(0, win$nx, win$ny)
  for (sl in slices(grids[[kind]], kind)[[param]]) {
    rows <- sl[[1]]; cols <- sl[[2]]; lam <- sl[[3]]
    map <- function(shape) ratios(lam(shape[1], shape[2]), param, kind)
    grid <- expand.grid(i = seq_along(rows), j = seq_along(cols))
    v <- mclapply(seq_len(nrow(grid)), function(k) map(c(rows[grid$i[k]], cols[grid$j[k]])),
                  mc.cores = workers)
    X <- matrix(vapply(v, `[`, 0, 1), length(rows)); Y <- matrix(vapply(v, `[`, 0, 2), length(rows))
    cells <- expand.grid(a = seq_len(length(rows) - 1L), b = seq_len(length(cols) - 1L))
    painted <- mclapply(seq_len(nrow(cells)), function(k) {
      a <- cells$a[k]; b <- cells$b[k]
      corners <- list(c(a, b), c(a + 1L, b), c(a + 1L, b + 1L), c(a, b + 1L))
      unlist(lapply(list(corners[c(1, 2, 3)], corners[c(1, 3, 4)]), function(tri) {
        s <- t(vapply(tri, function(k) c(rows[k[1]], cols[k[2]]), c(0, 0)))
        r <- t(vapply(tri, function(k) c(X[k[1], k[2]], Y[k[1], k[2]]), c(0, 0)))
        image_cells(s, r, map, win)
      }))
    }, mc.cores = workers)
    mask[unique(unlist(painted))] <- 1
  }
  coarse <- windows[[kind]]
  blocks <- array(mask, c(sub_cells, coarse$nx, sub_cells, coarse$ny))
  apply(blocks, c(2L, 4L), mean)
}

# The outline of a painted mask (each cell's covered share): cleaned,
# smoothed once by a 3 x 3 average
# (which takes out the raster's staircase), and contoured at 0.5 with a
# border of empty cells around the window, so that a region that runs off
# the window's edge is closed just outside it rather than by a chord.
mask_outline <- function(mask, kind) {
  win <- windows[[kind]]
  mask <- clean_mask(mask)
  hx <- diff(win$x) / (win$nx - 1)
  hy <- diff(win$y) / (win$ny - 1)
  padded <- matrix(0, win$nx + 4L, win$ny + 4L)
  padded[3:(win$nx + 2L), 3:(win$ny + 2L)] <- mask
  smooth <- Reduce(`+`, lapply(-1:1, function(di) Reduce(`+`, lapply(-1:1, function(dj)
    padded[pmin(pmax(seq_len(nrow(padded)) + di, 1L), nrow(padded)),
           pmin(pmax(seq_len(ncol(padded)) + dj, 1L), ncol(padded))])))) / 9
  smooth[c(1L, nrow(smooth)), ] <- 0
  smooth[, c(1L, ncol(smooth))] <- 0
  lines <- contourLines(seq(win$x[1] - 2 * hx, win$x[2] + 2 * hx, length.out = win$nx + 4L),
                        seq(win$y[1] - 2 * hy, win$y[2] + 2 * hy, length.out = win$ny + 4L),
                        smooth, levels = 0.5)
  # Pieces of a few points are notches of the raster along the window's edge.
  lines <- Filter(function(l) length(l$x) >= outline_points, lines)
  # Stored to 4 digits, a vertex that rounds onto the one before it is dropped.
  lapply(lines, function(l) {
    x <- signif(l$x, 4); y <- signif(l$y, 4)
    kept <- c(TRUE, diff(x) != 0 | diff(y) != 0)
    list(x = x[kept], y = y[kept])
  })
}

# The painted masks are kept in out/, so that the outlines can be redrawn
# from them (QXDIST_REGION_MASKS=reuse) without the quadratures; with
# QXDIST_REGION_REDO=rs,vsk (say) those parameterisations are painted again.
mask_file <- file.path("out", "family-region-masks.rds")
reuse <- identical(Sys.getenv("QXDIST_REGION_MASKS"), "reuse") && file.exists(mask_file)
redo <- strsplit(Sys.getenv("QXDIST_REGION_REDO"), ",")[[1]]
masks <- if (reuse) readRDS(mask_file) else list()

family_regions <- list()
for (kind in names(windows)) {
  family_regions[[kind]] <- list()
  for (param in c("fmkl", "rs", "fm5", "vsk")) {
    t0 <- Sys.time()
    if (!reuse || param %in% redo) masks[[kind]][[param]] <- region_mask(param, kind)
    family_regions[[kind]][[param]] <- mask_outline(masks[[kind]][[param]], kind)
    cat(kind, param, length(family_regions[[kind]][[param]]), "outline(s),",
        format(Sys.time() - t0, digits = 3), "\n")
  }
}
dir.create("out", showWarnings = FALSE)
if (!reuse || length(redo)) saveRDS(masks, mask_file)
family_regions$windows <- windows
save(family_regions, file = "R/sysdata.rda", compress = "xz", version = 2)
