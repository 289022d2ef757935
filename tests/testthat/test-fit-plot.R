# The diagnostics of a fit for every data kind (plot and autoplot draw the
# same panels), and the counts that print and summary give.

panels_of <- function(fit) qxdist:::fit_panels(fit)

# The value at v of a step layer's right-continuous step function.
step_value <- function(layer, v) layer$data$y[findInterval(v, layer$data$x)]

# The layer of a panel drawn in a role, by geometry.
layer_of <- function(panel, geom, role) {
  Filter(function(l) l$geom == geom && l$role == role, panel$layers)[[1L]]
}

# A small set with every kind of censoring: about 40 % exact, 40 % in
# intervals, 10 % right- and 10 % left-censored.
mixed_sample <- function(n = 60) {
  set.seed(25)
  x <- rqx(n, c(0, 0.1975, 0.1349, 0.1349), "rs")
  kind <- sample(c("exact", "interval", "right", "left"), n, TRUE, c(0.4, 0.4, 0.1, 0.1))
  below <- runif(n, 0, 0.7)
  data.frame(left = ifelse(kind %in% c("exact", "right"), x,
                           ifelse(kind == "interval", x - below, NA)),
             right = ifelse(kind %in% c("exact", "left"), x,
                            ifelse(kind == "interval", x + 0.7 - below, NA)))
}

lung_fit <- function() {
  lung <- survival::lung
  stand_in_fit(qxdist:::censored_from_surv(survival::Surv(lung$time, lung$status == 2)),
               c(l1 = 282.22, l2 = 0.0042583, l3 = 0.8455, l4 = 0.03517), "fmkl")
}

# One fit of each data kind, at parameters near their estimates, and the
# number of panels each has.
fit_cases <- function() {
  set.seed(7)
  lambda <- c(l1 = 0, l2 = 1, l3 = 0.1, l4 = -0.2)
  x <- rqx(80, lambda)
  detected <- rqx(50, c(5, 1, 0.1, -0.1))
  limit <- 4.5
  set.seed(8)
  binned <- rqx(400, c(0.5, 2, 0.3, 0.3))
  breaks <- c(-Inf, seq(-1, 2, by = 0.25), Inf)
  lung_weighted <- lung_fit()
  lung_weighted$weights <- ifelse(is.na(lung_weighted$data$right), 0, rep(1:2, 114))
  list(complete = list(stand_in_fit(x, lambda, "fmkl"), 4L),
       weighted = list(stand_in_fit(x, lambda, "fmkl", weights = rep(0:3, 20)), 4L),
       right = list(lung_fit(), 4L),
       # weights, and none left on the censored values: no censoring marks
       right_weighted = list(lung_weighted, 4L),
       left = list(stand_in_fit(data.frame(left = ifelse(detected < limit, NA, detected),
                                           right = pmax(detected, limit)),
                                c(l1 = 5, l2 = 1, l3 = 0.1, l4 = -0.1), "fmkl"), 4L),
       mixed = list(stand_in_fit(mixed_sample(), c(l1 = 0, l2 = 0.1975, l3 = 0.1349,
                                                   l4 = 0.1349), "rs"), 4L),
       grouped = list(stand_in_fit(qx_grouped(breaks, tabulate(cut(binned, breaks), 14)),
                                   c(l1 = 0.5, l2 = 2, l3 = 0.3, l4 = 0.3), "fmkl"), 4L))
}

test_that("plot draws every panel of every data kind on a null device, without warnings", {
  skip_if_not_installed("survival")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (kind in names(cases <- fit_cases())) {
    fit <- cases[[kind]][[1L]]
    k <- cases[[kind]][[2L]]
    expect_length(panels_of(fit), k)
    expect_identical(expect_no_warning(plot(fit)), fit, label = kind)
    for (i in seq_len(k)) expect_no_warning(plot(fit, which = i), message = kind)
    expect_no_warning(plot(fit, which = c(k, 1), pch = 1, main = "ignored"))
    expect_error(plot(fit, which = k + 1), sprintf("'which' must be a subset of 1:%d", k))
  }
})

