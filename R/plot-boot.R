# The pictures of a bootstrap, with base graphics (plot) and ggplot2
# (autoplot), from one description (boot_picture): for one estimate the
# histogram of its refits; for several their pairs below the diagonal, the
# histograms on it and the correlations of the pairs above it.  The fit's
# own estimate is marked in red, the percentile interval dashed on the
# histograms, and a legend names both.

# What the pictures of a bootstrap show for the estimates parm: the refits
# that succeeded (a value that is not finite is left out of its own
# panels, as confint leaves it out of that estimate's interval), the
# estimate, the percentile intervals, the title and the legend's labels.
boot_picture <- function(x, parm, level) {
  parm <- boot_parm(x, parm)
  level <- check_level(level)
  t <- x$replicates[, parm, drop = FALSE]
  t <- t[rowSums(is.finite(t)) > 0L, , drop = FALSE]
  if (min(colSums(is.finite(t))) < 2L)
    stop("fewer than 2 refits succeeded: there is nothing to plot", call. = FALSE)
  refits <- stats::setNames(lapply(parm, function(p) t[is.finite(t[, p]), p]), parm)
  list(parm = parm, refits = t, each = refits, estimate = x$estimate[parm],
       intervals = lapply(refits, percentile_interval, level = level),
       title = sprintf("%s bootstrap: %d of %d refits",
                       if (x$type == "parametric") "Parametric" else "Nonparametric",
                       nrow(t), x$B),
       labels = c(estimate = "the fit's estimate",
                  interval = sprintf("%g%% percentile interval", 100 * level)))
}

# The correlation of the refits of two estimates where both are finite.
refit_correlation <- function(t, i, j) {
  kept <- is.finite(t[, i]) & is.finite(t[, j])
  r <- suppressWarnings(stats::cor(t[kept, i], t[kept, j]))
  if (is.na(r)) "r = NA" else sprintf("r = %.2f", r)
}

# The style of the refits' cloud: lighter where there are many.
cloud_colour <- function(n) grDevices::adjustcolor(fit_colours$points, if (n > 500L) 0.3 else 0.6)

plot.qx_boot <- function(x, parm, level = 0.95, ...) {
  pic <- boot_picture(x, parm, level)
  if (length(pic$parm) == 1L) {
    boot_bars(pic, pic$parm, add = FALSE)
    boot_legend(pic, "topright")
  } else {
    boot_pairs(pic)
  }
  invisible(x)
}

# The legend of the estimate's line and the interval's, with base graphics.
boot_legend <- function(pic, where, ...)
  graphics::legend(where, pic$labels, col = c(fit_colours$fitted, fit_colours$reference),
                   lty = c(1, 2), lwd = c(2, 1), bty = "n", cex = 0.85, ...)

# The histogram of estimate p's refits with its interval and the estimate:
# a plot of its own, or (add) in a diagonal panel of pairs(), whose lower
# three quarters the bars fill.
boot_bars <- function(pic, p, add) {
  h <- graphics::hist(pic$each[[p]], breaks = "FD", plot = FALSE)
  if (add) {
    usr <- graphics::par("usr")
    top <- usr[3L] + 0.75 * (usr[4L] - usr[3L]) * h$density / max(h$density)
    graphics::rect(h$breaks[-length(h$breaks)], usr[3L], h$breaks[-1L], top,
                   col = fit_colours$histogram, border = fit_colours$border)
  } else {
    graphics::plot(h, freq = FALSE, main = pic$title, xlab = p, col = fit_colours$histogram,
                   border = fit_colours$border)
  }
  graphics::abline(v = pic$intervals[[p]], col = fit_colours$reference, lty = 2)
  graphics::abline(v = pic$estimate[[p]], col = fit_colours$fitted, lwd = 2)
}

# The pairs of several estimates' refits below the diagonal, their
# histograms on it and the correlations above it, the legend under them.
boot_pairs <- function(pic) {
  # The estimate rides along as the last row, so that each panel finds its
  # own coordinates; the panel functions know their column by its values.
  marked <- rbind(pic$refits, pic$estimate)
  last <- nrow(marked)
  column <- function(v) which(vapply(seq_along(pic$parm), function(k)
    identical(unname(marked[, k]), unname(v)), TRUE))[1L]
  pair <- function(u, v, ...) {
    graphics::points(u[-last], v[-last], pch = 20, cex = 0.6, col = cloud_colour(last))
    graphics::points(u[last], v[last], pch = 3, cex = 1.6, lwd = 2, col = fit_colours$fitted)
  }
  correlation <- function(u, v, ...) {
    usr <- graphics::par("usr")
    graphics::text(mean(usr[1:2]), mean(usr[3:4]),
                   refit_correlation(marked[-last, ], column(v), column(u)), cex = 1.1)
  }
  label <- function(x, y, labels, cex, font, ...) {
    usr <- graphics::par("usr")
    graphics::text(usr[1L] + 0.04 * diff(usr[1:2]), usr[4L] - 0.04 * diff(usr[3:4]), labels,
                   adj = c(0, 1), font = 2)
  }
  graphics::pairs(marked, labels = pic$parm, main = pic$title, lower.panel = pair,
                  upper.panel = correlation, text.panel = label, gap = 0.4,
                  diag.panel = function(v, ...) boot_bars(pic, pic$parm[column(v)], add = TRUE),
                  oma = c(4.5, 3, 5, 3))
  # the legend in the bottom margin, under the panels
  old <- graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0),
                       new = TRUE)
  on.exit(graphics::par(old))
  graphics::plot.new()
  boot_legend(pic, "bottom", horiz = TRUE)
}

