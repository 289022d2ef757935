# The percentile fit: the parameter sets whose quantile function matches
# four statistics of the sample quantiles at u, 1/4, 1/2, 3/4 and 1 - u:
#   the median                      r1 = Q(1/2),
#   the inter-decile range          r2 = Q(1 - u) - Q(u)   (deciles at u = 0.1),
#   the left-right tail-weight ratio r3 = (Q(1/2) - Q(u)) / (Q(1 - u) - Q(1/2)),
#   the tail-weight factor          r4 = (Q(3/4) - Q(1/4)) / r2,
# and for FM5's fifth parameter the quartiles' left-right ratio
#                                   r5 = (Q(1/2) - Q(1/4)) / (Q(3/4) - Q(1/2)).
# r3, r4 (and r5) depend on the shape alone; r2 then fixes the scale and r1
# the location.

percentile_u_default <- 0.1

# The probabilities at which the statistics look at Q.
percentile_probs <- function(u) c(u, 0.25, 0.5, 0.75, 1 - u)

# The statistics r1 .. r4 (r5 with five) from the quantiles at
# percentile_probs(u).
percentile_statistics <- function(q, count) {
  range <- q[5L] - q[1L]
  out <- c(median = q[3L], range = range, ratio = (q[3L] - q[1L]) / (q[5L] - q[3L]),
           factor = (q[4L] - q[2L]) / range,
           quartile_ratio = (q[3L] - q[2L]) / (q[4L] - q[3L]))
  out[seq_len(count)]
}

# d(statistics) / d(quantiles), one row per statistic.
percentile_statistics_jacobian <- function(q, count) {
  range <- q[5L] - q[1L]
  upper <- q[5L] - q[3L]
  quartile_upper <- q[4L] - q[3L]
  J <- rbind(c(0, 0, 1, 0, 0),
             c(-1, 0, 0, 0, 1),
             c(-1 / upper, 0, (q[5L] - q[1L]) / upper^2, 0, -(q[3L] - q[1L]) / upper^2),
             c((q[4L] - q[2L]) / range^2, -1 / range, 0, 1 / range,
               -(q[4L] - q[2L]) / range^2),
             c(0, -1 / quartile_upper, (q[4L] - q[2L]) / quartile_upper^2,
               -(q[3L] - q[2L]) / quartile_upper^2, 0))
  J[seq_len(count), , drop = FALSE]
}

# Quantiles of the sample that case weights stand for, as quantile()
# (type 7) gives them for the replicated sample: with N = sum(w) values,
# the order statistic at position h = (N - 1) p + 1, interpolated between
# positions floor(h) and floor(h) + 1, where position j holds the value
# whose cumulative weight first reaches j.
weighted_quantile <- function(x, weights, probs) {
  if (is.null(weights)) return(stats::quantile(x, probs, names = FALSE, type = 7))
  o <- order(x)
  x <- x[o]
  cumulative <- cumsum(weights[o])
  total <- cumulative[length(cumulative)]
  at <- function(j) x[pmin(findInterval(j, cumulative, left.open = TRUE) + 1L, length(x))]
  h <- (total - 1) * probs + 1
  low <- floor(h)
  at(low) + (h - low) * (at(low + 1) - at(low))
}

check_percentile_control <- function(control) {
  unknown <- setdiff(names(control), "u")
  if (length(unknown) || (length(control) && is.null(names(control))))
    stop(sprintf("argument 'control': method \"percentile\" takes only 'u', not '%s'",
                 if (length(unknown)) unknown[1L] else ""), call. = FALSE)
  u <- if (is.null(control$u)) percentile_u_default else control$u
  if (!is.numeric(u) || length(u) != 1L || is.na(u) || u <= 0 || u >= 0.25)
    stop("argument 'control$u' must be a single number in (0, 0.25)", call. = FALSE)
  as.double(u)
}

fit_percentile <- function(x, param, weights = NULL, shape.bound = Inf, control = list()) {
  u <- check_percentile_control(control)
  check_weight_total(weights, 1)
  on_standard_scale(x, param, weights, function(z)
    fit_percentile_standard(z, param, weights, shape.bound, u))
}