test_that("the survival panel is the Kaplan-Meier estimate, at the middle of each step in the P-P plot", {
  skip_if_not_installed("survival")
  # By hand: deaths at 1, 3, 5, 6, censored at 2 and 4; S = 5/6, then
  # 5/6 * 3/4, then 5/6 * 3/4 * 1/2, then 0.
  d <- data.frame(left = 1:6, right = c(1, NA, 3, NA, 5, 6))
  lambda <- c(l1 = 3.5, l2 = 0.3, l3 = 1, l4 = 1)     # uniform on [0.17, 6.83]
  panels <- panels_of(stand_in_fit(d, lambda, "fmkl"))
  expect_identical(names(panels), c("curve", "pp", "qq", "distance"))
  # the last panel is qx_gof's picture: the estimate F = 1 - S and the
  # largest distance to the fit, which is the Kolmogorov-Smirnov statistic
  estimate <- layer_of(panels$distance, "path", "data")$data
  expect_equal(unique(estimate$y), 1 - c(1, 5 / 6, 5 / 8, 5 / 16, 0))
  far <- layer_of(panels$distance, "path", "distance")$data
  expect_equal(far$y[2], pqx(far$x[1], lambda, "fmkl"))
  expect_equal(abs(diff(far$y)),
               qx_gof(stand_in_fit(d, lambda, "fmkl"), B = 0)$statistic[["KS"]])
  km <- layer_of(panels$curve, "step", "data")
  S <- c(1, 5 / 6, 5 / 6, 5 / 8, 5 / 8, 5 / 16, 0)
  expect_equal(step_value(km, c(0.95, 1:6)), S)
  expect_equal(layer_of(panels$curve, "points", "censored")$data$x, c(2, 4))
  pp <- layer_of(panels$pp, "points", "data")$data
  mid <- 1 - (c(1, 5 / 6, 5 / 8, 5 / 16) + c(5 / 6, 5 / 8, 5 / 16, 0)) / 2
  expect_equal(pp$x, mid)
  expect_equal(pp$y, (c(1, 3, 5, 6) - (3.5 - 1 / 0.3)) * 0.3 / 2)   # F of the uniform
  # on lung, survfit's estimate at some times
  fit <- lung_fit()
  km <- layer_of(panels_of(fit)$curve, "step", "data")
  times <- c(60, 200, 365, 700)
  reference <- summary(survival::survfit(survival::Surv(time, status) ~ 1,
                                         data = survival::lung), times = times)
  expect_equal(step_value(km, times), reference$surv)
})

test_that("Turnbull's estimate is drawn for left, interval and mixed censoring, with a rectangle per innermost interval", {
  skip_if_not_installed("survival")
  # Each observation holds one innermost interval of its own, so each has
  # mass 1/4: (-Inf, 1], [2, 3], [4, 4] and [5, Inf).
  d <- data.frame(left = c(NA, 2, 4, 5), right = c(1, 3, 4, NA))
  lambda <- c(l1 = 3, l2 = 0.25, l3 = 1, l4 = 1)      # uniform on [-1, 7]
  panels <- panels_of(stand_in_fit(d, lambda, "fmkl"))
  expect_identical(panels$curve$title, "Distribution function")
  expect_equal(step_value(layer_of(panels$curve, "step", "data"), c(1.5, 3.5, 4.5)),
               c(0.25, 0.5, 0.75), tolerance = 1e-4)
  rects <- layer_of(panels$pp, "rects", "interval")$data
  expect_equal(rects$xmin, c(0, 0.25, 0.5, 0.75), tolerance = 1e-4)
  expect_equal(rects$xmax, c(0.25, 0.5, 0.75, 1), tolerance = 1e-4)
  expect_equal(rects$ymin, (c(-1, 2, 4, 5) + 1) / 8)
  expect_equal(rects$ymax, (c(1, 3, 4, 7) + 1) / 8)
  # weights of any scale that are all equal change nothing
  tiny <- panels_of(stand_in_fit(d, lambda, "fmkl", weights = rep(1e-6, 4)))
  expect_equal(layer_of(tiny$pp, "rects", "interval")$data, rects)
  # On a larger mixed set, the rectangles hold all the mass, one after the
  # other.
  d <- mixed_sample()
  panels <- panels_of(stand_in_fit(d, c(l1 = 0, l2 = 0.1975, l3 = 0.1349, l4 = 0.1349), "rs"))
  rects <- layer_of(panels$pp, "rects", "interval")$data
  expect_equal(sum(rects$xmax - rects$xmin), 1, tolerance = 1e-3)
  expect_equal(rects$xmin[-1L], rects$xmax[-nrow(rects)], tolerance = 1e-3)
  # Intervals (left, right] that meet at an end, as rounded values give,
  # are innermost intervals of their own: this once gave no rectangles
  # (the ends where they meet taken as innermost) and plot() stopped.
  d <- data.frame(left = c(0, 1, 2), right = c(1, 2, 3))
  panels <- panels_of(stand_in_fit(d, c(l1 = 1.5, l2 = 1 / 3, l3 = 1, l4 = 1), "fmkl"))
  rects <- layer_of(panels$pp, "rects", "interval")$data
  expect_equal(rects$xmin, c(0, 1, 2) / 3, tolerance = 1e-4)
  expect_equal(rects$ymax, c(1, 2, 3) / 6 + 0.25)
  expect_equal(layer_of(panels$qq, "rects", "interval")$data$ymin, c(0, 1, 2))
})

