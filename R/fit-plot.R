# Diagnostic plots of a fit and simulation from it.

point_parameters <- c("pch", "cex", "col", "bg", "lwd")

panel_titles <- c("Q-Q plot", "P-P plot", "Density", "Distribution function")

fit_colours <- list(points = "#1F4E79", fitted = "#C0392B", reference = "grey40",
                    histogram = "grey88", border = "grey60")

# The x values at which the fitted curves are drawn: the data's range and a
# little beyond, where the curves show how the support ends.
curve_grid <- function(data, points = 501L) {
  span <- diff(range(data))
  seq(min(data) - 0.02 * span, max(data) + 0.02 * span, length.out = points)
}

plot.qx_fit <- function(x, which = 1:4, ...) {
  if (!is.numeric(which) || !length(which) || anyNA(which) ||
      !all(which %in% 1:4))
    stop("argument 'which' must be a subset of 1:4", call. = FALSE)
  which <- unique(which)
  data <- sort(x$data)
  n <- length(data)
  lambda <- x$estimate
  param <- x$param
  u <- stats::ppoints(n)
  # The caller may restyle the points; the panels' titles, labels and
  # limits are their own.
  given <- list(...)
  point_style <- utils::modifyList(
    list(pch = 20, cex = if (n > 500) 0.7 else 0.9,
         col = grDevices::adjustcolor(fit_colours$points, 0.6)),
    given[intersect(names(given), point_parameters)])

  if (length(which) > 1L) {
    layout <- if (length(which) == 2L) c(1L, 2L) else c(2L, 2L)
    old <- graphics::par(mfrow = layout, mar = c(4.2, 4.2, 2.5, 1),
                         oma = c(0, 0, 3.2, 0))
    on.exit(graphics::par(old))
  }
  grid <- curve_grid(data)

  for (panel in which) {
    switch(panel, {
      theoretical <- qqx(u, lambda, param)
      do.call(graphics::plot, c(list(theoretical, data, main = panel_titles[1],
                                     xlab = "fitted quantiles",
                                     ylab = "sample quantiles"), point_style))
      graphics::abline(0, 1, col = fit_colours$fitted, lwd = 2)
    }, {
      do.call(graphics::plot, c(list(u, pqx(data, lambda, param),
                                     main = panel_titles[2], xlim = c(0, 1),
                                     ylim = c(0, 1),
                                     xlab = "empirical probabilities (i - 1/2)/n",
                                     ylab = "fitted probabilities F(x)"),
                                point_style))
      graphics::abline(0, 1, col = fit_colours$fitted, lwd = 2)
    }, {
      density <- dqx(grid, lambda, param)
      bins <- max(10L, min(60L, grDevices::nclass.FD(data)))
      h <- graphics::hist(data, breaks = bins, plot = FALSE)
      # An infinite or very tall density at a finite end would flatten the
      # histogram: the scale is the histogram's, with room for the curve's body.
      top <- max(h$density, min(max(density[is.finite(density)]), 2 * max(h$density)))
      graphics::plot(h, freq = FALSE, col = fit_colours$histogram,
                     border = fit_colours$border, main = panel_titles[3],
                     xlab = "x", ylab = "density", ylim = c(0, 1.05 * top),
                     xlim = range(grid, h$breaks))
      graphics::lines(grid, density, col = fit_colours$fitted, lwd = 2)
      # The legend goes to the top corner that the curve leaves free.
      side <- seq_along(grid) > 0.7 * length(grid)
      corner <- if (max(density[side], na.rm = TRUE) >
                    max(density[rev(side)], na.rm = TRUE)) "topleft" else "topright"
      graphics::legend(corner, c("data (histogram)", "fitted density"),
                       fill = c(fit_colours$histogram, NA),
                       border = c(fit_colours$border, NA),
                       lty = c(NA, 1), lwd = c(NA, 2),
                       col = c(NA, fit_colours$fitted), bty = "n", cex = 0.85)
    }, {
      graphics::plot(stats::ecdf(data), do.points = FALSE, verticals = TRUE,
                     col = fit_colours$points, lwd = 1.5,
                     main = panel_titles[4], xlab = "x", ylab = "F(x)",
                     xlim = range(grid))
      graphics::lines(grid, pqx(grid, lambda, param), col = fit_colours$fitted,
                      lwd = 2, lty = 2)
      graphics::legend("bottomright", c("empirical", "fitted"),
                       col = c(fit_colours$points, fit_colours$fitted),
                       lty = c(1, 2), lwd = c(1.5, 2), bty = "n", cex = 0.85)
    })
  }
  if (length(which) > 1L) {
    graphics::mtext(fit_title(x), outer = TRUE, line = 1.7, font = 2, cex = 1.05)
    graphics::mtext(estimate_line(x), outer = TRUE, line = 0.5, cex = 0.9)
  }
  invisible(x)
}

# "FMKL fit by maximum likelihood, n = 2000"
fit_title <- function(fit) {
  sprintf("%s fit by %s, n = %d", toupper(fit$param),
          method_labels[[fit$method]], fit$n)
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

# The replicates of a bootstrap: for one estimate its histogram, for
# several their pairs with the histograms on the diagonal.  The fit's own
# estimate is marked, and on the histograms the percentile interval.
# The estimate rides along as the last row, so that each panel finds its
# own coordinates.
plot.qx_boot <- function(x, parm, level = 0.95, ...) {
  parm <- boot_parm(x, parm)
  level <- check_level(level)
  # Failed refits are left out; so is, in its own panels, a value that is
  # not finite, as confint leaves it out of that estimate's interval.
  t <- x$replicates[, parm, drop = FALSE]
  t <- t[rowSums(is.finite(t)) > 0L, , drop = FALSE]
  if (min(colSums(is.finite(t))) < 2L)
    stop("fewer than 2 refits succeeded: there is nothing to plot", call. = FALSE)
  title <- sprintf("%s bootstrap: %d of %d refits", if (x$type == "parametric") "Parametric"
                   else "Nonparametric", nrow(t), x$B)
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
