# ggplot2 versions of the pictures: the panels of fits and comparisons
# (panels_autoplot), and the ratio diagrams, as ggplot objects that a user
# can theme and add to; several panels are put together by patchwork.
# ggplot2 and patchwork are suggested, not imported: NAMESPACE registers
# the autoplot methods for ggplot2's generic when it is loaded, so a call
# to autoplot() has it at hand.

# Columns named in aes() are found in the layer's data through the .data
# pronoun that ggplot2 provides.
utils::globalVariables(".data")

# Base graphics' line widths, in ggplot2's units.
gg_linewidth <- function(lwd) lwd / ggplot2::.pt

# ggplot2's point size that looks like base graphics' cex = 1.
point_size <- 2.5

# patchwork is loaded too where it is installed: its method for & then
# serves a single ggplot as well, so that `autoplot(x) & theme_bw()` works
# for one panel as for several.
need_ggplot2 <- function() {
  if (!requireNamespace("ggplot2", quietly = TRUE))
    stop("autoplot needs the package 'ggplot2': install it with install.packages(\"ggplot2\")",
         call. = FALSE)
  requireNamespace("patchwork", quietly = TRUE)
}

## Panels ----------------------------------------------------------------------------

# The aesthetics a caller may give for the data's layers, as the fields of
# layer_styles they set.
data_aesthetics <- c(colour = "colour", color = "colour", fill = "fill", size = "size",
                     shape = "pch", alpha = "alpha", linewidth = "lwd", linetype = "lty")

# The caller's aesthetics as a style for the data's layers (NULL for none).
check_aesthetics <- function(given) {
  if (!length(given)) return(NULL)
  named <- names(given)
  if (is.null(named) || !all(nzchar(named)))
    stop("autoplot's further arguments must be named aesthetics, such as colour = \"black\"",
         call. = FALSE)
  unknown <- setdiff(named, names(data_aesthetics))
  if (length(unknown))
    stop(sprintf("argument '%s' is not an aesthetic autoplot passes on: use %s", unknown[1L],
                 paste(names(data_aesthetics), collapse = ", ")), call. = FALSE)
  for (a in named) if (length(given[[a]]) != 1L || anyNA(given[[a]]))
    stop(sprintf("argument '%s' must be a single value", a), call. = FALSE)
  style <- stats::setNames(given, data_aesthetics[named])
  # layer_styles hold base graphics' line widths
  if (!is.null(style$lwd)) style$lwd <- style$lwd * ggplot2::.pt
  style
}

# Panels as ggplots: the one panel which selects as a ggplot, several as a
# patchwork in two columns under the heading (its first line the title,
# the others the subtitle).  Both take + and & (& restyles every panel of
# a patchwork), print and save with ggsave().  The caller's aesthetics
# restyle the data's layers (and fill the histogram's bars).
panels_autoplot <- function(panels, which = NULL, heading = NULL, ...) {
  need_ggplot2()
  data_style <- check_aesthetics(list(...))
  which <- check_which(which, panels)
  plots <- lapply(panels[which], panel_ggplot, data_style = data_style)
  if (length(plots) == 1L) return(plots[[1L]])
  if (!requireNamespace("patchwork", quietly = TRUE))
    stop(paste("autoplot of several panels needs the package 'patchwork': install it with",
               "install.packages(\"patchwork\"), or pick one panel with 'which'"), call. = FALSE)
  out <- patchwork::wrap_plots(plots, ncol = min(2L, length(plots)))
  if (length(heading))
    out <- out + patchwork::plot_annotation(
      title = heading[1L],
      subtitle = if (length(heading) > 1L) paste(heading[-1L], collapse = "\n"),
      theme = ggplot2::theme(plot.title = ggplot2::element_text(face = "bold")))
  out
}

# A panel's legend corner (base graphics' keyword) as ggplot2's position
# inside the panel, (x, y) in [0, 1].
legend_corners <- list(topleft = c(0, 1), topright = c(1, 1), bottomleft = c(0, 0),
                       bottomright = c(1, 0))

