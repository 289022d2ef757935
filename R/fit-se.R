# Standard errors of the iterative fits: the observed information by
# differences of the engine's exact gradient, the sandwich covariance of
# quantile least squares, and the reasons where they do not exist.

hessian_step <- 1e-4   # relative step of the central differences of the exact
                       # gradient: truncation error about 1e-8, rounding 1e-12
fewest_step <- 1e-10   # below this the differences are rounding noise

bootstrap_hint <- "use confint(fit, method = \"boot\") or refit resamples"

# The fit object's covariance matrix where there are no standard errors:
# NA for the free parameters, with the reason as its attribute (what
# vcov() gives the user).
no_vcov <- function(names, reason) {
  structure(matrix(NA_real_, length(names), length(names), dimnames = list(names, names)),
            reason = reason)
}

# The inverse of the observed information: the Hessian of the objective by
# central differences of its gradient, in the free parameters; NULL with a
# reason where it is not positive definite.
hessian_covariance <- function(gradient, lambda, free) {
  p <- length(free)
  H <- matrix(NA_real_, p, p)
  for (j in seq_len(p)) {
    h <- hessian_step * max(1, abs(lambda[free[j]]))
    repeat {
      up <- replace(lambda, free[j], lambda[free[j]] + h)
      down <- replace(lambda, free[j], lambda[free[j]] - h)
      g_up <- gradient(up)
      g_down <- gradient(down)
      if (all(is.finite(c(g_up, g_down))) || h < fewest_step) break
      h <- h / 4
    }
    H[, j] <- (g_up - g_down) / (2 * h)
  }
  H <- (H + t(H)) / 2
  R <- if (all(is.finite(H))) tryCatch(chol(H), error = function(e) NULL)
  if (is.null(R)) return(NULL)
  chol2inv(R)
}

# Why a fit has no standard errors, or NULL if it may have them.  sides:
# the support ends its sub-problem pins (the record's sides).
no_se_reason <- function(lambda, param, method, shape.bound, sides = integer(0)) {
  f <- common_form(lambda, param)
  if (reaches_bound(lambda[qx_shape_index[[param]]], shape.bound))
    return(paste("a shape parameter is at its bound, where the usual theory does not hold;",
                 bootstrap_hint))
  ranged <- param_records[[param]]$ranged
  if (!is.null(ranged) && reaches_bound(lambda[ranged$index], ranged$bound))
    return(paste(sprintf("l%d is at the end of its range [%g, %g],", ranged$index,
                         -ranged$bound, ranged$bound),
                 "where the usual theory does not hold;", bootstrap_hint))
  if (method == "distance")
    return(paste("minimum-distance fits have no standard errors here;", bootstrap_hint))
  if (method %in% c("mle", "mps")) {
    if (length(sides) || (f$w1 != 0 && f$p1 >= 1) || (f$w2 != 0 && f$p2 >= 1))
      return(paste("the density is positive at a finite end of the support (a shape",
                   "parameter of 1 or more), so the likelihood is not regular and",
                   "standard errors do not exist;", bootstrap_hint))
  } else if ((f$w1 != 0 && f$p1 <= -0.5) || (f$w2 != 0 && f$p2 <= -0.5)) {
    return(paste("the fitted tails are too heavy for a finite variance (a shape",
                 "parameter of -1/2 or less), so the order statistics have no",
                 "covariance and standard errors do not exist;", bootstrap_hint))
  }
  NULL
}

# For values g[i, ] attached to the order statistics at probabilities u
# (ascending), sum over i and j of g[i, ] g[j, ]' min(u_i, u_j) (1 - max(u_i, u_j)):
# n times the large-sample covariance of sum_i g[i, ] x_(i) / Q'(u_i).  Cumulative sums
# make it O(n).
order_stat_quadratic <- function(g, u) {
  g <- as.matrix(g)
  below <- apply(u * g, 2L, cumsum)
  above <- sweep(-apply((1 - u) * g, 2L, cumsum), 2L, colSums((1 - u) * g), "+")
  M <- crossprod(g, (1 - u) * as.matrix(below) + u * as.matrix(above))
  (M + t(M)) / 2
}

