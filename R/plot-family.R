# Pictures of the family: the L-moment ratio diagram, the moment ratio
# diagram, and a parameter set as an object with print() and plot().
#
# The regions that each parameterisation attains are stored outlines
# (family_regions in R/sysdata.rda), computed by tools/family-regions.R from
# qx_lmoments() and qx_moments() over a grid of shapes: the quadratures
# behind the moments are too slow to repeat at every plot.

region_colours <- c(fmkl = "#0072B2", rs = "#D55E00", fm5 = "#009E73", vsk = "#CC79A7")
region_labels <- c(fmkl = "FMKL", rs = "RS", fm5 = "FM5 (l5 in [-1, 1])", vsk = "VSK")

## Classical families ---------------------------------------------------------

# tau4 of a family as a polynomial in tau3: coefficients of tau3^0, tau3^1, ...
# GLO and the lower bound are exact; GEV, lognormal and Pearson III are the
# approximations of Hosking and Wallis (1997, Table A.1).
tau4_polynomials <- list(
  gev = c(0.10701, 0.11090, 0.84838, -0.06669, 0.00567, -0.04208, 0.03763),
  lognormal = c(0.12282, 0, 0.77518, 0, 0.12279, 0, -0.13638, 0, 0.11368),
  pearson3 = c(0.12240, 0, 0.30115, 0, 0.95812, 0, -0.57488, 0, 0.19383))
polynomial <- function(coef, t) drop(outer(t, seq_along(coef) - 1L, `^`) %*% coef)

# The approximations hold for |tau3| up to about 0.9.
approximation_range <- 0.9

lmoment_curves <- function() {
  t <- seq(-approximation_range, approximation_range, length.out = 181L)
  te <- seq(-0.999, 0.999, length.out = 181L)
  list("generalised logistic" = list(x = te, y = (1 + 5 * te^2) / 6),
       "generalised extreme value" = list(x = t, y = polynomial(tau4_polynomials$gev, t)),
       "generalised Pareto" = list(x = te, y = te * (1 + 5 * te) / (5 + te)),
       "lognormal" = list(x = t, y = polynomial(tau4_polynomials$lognormal, t)),
       "Pearson III" = list(x = t, y = polynomial(tau4_polynomials$pearson3, t)))
}

# Skewness and kurtosis of the classical families, from their shape
# parameters (Johnson, Kotz and Balakrishnan, 1994).
gev_moments <- function(xi) {
  g <- function(k) gamma(1 - k * xi)
  v <- g(2) - g(1)^2
  cbind(sign(xi) * (g(3) - 3 * g(1) * g(2) + 2 * g(1)^3) / v^1.5,
        (g(4) - 4 * g(1) * g(3) + 6 * g(2) * g(1)^2 - 3 * g(1)^4) / v^2)
}

moment_curves <- function() {
  s <- seq(-3, 3, length.out = 121L)
  sigma <- seq(0.01, 0.6, length.out = 120L)
  w <- exp(sigma^2)
  ln <- cbind((w + 2) * sqrt(w - 1), w^4 + 2 * w^3 + 3 * w^2 - 3)
  ln <- rbind(cbind(-ln[rev(seq_len(nrow(ln))), 1], ln[rev(seq_len(nrow(ln))), 2]), ln)
  # GEV: shape xi < 1/4 for a kurtosis; xi = 0 (Gumbel) is the limit.
  xi <- c(seq(-1, -0.005, length.out = 100L), seq(0.005, 0.2, length.out = 60L))
  gpd_xi <- seq(-1, 0.2, length.out = 121L)
  gpd <- cbind(2 * (1 + gpd_xi) * sqrt(1 - 2 * gpd_xi) / (1 - 3 * gpd_xi),
               3 * (1 - 2 * gpd_xi) * (2 * gpd_xi^2 + gpd_xi + 3) /
                 ((1 - 3 * gpd_xi) * (1 - 4 * gpd_xi)))
  ge <- gev_moments(xi)
  list("generalised extreme value" = list(x = ge[, 1], y = ge[, 2]),
       "generalised Pareto" = list(x = gpd[, 1], y = gpd[, 2]),
       "lognormal" = list(x = ln[, 1], y = ln[, 2]),
       "Pearson III (gamma)" = list(x = s, y = 3 + 1.5 * s^2))
}