# The histogram of one estimate's refits, as the bars' corners.
refit_bars <- function(refits) {
  h <- graphics::hist(refits, breaks = "FD", plot = FALSE)
  data.frame(left = h$breaks[-length(h$breaks)], right = h$breaks[-1L], density = h$density)
}

autoplot.qx_boot <- function(object, parm, level = 0.95, ...) {
  need_ggplot2()
  pic <- boot_picture(object, parm, level)
  if (length(pic$parm) == 1L) {
    return(ggplot2::ggplot(refit_bars(pic$each[[1L]])) +
      ggplot2::geom_rect(ggplot2::aes(xmin = .data$left, xmax = .data$right, ymin = 0,
                                      ymax = .data$density),
                         fill = fit_colours$histogram, colour = fit_colours$border) +
      boot_lines(data.frame(at = pic$intervals[[1L]]), "interval", pic) +
      boot_lines(data.frame(at = pic$estimate), "estimate", pic) +
      ggplot2::labs(title = pic$title, x = pic$parm, y = "Density") + boot_key(pic))
  }
  grid <- boot_grid(pic)
  ggplot2::ggplot() +
    ggplot2::geom_rect(data = grid$bars, ggplot2::aes(xmin = .data$left, xmax = .data$right,
                                                      ymin = .data$bottom, ymax = .data$top),
                       fill = fit_colours$histogram, colour = fit_colours$border) +
    boot_lines(grid$limits, "interval", pic) +
    boot_lines(grid$estimates, "estimate", pic) +
    ggplot2::geom_point(data = grid$cloud, ggplot2::aes(.data$x, .data$y),
                        colour = cloud_colour(nrow(pic$refits)), size = 1, shape = 20) +
    ggplot2::geom_point(data = grid$marks, ggplot2::aes(.data$x, .data$y),
                        colour = fit_colours$fitted, shape = 3, size = 3, stroke = 1) +
    ggplot2::geom_text(data = grid$correlations,
                       ggplot2::aes(.data$x, .data$y, label = .data$label), size = 4) +
    ggplot2::facet_grid(row ~ col, scales = "free") +
    ggplot2::labs(title = pic$title, x = NULL, y = NULL) + boot_key(pic)
}

# Vertical lines at data$at, for the legend labelled as `what` (the
# estimate's line or the interval's) in the bootstrap picture pic.
boot_lines <- function(data, what, pic) {
  data$what <- pic$labels[[what]]
  ggplot2::geom_vline(data = data, ggplot2::aes(xintercept = .data$at, colour = .data$what,
                                                linetype = .data$what,
                                                linewidth = .data$what))
}

# The legend of the estimate's line and the interval's, by their labels.
boot_key <- function(pic) {
  list(
    ggplot2::scale_colour_manual(NULL, values = stats::setNames(
      c(fit_colours$fitted, fit_colours$reference), pic$labels)),
    ggplot2::scale_linetype_manual(NULL, values = stats::setNames(c(1, 2), pic$labels)),
    ggplot2::scale_linewidth_manual(NULL, values = stats::setNames(gg_linewidth(c(2, 1)),
                                                                   pic$labels)),
    ggplot2::theme_bw(),
    ggplot2::theme(legend.position = "bottom"))
}

# The data of the panels in a grid, a row and a column per estimate: the
# row's estimate on the y axis, the column's on the x axis.  On the
# diagonal the bars fill the lower three quarters of the row's range, as
# in pairs(); above it, each pair's correlation at the middle of its panel.
boot_grid <- function(pic) {
  parm <- pic$parm
  t <- pic$refits
  estimate <- pic$estimate
  panel <- function(row, col, ...)
    data.frame(row = factor(row, levels = parm), col = factor(col, levels = parm), ...)
  grid <- expand.grid(row = seq_along(parm), col = seq_along(parm))
  below <- grid[grid$row > grid$col, ]
  above <- grid[grid$row < grid$col, ]
  cloud <- do.call(rbind, Map(function(i, j) {
    kept <- is.finite(t[, i]) & is.finite(t[, j])
    panel(parm[i], parm[j], x = t[kept, j], y = t[kept, i])
  }, below$row, below$col))
  marks <- do.call(rbind, Map(function(i, j) panel(parm[i], parm[j], x = estimate[j], y = estimate[i]),
                              below$row, below$col))
  middle <- function(p) mean(range(pic$each[[p]], estimate[p]))
  correlations <- do.call(rbind, Map(function(i, j)
    panel(parm[i], parm[j], x = middle(parm[j]), y = middle(parm[i]),
          label = refit_correlation(t, i, j)), above$row, above$col))
  bars <- do.call(rbind, lapply(parm, function(p) {
    b <- refit_bars(pic$each[[p]])
    span <- range(pic$each[[p]], estimate[p])
    panel(p, p, left = b$left, right = b$right, bottom = span[1],
          top = span[1] + 0.75 * diff(span) * b$density / max(b$density))
  }))
  list(cloud = cloud, marks = marks, correlations = correlations, bars = bars,
       limits = do.call(rbind, lapply(parm, function(p) panel(p, p, at = pic$intervals[[p]]))),
       estimates = do.call(rbind, lapply(parm, function(p) panel(p, p, at = estimate[[p]]))))
}