# One panel as a ggplot: every layer in its role's style; the labelled ones
# in a legend inside the panel's corner.
panel_ggplot <- function(panel, data_style = NULL) {
  styles <- panel_styles(panel, data_style)
  if (!is.null(data_style$fill)) styles$histogram$fill <- data_style$fill
  keys <- legend_keys(panel, styles)
  lines <- keys[is.na(keys$fill), , drop = FALSE]
  fills <- keys[!is.na(keys$fill), , drop = FALSE]
  gg <- ggplot2::ggplot() +
    ggplot2::labs(title = panel$title, x = panel$xlab, y = panel$ylab)
  for (l in panel$layers) gg <- gg + ggplot_layer(l, styles[[l$role]])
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
    corner <- legend_corners[[panel$legend]]
    # a histogram's fill legend and the lines' legend stacked as one
    gg <- gg + ggplot2::theme(legend.position = corner, legend.justification = corner,
                              legend.background = ggplot2::element_blank(),
                              legend.key = ggplot2::element_blank(),
                              legend.spacing.y = grid::unit(0, "pt"),
                              legend.margin = ggplot2::margin(2, 4, 2, 4))
  }
  gg + ggplot2::coord_cartesian(xlim = panel$xlim, ylim = panel$ylim)
}

# One layer as a ggplot2 layer in style s: a labelled layer maps its label
# to the colour (rectangles: the fill) scale, for the legend; the others
# take their style's colour as it is.
ggplot_layer <- function(l, s) {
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
               list(shape = s$pch, size = if (is.null(s$size)) 1.2 else s$size,
                    alpha = if (is.null(s$alpha)) 1 else s$alpha)
             else list(linetype = s$lty, linewidth = s$lwd / ggplot2::.pt),
             if (!mapped) list(colour = s$colour))
  geom <- switch(l$geom, points = ggplot2::geom_point, path = ggplot2::geom_path,
                 step = ggplot2::geom_step)
  do.call(geom, c(list(mapping = mapping), common, style))
}

## The ratio diagrams ----------------------------------------------------------------

# As plot(): the impossible side of the bound in grey, the regions that
# the parameterisations attain, the classical families' curves and named
# points, and the sample, fit or parameter set marked.
autoplot.qx_ratio_diagram <- function(object, ...) {
  need_ggplot2()
  settings <- attributes(object)
  diagram <- diagram_kinds[[settings$kind]]
  xlim <- settings$xlim
  g <- ggplot2::ggplot() +
    bound_layers(diagram, xlim, settings$ylim) +
    region_layers(settings$param, settings$kind) +
    (if (settings$families) family_layers(diagram, xlim)) +
    (if (nrow(object)) marked_layers(object)) +
    ggplot2::coord_cartesian(xlim = xlim, ylim = settings$ylim, expand = FALSE) +
    ggplot2::labs(title = settings$main, x = diagram$xlab, y = diagram$ylab) +
    ggplot2::theme_bw()
  if (!settings$legend) g <- g + ggplot2::theme(legend.position = "none")
  g
}

# The bound in grey below it, and its label in the grey corner at the
# lower left where the bound leaves room for it (it takes about 0.3 of the
# width and 0.03 of the height of a diagram of the default size).
bound_layers <- function(diagram, xlim, ylim) {
  bx <- seq(xlim[1], xlim[2], length.out = 201L)
  bound <- data.frame(x = bx, y = diagram$bound(bx), floor = ylim[1])
  out <- list(
    ggplot2::geom_ribbon(data = bound, ggplot2::aes(.data$x, ymin = .data$floor,
                                                    ymax = pmax(.data$y, .data$floor)),
                         fill = "grey80"),
    ggplot2::geom_line(data = bound, ggplot2::aes(.data$x, .data$y), colour = "grey40"))
  label_x <- xlim[1] + 0.02 * diff(xlim)
  label_y <- ylim[1] + 0.04 * diff(ylim)
  if (diagram$bound(label_x + 0.3 * diff(xlim)) > label_y + 0.03 * diff(ylim)) {
    label <- diagram$bound_label
    parsed <- is.expression(label)
    out <- c(out, list(ggplot2::annotate("text", label_x, label_y, hjust = 0, size = 3,
                                         colour = "grey20",
                                         label = if (parsed) deparse(label[[1]]) else label,
                                         parse = parsed)))
  }
  out
}

