# Diagnostic plots of a fit and simulation from it.
#
# The diagnostics of each data kind are computed once, as panels: a title,
# axis labels and layers of data frames (fit_panels).  plot() draws the
# panels with base graphics and autoplot() with ggplot2, so both show the
# same content:
#   complete data  1 Q-Q plot, 2 P-P plot, 3 density over the histogram,
#                  4 distribution function over the empirical one;
#   censored data  1 survival function over the Kaplan-Meier estimate (data
#                  that are exact or right-censored) or distribution function
#                  over Turnbull's estimate (any left or interval censoring),
#                  2 P-P plot and 3 Q-Q plot against that estimate: points at
#                  the middles of the Kaplan-Meier steps, rectangles over
#                  Turnbull's innermost intervals;
#   grouped data   1 density over the bins' histogram, 2 observed against
#                  expected bin counts, 3 distribution function at the bin edges.

point_parameters <- c("pch", "cex", "col", "bg", "lwd")

fit_colours <- list(points = "#1F4E79", fitted = "#C0392B", reference = "grey40",
                    histogram = "grey88", border = "grey60")

# How each role of a layer is drawn: colour, line type and width (base
# graphics' lwd; ggplot2's linewidth is lwd / .pt), point symbol, fill.
# The points of the data are translucent, so that dense ones show as darker.
layer_styles <- list(
  data = list(colour = fit_colours$points, lty = 1, lwd = 1.5, pch = 20, alpha = 0.6),
  fitted = list(colour = fit_colours$fitted, lty = 1, lwd = 2),
  # over an empirical function that it all but covers
  fitted_dashed = list(colour = fit_colours$fitted, lty = 2, lwd = 2),
  band = list(colour = fit_colours$points, lty = 2, lwd = 1),
  censored = list(colour = fit_colours$points, pch = 3, alpha = 1),
  histogram = list(colour = fit_colours$border, fill = fit_colours$histogram, lwd = 1),
  interval = list(colour = fit_colours$points, lwd = 1,
                  fill = grDevices::adjustcolor(fit_colours$points, 0.15)),
  reference = list(colour = fit_colours$reference, lty = 2, lwd = 1))

# The fraction of the range beyond each end of the data where the curves are
# drawn, to show how the support ends.
curve_margin <- 0.02

# An innermost interval to which Turnbull's estimate gives less mass than
# this share of one value (1/n) is left out of the P-P and Q-Q plots:
# survfit's iterations leave such remains where the maximum puts none, and
# a mass this small is invisible in a plot.
negligible_share <- 1e-3

# Two binomial standard deviations: the band about the expected bin counts.
count_band_sds <- 2

# The x values at which the fitted curves are drawn: the data's range and a
# little beyond.
curve_grid <- function(data, points = 501L) {
  span <- diff(range(data))
  seq(min(data) - curve_margin * span, max(data) + curve_margin * span,
      length.out = points)
}

# A layer of a panel: geom "points", "path" (x, y joined in order), "step"
# (x, y, horizontal then vertical: a right-continuous step function) or
# "rects" (xmin, xmax, ymin, ymax); role names its style; label is its
# legend entry (none for NULL).
layer <- function(geom, data, role, label = NULL) {
  list(geom = geom, data = data, role = role, label = label)
}

panel <- function(title, xlab, ylab, layers, xlim = NULL, ylim = NULL, legend = NULL) {
  list(title = title, xlab = xlab, ylab = ylab, layers = layers, xlim = xlim, ylim = ylim,
       legend = legend)
}

xy <- function(x, y) data.frame(x = x, y = y)

# The line of equality across the range of both coordinates.
identity_layer <- function(x, y) {
  r <- range(c(x, y), finite = TRUE)
  layer("path", xy(r, r), "fitted")
}

# The diagnostics of a fit, a named list of panels, for the fit's data kind
# (attribute "kind").
fit_panels <- function(fit) {
  data <- fit$data
  if (inherits(data, "qx_grouped")) grouped_panels(fit)
  else if (is.data.frame(data)) censored_panels(fit)
  else complete_panels(fit)
}