# The sandwich covariance of quantile least squares in the free parameters:
# the estimate moves by (J'WJ)^-1 J'W e for errors e of the order
# statistics, whose covariance is min(u_i, u_j) (1 - max(u_i, u_j))
# Q'(u_i) Q'(u_j) / N.  J, dQ(u)/dlambda, by central differences of qqx.
# One pass over the positions, qls_chunk at a time, with the running sums
# of order_stat_quadratic carried between chunks: memory of a chunk, not
# of the sample.
qls_covariance <- function(data, lambda, param, free) {
  pos <- qls_positions(data$exact_w)
  k <- length(free)
  A <- M <- matrix(0, k, k)
  below <- before <- lower <- numeric(k)  # sums of u g, (1 - u) g and u g so far
  cumulative <- function(g) {
    for (j in seq_len(ncol(g))) g[, j] <- cumsum(g[, j])
    g
  }
  for (start in seq(1, pos$count, by = qls_chunk)) {
    i <- start:min(pos$count, start + qls_chunk - 1)
    u <- pos$u(i)
    w <- pos$w(i)
    J <- tryCatch(vapply(free, function(j) {
      h <- hessian_step * max(1, abs(lambda[j]))
      (qqx(u, replace(lambda, j, lambda[j] + h), param) -
         qqx(u, replace(lambda, j, lambda[j] - h), param)) / (2 * h)
    }, numeric(length(u))), error = function(e) NULL)
    if (is.null(J)) return(NULL)  # a step left the valid parameter sets
    J <- matrix(J, length(u))
    A <- A + crossprod(J, w * J)
    g <- w * J * exp(engine_log_dquantile(u, lambda, param))
    B <- sweep(cumulative(u * g), 2L, below, "+")
    D <- sweep(cumulative((1 - u) * g), 2L, before, "+")
    # sum_i g_i ((1 - u_i) B_i + u_i (T - D_i))', T the total of (1 - u) g
    M <- M + crossprod(g, (1 - u) * B) - crossprod(g, u * D)
    lower <- lower + colSums(u * g)
    below <- B[length(i), ]
    before <- D[length(i), ]
  }
  M <- M + outer(lower, before)
  A_inv <- solve_or_null(A)
  if (is.null(A_inv) || !all(is.finite(A_inv))) return(NULL)
  A_inv %*% (((M + t(M)) / 2) / sum(data$exact_w)) %*% A_inv
}
qls_chunk <- 65536L  # positions per pass of qls_covariance: memory against R's loop overhead

# Standard errors as a record: the covariance matrix of the free
# parameters (NULL where there is none) and the reason there is none (NULL
# where there is one).  The fit object's own NA matrix with its reason
# (no_vcov) is made only where the fit is handed to the user.
se_record <- function(vcov, reason = NULL) list(vcov = vcov, reason = reason)

# The covariance of parameters fitted on standardised data z = (x - centre)
# / spread, carried to the data's scale by the Jacobian of the map, which is
# diagonal: l1 (VSK's alpha) times spread, the scale parameter times 1 /
# spread (VSK's beta times spread), the shapes unchanged; V covers the
# parameters at positions `free`, named `names`.  Where an entry leaves the
# range of doubles there (data at 1e300, say), there is none, with the
# reason, never Inf or 0.  Returns an se_record.
vcov_on_data_scale <- function(V, param, spread, free, names) {
  up <- param_records[[param]]$scale_power > 0
  d <- c(spread, if (up) spread else 1 / spread, rep(1, qx_npar[[param]] - 2L))[free]
  out <- d * V * rep(d, each = length(d))      # entry (i, j) as d_i V_ij d_j
  dimnames(out) <- list(names, names)
  variances <- diag(out)
  if (all(is.finite(out)) && !any(variances < .Machine$double.xmin & diag(V) > 0))
    return(se_record(out))
  se_record(NULL, sprintf(paste("the covariance matrix leaves the range of doubles on the",
                               "data's scale (spread %s); rescale the data, e.g. x / %s,",
                               "for standard errors"),
                         format(spread, digits = 3), format(signif(spread, 1))))
}

not_positive_definite <- function(what)
  paste("the", what, "is not positive definite at the estimate;", bootstrap_hint)
