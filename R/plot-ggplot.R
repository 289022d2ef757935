# ggplot2 versions of the pictures: autoplot() methods for a bootstrap and
# for the ratio diagrams, with the content of their plot() methods, as
# ggplot objects that a user can theme and add to.  ggplot2 is suggested,
# not imported: NAMESPACE registers these methods for its generic when it
# is loaded, so a call to autoplot() has it at hand.

# Columns named in aes() are found in the layer's data through the .data
# pronoun that ggplot2 provides.
utils::globalVariables(".data")

# Base graphics' line widths, in ggplot2's units.
gg_linewidth <- function(lwd) lwd / ggplot2::.pt

# ggplot2's point size that looks like base graphics' cex = 1.
point_size <- 2.5

## The bootstrap -----------------------------------------------------------------

# The histogram of one estimate's refits, as the bars' corners.
refit_bars <- function(refits) {
  h <- graphics::hist(refits, breaks = "FD", plot = FALSE)
  data.frame(left = h$breaks[-length(h$breaks)], right = h$breaks[-1L], density = h$density)
}

# As plot(): for one estimate the histogram of its refits, for several
# their pairs below the diagonal and the histograms on it; the fit's own
# estimate in red, and on the histograms the percentile interval dashed.
autoplot.qx_boot <- function(object, parm, level = 0.95, ...) {
  parm <- boot_parm(object, parm)
  level <- check_level(level)
  drawn <- boot_refits(object, parm)
  t <- drawn$refits
  title <- drawn$title
  estimate <- object$estimate[parm]
  refits <- lapply(parm, function(p) t[is.finite(t[, p]), p])
  names(refits) <- parm
  intervals <- lapply(refits, percentile_interval, level = level)
  estimate_line <- function(data)
    ggplot2::geom_vline(data = data, ggplot2::aes(xintercept = .data$estimate),
                        colour = fit_colours$fitted, linewidth = gg_linewidth(2))
  interval_lines <- function(data)
    ggplot2::geom_vline(data = data, ggplot2::aes(xintercept = .data$limit),
                        colour = fit_colours$reference, linetype = 2)

  if (length(parm) == 1L) {
    return(ggplot2::ggplot(refit_bars(refits[[1L]])) +
      ggplot2::geom_rect(ggplot2::aes(xmin = .data$left, xmax = .data$right, ymin = 0,
                                      ymax = .data$density),
                         fill = fit_colours$histogram, colour = fit_colours$border) +
      interval_lines(data.frame(limit = intervals[[1L]])) +
      estimate_line(data.frame(estimate = estimate)) +
      ggplot2::labs(title = title, x = parm, y = "Density") +
      ggplot2::theme_bw())
  }

  # Panels in a grid, a row and a column per estimate: the row's estimate
  # on the y axis, the column's on the x axis.  On the diagonal the bars
  # fill the lower three quarters of the row's range, as in pairs().
  panel <- function(row, col, ...)
    data.frame(row = factor(row, levels = parm), col = factor(col, levels = parm), ...)
  pairs <- expand.grid(row = seq_along(parm), col = seq_along(parm))
  pairs <- pairs[pairs$row > pairs$col, ]
  cloud <- do.call(rbind, Map(function(i, j) {
    kept <- is.finite(t[, i]) & is.finite(t[, j])
    panel(parm[i], parm[j], x = t[kept, j], y = t[kept, i])
  }, pairs$row, pairs$col))
  marks <- do.call(rbind, Map(function(i, j) panel(parm[i], parm[j], x = estimate[j], y = estimate[i]),
                              pairs$row, pairs$col))
  bars <- do.call(rbind, lapply(parm, function(p) {
    b <- refit_bars(refits[[p]])
    span <- range(refits[[p]], estimate[p])
    panel(p, p, left = b$left, right = b$right, bottom = span[1],
          top = span[1] + 0.75 * diff(span) * b$density / max(b$density))
  }))
  limits <- do.call(rbind, lapply(parm, function(p) panel(p, p, limit = intervals[[p]])))
  estimates <- do.call(rbind, lapply(parm, function(p) panel(p, p, estimate = estimate[[p]])))
  shade <- grDevices::adjustcolor(fit_colours$points, if (nrow(t) > 500L) 0.3 else 0.6)
  ggplot2::ggplot() +
    ggplot2::geom_rect(data = bars, ggplot2::aes(xmin = .data$left, xmax = .data$right,
                                                 ymin = .data$bottom, ymax = .data$top),
                       fill = fit_colours$histogram, colour = fit_colours$border) +
    interval_lines(limits) +
    estimate_line(estimates) +
    ggplot2::geom_point(data = cloud, ggplot2::aes(.data$x, .data$y), colour = shade,
                        size = 1, shape = 20) +
    ggplot2::geom_point(data = marks, ggplot2::aes(.data$x, .data$y), colour = fit_colours$fitted,
                        shape = 3, size = 3, stroke = 1) +
    ggplot2::facet_grid(row ~ col, scales = "free") +
    ggplot2::labs(title = title, x = NULL, y = NULL) +
    ggplot2::theme_bw()
}

## The ratio diagrams ----------------------------------------------------------------

