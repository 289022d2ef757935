# The regression's search for the maximum likelihood, and qx_reg() itself.
#
# The search works on a scaled problem: the response divided by its spread
# and each covariate column by its root mean square, so that coefficients
# are of order one; theta* = D theta + shift (only the log-scale intercept
# shifts).  Its phases:
#   1. a location start by weighted least squares on each row's
#      representative value, then the log-logistic fit (FMKL with
#      l3 = l4 = 0, a location-scale model of its own) from it;
#   2. a one-sample qx_fit of that fit's standardised residuals, which
#      gives the shapes and moves the intercepts;
#   3. a coarse pass over the shapes at that location and scale, each
#      member matched to the residuals' quartiles;
#   4. local runs (nlminb with the engine's gradient) from the best of
#      these, each returned as the optimiser's run record (R/fit-run.R);
#      the best of them (best_run) is the fit.
# Unbounded likelihoods (a density spike; the scale of some rows running
# to zero) are then detected and said.

reg_settings <- list(
  rel_tol = 1e-10,          # nlminb's relative tolerance on the mean log-likelihood
  maxit = 400L,             # iterations of one local run
  eval_max = 800L,          # evaluations of one local run
  residual_rows = 2000L,    # rows of the residual fit at most (evenly spaced in
                            # order of residual): its shapes are a start only
  coarse_grid = c(-0.5, -0.2, -0.05, 0.05, 0.2, 0.5, 1, 2),  # exponents of the coarse
                            # pass, clipped to the box; 0 is added where allowed
  vsk_grid = c(0.1, 0.3, 0.5, 0.7, 0.9),   # VSK's delta in the coarse pass
  fm5_grid = c(-0.5, 0, 0.5),              # FM5's l5 in the coarse pass
  coarse_starts = 2L,       # local runs from the best coarse points, besides
                            # the residual fit's and the log-logistic start
  same_value = 1e-8,        # runs whose mean log-likelihoods differ less are one optimum
  scale_runaway = 1e-8,     # a row whose scale is this small beside the median
                            # row's marks a scale running to zero
  spike_gap = 25,           # log f of one exact value this far above the median
                            # value's marks a density spike
  on_end = 1e-7             # an observation this close (relative to its scale)
                            # to an end of its support lies on it
)

## Scaling ---------------------------------------------------------------------------

# Each row's representative value: the exact value, the finite end of a
# half-open interval, the middle of a closed one.
reg_representative <- function(left, right) {
  ifelse(is.finite(left) & is.finite(right), (left + right) / 2,
         ifelse(is.finite(left), left, right))
}

rms <- function(v) {
  r <- sqrt(mean(v^2))
  if (r > 0) r else 1
}

# The scaled model and the map theta* = D theta + shift.
reg_scaled <- function(model) {
  d <- model$design
  m <- reg_representative(d$left, d$right)
  has_scale_intercept <- "(Intercept)" %in% colnames(d$Z)
  spread <- if (has_scale_intercept) unname(data_scale(m[d$w > 0])["spread"]) else 1
  if (!(spread > 0)) spread <- 1
  dx <- apply(d$X, 2L, rms)
  dz <- apply(d$Z, 2L, rms)
  sd <- d
  sd$X <- sweep(d$X, 2L, dx, "/")
  sd$Z <- sweep(d$Z, 2L, dz, "/")
  sd$left <- d$left / spread
  sd$right <- d$right / spread
  sd$offset <- d$offset / spread
  scaled <- model
  scaled$design <- sd
  D <- c(dx / spread, dz, rep(1, model$k))
  shift <- rep(0, length(D))
  if (has_scale_intercept) shift[model$gamma[colnames(d$Z) == "(Intercept)"]] <- -log(spread)
  list(model = scaled, D = D, shift = shift, spread = spread,
       to = function(theta) D * theta + shift, from = function(ts) (ts - shift) / D)
}

## A local run ---------------------------------------------------------------------------

# The objective of a run, -mean log-likelihood in the free parameters, with
# its gradient from the same engine call.
reg_objective <- function(model, template, free) {
  total <- sum(model$design$w)
  last <- list(x = NULL, value = Inf, grad = NULL)
  eval_at <- function(x) {
    if (identical(x, last$x)) return(last)
    theta <- replace(template, free, x)
    out <- reg_loglik(model, theta, TRUE)
    ok <- !is.null(out) && is.finite(out[1L]) && all(is.finite(out[-1L]))
    last <<- list(x = x, value = if (ok) -out[1L] / total else Inf,
                  grad = if (ok) -out[-1L][free] / total else rep(0, length(x)))
    last
  }
  list(value = function(x) eval_at(x)$value, gradient = function(x) eval_at(x)$grad)
}