curve_styles <- list(lty = c(1, 2, 4, 5, 3), col = c("grey10", "grey10", "grey10", "grey35", "grey35"))

# Named points: normal, uniform, logistic, exponential, Gumbel.
point_names <- c("N normal", "U uniform", "L logistic", "E exponential", "G Gumbel")
lmoment_points <- data.frame(x = c(0, 0, 0, 1 / 3, 0.1699), y = c(0.1226, 0, 1 / 6, 1 / 6, 0.1504),
                             label = c("N", "U", "L", "E", "G"))
moment_points <- data.frame(x = c(0, 0, 0, 2, 1.1395), y = c(3, 1.8, 4.2, 9, 5.4),
                            label = c("N", "U", "L", "E", "G"))

## The diagrams -----------------------------------------------------------------

diagram_kinds <- list(
  lmoments = list(xlab = expression("L-skewness " * tau[3]), ylab = expression("L-kurtosis " * tau[4]),
                  curves = lmoment_curves, points = lmoment_points,
                  # tau4 >= (5 tau3^2 - 1) / 4 holds for every distribution
                  bound = function(t) (5 * t^2 - 1) / 4,
                  bound_label = expression("no distribution: " * tau[4] < (5 * tau[3]^2 - 1) / 4)),
  moments = list(xlab = "skewness", ylab = "kurtosis",
                 curves = moment_curves, points = moment_points,
                 bound = function(s) s^2 + 1,
                 bound_label = "no distribution: kurtosis < skewness\u00b2 + 1"))

# Ratios of the sample, of a fit, or of a parameter set, as rows of a data
# frame with a label each.
diagram_points <- function(x, kind) {
  if (is.null(x))
    return(data.frame(x = numeric(0), y = numeric(0), label = character(0), kind = character(0)))
  set_ratios <- function(lambda, param) {
    v <- if (kind == "lmoments") qx_lmoments(lambda, param)[c("t3", "t4")]
         else qx_moments(lambda, param)[c("skewness", "kurtosis")]
    unname(v)
  }
  if (inherits(x, "qx_fit")) {
    fitted <- set_ratios(coef(x), x$param)
    rows <- data.frame(x = fitted[1], y = fitted[2],
                       label = sprintf("fit (%s, %s)", toupper(x$param), x$method), kind = "fit")
    if (is.numeric(x$data)) rows <- rbind(diagram_points(x$data, kind), rows)
    return(rows)
  }
  if (inherits(x, "qx_dist")) {
    r <- set_ratios(x$lambda, x$param)
    return(data.frame(x = r[1], y = r[2], label = format(x), kind = "set"))
  }
  if (!is.numeric(x) || is.factor(x))
    stop("argument 'x' must be a numeric sample, a qx_fit or a qx_dist object", call. = FALSE)
  x <- x[!is.na(x)]
  r <- if (kind == "lmoments") unname(sample_lmoments(x)[c("t3", "t4")]) else sample_shape(x)
  data.frame(x = r[1], y = r[2], label = sprintf("sample (n = %d)", length(x)), kind = "sample")
}

# Sample skewness and kurtosis (not the excess), as moments of the
# empirical distribution.
sample_shape <- function(x) {
  d <- x - mean(x)
  m2 <- mean(d^2)
  c(mean(d^3) / m2^1.5, mean(d^4) / m2^2)
}

check_params_arg <- function(param) {
  if (!is.character(param) || anyNA(param))
    stop("argument 'param' must name parameterisations among \"fmkl\", \"rs\", \"fm5\", \"vsk\"",
         call. = FALSE)
  unique(vapply(param, match_param, "", USE.NAMES = FALSE))
}

# Regions are drawn largest first, each outline thinner than the one
# before, so that outlines that coincide stay visible as a band of colours.
region_order <- c("fm5", "fmkl", "vsk", "rs")
region_lwd <- c(fm5 = 5.5, fmkl = 3.5, vsk = 3, rs = 1.5)
region_lty <- c(fm5 = "solid", fmkl = "solid", vsk = "42", rs = "solid")

