# Pictures of a regression fit, as panels (R/plot-panels.R) drawn by plot()
# with base graphics and by autoplot() as ggplots:
#   "uniform"    (complete data) the uniform residuals F_i(y_i) against
#                the uniform plotting positions (the line of equality if
#                the model holds);
#   "cox-snell"  (censored data) the cumulative hazard of the Cox-Snell
#                residuals by Kaplan-Meier, against the unit exponential's
#                (exact and right-censored rows);
#   "quantiles"  quantile curves against one covariate, the others held at
#                their median (numeric) or most common level.

reg_quantile_levels <- c(0.1, 0.5, 0.9)

# Kaplan-Meier's cumulative hazard -log S at the distinct event values of
# weighted right-censored data.
km_cumulative_hazard <- function(time, event, w) {
  o <- order(time, !event)
  time <- time[o]; event <- event[o]; w <- w[o]
  at_risk <- rev(cumsum(rev(w)))
  keep <- event & w > 0
  s <- cumprod(ifelse(keep, 1 - w / at_risk, 1))
  last <- !duplicated(time[keep], fromLast = TRUE)
  xy(time[keep][last], -log(s[keep][last]))
}

# The covariate a quantile panel runs along: the one named, else the first
# numeric variable of the location formula.
reg_plot_covariate <- function(fit, covariate) {
  mf <- stats::model.frame(fit)
  vars <- all.vars(stats::delete.response(fit$terms$location))
  numeric_vars <- vars[vapply(vars, function(v) v %in% names(mf) && is.numeric(mf[[v]]), TRUE)]
  if (!is.null(covariate)) {
    if (!is.character(covariate) || length(covariate) != 1L || !(covariate %in% numeric_vars))
      stop(sprintf("argument 'covariate' must name a numeric covariate of the location: %s",
                   paste(numeric_vars, collapse = ", ")), call. = FALSE)
    return(covariate)
  }
  if (length(numeric_vars)) numeric_vars[1L] else NULL
}

reg_panels <- function(fit, covariate = NULL) {
  d <- fit$design
  use <- d$w > 0
  exact <- use & d$left == d$right
  panels <- list()
  if (!fit$censored) {
    u <- sort(residuals(fit, "uniform")[exact])
    pos <- (seq_along(u) - 0.5) / length(u)
    panels$uniform <- panel("Uniform residuals", "uniform quantiles",
                            "F(y) of the exact values",
                            list(layer("points", xy(pos, u), "data"), identity_layer(pos, u)))
  }
  if (fit$censored) {
    right <- use & is.finite(d$left) & (d$left == d$right | d$right == Inf)
    cs <- residuals(fit, "cox-snell")
    H <- km_cumulative_hazard(cs[right], d$left[right] == d$right[right], d$w[right])
    panels$`cox-snell` <- panel("Cox-Snell residuals", "residual",
                                "cumulative hazard (Kaplan-Meier)",
                                list(layer("step", H, "data"), identity_layer(H$x, H$y)))
  }
  v <- reg_plot_covariate(fit, covariate)
  if (!is.null(v)) {
    mf <- stats::model.frame(fit)
    grid <- seq(min(mf[[v]]), max(mf[[v]]), length.out = 101L)
    covariates <- setdiff(names(mf)[-1L], c(v, grep("^\\(", names(mf), value = TRUE)))
    typical <- lapply(mf[covariates], function(col)
      if (is.numeric(col)) stats::median(col) else names(which.max(table(col))))
    nd <- data.frame(typical[!vapply(typical, is.null, TRUE)], check.names = FALSE)
    nd <- nd[rep(1L, length(grid)), , drop = FALSE]
    nd[[v]] <- grid
    Q <- predict(fit, nd, p = reg_quantile_levels)
    y <- reg_representative(d$left, d$right)
    curves <- lapply(seq_along(reg_quantile_levels), function(j)
      layer("path", xy(grid, Q[, j]), if (reg_quantile_levels[j] == 0.5) "fitted" else
        "fitted_dashed", sprintf("%g quantile", reg_quantile_levels[j])))
    panels$quantiles <- panel(sprintf("Quantiles against %s", v), v,
                              deparse(fit$formula[[2L]], width.cutoff = 60L)[1L],
                              c(list(layer("points", xy(mf[[v]][use], y[use]), "data")),
                                curves), legend = "topleft")
  }
  structure(panels, kind = "a regression fit")
}

reg_heading <- function(fit) {
  c(sprintf("%s regression of %s", toupper(fit$param),
            deparse(fit$formula, width.cutoff = 80L)[1L]),
    sprintf("log-scale ~ %s; log-likelihood %.2f", deparse(fit$scale[[2L]])[1L], fit$loglik))
}

plot.qx_reg <- function(x, which = NULL, covariate = NULL, ...) {
  panels_plot(reg_panels(x, covariate), which, reg_heading(x), ...)
  invisible(x)
}

autoplot.qx_reg <- function(object, which = NULL, covariate = NULL, ...) {
  panels_autoplot(reg_panels(object, covariate), which, reg_heading(object), ...)
}