# The regions of the parameterisations param, largest first; the
# outlines' colours make the key.
region_layers <- function(param, kind) {
  if (!length(param)) return(NULL)
  labels <- region_labels[param]
  out <- list()
  for (p in param) {
    pieces <- region_pieces(family_regions[[kind]][[p]], family_regions$windows[[kind]])
    if (!length(pieces)) next
    outline <- do.call(rbind, Map(function(l, k) data.frame(x = l$x, y = l$y, piece = k,
                                                            region = region_labels[[p]]),
                                  pieces, seq_along(pieces)))
    out <- c(out, list(
      ggplot2::geom_polygon(data = outline, ggplot2::aes(.data$x, .data$y, subgroup = .data$piece),
                            fill = grDevices::adjustcolor(region_colours[[p]],
                                                          region_alpha(length(param) == 1L))),
      ggplot2::geom_polygon(data = outline, ggplot2::aes(.data$x, .data$y, subgroup = .data$piece,
                                                         colour = .data$region),
                            fill = NA, linewidth = gg_linewidth(region_lwd[[p]]),
                            linetype = region_lty[[p]], key_glyph = "path")))
  }
  c(out, list(ggplot2::scale_colour_manual(
    "region attained by", values = stats::setNames(region_colours[param], labels),
    breaks = labels, guide = ggplot2::guide_legend(order = 1L, override.aes = list(
      linewidth = gg_linewidth(region_lwd[param]), linetype = region_lty[param])))))
}

# The classical families' curves and named points.
family_layers <- function(diagram, xlim) {
  curves <- diagram$curves()
  paths <- lapply(seq_along(curves), function(k) {
    curve <- data.frame(x = curves[[k]]$x, y = curves[[k]]$y, family = names(curves)[k])
    ggplot2::geom_path(data = curve, ggplot2::aes(.data$x, .data$y, linetype = .data$family),
                       colour = curve_styles$col[k], linewidth = gg_linewidth(1.5))
  })
  c(paths, list(
    ggplot2::scale_linetype_manual(
      NULL, values = stats::setNames(curve_styles$lty[seq_along(curves)], names(curves)),
      breaks = names(curves), guide = ggplot2::guide_legend(order = 2L, override.aes = list(
        colour = curve_styles$col[seq_along(curves)]))),
    ggplot2::geom_point(data = diagram$points, ggplot2::aes(.data$x, .data$y), size = 1.5),
    ggplot2::geom_text(data = diagram$points, ggplot2::aes(.data$x, .data$y, label = .data$label),
                       hjust = 1, nudge_x = -0.01 * diff(xlim), size = 3, fontface = "bold")))
}

# The sample, fit or parameter set marked, each in its kind's style.
marked_layers <- function(object) {
  marked <- data.frame(x = object$x, y = object$y, label = object$label, kind = object$kind)
  styles <- point_styles[marked$kind, ]
  list(
    ggplot2::geom_point(data = marked, ggplot2::aes(.data$x, .data$y, shape = .data$label,
                                                    fill = .data$label),
                        size = point_size * styles$cex, stroke = 1),
    ggplot2::scale_shape_manual(NULL, values = stats::setNames(styles$pch, marked$label),
                                guide = ggplot2::guide_legend(order = 3L)),
    ggplot2::scale_fill_manual(NULL, values = stats::setNames(styles$bg, marked$label),
                               guide = ggplot2::guide_legend(order = 3L)))
}