# One local run from theta (full, scaled): the optimiser's run record
# (R/fit-run.R), its value -log-likelihood re-evaluated where the run stopped.
reg_run <- function(model, start, free, box) {
  obj <- reg_objective(model, start, free)
  lower <- box$lower[free]
  upper <- box$upper[free]
  x0 <- pmin(pmax(start[free], lower), upper)
  record <- function(point, value, status, evaluations)
    run_record(list(lambda = start, pin = "none"), point, value, status, evaluations)
  run <- if (!is.finite(obj$value(x0))) NULL else
    tryCatch(stats::nlminb(x0, obj$value, obj$gradient, lower = lower, upper = upper,
                           control = list(rel.tol = reg_settings$rel_tol,
                                          iter.max = reg_settings$maxit,
                                          eval.max = reg_settings$eval_max)),
             error = function(e) NULL)
  if (is.null(run)) return(record(start, Inf, "infeasible", 0L))
  point <- replace(start, free, run$par)
  value <- reg_loglik(model, point)
  evaluations <- run$evaluations[["function"]]
  if (is.null(value) || !is.finite(value)) return(record(point, Inf, "infeasible", evaluations))
  record(point, -value, nlminb_status(run), evaluations)
}

## Starts -----------------------------------------------------------------------------------

# The location start by weighted least squares, and the log-scale intercept
# of a logistic law with the residuals' interquartile range.
reg_ls_start <- function(model, template, fixed_at) {
  d <- model$design
  m <- reg_representative(d$left, d$right) - d$offset
  use <- d$w > 0
  fit <- stats::lm.wfit(d$X[use, , drop = FALSE], m[use], d$w[use])
  theta <- template
  beta <- fit$coefficients
  beta[is.na(beta)] <- 0
  theta[model$beta] <- beta
  r <- fit$residuals
  iqr <- diff(stats::quantile(r, c(0.25, 0.75), names = FALSE))
  if (!(iqr > 0)) iqr <- stats::sd(r)
  if (!(iqr > 0)) iqr <- 1
  theta[model$gamma] <- 0
  int <- model$gamma[colnames(d$Z) == "(Intercept)"]
  theta[int] <- log(iqr / (2 * log(3)))  # the logistic's IQR is 2 log 3 times its scale
  theta[names(fixed_at)] <- fixed_at
  theta
}

# The standardised residuals of theta's rows as qx_fit data, at most
# residual_rows of them.
reg_residual_data <- function(model, theta) {
  d <- model$design
  lp <- reg_linear_predictors(model, theta)
  left <- (d$left - lp$location) / lp$scale
  right <- (d$right - lp$location) / lp$scale
  keep <- which(d$w > 0)
  if (length(keep) > reg_settings$residual_rows) {
    o <- keep[order(reg_representative(left, right)[keep])]
    keep <- o[unique(round(seq(1, length(o), length.out = reg_settings$residual_rows)))]
  }
  exact <- all(left[keep] == right[keep])
  list(x = if (exact) left[keep] else
         data.frame(left = ifelse(is.finite(left[keep]), left[keep], NA),
                    right = ifelse(is.finite(right[keep]), right[keep], NA)),
       w = d$w[keep], scale = exp(mean(log(lp$scale))))
}

# theta moved so that row i's law is that of l1_i + s_i (a + c Y'), for the
# member Y' of the shapes: the intercepts absorb a and log c.
reg_shift_start <- function(model, theta, shapes, a, c, mean_scale) {
  d <- model$design
  theta[model$shapes] <- shapes
  bi <- model$beta[colnames(d$X) == "(Intercept)"]
  gi <- model$gamma[colnames(d$Z) == "(Intercept)"]
  if (length(bi)) theta[bi] <- theta[bi] + a * mean_scale
  if (length(gi)) theta[gi] <- theta[gi] + log(c)
  theta
}

# The location and scale of a member's law matching quartiles q (3 values).
reg_match_quartiles <- function(param, shapes, q) {
  m <- reg_families[[param]]$member(shapes)
  if (!valid_lambda(m, param)) return(NULL)
  q0 <- qqx(c(0.25, 0.5, 0.75), m, param)
  c <- (q[3L] - q[1L]) / (q0[3L] - q0[1L])
  if (!is.finite(c) || !(c > 0)) return(NULL)
  list(a = q[2L] - c * q0[2L], c = c)
}

# The coarse pass's shape vectors within the box.
reg_coarse_shapes <- function(param, box) {
  clip <- function(v, j) unique(c(v[v >= box$lower[j] & v <= box$upper[j]],
                                  if (0 >= box$lower[j] && 0 <= box$upper[j]) 0))
  e <- reg_settings$coarse_grid
  lists <- switch(param,
    vsk = list(clip(reg_settings$vsk_grid, 1L), clip(e, 2L)),
    fm5 = list(clip(e, 1L), clip(e, 2L), clip(reg_settings$fm5_grid, 3L)),
    list(clip(e, 1L), clip(e, 2L)))
  g <- as.matrix(expand.grid(lists, KEEP.OUT.ATTRS = FALSE))
  if (param == "rs" && box$upper[1L] < 0) g <- g[g[, 1L] < 0 & g[, 2L] < 0, , drop = FALSE]
  unname(g)
}