kind_labels <- c(complete = "complete data", censored = "censored data",
                 grouped = "grouped data")

# Complete data, with case weights or not: the plotting positions are the
# middles of the empirical distribution function's steps, (i - 1/2)/n
# without weights.
complete_panels <- function(fit) {
  lambda <- fit$estimate
  param <- fit$param
  w <- if (is.null(fit$weights)) rep(1, length(fit$data)) else fit$weights
  o <- order(fit$data)
  x <- fit$data[o][w[o] > 0]
  w <- w[o][w[o] > 0]
  total <- sum(w)
  u <- (cumsum(w) - w / 2) / total
  weighted <- !is.null(fit$weights)
  grid <- curve_grid(x)

  theoretical <- qqx(u, lambda, param)
  qq <- panel("Q-Q plot", "fitted quantiles", "sample quantiles",
              list(layer("points", xy(theoretical, x), "data"),
                   identity_layer(theoretical, x)))

  pp <- panel("P-P plot", if (weighted) "weighted empirical probabilities" else
                "empirical probabilities (i - 1/2)/n", "fitted probabilities F(x)",
              list(layer("points", xy(u, pqx(x, lambda, param)), "data"),
                   identity_layer(0:1, 0:1)),
              xlim = c(0, 1), ylim = c(0, 1))

  bins <- max(10L, min(60L, grDevices::nclass.FD(x)))
  breaks <- graphics::hist(x, breaks = bins, plot = FALSE)$breaks
  bin <- findInterval(x, breaks, left.open = TRUE, rightmost.closed = TRUE)
  mass <- vapply(seq_len(length(breaks) - 1L), function(j) sum(w[bin == j]), 0)
  k <- length(breaks)
  bars <- data.frame(xmin = breaks[-k], xmax = breaks[-1L], ymin = 0,
                     ymax = mass / (total * diff(breaks)))
  density <- density_panel(bars, grid, lambda, param, "data (histogram)")

  steps <- !duplicated(x, fromLast = TRUE)   # the last of each run of ties
  cdf <- panel("Distribution function", "x", "F(x)",
               list(layer("step", xy(c(grid[1L], x[steps], grid[length(grid)]),
                                     c(0, cumsum(w)[steps] / total, 1)),
                          "data", if (weighted) "weighted empirical" else "empirical"),
                    layer("path", xy(grid, pqx(grid, lambda, param)), "fitted_dashed",
                          "fitted")),
               legend = "bottomright")
  structure(list(qq = qq, pp = pp, density = density, cdf = cdf), kind = "complete")
}

# The fitted density over a histogram, bars (xmin, xmax, ymin = 0, ymax):
# an infinite or very tall density at a finite end would flatten the
# histogram, so the scale is the histogram's, with room for the curve's
# body; the legend goes to the top corner that the curve leaves free.
density_panel <- function(bars, grid, lambda, param, bars_label) {
  density <- dqx(grid, lambda, param)
  finite <- is.finite(density)
  top <- max(bars$ymax, min(max(density[finite]), 2 * max(bars$ymax)))
  side <- seq_along(grid) > 0.7 * length(grid)
  corner <- if (max(density[side], na.rm = TRUE) > max(density[rev(side)], na.rm = TRUE))
    "topleft" else "topright"
  panel("Density", "x", "density",
        list(layer("rects", bars, "histogram", bars_label),
             layer("path", xy(grid[finite], density[finite]), "fitted", "fitted density")),
        xlim = range(grid, bars$xmin, bars$xmax), ylim = c(0, 1.05 * top), legend = corner)
}

