# Fits of the same data compared in one picture: their densities over the
# histogram, their distribution functions over the empirical one
# (Kaplan-Meier or Turnbull for censored data), and their Q-Q and P-P
# points, one colour and line type per fit with a legend.  Each fit's own
# diagnostic panels are built (fit_panels) and merged: the layers of the
# data are drawn once, those of each fit in the fit's style.

# The fits' styles, in order: colours apart for most kinds of colour
# vision, and line types and symbols apart where colours are not.
compare_colours <- c("#C0392B", "#1F77B4", "#2CA02C", "#9467BD", "#E67E22", "#17BECF",
                     "#8C564B", "#E377C2")
compare_lty <- c(1, 2, 4, 5, 6, 3, 1, 2)
compare_pch <- c(16, 17, 15, 18, 1, 2, 0, 5)

# The panels compared, in this order, by their names in the fits' panels:
# the distribution function of censored data is its "curve", turned from
# the survival function where that is what the fit's panel shows.
compared_panels <- c("density", "histogram", "cdf", "curve", "qq", "pp", "counts")

# Panels whose points and rectangles are the fit's (the data against the
# fitted distribution); in the others the fitted curves are.
fit_point_panels <- c("qq", "pp", "counts")

# Bundles fits of one data set for plot() and autoplot(), which compare
# them; a list of fits may be given as one argument.  The names are the
# legend's labels (by default the parameterisations and methods).
qx_fits <- function(...) {
  fits <- list(...)
  if (length(fits) == 1L && is.list(fits[[1L]]) && !inherits(fits[[1L]], "qx_fit"))
    fits <- fits[[1L]]
  if (!length(fits) || !all(vapply(fits, inherits, TRUE, "qx_fit")))
    stop("the arguments must be fits made by qx_fit, or one list of them", call. = FALSE)
  data <- fits[[1L]]$data
  if (!all(vapply(fits, function(f) identical(f$data, data), TRUE)))
    stop("the fits compared must be fits to the same data", call. = FALSE)
  labels <- names(fits)
  default <- vapply(fits, function(f) sprintf("%s %s", toupper(f$param), f$method), "")
  if (all(!duplicated(toupper(vapply(fits, `[[`, "", "param")))))
    default <- toupper(vapply(fits, `[[`, "", "param"))
  if (is.null(labels)) labels <- default
  labels[!nzchar(labels)] <- default[!nzchar(labels)]
  structure(stats::setNames(fits, make.unique(labels, sep = " ")), class = "qx_fits")
}

print.qx_fits <- function(x, ...) {
  cat(sprintf("%d fits of the same data, for plot() and autoplot():\n", length(x)))
  for (k in seq_along(x))
    cat(sprintf("  %s: %s\n", names(x)[k], estimate_line(x[[k]])))
  invisible(x)
}

# The fits of a ranked table, in its order, less those that failed.
table_fits <- function(tab) {
  fits <- attr(tab, "fits")
  if (is.null(fits))
    stop("argument 'x': the ranked table has lost its fits (subset it with head(), not [)",
         call. = FALSE)
  fits <- fits[intersect(tab$param, names(fits))]
  fits <- Filter(function(f) inherits(f, "qx_fit"), fits)
  if (!length(fits)) stop("argument 'x': no fit of the table succeeded", call. = FALSE)
  names(fits) <- toupper(names(fits))
  qx_fits(fits)
}

# "4 fits by maximum likelihood to 228 values (165 exact, 63 right-censored)"
compare_heading <- function(fits) {
  f <- fits[[1L]]
  words <- counts_words(observation_counts(f))
  methods <- unique(vapply(fits, `[[`, "", "method"))
  by <- if (length(methods) == 1L) method_labels[[methods]] else "several methods"
  c(sprintf("%d fits by %s to %s", length(fits), by, words$total),
    if (nzchar(words$detail)) words$detail)
}

# The style of the k-th fit, as a role of the compared panels.
fit_style <- function(k) {
  i <- (k - 1L) %% length(compare_colours) + 1L
  list(colour = compare_colours[i], lty = compare_lty[i], lwd = 1.6, pch = compare_pch[i],
       size = 1.4, alpha = 0.7)
}

# A Kaplan-Meier panel turned into the distribution function: each layer's
# y into 1 - y (a right-continuous step stays one).
as_distribution_panel <- function(p) {
  if (p$title != "Survival function") return(p)
  p$layers <- lapply(p$layers, function(l) {
    l$data$y <- 1 - l$data$y
    l
  })
  p$title <- "Distribution function"
  p$ylab <- "F(t)"
  p$legend <- "bottomright"
  p
}

# The compared panels of fits (a "qx_fits" list), a named list of panels.
compare_panels <- function(fits) {
  each <- lapply(fits, fit_panels)
  names_shown <- intersect(compared_panels, names(each[[1L]]))
  roles <- paste0("fit", seq_along(fits))
  styles <- stats::setNames(lapply(seq_along(fits), fit_style), roles)
  # the data in grey, apart from every fit's colour
  styles$data <- list(colour = "grey25")
  panels <- lapply(names_shown, function(name) {
    per_fit <- lapply(each, function(p) as_distribution_panel(p[[name]]))
    first <- per_fit[[1L]]
    points_of_fit <- name %in% fit_point_panels
    is_fits <- function(l) if (points_of_fit) l$role %in% c("data", "interval")
                           else l$role %in% c("fitted", "fitted_dashed")
    shared <- lapply(Filter(Negate(is_fits), first$layers), function(l) {
      # in the Q-Q, P-P and count panels the only fitted line is equality
      if (points_of_fit && l$role == "fitted") l$role <- "reference_line"
      l
    })
    fitted <- unlist(Map(function(p, k) lapply(Filter(is_fits, p$layers), function(l) {
      if (l$geom == "rects")  # an interval's rectangle, as its centre
        l <- layer("points", xy((l$data$xmin + l$data$xmax) / 2, (l$data$ymin + l$data$ymax) / 2),
                   l$role)
      l$role <- roles[k]
      l$label <- names(fits)[k]
      l
    }), per_fit, seq_along(per_fit)), recursive = FALSE)
    # the fitted curves over the data, the fits' points under the line of equality
    layers <- if (points_of_fit) c(fitted, shared) else c(shared, fitted)
    union_of <- function(part) {
      r <- unlist(lapply(per_fit, `[[`, part))
      if (is.null(r)) NULL else range(r)
    }
    panel(first$title, first$xlab, first$ylab, layers, xlim = union_of("xlim"),
          ylim = union_of("ylim"), legend = if (is.null(first$legend)) "topleft" else first$legend,
          styles = styles)
  })
  structure(stats::setNames(panels, names_shown), kind = "fits compared")
}

plot.qx_fits <- function(x, which = NULL, ...) {
  panels_plot(compare_panels(x), which, compare_heading(x), ...)
  invisible(x)
}

autoplot.qx_fits <- function(object, which = NULL, ...) {
  panels_autoplot(compare_panels(object), which, compare_heading(object), ...)
}

plot.qx_fit_table <- function(x, which = NULL, ...) {
  plot(table_fits(x), which = which, ...)
  invisible(x)
}

autoplot.qx_fit_table <- function(object, which = NULL, ...) {
  autoplot.qx_fits(table_fits(object), which = which, ...)
}