# One parameterisation's stored outlines, ready to draw.  Where a region
# runs off the computed window its outline is closed just outside it; that
# closure is moved far out so that it is never drawn.
region_pieces <- function(pieces, window) {
  pieces <- Filter(function(l) length(l$x) >= 3L, pieces)
  away <- function(v, lim) {
    v[v > lim[2]] <- lim[2] + diff(lim)
    v[v < lim[1]] <- lim[1] - diff(lim)
    v
  }
  lapply(pieces, function(l) list(x = away(l$x, window$x), y = away(l$y, window$y)))
}

# A region's fill: light, more so when it is the one region drawn.
region_alpha <- function(alone) if (alone) 0.15 else 0.05

# One parameterisation's region: its outlines as one path, so that a hole
# stays empty.
draw_region <- function(pieces, window, p, alone) {
  colour <- region_colours[[p]]
  pieces <- region_pieces(pieces, window)
  if (!length(pieces)) return(invisible())
  # NA separates the pieces of one path
  xs <- utils::head(unlist(lapply(pieces, function(l) c(l$x, NA))), -1L)
  ys <- utils::head(unlist(lapply(pieces, function(l) c(l$y, NA))), -1L)
  graphics::polypath(xs, ys, rule = "evenodd", border = NA,
                     col = grDevices::adjustcolor(colour, region_alpha(alone)))
  graphics::polypath(xs, ys, rule = "evenodd", border = colour, col = NA,
                     lwd = region_lwd[[p]], lty = region_lty[[p]])
}

# Styles of the marked points: a sample, a fit (drawn inside its sample's
# point), a parameter set.
point_styles <- data.frame(pch = c(21, 24, 22), bg = c("gold", "white", "grey70"), cex = c(2.2, 1.3, 1.6),
                           row.names = c("sample", "fit", "set"))

# A diagram's settings and marked points: a data frame of the points (x,
# y, label, kind) of class "qx_ratio_diagram", with the settings as
# attributes, which plot() and autoplot() draw.
ratio_diagram <- function(kind, x, param, families, xlim, ylim, main, legend, plot) {
  param <- if (length(param)) check_params_arg(param) else character(0)
  param <- region_order[region_order %in% param]
  pts <- structure(diagram_points(x, kind), class = c("qx_ratio_diagram", "data.frame"),
                   kind = kind, param = param, families = families, xlim = xlim, ylim = ylim,
                   main = main, legend = legend)
  if (plot) draw_ratio_diagram(pts)
  invisible(pts)
}

plot.qx_ratio_diagram <- function(x, ...) {
  draw_ratio_diagram(x)
  invisible(x)
}

draw_ratio_diagram <- function(pts) {
  settings <- attributes(pts)
  kind <- settings$kind; param <- settings$param; families <- settings$families
  xlim <- settings$xlim; ylim <- settings$ylim; main <- settings$main; legend <- settings$legend
  diagram <- diagram_kinds[[kind]]
  # The key sits in a right margin of its own, clear of the curves.
  old <- graphics::par(mar = c(4.5, 4.8, 2.8, if (legend) 12.5 else 1), las = 1)
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim, ylim, xaxs = "i", yaxs = "i")
  graphics::abline(h = graphics::axTicks(2), v = graphics::axTicks(1), col = "grey92")
  # Below the bound no distribution lies.
  bx <- seq(xlim[1], xlim[2], length.out = 201L)
  graphics::polygon(c(bx, rev(bx)), c(pmax(diagram$bound(bx), ylim[1]), rep(ylim[1], length(bx))),
                    col = "grey80", border = NA)
  graphics::lines(bx, diagram$bound(bx), col = "grey40")
  # The bound's label sits in the grey corner at the lower left, where the
  # window shows enough of it.
  label_x <- xlim[1] + 0.02 * diff(xlim)
  label_y <- ylim[1] + 0.04 * diff(ylim)
  label_end <- label_x + graphics::strwidth(diagram$bound_label, cex = 0.8)
  if (diagram$bound(label_end) > label_y + graphics::strheight(diagram$bound_label, cex = 0.8))
    graphics::text(label_x, label_y, diagram$bound_label, col = "grey20", cex = 0.8, adj = c(0, 0.5))
  for (p in param)
    draw_region(family_regions[[kind]][[p]], family_regions$windows[[kind]], p,
                alone = length(param) == 1L)
  curves <- if (families) diagram$curves() else list()
  for (k in seq_along(curves))
    graphics::lines(curves[[k]]$x, curves[[k]]$y, lty = curve_styles$lty[k],
                    col = curve_styles$col[k], lwd = 1.5)
  if (families) {
    graphics::points(diagram$points$x, diagram$points$y, pch = 19, cex = 0.8)
    graphics::text(diagram$points$x, diagram$points$y, diagram$points$label, pos = 2, cex = 0.8,
                   offset = 0.35, font = 2)
  }
  if (nrow(pts))
    graphics::points(pts$x, pts$y, pch = point_styles[pts$kind, "pch"],
                     cex = point_styles[pts$kind, "cex"], lwd = 1.6,
                     bg = point_styles[pts$kind, "bg"])
  graphics::axis(1); graphics::axis(2); graphics::box()
  graphics::title(main = main, xlab = diagram$xlab, ylab = diagram$ylab)
  if (legend) diagram_key(param, curves, families, pts)
}