# Censored data: the fitted curve over survival's nonparametric estimate,
# Kaplan-Meier where every value is exact or right-censored, else
# Turnbull's (which survfit draws with each drop at the middle of the
# innermost interval that holds it), with survfit's pointwise interval.
censored_panels <- function(fit) {
  if (!requireNamespace("survival", quietly = TRUE))
    stop(paste("the diagnostics of censored data need the package 'survival' for the",
               "nonparametric estimate: install it with install.packages(\"survival\")"),
         call. = FALSE)
  lambda <- fit$estimate
  param <- fit$param
  d <- fit$data
  w <- if (is.null(fit$weights)) rep(1, nrow(d)) else fit$weights
  d <- d[w > 0, , drop = FALSE]
  w <- w[w > 0]
  left <- ifelse(is.finite(d$left), d$left, NA_real_)
  right <- ifelse(is.finite(d$right), d$right, NA_real_)
  kaplan_meier <- all(censoring_kind(d) %in% c("exact", "right-censored"))
  response <- if (kaplan_meier) survival::Surv(left, !is.na(right)) else
    survival::Surv(left, right, type = "interval2")
  estimate <- survival::survfit(response ~ 1, weights = w)
  estimator <- if (kaplan_meier) "Kaplan-Meier" else "Turnbull"

  values <- c(left, right)
  values <- values[!is.na(values)]
  grid <- curve_grid(values)
  # The estimate as a step function from the left of the plot to the
  # largest value, with its pointwise confidence band.
  S <- estimate$surv
  last <- length(S)
  t <- c(grid[1L], estimate$time, max(values))
  steps <- function(s) c(1, s, s[last])
  lower <- steps(estimate$lower)
  upper <- steps(estimate$upper)
  band_label <- sprintf("%g%% pointwise interval", 100 * estimate$conf.int)
  if (kaplan_meier) {
    marked <- estimate$n.censor > 0
    curve <- panel("Survival function", "t", "S(t)",
                   list(layer("step", xy(t, lower), "band", band_label),
                        layer("step", xy(t, upper), "band", band_label),
                        layer("step", xy(t, steps(S)), "data", estimator),
                        layer("points", xy(estimate$time[marked], S[marked]), "censored",
                              "censored"),
                        layer("path", xy(grid, pqx(grid, lambda, param, lower.tail = FALSE)),
                              "fitted", "fitted")),
                   ylim = c(0, 1), legend = "topright")
  } else {
    curve <- panel("Distribution function", "x", "F(x)",
                   list(layer("step", xy(t, 1 - upper), "band", band_label),
                        layer("step", xy(t, 1 - lower), "band", band_label),
                        layer("step", xy(t, 1 - steps(S)), "data", estimator),
                        layer("path", xy(grid, pqx(grid, lambda, param)), "fitted",
                              "fitted")),
                   ylim = c(0, 1), legend = "bottomright")
  }

  if (kaplan_meier) {
    # each drop at its time, at the middle of the step: (i - 1/2)/n for
    # complete data
    jump <- estimate$n.event > 0
    u <- 1 - (c(1, S[-last])[jump] + S[jump]) / 2
    at <- estimate$time[jump]
    pp_layers <- list(layer("points", xy(u, pqx(at, lambda, param)), "data"))
    theoretical <- qqx(u, lambda, param)
    qq_layers <- list(layer("points", xy(theoretical, at), "data"))
    qq_range <- list(x = theoretical, y = at)
  } else {
    # The estimate is known at the ends of each innermost interval [q, p],
    # not inside it: each interval is a rectangle, across from the
    # estimate's F(q-) to F(p) and up from the fitted F(q) to F(p); in the
    # Q-Q plot across between the fitted quantiles at those probabilities
    # and up from q to p.
    inner <- innermost_intervals(ifelse(is.na(left), -Inf, left),
                                 ifelse(is.na(right), Inf, right))
    step_at <- function(v, left.open) c(1, S)[findInterval(v, estimate$time,
                                                           left.open = left.open) + 1L]
    before <- 1 - step_at(inner$q, TRUE)
    after <- ifelse(inner$p == Inf, 1, 1 - step_at(inner$p, FALSE))  # mass beyond the data
    held <- (after - before) * length(w) > negligible_share   # w: the positive weights
    inner <- inner[held, , drop = FALSE]
    before <- before[held]
    after <- after[held]
    pp_layers <- list(layer("rects", data.frame(
      xmin = before, xmax = after, ymin = pqx(inner$q, lambda, param),
      ymax = pqx(inner$p, lambda, param)), "interval"))
    q_before <- qqx(before, lambda, param)
    q_after <- qqx(after, lambda, param)
    qq_range <- list(x = c(q_before, q_after), y = c(inner$q, inner$p))
    # infinite corners are drawn at the edge of the plot
    clamp <- function(v, r) pmin(pmax(v, r[1L]), r[2L])
    xr <- range(qq_range$x, finite = TRUE)
    yr <- range(qq_range$y, finite = TRUE)
    qq_layers <- list(layer("rects", data.frame(
      xmin = clamp(q_before, xr), xmax = clamp(q_after, xr),
      ymin = clamp(inner$q, yr), ymax = clamp(inner$p, yr)), "interval"))
  }
  pp <- panel("P-P plot", sprintf("%s probabilities", estimator),
              sprintf("fitted probabilities F(%s)", if (kaplan_meier) "t" else "x"),
              c(pp_layers, list(identity_layer(0:1, 0:1))), xlim = c(0, 1), ylim = c(0, 1))
  qq <- panel("Q-Q plot", "fitted quantiles", sprintf("%s quantiles", estimator),
              c(qq_layers, list(identity_layer(qq_range$x, qq_range$y))))
  structure(list(curve = curve, pp = pp, qq = qq), kind = "censored")
}

