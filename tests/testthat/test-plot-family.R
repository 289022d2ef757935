# The pictures of the family: they draw, return what they say, and the
# stored regions contain the parameter sets they claim to attain.

on_null_device <- function(code) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  code
}

# Whether points lie inside a region given as outlines (even-odd rule).
inside_region <- function(px, py, pieces) {
  crossings <- 0
  for (l in pieces) {
    n <- length(l$x)
    j <- c(n, seq_len(n - 1L))
    for (k in seq_len(n)) {
      x1 <- l$x[k]; y1 <- l$y[k]; x2 <- l$x[j[k]]; y2 <- l$y[j[k]]
      straddles <- (y1 > py) != (y2 > py)
      cross_x <- x1 + (py - y1) * (x2 - x1) / (y2 - y1)
      crossings <- crossings + (straddles & px < cross_x)
    }
  }
  crossings %% 2 == 1
}

test_that("the diagrams and the parameter-set plot draw and return invisibly", {
  set.seed(3)
  x <- rqx(200, c(0, 1, 0.1, -0.2))
  on_null_device({
    expect_invisible(qx_lmrd())
    pts <- expect_invisible(qx_lmrd(x, param = "fmkl"))
    expect_identical(pts$x, unname(sample_lmoments(x)["t3"]))
    expect_identical(pts$y, unname(sample_lmoments(x)["t4"]))
    expect_invisible(qx_mrd(param = character(0), families = FALSE, legend = FALSE))
    d <- qx_dist(c(0, 0.1975, 0.1349, 0.1349), "rs")
    pts <- expect_invisible(qx_mrd(d, param = "rs"))
    expect_identical(c(pts$x, pts$y), unname(qx_moments(d$lambda, "rs")[c("skewness", "kurtosis")]))
    expect_identical(expect_invisible(plot(d)), d)
    expect_invisible(plot(qx_dist(c(0, 1, 0.3, -0.1), "vsk"), which = 3))
  })
})

test_that("a diagram kept with plot = FALSE draws nothing, and plot() draws it later", {
  devices <- grDevices::dev.list()
  d <- qx_mrd(c(1, 2, 2.5, 7), param = "vsk", plot = FALSE)
  expect_identical(grDevices::dev.list(), devices)
  expect_s3_class(d, "qx_ratio_diagram")
  expect_identical(attr(d, "param"), "vsk")
  expect_identical(on_null_device(expect_invisible(plot(d))), d)
})

test_that("a fit's point and its sample's are marked", {
  set.seed(4)
  fit <- qx_fit(rqx(300, c(0, 1, 0.2, 0.1)), "fmkl", "lmom")
  pts <- on_null_device(qx_lmrd(fit))
  expect_identical(nrow(pts), 2L)
  expect_equal(pts$y[2], unname(qx_lmoments(coef(fit))["t4"]))
})

test_that("parameter sets of each family lie inside its stored region, and the impossible side outside", {
  cases <- list(
    list(param = "fmkl", lambda = list(c(0, 1, 0.1, -0.2), c(0, 1, 2, 0.5), c(0, 1, -0.5, 0.3))),
    list(param = "rs", lambda = list(c(0, 0.1975, 0.1349, 0.1349), c(0, 1, 0.5, 3))),
    list(param = "fm5", lambda = list(c(0, 1, 0.2, 0.3, 0.4), c(0, 1, -0.2, 1, -0.8))),
    list(param = "vsk", lambda = list(c(0, 1, 0.3, -0.1), c(0, 1, 0.8, 0.5))))
  for (case in cases) {
    r <- vapply(case$lambda, function(l) qx_lmoments(l, case$param)[c("t3", "t4")], c(0, 0))
    pieces <- qxdist:::family_regions$lmoments[[case$param]]
    expect_true(all(inside_region(r[1, ], r[2, ], pieces)), label = case$param)
    # just above the lower bound for every distribution no family reaches
    expect_false(inside_region(0, -0.2, pieces), label = case$param)
  }
  m <- qx_moments(c(0, 1, 0.1, 0.1))[c("skewness", "kurtosis")]
  expect_true(inside_region(m[1], m[2], qxdist:::family_regions$moments$fmkl))
})

