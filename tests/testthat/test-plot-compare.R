# Fits of one data set compared in one picture: the data's layers drawn
# once, each fit's curve or points in its own style and legend entry, for
# plot() and autoplot() of a ranked table and of qx_fits().

panel_layers <- function(panel, role) Filter(function(l) l$role == role, panel$layers)

set.seed(11)
x <- rqx(80, c(0, 1, 0.1, 0.2))
lambdas <- list(fmkl = c(l1 = 0, l2 = 1, l3 = 0.1, l4 = 0.2),
                rs = c(l1 = 0, l2 = 0.2, l3 = 0.14, l4 = 0.14))
fits <- qx_fits(FMKL = stand_in_fit(x, lambdas$fmkl, "fmkl"),
                RS = stand_in_fit(x, lambdas$rs, "rs"))

test_that("complete data: one histogram and ECDF, each fit's density, F, Q-Q and P-P points", {
  panels <- qxdist:::compare_panels(fits)
  expect_identical(names(panels), c("density", "cdf", "qq", "pp"))
  for (p in panels) {
    expect_length(panel_layers(p, "fit1"), 1L)
    expect_length(panel_layers(p, "fit2"), 1L)
  }
  expect_length(panel_layers(panels$density, "histogram"), 1L)
  expect_length(panel_layers(panels$cdf, "data"), 1L)
  # each fit's curve and points are its own distribution's (dqx, qqx by name)
  rs_density <- panel_layers(panels$density, "fit2")[[1L]]
  expect_identical(rs_density$label, "RS")
  expect_equal(rs_density$data$y, drs(rs_density$data$x, 0, 0.2, 0.14, 0.14))
  qq <- panel_layers(panels$qq, "fit1")[[1L]]$data
  expect_equal(qq$y, sort(x))
  expect_equal(qq$x, qfmkl((seq_along(x) - 0.5) / 80, 0, 1, 0.1, 0.2))
  pp <- panel_layers(panels$pp, "fit2")[[1L]]$data
  expect_equal(pp$y, prs(sort(x), 0, 0.2, 0.14, 0.14))
  # the line of equality is a reference, not a fit
  expect_length(panel_layers(panels$pp, "reference_line"), 1L)
  expect_identical(qxdist:::legend_keys(panels$pp, qxdist:::panel_styles(panels$pp))$label,
                   c("FMKL", "RS"))
})

test_that("censored data: the fits' F over the Kaplan-Meier estimate turned into F", {
  skip_if_not_installed("survival")
  d <- data.frame(left = pmin(x, 1), right = ifelse(x > 1, NA, x))
  cf <- qx_fits(stand_in_fit(d, lambdas$fmkl, "fmkl"), stand_in_fit(d, lambdas$rs, "rs"))
  expect_identical(names(cf), c("FMKL", "RS"))
  panels <- qxdist:::compare_panels(cf)
  expect_identical(names(panels), c("curve", "qq", "pp"))
  expect_identical(panels$curve$title, "Distribution function")
  km <- survival::survfit(survival::Surv(d$left, !is.na(d$right)) ~ 1)
  step <- panel_layers(panels$curve, "data")[[1L]]$data
  at <- c(-1, 0, 0.5)
  expect_equal(step$y[findInterval(at, step$x)], 1 - summary(km, times = at)$surv)
  curve <- panel_layers(panels$curve, "fit1")[[1L]]$data
  expect_equal(curve$y, pfmkl(curve$x, 0, 1, 0.1, 0.2))
  skip_if_not_installed("ggplot2")
  skip_if_not_installed("patchwork")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_warning(print(ggplot2::autoplot(cf) & ggplot2::theme_bw()))
  expect_no_warning(plot(cf))
})

test_that("a ranked table: plot and autoplot compare its fits in rank order", {
  skip_if_not_installed("ggplot2")
  skip_if_not_installed("patchwork")
  tab <- suppressWarnings(qx_fit(x, param = c("fmkl", "rs"), method = "lmom"))
  g <- ggplot2::autoplot(tab)
  expect_s3_class(g, "patchwork")
  expect_length(g$patches$plots, 3L)
  density <- g$patches$plots[[1L]]
  geoms <- vapply(density$layers, function(l) class(l$geom)[1L], "")
  expect_identical(geoms, c("GeomRect", "GeomPath", "GeomPath"))
  labels <- vapply(density$layers[2:3], function(l) unique(l$data$label), "")
  expect_identical(labels, toupper(tab$param))
  expect_match(g$patches$annotation$title, "^2 fits by L-moment matching to 80 values")
  one <- ggplot2::autoplot(tab, which = "qq", shape = 1)
  expect_identical(vapply(one$layers, function(l) class(l$geom)[1L], ""),
                   c("GeomPoint", "GeomPoint", "GeomPath"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_warning(print(g & ggplot2::theme_bw()))
  expect_identical(expect_no_warning(plot(tab)), tab)
  expect_no_warning(plot(tab, which = 3:4, pch = 1))
})

test_that("grouped data and bad input", {
  grouped <- qx_grouped(c(-Inf, -1, 0, 1, Inf), c(10, 30, 40, 20))
  gf <- qx_fits(stand_in_fit(grouped, lambdas$fmkl, "fmkl"), stand_in_fit(grouped, lambdas$rs, "rs"))
  expect_identical(names(qxdist:::compare_panels(gf)), c("histogram", "cdf", "counts"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_warning(plot(gf))
  expect_error(qx_fits(fits$FMKL, stand_in_fit(x + 1, lambdas$rs, "rs")), "same data")
  expect_error(qx_fits(fits$FMKL, 3), "fits made by qx_fit")
  expect_error(plot(fits, which = 5), "subset of 1:4")
  tab <- structure(data.frame(param = "rs"), class = c("qx_fit_table", "data.frame"))
  expect_error(plot(tab), "lost its fits")
})