# Turnbull's innermost intervals [q, p] of intervals [left, right] (-Inf
# and Inf for open ends; left == right for an exact value): among all the
# ends in order, left ends before right ends at ties, each left end that a
# right end follows.  Nonparametric estimates put their mass on these.
innermost_intervals <- function(left, right) {
  ends <- c(left, right)
  is_right <- rep(c(FALSE, TRUE), each = length(left))
  o <- order(ends, is_right)
  ends <- ends[o]
  is_right <- is_right[o]
  k <- which(!is_right[-length(ends)] & is_right[-1L])
  unique(data.frame(q = ends[k], p = ends[k + 1L]))
}

# The fitted probability of (a, b], from the tail that holds it more
# accurately.
fitted_mass <- function(a, b, lambda, param) {
  upper <- pqx(a, lambda, param, lower.tail = FALSE) - pqx(b, lambda, param, lower.tail = FALSE)
  lower <- pqx(b, lambda, param) - pqx(a, lambda, param)
  ifelse(pqx(a, lambda, param) > 0.5, upper, lower)
}

# Grouped data: the histogram of the bins with finite edges, the counts
# against their expectations n (F(b) - F(a)) with a band of two binomial
# standard deviations, and the distribution function at the finite edges.
grouped_panels <- function(fit) {
  lambda <- fit$estimate
  param <- fit$param
  breaks <- fit$data$breaks
  counts <- fit$data$counts
  n <- sum(counts)
  k <- length(breaks)
  a <- breaks[-k]
  b <- breaks[-1L]
  shown <- is.finite(a) & is.finite(b)
  edges <- breaks[is.finite(breaks)]
  grid <- curve_grid(edges)

  bars <- data.frame(xmin = a[shown], xmax = b[shown], ymin = 0,
                     ymax = counts[shown] / (n * (b[shown] - a[shown])))
  histogram <- density_panel(bars, grid, lambda, param, "bins (histogram)")

  expected <- n * fitted_mass(a, b, lambda, param)
  e <- seq(0, max(expected, counts), length.out = 201L)
  sd <- sqrt(pmax(e * (1 - e / n), 0))
  band <- sprintf("expected +/- %g binomial s.d.", count_band_sds)
  counts_panel <- panel("Bin counts", "expected counts n (F(b) - F(a))", "observed counts",
                        list(layer("path", xy(e, pmax(e - count_band_sds * sd, 0)),
                                   "reference", band),
                             layer("path", xy(e, e + count_band_sds * sd), "reference", band),
                             layer("points", xy(expected, counts), "data", "bins"),
                             identity_layer(e, e)),
                        legend = "topleft")

  observed <- cumsum(c(0, counts)) / n
  at_edge <- is.finite(breaks)
  cdf <- panel("Distribution function", "x", "F(x)",
               list(layer("points", xy(breaks[at_edge], observed[at_edge]), "data",
                          "observed at the bin edges"),
                    layer("path", xy(grid, pqx(grid, lambda, param)), "fitted", "fitted")),
               ylim = c(0, 1), legend = "bottomright")
  structure(list(histogram = histogram, counts = counts_panel, cdf = cdf), kind = "grouped")
}