test_that("grouped data: histogram, expected against observed counts, and F at the edges", {
  # FMKL (0, 1, 1, 1) is uniform on [-1, 1]: F(x) = (x + 1)/2
  breaks <- c(-Inf, -0.5, 0, 0.25, 1)
  counts <- c(10, 30, 0, 60)
  panels <- panels_of(stand_in_fit(qx_grouped(breaks, counts),
                                   c(l1 = 0, l2 = 1, l3 = 1, l4 = 1), "fmkl"))
  expect_identical(names(panels), c("histogram", "counts", "cdf", "cells"))
  # the last panel is qx_gof's picture: the cells it scores (none merged
  # here, each expecting 12.5 or more)
  expect_equal(layer_of(panels$cells, "rects", "histogram")$data$ymax, counts)
  expect_equal(layer_of(panels$cells, "points", "expected")$data$y, 100 * c(0.25, 0.25, 0.125, 0.375))
  bars <- layer_of(panels$histogram, "rects", "histogram")$data   # the finite bins
  expect_equal(bars$xmin, c(-0.5, 0, 0.25))
  expect_equal(bars$ymax, c(30, 0, 60) / 100 / c(0.5, 0.25, 0.75))
  expect_equal(layer_of(panels$counts, "points", "data")$data,
               data.frame(x = 100 * c(0.25, 0.25, 0.125, 0.375), y = counts))
  expect_equal(layer_of(panels$cdf, "points", "data")$data,
               data.frame(x = c(-0.5, 0, 0.25, 1), y = c(0.1, 0.4, 0.4, 1)))
})

test_that("weighted data: the empirical function is that of the sample the weights stand for", {
  x <- c(0.3, -1.2, 0.8, 2.5, 0.1)
  w <- c(2, 1, 0, 3, 1)
  lambda <- c(l1 = 0, l2 = 1, l3 = 0.1, l4 = 0.1)
  weighted <- panels_of(stand_in_fit(x, lambda, "fmkl", weights = w))
  replicated <- panels_of(stand_in_fit(rep(x, w), lambda, "fmkl"))
  step <- function(p) layer_of(p$cdf, "step", "data")$data
  expect_equal(step(weighted), step(replicated), ignore_attr = TRUE)
  # each value at the mean of its replicates' positions (i - 1/2)/n
  u_rep <- layer_of(replicated$pp, "points", "data")$data$x
  expect_equal(layer_of(weighted$pp, "points", "data")$data$x,
               as.vector(tapply(u_rep, sort(rep(x, w)), mean)))
})

test_that("autoplot gives the same panels as ggplots, a patchwork of them that themes, prints and saves", {
  skip_if_not_installed("ggplot2")
  skip_if_not_installed("patchwork")
  skip_if_not_installed("survival")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  geoms <- function(p) vapply(p$layers, function(l) class(l$geom)[1L], "")
  cases <- fit_cases()
  png <- withr::local_tempfile(fileext = ".png")
  for (kind in names(cases)) {
    fit <- cases[[kind]][[1L]]
    plots <- ggplot2::autoplot(fit) & ggplot2::theme_bw()
    expect_s3_class(plots, "patchwork")
    expect_length(plots$patches$plots, cases[[kind]][[2L]] - 1L)   # and the last one
    expect_identical(plots$patches$annotation$title, qxdist:::fit_heading(fit)[1L])
    # & reached every panel
    for (p in c(plots$patches$plots, list(plots)))
      expect_identical(p$theme$panel.background$fill, "white", label = kind)
    expect_no_warning(print(plots), message = kind)
  }
  expect_no_warning(ggplot2::ggsave(png, ggplot2::autoplot(cases$mixed[[1L]]), width = 6,
                                    height = 5, dpi = 30))
  expect_gt(file.size(png), 1000)
  right <- ggplot2::autoplot(cases$right[[1L]], which = "curve")
  expect_identical(geoms(right),
                   c("GeomStep", "GeomStep", "GeomStep", "GeomPoint", "GeomPath"))
  expect_identical(geoms(ggplot2::autoplot(cases$mixed[[1L]], which = 2)), c("GeomRect", "GeomPath"))
  one <- ggplot2::autoplot(cases$grouped[[1L]], which = 1)
  expect_s3_class(one, "ggplot")
  expect_identical(geoms(one), c("GeomRect", "GeomPath"))
  expect_identical(one$labels$title, "Density")
  expect_no_warning(print(one + ggplot2::theme_bw()))
  # the ggplot's data are the panel's
  km <- layer_of(panels_of(cases$right[[1L]])$curve, "step", "data")$data
  expect_equal(ggplot2::layer_data(right, 3L)[c("x", "y")], km, ignore_attr = TRUE)
  expect_error(ggplot2::autoplot(cases$complete[[1L]], which = 5), "subset of 1:4")
  expect_error(ggplot2::autoplot(cases$complete[[1L]], which = "km"), '"qq", "pp", "density", "cdf"')
  expect_error(ggplot2::autoplot(cases$complete[[1L]], pch = 1), "'pch' is not an aesthetic")
})

