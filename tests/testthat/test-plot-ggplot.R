# The ggplot2 pictures of a bootstrap and of the ratio diagrams: the layers
# that carry the base plots' content, with that content as data, drawn
# without warnings.
skip_if_not_installed("ggplot2")

# A layer's geom by its class (a geom with its own legend key is a subclass).
geoms <- function(g) vapply(g$layers, function(l) grep("^Geom", class(l$geom), value = TRUE)[1], "")

# Draws a ggplot on a null device; a warning fails the test.
draws_cleanly <- function(g) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_warning(print(g))
}

set.seed(5)
fit <- qx_fit(rqx(60, c(0, 1, 0.1, -0.2)), "fmkl", "lmom")
q99 <- function(lambda) c(q99 = qqx(0.99, lambda))
set.seed(6)
boot <- qx_boot(fit, B = 40, statistic = q99, bca = FALSE)

test_that("a bootstrap's estimate: its refits' histogram, percentile interval and estimate", {
  g <- ggplot2::autoplot(boot, "q99")
  expect_s3_class(g, "ggplot")
  expect_identical(geoms(g), c("GeomRect", "GeomVline", "GeomVline"))
  # the legend names the two lines
  expect_identical(sort(unique(ggplot2::layer_data(g, 2L)$colour)), qxdist:::fit_colours$reference)
  expect_setequal(ggplot2::ggplot_build(g)$plot$scales$get_scales("colour")$get_labels(),
                  c("the fit's estimate", "95% percentile interval"))
  built <- ggplot2::ggplot_build(g)$data
  # the bars hold every refit: their areas sum to 1
  expect_equal(sum((built[[1]]$xmax - built[[1]]$xmin) * built[[1]]$ymax), 1)
  expect_equal(sort(built[[2]]$xintercept), unname(confint(boot, "q99")[1, ]))
  expect_equal(built[[3]]$xintercept, unname(boot$estimate["q99"]))
  expect_identical(g$labels$title, "Parametric bootstrap: 40 of 40 refits")
  draws_cleanly(g + ggplot2::theme_minimal())
})

test_that("several estimates: their pairs below the diagonal, histograms on it, correlations above", {
  parm <- c("l3", "l4", "q99")
  g <- ggplot2::autoplot(boot, parm) & ggplot2::theme_minimal()
  expect_identical(geoms(g), c("GeomRect", "GeomVline", "GeomVline", "GeomPoint", "GeomPoint",
                               "GeomText"))
  # no empty panel: every one of the 3 x 3 panels has a layer's data
  built <- ggplot2::ggplot_build(g)$data
  expect_setequal(unlist(lapply(built, function(d) unique(d$PANEL))), 1:9)
  r <- g$layers[[6]]$data
  expect_identical(r$label[r$row == "l3" & r$col == "q99"],
                   sprintf("r = %.2f", cor(boot$replicates[, "l3"], boot$replicates[, "q99"])))
  png <- withr::local_tempfile(fileext = ".png")
  expect_no_warning(ggplot2::ggsave(png, g, width = 5, height = 5, dpi = 30))
  expect_gt(file.size(png), 1000)
  cloud <- g$layers[[4]]$data
  # three pairs of the forty refits, each point at its refit's values
  expect_identical(nrow(cloud), 3L * 40L)
  pair <- cloud[cloud$row == "q99" & cloud$col == "l3", ]
  expect_equal(pair$x, unname(boot$replicates[, "l3"]))
  expect_equal(pair$y, unname(boot$replicates[, "q99"]))
  marks <- g$layers[[5]]$data
  expect_equal(marks$y[marks$row == "l4"], unname(boot$estimate["l4"]))
  expect_identical(levels(cloud$row), parm)
  draws_cleanly(g)
})

test_that("a ratio diagram: bound, regions, curves, named and marked points", {
  d <- qx_lmrd(fit, param = c("fmkl", "vsk"), plot = FALSE)
  expect_s3_class(d, "qx_ratio_diagram")
  g <- ggplot2::autoplot(d)
  expect_s3_class(g, "ggplot")
  curves <- qxdist:::lmoment_curves()
  expect_identical(geoms(g), c("GeomRibbon", "GeomLine", "GeomText",
                               rep("GeomPolygon", 4), rep("GeomPath", length(curves)),
                               "GeomPoint", "GeomText", "GeomPoint"))
  # the regions largest first, each outline the stored one
  outline <- g$layers[[7]]$data
  expect_identical(unique(outline$region), "VSK")
  stored <- qxdist:::family_regions$lmoments$vsk[[1]]
  expect_equal(outline$y[outline$piece == 1], stored$y)
  # the sample's point and the fit's
  marked <- g$layers[[length(g$layers)]]$data
  expect_equal(marked$y, c(unname(sample_lmoments(fit$data)["t4"]),
                           unname(qx_lmoments(coef(fit))["t4"])))
  draws_cleanly(g)
})

test_that("the moment diagram without families or key keeps only what was asked", {
  g <- ggplot2::autoplot(qx_mrd(param = "rs", families = FALSE, legend = FALSE, plot = FALSE))
  expect_identical(geoms(g), c("GeomRibbon", "GeomLine", "GeomText", "GeomPolygon", "GeomPolygon"))
  expect_identical(g$theme$legend.position, "none")
  expect_identical(ggplot2::ggplot_build(g)$layout$coord$limits$y, c(1, 13))
  draws_cleanly(g)
})