# The panels that which selects; NULL selects them all.
check_which <- function(which, panels) {
  k <- length(panels)
  if (is.null(which)) return(seq_len(k))
  if (!is.numeric(which) || !length(which) || anyNA(which) || !all(which %in% seq_len(k)))
    stop(sprintf("argument 'which' must be a subset of 1:%d, the panels for %s", k,
                 kind_labels[[attr(panels, "kind")]]), call. = FALSE)
  unique(as.integer(which))
}

# The x and y limits of a panel: its own, else those of its layers' data.
panel_limits <- function(panel) {
  span <- function(part) {
    v <- unlist(lapply(panel$layers, function(l) {
      d <- l$data
      if (l$geom == "rects") unlist(d[paste0(part, c("min", "max"))]) else d[[part]]
    }))
    range(v, finite = TRUE)
  }
  list(x = if (is.null(panel$xlim)) span("x") else panel$xlim,
       y = if (is.null(panel$ylim)) span("y") else panel$ylim)
}

# The legend of a panel: one row per label, in the order of the layers,
# with the symbol, line and fill of every layer that carries it; a layer
# with nothing to draw has no entry.
legend_keys <- function(panel) {
  labelled <- Filter(function(l) !is.null(l$label) && nrow(l$data) > 0L, panel$layers)
  labels <- unique(vapply(labelled, function(l) l$label, ""))
  none <- data.frame(label = character(0), colour = character(0), fill = character(0),
                     pch = numeric(0), lty = numeric(0), lwd = numeric(0))
  rows <- lapply(labels, function(label) {
    key <- data.frame(label = label, colour = NA_character_, fill = NA_character_,
                      pch = NA_real_, lty = NA_real_, lwd = NA_real_)
    for (l in labelled[vapply(labelled, function(l) l$label == label, TRUE)]) {
      s <- layer_styles[[l$role]]
      if (l$geom == "rects") {
        key$fill <- s$fill
        key$colour <- s$colour
      } else {
        key$colour <- s$colour
        if (l$geom == "points") key$pch <- s$pch
        else key[c("lty", "lwd")] <- list(s$lty, s$lwd)
      }
    }
    key
  })
  do.call(rbind, c(list(none), rows))
}

# One panel with base graphics; point_style is the style of the data's
# points, with the caller's graphical parameters.
draw_panel <- function(panel, point_style) {
  limits <- panel_limits(panel)
  graphics::plot.new()
  graphics::plot.window(limits$x, limits$y)
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::title(main = panel$title, xlab = panel$xlab, ylab = panel$ylab)
  for (l in panel$layers) {
    s <- layer_styles[[l$role]]
    d <- l$data
    switch(l$geom,
      points = if (l$role == "data") do.call(graphics::points, c(list(d$x, d$y), point_style))
               else graphics::points(d$x, d$y, pch = s$pch, cex = 0.7, col = s$colour),
      path = graphics::lines(d$x, d$y, col = s$colour, lty = s$lty, lwd = s$lwd),
      step = graphics::lines(d$x, d$y, type = "s", col = s$colour, lty = s$lty, lwd = s$lwd),
      rects = graphics::rect(d$xmin, d$ymin, d$xmax, d$ymax, col = s$fill, border = s$colour))
  }
  keys <- legend_keys(panel)
  if (!is.null(panel$legend) && nrow(keys)) {
    bars <- !is.na(keys$fill)
    # legend draws boxes whenever fill is given
    boxes <- if (any(bars)) list(fill = keys$fill, border = ifelse(bars, keys$colour, NA))
    do.call(graphics::legend, c(list(panel$legend, keys$label, col = keys$colour,
                                     pch = keys$pch, lty = keys$lty, lwd = keys$lwd,
                                     bty = "n", cex = 0.85), boxes))
  }
}

