# Pictures as panels, drawn two ways.  A panel is a title, axis labels and
# layers of data frames (panel(), layer()); the diagnostics of a fit, of a
# regression and the comparison of fits are built as named lists of panels,
# and drawn here with base graphics (panels_plot) or as ggplots
# (panels_autoplot: one ggplot for one panel, a patchwork of them for
# several), so that both show the same content.

fit_colours <- list(points = "#1F4E79", fitted = "#C0392B", reference = "grey40",
                    histogram = "grey88", border = "grey60")

# How each role of a layer is drawn: colour, line type and width (base
# graphics' lwd; ggplot2's linewidth is lwd / .pt), point symbol and size
# (ggplot2's), fill.  The points of the data are translucent, so that dense
# ones show as darker.
layer_styles <- list(
  data = list(colour = fit_colours$points, lty = 1, lwd = 1.5, pch = 20, size = 1.2,
              alpha = 0.6),
  fitted = list(colour = fit_colours$fitted, lty = 1, lwd = 2),
  # over an empirical function that it all but covers
  fitted_dashed = list(colour = fit_colours$fitted, lty = 2, lwd = 2),
  band = list(colour = fit_colours$points, lty = 2, lwd = 1),
  censored = list(colour = fit_colours$points, pch = 3, size = 2, alpha = 1),
  histogram = list(colour = fit_colours$border, fill = fit_colours$histogram, lwd = 1),
  interval = list(colour = fit_colours$points, lwd = 1,
                  fill = grDevices::adjustcolor(fit_colours$points, 0.15)),
  reference = list(colour = fit_colours$reference, lty = 2, lwd = 1),
  reference_line = list(colour = fit_colours$reference, lty = 1, lwd = 1))

# A layer of a panel: geom "points", "path" (x, y joined in order), "step"
# (x, y, horizontal then vertical: a right-continuous step function) or
# "rects" (xmin, xmax, ymin, ymax); role names its style, a name of
# layer_styles or of the panel's own styles; label is its legend entry
# (none for NULL).
layer <- function(geom, data, role, label = NULL) {
  list(geom = geom, data = data, role = role, label = label)
}

# legend: the corner for the key inside the panel ("topleft", ...), or NULL
# for none; styles: roles of the panel's own, added to layer_styles (the
# comparison of fits gives each fit one).
panel <- function(title, xlab, ylab, layers, xlim = NULL, ylim = NULL, legend = NULL,
                  styles = NULL) {
  list(title = title, xlab = xlab, ylab = ylab, layers = layers, xlim = xlim, ylim = ylim,
       legend = legend, styles = styles)
}

xy <- function(x, y) data.frame(x = x, y = y)

# The line of equality across the range of both coordinates: drawn as a
# single fit's curve, and thin grey where several fits are compared.
identity_layer <- function(x, y, role = "fitted") {
  r <- range(c(x, y), finite = TRUE)
  layer("path", xy(r, r), role)
}

# The panels that which selects, by number or by name; NULL selects them
# all.  The error names the panels of the object's kind (attribute "kind").
check_which <- function(which, panels) {
  k <- length(panels)
  if (is.null(which)) return(seq_len(k))
  if (is.character(which) && !anyNA(which) && all(which %in% names(panels)))
    return(unique(match(which, names(panels))))
  if (!is.numeric(which) || !length(which) || anyNA(which) || !all(which %in% seq_len(k)))
    stop(sprintf("argument 'which' must be a subset of 1:%d or of the names %s, the panels for %s",
                 k, paste0('"', names(panels), '"', collapse = ", "), panels_kind(panels)),
         call. = FALSE)
  unique(as.integer(which))
}

# What the panels show, for messages: "complete data", "a ranked table", ...
panels_kind <- function(panels) {
  kind <- attr(panels, "kind")
  if (is.null(kind)) "this object"
  else if (kind %in% names(kind_labels)) kind_labels[[kind]]
  else kind
}