test_that("autoplot's aesthetics restyle the data's layers and leave the fitted curves", {
  skip_if_not_installed("ggplot2")
  fit <- fit_cases()$complete[[1L]]
  qq <- ggplot2::autoplot(fit, which = "qq", colour = "black", size = 3, shape = 1)
  built <- ggplot2::layer_data(qq, 1L)
  expect_identical(unique(c(built$colour, built$shape, built$size)), c("black", "1", "3"))
  expect_identical(unique(ggplot2::layer_data(qq, 2L)$colour), qxdist:::fit_colours$fitted)
  # a labelled data layer takes the colour through its scale, legend and all
  cdf <- ggplot2::autoplot(fit, which = "cdf", colour = "darkgreen", linewidth = 1)
  expect_identical(unique(ggplot2::layer_data(cdf, 1L)$colour), "darkgreen")
  expect_identical(unique(ggplot2::layer_data(cdf, 1L)$linewidth), 1)
  expect_identical(unique(ggplot2::layer_data(cdf, 2L)$colour), qxdist:::fit_colours$fitted)
  bars <- ggplot2::autoplot(fit, which = "density", fill = "wheat")
  expect_identical(unique(ggplot2::layer_data(bars, 1L)$fill), "wheat")
  expect_error(ggplot2::autoplot(fit, NULL, "black"), "must be named aesthetics")
  expect_error(ggplot2::autoplot(fit, colour = c("a", "b")), "'colour' must be a single value")
})

test_that("print and summary say how many values are exact and how many censored of each kind", {
  skip_if_not_installed("survival")
  lung <- survival::lung
  fit <- suppressWarnings(qx_fit(survival::Surv(lung$time, lung$status == 2), "fmkl"))
  expect_output(print(fit), "maximum likelihood to 228 values \\(165 exact, 63 right-censored\\)")
  s <- summary(fit)
  expect_true(all(is.na(s$moments["sample", ])) && all(is.na(s$lmoments["sample", ])))
  expect_true(is.na(s$ks))
  expect_output(print(s), "to 228 values \\(165 exact, 63 right-censored\\)")

  mixed <- data.frame(left = c(1, 2, NA, 4, 5, 6), right = c(1, NA, 3, 4.5, 5, Inf))
  kinds <- "2 exact, 2 right-censored, 1 left-censored, 1 interval-censored"
  cases <- list(
    list(data = mixed, weights = NULL, text = sprintf("to 6 values \\(%s\\)$", kinds)),
    list(data = mixed, weights = c(3, 1, 0, 2, 1, 1),
         text = paste("to 8 observations \\(4 exact, 2 right-censored, 2 interval-censored;",
                      "as 5 weighted values\\)$")),
    list(data = mixed, weights = c(0.5, 1, 1, 1, 1, 2),
         text = sprintf("to 6 weighted values \\(%s; of total weight 6.5\\)$", kinds)),
    list(data = c(0.1, 0.5, 0.2), weights = NULL, text = "to 3 values$"),
    list(data = qx_grouped(0:3, c(5, 0, 7)), weights = NULL,
         text = "to 12 observations in 3 bins$"))
  for (cs in cases) {
    fit$data <- cs$data
    fit["weights"] <- list(cs$weights)
    expect_match(capture.output(print(fit))[1L], cs$text)
  }

  grouped <- qx_grouped(seq(-3, 3, by = 0.5), c(1, 2, 5, 9, 15, 19, 19, 15, 9, 4, 1, 1))
  s <- summary(suppressWarnings(qx_fit(grouped, "fmkl")))
  expect_true(all(is.na(s$moments["sample", ])))
  expect_output(print(s), "to 100 observations in 12 bins")
})