plot.qx_fit <- function(x, which = NULL, ...) {
  panels <- fit_panels(x)
  which <- check_which(which, panels)
  # the number of the data's points in the panel that has the most
  n <- max(vapply(panels, function(p) max(0L, vapply(p$layers, function(l)
    if (l$geom == "points" && l$role == "data") nrow(l$data) else 0L, 0L)), 0L))
  # The caller may restyle the points; the panels' titles, labels and
  # limits are their own.
  given <- list(...)
  data_style <- layer_styles$data
  point_style <- utils::modifyList(
    list(pch = data_style$pch, cex = if (n > 500) 0.7 else 0.9,
         col = grDevices::adjustcolor(data_style$colour, data_style$alpha)),
    given[intersect(names(given), point_parameters)])

  heading <- fit_heading(x)
  if (length(which) > 1L) {
    layout <- if (length(which) == 2L) c(1L, 2L) else c(2L, 2L)
    old <- graphics::par(mfrow = layout, mar = c(4.2, 4.2, 2.5, 1),
                         oma = c(0, 0, 1.2 * length(heading) + 0.8, 0))
    on.exit(graphics::par(old))
  }
  for (p in panels[which]) draw_panel(p, point_style)
  if (length(which) > 1L) {
    lines <- rev(seq_along(heading)) - 1L
    graphics::mtext(heading, outer = TRUE, line = 1.2 * lines + 0.5,
                    font = c(2, rep(1, length(heading) - 1L)),
                    cex = c(1.05, rep(0.9, length(heading) - 1L)))
  }
  invisible(x)
}

# The same panels as ggplot objects: one ggplot for one panel, else a list
# of them (class "qx_ggplots") that prints as a grid under the fit's title.
autoplot.qx_fit <- function(object, which = NULL, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE))
    stop("autoplot needs the package 'ggplot2': install it with install.packages(\"ggplot2\")",
         call. = FALSE)
  if (...length())
    stop("autoplot of a fit takes only 'which': restyle the ggplots it returns instead",
         call. = FALSE)
  panels <- fit_panels(object)
  which <- check_which(which, panels)
  plots <- lapply(panels[which], panel_ggplot)
  if (length(plots) == 1L) return(plots[[1L]])
  structure(plots, heading = fit_heading(object), class = "qx_ggplots")
}

# One panel as a ggplot: every layer in its role's style; the labelled ones
# in a legend inside the panel's corner.
panel_ggplot <- function(panel) {
  keys <- legend_keys(panel)
  lines <- keys[is.na(keys$fill), , drop = FALSE]
  fills <- keys[!is.na(keys$fill), , drop = FALSE]
  gg <- ggplot2::ggplot() +
    ggplot2::labs(title = panel$title, x = panel$xlab, y = panel$ylab)
  for (l in panel$layers) gg <- gg + ggplot_layer(l)
  if (nrow(lines))
    gg <- gg + ggplot2::scale_colour_manual(
      NULL, values = stats::setNames(lines$colour, lines$label), breaks = lines$label,
      guide = ggplot2::guide_legend(order = 2L, override.aes = list(
        shape = lines$pch,
        linetype = ifelse(is.na(lines$lty), 0, lines$lty),
        linewidth = ifelse(is.na(lines$lwd), 0, lines$lwd) / ggplot2::.pt,
        alpha = 1)))
  if (nrow(fills))
    gg <- gg + ggplot2::scale_fill_manual(NULL, values = stats::setNames(fills$fill, fills$label),
                                          guide = ggplot2::guide_legend(order = 1L))
  if (!is.null(panel$legend)) {
    corner <- c(grepl("right", panel$legend), grepl("top", panel$legend)) + 0
    # a histogram's fill legend and the lines' legend stacked as one
    gg <- gg + ggplot2::theme(legend.position = corner, legend.justification = corner,
                              legend.background = ggplot2::element_blank(),
                              legend.key = ggplot2::element_blank(),
                              legend.spacing.y = grid::unit(0, "pt"),
                              legend.margin = ggplot2::margin(2, 4, 2, 4))
  }
  gg + ggplot2::coord_cartesian(xlim = panel$xlim, ylim = panel$ylim)
}