# The styles a panel's layers are drawn in: the shared ones and the
# panel's own; data_style restyles the data's layers.
panel_styles <- function(panel, data_style = NULL) {
  styles <- utils::modifyList(layer_styles, as.list(panel$styles))
  if (!is.null(data_style)) styles$data <- utils::modifyList(styles$data, data_style)
  styles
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
legend_keys <- function(panel, styles) {
  labelled <- Filter(function(l) !is.null(l$label) && nrow(l$data) > 0L, panel$layers)
  labels <- unique(vapply(labelled, function(l) l$label, ""))
  none <- data.frame(label = character(0), colour = character(0), fill = character(0),
                     pch = numeric(0), lty = numeric(0), lwd = numeric(0))
  rows <- lapply(labels, function(label) {
    key <- data.frame(label = label, colour = NA_character_, fill = NA_character_,
                      pch = NA_real_, lty = NA_real_, lwd = NA_real_)
    for (l in labelled[vapply(labelled, function(l) l$label == label, TRUE)]) {
      s <- styles[[l$role]]
      key$colour <- s$colour
      if (l$geom == "rects") key$fill <- s$fill
      else if (l$geom == "points") key$pch <- s$pch
      else key[c("lty", "lwd")] <- list(s$lty, s$lwd)
    }
    key
  })
  do.call(rbind, c(list(none), rows))
}

## Base graphics -------------------------------------------------------------------

point_parameters <- c("pch", "cex", "col", "bg", "lwd")

# Panels with base graphics, in a grid of two columns under the heading
# (bold first line); the caller's pch, cex, col, bg and lwd restyle the
# data's points.  The graphical parameters are restored afterwards.
panels_plot <- function(panels, which = NULL, heading = NULL, ...) {
  which <- check_which(which, panels)
  # the number of the data's points in the panel that has the most
  n <- max(vapply(panels, function(p) max(0L, vapply(p$layers, function(l)
    if (l$geom == "points" && l$role == "data") nrow(l$data) else 0L, 0L)), 0L))
  given <- list(...)
  data_style <- layer_styles$data
  point_style <- utils::modifyList(
    list(pch = data_style$pch, cex = if (n > 500) 0.7 else 0.9,
         col = grDevices::adjustcolor(data_style$colour, data_style$alpha)),
    given[intersect(names(given), point_parameters)])
  several <- length(which) > 1L
  if (several) {
    layout <- c(ceiling(length(which) / 2), min(2L, length(which)))
    old <- graphics::par(mfrow = layout, mar = c(4.2, 4.2, 2.5, 1),
                         oma = c(0, 0, 1.2 * length(heading) + 0.8, 0))
    on.exit(graphics::par(old))
  }
  for (p in panels[which]) draw_panel(p, point_style)
  if (several && length(heading)) {
    lines <- rev(seq_along(heading)) - 1L
    graphics::mtext(heading, outer = TRUE, line = 1.2 * lines + 0.5,
                    font = c(2, rep(1, length(heading) - 1L)),
                    cex = c(1.05, rep(0.9, length(heading) - 1L)))
  }
  invisible(NULL)
}

# One panel with base graphics; point_style is the style of the data's
# points, with the caller's graphical parameters.
draw_panel <- function(panel, point_style) {
  styles <- panel_styles(panel)
  limits <- panel_limits(panel)
  graphics::plot.new()
  graphics::plot.window(limits$x, limits$y)
  graphics::axis(1)
  graphics::axis(2)
  graphics::box()
  graphics::title(main = panel$title, xlab = panel$xlab, ylab = panel$ylab)
  for (l in panel$layers) {
    s <- styles[[l$role]]
    d <- l$data
    switch(l$geom,
      points = if (l$role == "data") do.call(graphics::points, c(list(d$x, d$y), point_style))
               else graphics::points(d$x, d$y, pch = s$pch, cex = if (l$role == "censored") 0.7
                                     else 0.8,
                                     col = grDevices::adjustcolor(s$colour, if (is.null(s$alpha))
                                                                    1 else s$alpha)),
      path = graphics::lines(d$x, d$y, col = s$colour, lty = s$lty, lwd = s$lwd),
      step = graphics::lines(d$x, d$y, type = "s", col = s$colour, lty = s$lty, lwd = s$lwd),
      rects = graphics::rect(d$xmin, d$ymin, d$xmax, d$ymax, col = s$fill, border = s$colour))
  }
  keys <- legend_keys(panel, styles)
  if (!is.null(panel$legend) && nrow(keys)) {
    bars <- !is.na(keys$fill)
    # legend draws boxes whenever fill is given
    boxes <- if (any(bars)) list(fill = keys$fill, border = ifelse(bars, keys$colour, NA))
    do.call(graphics::legend, c(list(panel$legend, keys$label, col = keys$colour,
                                     pch = keys$pch, lty = keys$lty, lwd = keys$lwd,
                                     bty = "n", cex = 0.85), boxes))
  }
}