# The key in the right margin: regions, curves, named points, marked points.
diagram_key <- function(param, curves, families, pts) {
  usr <- graphics::par("usr")
  at <- usr[2] + 0.02 * diff(usr[1:2])
  top <- usr[4]
  key <- function(...) {
    k <- graphics::legend(at, top, bty = "n", cex = 0.8, xpd = NA, y.intersp = 1.1, ...)
    top <<- k$rect$top - k$rect$h - 0.02 * diff(usr[3:4])
  }
  if (length(param))
    key(legend = region_labels[param], col = region_colours[param], lwd = region_lwd[param],
        lty = region_lty[param], seg.len = 2.5, title = "region attained by", title.adj = 0)
  if (length(curves))
    key(legend = names(curves), lty = curve_styles$lty[seq_along(curves)],
        col = curve_styles$col[seq_along(curves)], lwd = 1.5)
  if (families)
    key(legend = point_names, pch = 19, pt.cex = 0.8)
  if (nrow(pts))
    key(legend = pts$label, pch = point_styles[pts$kind, "pch"],
        pt.bg = point_styles[pts$kind, "bg"], pt.cex = 1.4, pt.lwd = 1.6)
}

check_limits <- function(lim, name) {
  if (!is.numeric(lim) || length(lim) != 2L || anyNA(lim) || !(lim[1] < lim[2]))
    stop(sprintf("argument '%s' must be two increasing numbers", name), call. = FALSE)
  lim
}

# A plot title: a single string, an expression (plotmath), or NULL for none.
check_title <- function(main, name = "main") {
  if (is.null(main) || is.expression(main) || is.call(main) ||
      (is.character(main) && length(main) == 1L && !is.na(main)))
    return(main)
  stop(sprintf("argument '%s' must be a single string (or an expression, or NULL), not %s",
               name, given_value(main)), call. = FALSE)
}

# L-moment ratio diagram: (t3, t4)
qx_lmrd <- function(x = NULL, param = c("fmkl", "rs", "fm5", "vsk"), families = TRUE,
                    xlim = c(-0.8, 0.8), ylim = c(-0.25, 0.8),
                    main = "L-moment ratio diagram", legend = TRUE, plot = TRUE) {
  ratio_diagram("lmoments", x, param, check_flag(families, "families"), check_limits(xlim, "xlim"),
                check_limits(ylim, "ylim"), check_title(main), check_flag(legend, "legend"),
                check_flag(plot, "plot"))
}

# Moment ratio diagram: (skewness, kurtosis)
qx_mrd <- function(x = NULL, param = c("fmkl", "rs", "fm5", "vsk"), families = TRUE,
                   xlim = c(-3, 3), ylim = c(1, 13),
                   main = "Moment ratio diagram", legend = TRUE, plot = TRUE) {
  ratio_diagram("moments", x, param, check_flag(families, "families"), check_limits(xlim, "xlim"),
                check_limits(ylim, "ylim"), check_title(main), check_flag(legend, "legend"),
                check_flag(plot, "plot"))
}

## A parameter set as an object ----------------------------------------------------