# One layer as a ggplot2 layer: a labelled layer maps its label to the
# colour (rectangles: the fill) scale, for the legend; the others take their
# style's colour as it is.
ggplot_layer <- function(l) {
  s <- layer_styles[[l$role]]
  mapped <- !is.null(l$label)
  d <- l$data
  if (mapped) d$label <- rep(l$label, nrow(d))
  common <- list(data = d, show.legend = if (mapped) NA else FALSE, na.rm = TRUE)
  if (l$geom == "rects") {
    mapping <- if (mapped)
      ggplot2::aes(xmin = .data$xmin, xmax = .data$xmax, ymin = .data$ymin,
                   ymax = .data$ymax, fill = .data$label)
    else ggplot2::aes(xmin = .data$xmin, xmax = .data$xmax, ymin = .data$ymin,
                      ymax = .data$ymax)
    style <- c(list(colour = s$colour, linewidth = s$lwd / ggplot2::.pt),
               if (!mapped) list(fill = s$fill))
    return(do.call(ggplot2::geom_rect, c(list(mapping = mapping), common, style)))
  }
  mapping <- if (mapped) ggplot2::aes(.data$x, .data$y, colour = .data$label) else
    ggplot2::aes(.data$x, .data$y)
  style <- c(if (l$geom == "points")
               list(shape = s$pch, size = if (l$role == "data") 1.2 else 2, alpha = s$alpha)
             else list(linetype = s$lty, linewidth = s$lwd / ggplot2::.pt),
             if (!mapped) list(colour = s$colour))
  geom <- switch(l$geom, points = ggplot2::geom_point, path = ggplot2::geom_path,
                 step = ggplot2::geom_step)
  do.call(geom, c(list(mapping = mapping), common, style))
}

# Several panels in a grid, two a row, under the fit's title and estimate.
print.qx_ggplots <- function(x, ...) {
  columns <- if (length(x) == 1L) 1L else 2L
  rows <- ceiling(length(x) / columns)
  grid::grid.newpage()
  heading <- attr(x, "heading")
  lines <- length(heading)
  grid::pushViewport(grid::viewport(layout = grid::grid.layout(
    rows + 1L, columns, heights = grid::unit.c(grid::unit(1.2 * lines + 0.6, "lines"),
                                               grid::unit(rep(1, rows), "null")))))
  top <- grid::viewport(layout.pos.row = 1L, layout.pos.col = seq_len(columns))
  grid::grid.text(heading, y = grid::unit(1, "npc") - grid::unit(1.2 * seq_len(lines) - 0.3,
                                                                "lines"),
                  gp = grid::gpar(fontface = c("bold", rep("plain", lines - 1L)),
                                  cex = c(1, rep(0.85, lines - 1L))), vp = top)
  for (i in seq_along(x))
    print(x[[i]], vp = grid::viewport(layout.pos.row = 2L + (i - 1L) %/% columns,
                                      layout.pos.col = 1L + (i - 1L) %% columns))
  grid::popViewport()
  invisible(x)
}

plot.qx_ggplots <- function(x, ...) print(x, ...)

# The heading of several panels, up to three lines: "FMKL fit by maximum
# likelihood to 228 values", "165 exact, 63 right-censored" (where there is
# such a detail) and "estimate: l1 = 0.0123, l2 = 1.06, ...".
fit_heading <- function(fit) {
  words <- counts_words(observation_counts(fit))
  title <- sprintf("%s fit by %s to %s", toupper(fit$param), method_labels[[fit$method]],
                   words$total)
  c(title, if (nzchar(words$detail)) words$detail, estimate_line(fit))
}

# "estimate: l1 = 0.0123, l2 = 1.06, ..."
estimate_line <- function(fit) {
  values <- vapply(signif(unname(fit$estimate), 4), format, "")
  paste("estimate:", paste(names(fit$estimate), values, sep = " = ", collapse = ", "))
}