# Distance from a point to the nearest outline vertex, in shares of the
# window: the outlines are accurate to about a raster cell.
distance_to_outline <- function(px, py, pieces, window) {
  sqrt(min(vapply(pieces, function(l)
    min(((l$x - px) / diff(window$x))^2 + ((l$y - py) / diff(window$y))^2), 0)))
}
outline_tolerance <- 0.01

test_that("random parameter sets of each family have L-moment ratios in its stored region", {
  set.seed(8)
  window <- qxdist:::family_regions$windows$lmoments
  # shapes from the lowest at which the ratios exist (-1) to 1000, half of
  # them heavy-tailed, half bounded on a logarithmic scale
  bounded <- function() exp(runif(1, log(1e-4), log(1000)))
  shape <- function() if (runif(1) < 0.5) -runif(1) else bounded()
  draw <- list(fmkl = function() c(0, 1, shape(), shape()),
               fm5 = function() c(0, 1, shape(), shape(), runif(1, -1, 1)),
               vsk = function() c(0, 1, runif(1), shape()),
               # RS: both exponents of one sign, with the sign of l2 to match
               rs = function() if (runif(1) < 0.5) c(0, 1, bounded(), bounded())
                               else c(0, -1, -runif(1), -runif(1)))
  for (param in names(draw)) {
    pieces <- qxdist:::family_regions$lmoments[[param]]
    r <- vapply(1:60, function(i) qx_lmoments(draw[[param]](), param)[c("t3", "t4")], c(0, 0))
    shown <- r[1, ] > window$x[1] & r[1, ] < window$x[2] & r[2, ] < window$y[2]
    ok <- inside_region(r[1, shown], r[2, shown], pieces) |
      vapply(which(shown), function(k) distance_to_outline(r[1, k], r[2, k], pieces, window), 0) <
        outline_tolerance
    expect_true(all(ok), label = param)
  }
})

test_that("bad arguments are errors that name them", {
  on_null_device({
    expect_error(qx_lmrd(param = "fmk1"), "'param'")
    expect_error(qx_lmrd(xlim = c(1, 0)), "'xlim'")
    expect_error(qx_mrd(legend = NA), "'legend'")
    expect_error(qx_mrd(plot = "no"), "'plot'")
    expect_error(qx_lmrd(factor(1:3)), "'x'")
    expect_error(plot(qx_dist(c(0, 1, 0, 0)), which = 4), "'which'")
  })
  expect_error(qx_dist(c(0, -1, 0, 0)), "'lambda'")
})

test_that("the stored outlines are smooth along the regions' lower edges", {
  # Painted by whether each raster cell's centre was covered, the lower
  # edges ran along a row of cells and then stepped by a whole cell: turns
  # of 20 to 46 degrees between steps one cell long.  A smooth edge turns
  # by a few degrees per cell.
  largest_turn <- function(outline, window) {
    x <- (outline$x - window$x[1]) / diff(window$x)
    y <- (outline$y - window$y[1]) / diff(window$y)
    arc <- c(0, cumsum(sqrt(diff(x)^2 + diff(y)^2)))
    moved <- c(TRUE, diff(arc) > 0)                     # a closed outline repeats its start
    x <- x[moved]; y <- y[moved]; arc <- arc[moved]
    at <- seq(0, max(arc), by = 1 / window$nx)        # one step per cell
    x <- stats::approx(arc, x, at)$y
    y <- stats::approx(arc, y, at)$y
    heading <- atan2(diff(y), diff(x))
    turn <- abs((diff(heading) + pi) %% (2 * pi) - pi) * 180 / pi
    # the lower edge: the middle half of the window, in its lower half
    lower <- (x > 0.25 & x < 0.75 & y < 0.5)[-c(1L, length(x))]
    max(turn[lower])
  }
  regions <- qxdist:::family_regions
  for (kind in c("lmoments", "moments")) for (param in c("fmkl", "rs", "fm5", "vsk")) {
    outline <- regions[[kind]][[param]][[1]]
    expect_lt(largest_turn(outline, regions$windows[[kind]]), 15, label = paste(kind, param))
  }
})
