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
#                  Turnbull's innermost intervals, 4 that estimate against
#                  the fitted F where it is defined, with the largest
#                  distance (the picture of qx_gof's statistics);
#   grouped data   1 density over the bins' histogram, 2 observed against
#                  expected bin counts, 3 distribution function at the bin edges,
#                  4 the observed and expected counts of the cells that
#                  qx_gof's chi-square statistics score.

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

# Censored data: the fitted curve over survival's nonparametric estimate
# (survival_estimate), its P-P and Q-Q plots against that estimate, and
# the picture of qx_gof's statistics.
censored_panels <- function(fit) {
  lambda <- fit$estimate
  param <- fit$param
  est <- survival_estimate(fit)
  km <- est$kaplan_meier
  curve <- estimate_panel(est, lambda, param)
  pq <- if (km) kaplan_meier_layers(est$survfit, lambda, param)
        else turnbull_layers(est, lambda, param)
  pp <- panel("P-P plot", sprintf("%s probabilities", est$estimator),
              sprintf("fitted probabilities F(%s)", if (km) "t" else "x"),
              c(pq$pp, list(identity_layer(0:1, 0:1))), xlim = c(0, 1), ylim = c(0, 1))
  qq <- panel("Q-Q plot", "fitted quantiles", sprintf("%s quantiles", est$estimator),
              c(pq$qq, list(identity_layer(pq$qq_range$x, pq$qq_range$y))))
  distance <- distance_panel(fit, if (km) "t" else "x")
  structure(list(curve = curve, pp = pp, qq = qq, distance = distance), kind = "censored")
}

# survival's nonparametric estimate of a censored fit's data (the rows of
# positive weight): Kaplan-Meier where every value is exact or
# right-censored, else Turnbull's (which survfit draws with each drop at
# the middle of the innermost interval that holds it), with survfit's
# pointwise interval.  Open ends are NA in left and right.
survival_estimate <- function(fit) {
  if (!requireNamespace("survival", quietly = TRUE))
    stop(paste("the diagnostics of censored data need the package 'survival' for the",
               "nonparametric estimate: install it with install.packages(\"survival\")"),
         call. = FALSE)
  d <- fit$data
  w <- if (is.null(fit$weights)) rep(1, nrow(d)) else fit$weights
  d <- d[w > 0, , drop = FALSE]
  w <- w[w > 0]
  left <- ifelse(is.finite(d$left), d$left, NA_real_)
  right <- ifelse(is.finite(d$right), d$right, NA_real_)
  kaplan_meier <- all(censoring_kind(d) %in% c("exact", "right-censored"))
  response <- if (kaplan_meier) survival::Surv(left, !is.na(right)) else
    survival::Surv(left, right, type = "interval2")
  list(survfit = survival::survfit(response ~ 1, weights = w), left = left, right = right,
       w = w, kaplan_meier = kaplan_meier,
       estimator = if (kaplan_meier) "Kaplan-Meier" else "Turnbull")
}

# The fitted curve over the estimate, as a step function from the left of
# the plot to the largest value, with its pointwise confidence band: the
# survival function over Kaplan-Meier's (censored times marked), the
# distribution function over Turnbull's.
estimate_panel <- function(est, lambda, param) {
  estimate <- est$survfit
  values <- c(est$left, est$right)
  values <- values[!is.na(values)]
  grid <- curve_grid(values)
  S <- estimate$surv
  last <- length(S)
  t <- c(grid[1L], estimate$time, max(values))
  steps <- function(s) c(1, s, s[last])
  lower <- steps(estimate$lower)
  upper <- steps(estimate$upper)
  band_label <- sprintf("%g%% pointwise interval", 100 * estimate$conf.int)
  if (est$kaplan_meier) {
    marked <- estimate$n.censor > 0
    return(panel("Survival function", "t", "S(t)",
                 list(layer("step", xy(t, lower), "band", band_label),
                      layer("step", xy(t, upper), "band", band_label),
                      layer("step", xy(t, steps(S)), "data", est$estimator),
                      layer("points", xy(estimate$time[marked], S[marked]), "censored",
                            "censored"),
                      layer("path", xy(grid, pqx(grid, lambda, param, lower.tail = FALSE)),
                            "fitted", "fitted")),
                 ylim = c(0, 1), legend = "topright"))
  }
  panel("Distribution function", "x", "F(x)",
        list(layer("step", xy(t, 1 - upper), "band", band_label),
             layer("step", xy(t, 1 - lower), "band", band_label),
             layer("step", xy(t, 1 - steps(S)), "data", est$estimator),
             layer("path", xy(grid, pqx(grid, lambda, param)), "fitted", "fitted")),
        ylim = c(0, 1), legend = "bottomright")
}

# The P-P and Q-Q layers against Kaplan-Meier's estimate: each drop at its
# time, at the middle of the step ((i - 1/2)/n for complete data).
kaplan_meier_layers <- function(estimate, lambda, param) {
  S <- estimate$surv
  last <- length(S)
  jump <- estimate$n.event > 0
  u <- 1 - (c(1, S[-last])[jump] + S[jump]) / 2
  at <- estimate$time[jump]
  theoretical <- qqx(u, lambda, param)
  list(pp = list(layer("points", xy(u, pqx(at, lambda, param)), "data")),
       qq = list(layer("points", xy(theoretical, at), "data")),
       qq_range = list(x = theoretical, y = at))
}