# As stats' simulate methods: nsim samples of the fitted size, as the
# columns of a data frame, with the random generator's state (or the seed
# given) as the attribute "seed".
simulate.qx_fit <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 1 ||
      nsim != round(nsim) || !is.finite(nsim))
    stop("argument 'nsim' must be a single whole number >= 1", call. = FALSE)
  if (!exists(".Random.seed", envir = .GlobalEnv, inherits = FALSE))
    stats::runif(1)  # initialises the generator
  if (is.null(seed)) {
    rng_state <- get(".Random.seed", envir = .GlobalEnv)
  } else {
    saved <- get(".Random.seed", envir = .GlobalEnv)
    set.seed(seed)
    rng_state <- structure(seed, kind = as.list(RNGkind()))
    on.exit(assign(".Random.seed", saved, envir = .GlobalEnv))
  }
  n <- object$n
  draws <- matrix(rqx(n * nsim, object$estimate, object$param), n, nsim)
  out <- as.data.frame(draws)
  names(out) <- paste0("sim_", seq_len(nsim))
  attr(out, "seed") <- rng_state
  out
}

# The refits of a bootstrap that its pictures draw, for the estimates parm:
# failed refits are left out; so is, in its own panels, a value that is not
# finite, as confint leaves it out of that estimate's interval.  With the
# pictures' title.
boot_refits <- function(x, parm) {
  t <- x$replicates[, parm, drop = FALSE]
  t <- t[rowSums(is.finite(t)) > 0L, , drop = FALSE]
  if (min(colSums(is.finite(t))) < 2L)
    stop("fewer than 2 refits succeeded: there is nothing to plot", call. = FALSE)
  list(refits = t, title = sprintf("%s bootstrap: %d of %d refits",
                                   if (x$type == "parametric") "Parametric" else "Nonparametric",
                                   nrow(t), x$B))
}

# The replicates of a bootstrap: for one estimate its histogram, for
# several their pairs with the histograms on the diagonal.  The fit's own
# estimate is marked, and on the histograms the percentile interval.
# The estimate rides along as the last row, so that each panel finds its
# own coordinates.
plot.qx_boot <- function(x, parm, level = 0.95, ...) {
  parm <- boot_parm(x, parm)
  level <- check_level(level)
  drawn <- boot_refits(x, parm)
  t <- drawn$refits
  title <- drawn$title
  marked <- rbind(t, x$estimate[parm])
  last <- nrow(marked)
  cloud <- grDevices::adjustcolor(fit_colours$points, if (last > 500) 0.3 else 0.6)

  histogram <- function(v, add) {
    refits <- v[-last][is.finite(v[-last])]
    h <- graphics::hist(refits, breaks = "FD", plot = FALSE)
    if (add) {  # a diagonal panel: the bars fill its lower three quarters
      usr <- graphics::par("usr")
      top <- usr[3L] + 0.75 * (usr[4L] - usr[3L]) * h$density / max(h$density)
      graphics::rect(h$breaks[-length(h$breaks)], usr[3L], h$breaks[-1L], top,
                     col = fit_colours$histogram, border = fit_colours$border)
    } else {
      graphics::plot(h, freq = FALSE, main = title, xlab = parm, col = fit_colours$histogram,
                     border = fit_colours$border)
    }
    graphics::abline(v = percentile_interval(refits, level), col = fit_colours$reference,
                     lty = 2)
    graphics::abline(v = v[last], col = fit_colours$fitted, lwd = 2)
  }
  label <- function(x, y, labels, cex, font, ...) {
    usr <- graphics::par("usr")
    graphics::text(usr[1L] + 0.04 * diff(usr[1:2]), usr[4L] - 0.04 * diff(usr[3:4]), labels,
                   adj = c(0, 1), font = 2)
  }
  pair <- function(u, v, ...) {
    graphics::points(u[-last], v[-last], pch = 20, cex = 0.6, col = cloud)
    graphics::points(u[last], v[last], pch = 3, cex = 1.6, lwd = 2, col = fit_colours$fitted)
  }

  if (length(parm) == 1L) histogram(marked[, 1L], add = FALSE)
  else graphics::pairs(marked, labels = parm, main = title, lower.panel = pair,
                       upper.panel = NULL, diag.panel = function(v, ...) histogram(v, add = TRUE),
                       text.panel = label, gap = 0.4)
  invisible(x)
}