# The percentile fit of standardised data x.
fit_percentile_standard <- function(x, param, weights, shape.bound, u) {
  count <- qx_npar[[param]]
  probs <- percentile_probs(u)
  target <- percentile_statistics(weighted_quantile(x, weights, probs), count)
  if (!all(is.finite(target)) || !(target[["range"]] > 0) ||
      !(target[["ratio"]] > 0) || (count == 5L && !(target[["quartile_ratio"]] > 0)))
    stop(sprintf(paste("the sample quantiles at %g, 1/4, 1/2, 3/4 and %g are tied:",
                       "no distribution of this family matches them"), u, 1 - u),
         call. = FALSE)
  space <- shape_space(param, -shape.bound, shape.bound)
  evaluations <- 0L
  shape_statistics <- function(shape) {
    lambda <- unit_set(shape, param)
    if (is.null(lambda)) return(rep(NA_real_, count - 2L))
    percentile_statistics(qqx(probs, lambda, param), count)[-(1:2)]
  }
  equations <- function(shape) {
    evaluations <<- evaluations + 1L
    shape_statistics(shape) - target[-(1:2)]
  }
  grid_equations <- function(shapes)
    t(apply(shapes, 1L, shape_statistics) - target[-(1:2)])
  shapes <- shape_solutions(equations, grid_equations, space)
  sets <- lapply(shapes, function(s) percentile_set(s, param, probs, target))
  residual <- vapply(sets, function(l)
    percentile_residual(qqx(probs, l, param), target), 0)
  approximate <- vapply(shapes, attr, TRUE, "approximate")
  keep <- approximate | residual <= shape_accept_tol
  if (!any(keep))
    stop("the percentile equations have no solution for these data within shape.bound",
         call. = FALSE)
  sol <- rank_solutions(solution_table(sets[keep], approximate[keep], residual[keep], param),
                        x, param, weights)
  matching_result(sol, param, "percentile",
    reason_at = function(lambda) if (at_shape_bound(lambda, param, shape.bound))
      paste("a shape parameter is at its bound, where the usual theory does not hold;",
            bootstrap_hint),
    covariance = function(lambda)
      percentile_covariance(sample_size(x, weights), lambda, param, probs, count),
    evaluations = evaluations)
}

# The parameter set with the given shape and the target's median and range.
percentile_set <- function(shape, param, probs, target) {
  trial <- unit_set(shape, param)
  q <- qqx(probs, trial, param)
  b <- target[["range"]] / (q[5L] - q[1L])
  affine_lambda(trial, param, target[["median"]] - b * q[3L], b)
}

# How far the statistics of quantiles q are from the target: the median
# and range relative to the range, the ratios absolutely.
percentile_residual <- function(q, target) {
  got <- percentile_statistics(q, length(target))
  range <- target[["range"]]
  max(abs(c((got[1:2] - target[1:2]) / range, got[-(1:2)] - target[-(1:2)])))
}

percentile_step <- 1e-6  # relative step of the central differences of the statistics

# The large-sample covariance of the percentile estimate from n
# observations: sample quantiles at probabilities u_i have covariance
# min(u_i, u_j) (1 - max(u_i, u_j)) Q'(u_i) Q'(u_j) / n; the statistics move
# with them through their Jacobian, the estimate with the statistics
# through the inverse of d(statistics) / d(parameters).
percentile_covariance <- function(n, lambda, param, probs, count) {
  lambda <- unname(lambda)
  dq <- exp(engine_log_dquantile(probs, lambda, param))
  cov_q <- outer(probs, probs, pmin) * (1 - outer(probs, probs, pmax)) * outer(dq, dq) / n
  J <- percentile_statistics_jacobian(qqx(probs, lambda, param), count)
  cov_s <- J %*% cov_q %*% t(J)
  A_inv <- jacobian_inverse(function(l) percentile_statistics(qqx(probs, l, param), count),
                            lambda, percentile_step, "percentile Jacobian")
  if (is.character(A_inv)) return(A_inv)
  V <- A_inv %*% cov_s %*% t(A_inv)
  dimnames(V) <- list(qx_par_names[[param]], qx_par_names[[param]])
  V
}