# A parameter set of one parameterisation
qx_dist <- function(lambda, param = "fmkl") {
  if (inherits(lambda, "qx_fit")) {
    param <- lambda$param
    lambda <- coef(lambda)
  }
  param <- match_param(param)
  lambda <- valid_parameters(lambda, param)
  names(lambda) <- qx_par_names[[param]]
  structure(list(lambda = lambda, param = param), class = "qx_dist")
}

format.qx_dist <- function(x, digits = 4, ...) {
  values <- vapply(x$lambda, format, "", digits = digits, ...)
  sprintf("%s(%s)", toupper(x$param), paste(values, collapse = ", "))
}

print.qx_dist <- function(x, digits = 4, ...) {
  cat("Distribution of the family,", format(x, digits = digits), "\n")
  ends <- qqx(c(0, 1), x$lambda, x$param)
  cat("support: [", paste(format(ends, digits = digits), collapse = ", "), "]\n", sep = "")
  cat("quartiles:", format(qqx(c(0.25, 0.5, 0.75), x$lambda, x$param), digits = digits), "\n")
  print(c(qx_moments(x$lambda, x$param), qx_lmoments(x$lambda, x$param)[c("t3", "t4")]),
        digits = digits)
  invisible(x)
}

# The plotted range runs between these quantile levels, and out to an end
# of the support that lies within a tenth of that width of them, so that a
# bounded side shows its end and a long tail does not squeeze the body.
plot_levels <- c(0.001, 0.999)
snap_share <- 0.1

plot_range <- function(lambda, param) {
  inner <- qqx(plot_levels, lambda, param)
  ends <- qqx(c(0, 1), lambda, param)
  near <- is.finite(ends) & abs(ends - inner) <= snap_share * diff(inner)
  ifelse(near, ends, inner)
}

plot.qx_dist <- function(x, which = 1:3, col = "#0072B2", lwd = 2, ...) {
  if (!is.numeric(which) || !length(which) || !all(which %in% 1:3))
    stop("argument 'which' must choose among 1 (density), 2 (distribution function), 3 (quantile function)",
         call. = FALSE)
  lambda <- x$lambda
  param <- x$param
  range <- plot_range(lambda, param)
  ends <- qqx(c(0, 1), lambda, param)
  old <- graphics::par(mfrow = c(1, length(which)), mar = c(4.2, 4.5, 2.5, 1), oma = c(0, 0, 2, 0),
                       las = 1)
  on.exit(graphics::par(old))
  graphics::par(cex = 0.95, cex.main = 1)   # several panels would shrink the text to 0.83
  xs <- seq(range[1], range[2], length.out = 501L)
  u <- seq(0, 1, length.out = 501L)
  # A finite end of the support, where the plot reaches it, as a dotted line.
  mark_ends <- function(horizontal = FALSE) {
    shown <- ends[is.finite(ends) & ends >= range[1] & ends <= range[2]]
    if (!length(shown)) return(invisible())
    if (horizontal) graphics::abline(h = shown, lty = 3, col = "grey40")
    else graphics::abline(v = shown, lty = 3, col = "grey40")
  }
  panel <- function(k) switch(k,
    { graphics::plot(xs, dqx(xs, lambda, param), type = "l", col = col, lwd = lwd,
                     xlab = "x", ylab = "f(x)", main = "density", ...); mark_ends() },
    { graphics::plot(xs, pqx(xs, lambda, param), type = "l", col = col, lwd = lwd,
                     xlab = "x", ylab = "F(x)", main = "distribution function",
                     ylim = c(0, 1), ...); mark_ends() },
    { graphics::plot(u, qqx(u, lambda, param), type = "l", col = col, lwd = lwd,
                     xlab = "u", ylab = "Q(u)", main = "quantile function",
                     ylim = range, ...); mark_ends(horizontal = TRUE) })
  for (k in which) panel(k)
  support <- sprintf("%s%s, %s%s", if (is.finite(ends[1])) "[" else "(", format(ends[1], digits = 3),
                     format(ends[2], digits = 3), if (is.finite(ends[2])) "]" else ")")
  graphics::mtext(sprintf("%s   support %s", format(x), support), outer = TRUE, cex = 1, font = 2)
  invisible(x)
}