# As plot(): the impossible side of the bound in grey, the regions that
# the parameterisations attain, the classical families' curves and named
# points, and the sample, fit or parameter set marked.
autoplot.qx_ratio_diagram <- function(object, ...) {
  settings <- attributes(object)
  diagram <- diagram_kinds[[settings$kind]]
  xlim <- settings$xlim
  ylim <- settings$ylim
  param <- settings$param
  bx <- seq(xlim[1], xlim[2], length.out = 201L)
  bound <- data.frame(x = bx, y = diagram$bound(bx), floor = ylim[1])
  g <- ggplot2::ggplot() +
    ggplot2::geom_ribbon(data = bound, ggplot2::aes(.data$x, ymin = .data$floor,
                                                    ymax = pmax(.data$y, .data$floor)),
                         fill = "grey80") +
    ggplot2::geom_line(data = bound, ggplot2::aes(.data$x, .data$y), colour = "grey40")
  # The bound's label in the grey corner at the lower left, where the
  # bound leaves room for it (it takes about 0.3 of the width and 0.03 of
  # the height of a diagram of the default size).
  label_x <- xlim[1] + 0.02 * diff(xlim)
  label_y <- ylim[1] + 0.04 * diff(ylim)
  if (diagram$bound(label_x + 0.3 * diff(xlim)) > label_y + 0.03 * diff(ylim)) {
    label <- diagram$bound_label
    parsed <- is.expression(label)
    g <- g + ggplot2::annotate("text", label_x, label_y, hjust = 0, size = 3, colour = "grey20",
                               label = if (parsed) deparse(label[[1]]) else label, parse = parsed)
  }

  # The regions, largest first; the outlines' colours make the key.
  labels <- region_labels[param]
  for (p in param) {
    pieces <- region_pieces(family_regions[[settings$kind]][[p]], family_regions$windows[[settings$kind]])
    if (!length(pieces)) next
    outline <- do.call(rbind, Map(function(l, k) data.frame(x = l$x, y = l$y, piece = k,
                                                            region = region_labels[[p]]),
                                  pieces, seq_along(pieces)))
    g <- g +
      ggplot2::geom_polygon(data = outline, ggplot2::aes(.data$x, .data$y, subgroup = .data$piece),
                            fill = grDevices::adjustcolor(region_colours[[p]],
                                                          region_alpha(length(param) == 1L))) +
      ggplot2::geom_polygon(data = outline, ggplot2::aes(.data$x, .data$y, subgroup = .data$piece,
                                                         colour = .data$region),
                            fill = NA, linewidth = gg_linewidth(region_lwd[[p]]),
                            linetype = region_lty[[p]], key_glyph = "path")
  }
  if (length(param))
    g <- g + ggplot2::scale_colour_manual(
      "region attained by", values = stats::setNames(region_colours[param], labels),
      breaks = labels, guide = ggplot2::guide_legend(order = 1L, override.aes = list(
        linewidth = gg_linewidth(region_lwd[param]), linetype = region_lty[param])))

  if (settings$families) {
    curves <- diagram$curves()
    for (k in seq_along(curves)) {
      curve <- data.frame(x = curves[[k]]$x, y = curves[[k]]$y, family = names(curves)[k])
      g <- g + ggplot2::geom_path(data = curve, ggplot2::aes(.data$x, .data$y, linetype = .data$family),
                                  colour = curve_styles$col[k], linewidth = gg_linewidth(1.5))
    }
    g <- g +
      ggplot2::scale_linetype_manual(
        NULL, values = stats::setNames(curve_styles$lty[seq_along(curves)], names(curves)),
        breaks = names(curves), guide = ggplot2::guide_legend(order = 2L, override.aes = list(
          colour = curve_styles$col[seq_along(curves)]))) +
      ggplot2::geom_point(data = diagram$points, ggplot2::aes(.data$x, .data$y), size = 1.5) +
      ggplot2::geom_text(data = diagram$points, ggplot2::aes(.data$x, .data$y, label = .data$label),
                         hjust = 1, nudge_x = -0.01 * diff(xlim), size = 3, fontface = "bold")
  }

  if (nrow(object)) {
    marked <- data.frame(x = object$x, y = object$y, label = object$label, kind = object$kind)
    styles <- point_styles[marked$kind, ]
    g <- g +
      ggplot2::geom_point(data = marked, ggplot2::aes(.data$x, .data$y, shape = .data$label,
                                                      fill = .data$label),
                          size = point_size * styles$cex, stroke = 1) +
      ggplot2::scale_shape_manual(NULL, values = stats::setNames(styles$pch, marked$label),
                                  guide = ggplot2::guide_legend(order = 3L)) +
      ggplot2::scale_fill_manual(NULL, values = stats::setNames(styles$bg, marked$label),
                                 guide = ggplot2::guide_legend(order = 3L))
  }
  g <- g +
    ggplot2::coord_cartesian(xlim = xlim, ylim = ylim, expand = FALSE) +
    ggplot2::labs(title = settings$main, x = diagram$xlab, y = diagram$ylab) +
    ggplot2::theme_bw()
  if (!settings$legend) g <- g + ggplot2::theme(legend.position = "none")
  g
}