# The P-P and Q-Q layers against Turnbull's estimate, which is known at
# the ends of each innermost interval (q, p] (innermost_cells, as qx_gof
# takes them: intervals are (left, right], an exact value where left ==
# right), not inside it: each interval
# is a rectangle, across from the estimate's F(q-) to F(p) and up from the
# fitted F(q) to F(p); in the Q-Q plot across between the fitted quantiles
# at those probabilities and up from q to p.
turnbull_layers <- function(est, lambda, param) {
  estimate <- est$survfit
  S <- estimate$surv
  cells <- innermost_cells(ifelse(is.na(est$left), -Inf, est$left),
                           ifelse(is.na(est$right), Inf, est$right))
  inner <- unique(data.frame(q = cells$q, p = cells$p))
  step_at <- function(v, left.open) c(1, S)[findInterval(v, estimate$time,
                                                         left.open = left.open) + 1L]
  before <- 1 - step_at(inner$q, TRUE)
  after <- ifelse(inner$p == Inf, 1, 1 - step_at(inner$p, FALSE))  # mass beyond the data
  held <- (after - before) * length(est$w) > negligible_share   # w: the positive weights
  inner <- inner[held, , drop = FALSE]
  before <- before[held]
  after <- after[held]
  pp <- list(layer("rects", data.frame(
    xmin = before, xmax = after, ymin = pqx(inner$q, lambda, param),
    ymax = pqx(inner$p, lambda, param)), "interval"))
  q_before <- qqx(before, lambda, param)
  q_after <- qqx(after, lambda, param)
  qq_range <- list(x = c(q_before, q_after), y = c(inner$q, inner$p))
  # infinite corners are drawn at the edge of the plot
  clamp <- function(v, r) pmin(pmax(v, r[1L]), r[2L])
  xr <- range(qq_range$x, finite = TRUE)
  yr <- range(qq_range$y, finite = TRUE)
  qq <- list(layer("rects", data.frame(
    xmin = clamp(q_before, xr), xmax = clamp(q_after, xr),
    ymin = clamp(inner$q, yr), ymax = clamp(inner$p, yr)), "interval"))
  list(pp = pp, qq = qq, qq_range = qq_range)
}

# The picture of qx_gof's statistics for censored data: the estimate they
# compare with the fitted F (Kaplan-Meier or Turnbull's, as the test takes
# it: rising across an innermost interval, flat between) over the range
# where it is defined, and the largest distance between the two, D.
distance_panel <- function(fit, variable) {
  lambda <- whole_lambda(fit$estimate, fit$fixed, fit$param)
  ends <- censored_ends(fit$data)
  w <- if (is.null(fit$weights)) rep(1, length(ends$left)) else fit$weights
  est <- censored_estimate(ends$left, ends$right, w)
  est <- est[est$mass > 0, , drop = FALSE]
  below <- est$q == -Inf
  beyond <- est$p == Inf
  inside <- est[!below & !beyond, , drop = FALSE]
  values <- c(ends$left, ends$right)
  grid <- curve_grid(values[is.finite(values)])
  lo <- if (any(below)) max(est$p[below]) else grid[1L]
  hi <- if (any(beyond)) min(est$q[beyond]) else grid[length(grid)]
  level <- (sum(est$mass[below]) + c(0, cumsum(inside$mass))) / sum(est$mass)
  m <- nrow(inside)
  at <- c(lo, rbind(inside$q, inside$p), hi)
  G <- c(level[1L], rbind(level[-(m + 1L)], level[-1L]), level[m + 1L])
  F_at <- pqx(at, lambda, fit$param)
  far <- which.max(abs(G - F_at))
  shown <- grid >= lo & grid <= hi
  panel(sprintf("Distance to the fit (D = %.3g)", abs(G - F_at)[far]), variable,
        sprintf("F(%s)", variable),
        list(layer("path", xy(at, G), "data", "estimate on its defined range"),
             layer("path", xy(grid[shown], pqx(grid[shown], lambda, fit$param)), "fitted",
                   "fitted"),
             layer("path", xy(at[c(far, far)], c(G[far], F_at[far])), "distance",
                   "largest distance D")),
        ylim = c(0, 1), legend = "bottomright",
        styles = list(distance = list(colour = "black", lty = 1, lwd = 3)))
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
  structure(list(histogram = histogram, counts = counts_panel, cdf = cdf,
                 cells = chisq_panel(fit)), kind = "grouped")
}

# The picture of qx_gof's chi-square statistics for grouped data: the
# observed and expected counts of the cells the test scores, the bins
# merged as it merges them.
chisq_panel <- function(fit) {
  g <- qx_gof(fit, B = 0)
  cells <- g$cells
  i <- seq_len(nrow(cells))
  title <- sprintf("Chi-square cells (X2 = %.3g%s)", g$statistic[["Pearson"]],
                   if (g$df > 0) sprintf(" on %d df", g$df) else "")
  panel(title, sprintf("cell (%d bins, merged to expect %g or more)", g$bins, least_expected),
        "count",
        list(layer("rects", data.frame(xmin = i - 0.4, xmax = i + 0.4, ymin = 0,
                                       ymax = cells$observed), "histogram", "observed"),
             layer("points", xy(i, cells$expected), "expected", "expected")),
        ylim = c(0, max(cells$observed, cells$expected)), legend = "topright",
        styles = list(expected = list(colour = fit_colours$fitted, pch = 19, size = 2,
                                      alpha = 1)))
}

plot.qx_fit <- function(x, which = NULL, ...) {
  panels_plot(fit_panels(x), which, fit_heading(x), ...)
  invisible(x)
}

# The same panels with ggplot2: a ggplot for one panel, else a patchwork
# under the fit's heading; the caller's aesthetics restyle the data's layers.
autoplot.qx_fit <- function(object, which = NULL, ...) {
  panels_autoplot(fit_panels(object), which, fit_heading(object), ...)
}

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
