# The iterative fits: maximum likelihood, maximum product of spacings and
# quantile least squares, each an objective with its gradient on the
# standardised data, minimised by BFGS from several starting points.
#
# Gradients.  Every family is
#   Q(u) = base + k (c1 A - c2 B),  A = (u^p1 - 1) / p1,  B = (v^p2 - 1) / p2,
#   Q'(u) = k (c1 u^(p1 - 1) + c2 v^(p2 - 1)),  v = 1 - u,
# so derivatives come first with respect to the common coordinates
# (base, k, c1, c2, p1, p2), then through a family's Jacobian to its own.
# At u = F(x), implicit differentiation of Q(u) = x gives
#   du/dtheta = -(dQ/dtheta) / Q',
#   d log f / dtheta = -(dQ'/dtheta + Q'' du/dtheta) / Q'.

common_coords <- c("base", "k", "c1", "c2", "p1", "p2")

# log(1 - exp(l)) for l <= 0, accurate over the whole range.
log_one_minus_exp <- function(l) {
  out <- l
  near <- l > -log(2)
  out[near] <- log(-expm1(l[near]))
  out[!near] <- log1p(-exp(l[!near]))
  out
}

# (exp(p l) - 1) / p, with its limit l at p = 0.
box_cox <- function(l, p) if (p == 0) l else expm1(p * l) / p

# d/dp of (exp(p l) - 1) / p.  The direct form (x e^x - expm1(x)) / p^2,
# x = p l, cancels for small x; there the series
# l^2 sum_{n >= 2} x^(n - 2) (n - 1) / n!  is used, its first terms
# accurate to 1e-14 for |x| < series_limit.
box_cox_dp <- function(l, p) {
  series_limit <- 0.05
  x <- p * l
  out <- (x * exp(x) - expm1(x)) / p^2
  small <- is.finite(x) & abs(x) < series_limit
  xs <- x[small]
  out[small] <- l[small]^2 *
    (1 / 2 + xs * (1 / 3 + xs * (1 / 8 + xs * (1 / 30 + xs * (1 / 144 + xs * (1 / 840 + xs / 5760))))))
  out[l == 0] <- 0
  out
}

# d(base, k, c1, c2, p1, p2) / d(working parameters), for a parameter set
# in working coordinates: the scale parameter enters as log |l2| (log beta).
common_jacobian <- function(lambda, param) {
  k <- if (param == "vsk") lambda[2L] else 1 / lambda[2L]
  J <- matrix(0, 6L, qx_npar[[param]], dimnames = list(common_coords, NULL))
  J["base", 1L] <- 1
  switch(param,
    fmkl = {
      J["k", 2L] <- -k; J["p1", 3L] <- 1; J["p2", 4L] <- 1
    },
    rs = {
      J["k", 2L] <- -k; J[c("c1", "p1"), 3L] <- 1; J[c("c2", "p2"), 4L] <- 1
    },
    fm5 = {
      J["k", 2L] <- -k; J["p1", 3L] <- 1; J["p2", 4L] <- 1
      J["c1", 5L] <- -1; J["c2", 5L] <- 1
    },
    vsk = {
      J["k", 2L] <- k; J["c1", 3L] <- -1; J["c2", 3L] <- 1; J[c("p1", "p2"), 4L] <- 1
    })
  J
}

# log u and log(1 - u) at u = F(z), each from the tail where it is accurate.
tail_logs <- function(z, lambda, param) {
  below <- z <= qqx(0.5, lambda, param)
  lu <- lv <- numeric(length(z))
  lu[below] <- pqx(z[below], lambda, param, log.p = TRUE)
  lv[below] <- log_one_minus_exp(lu[below])
  lv[!below] <- pqx(z[!below], lambda, param, lower.tail = FALSE, log.p = TRUE)
  lu[!below] <- log_one_minus_exp(lv[!below])
  list(lu = lu, lv = lv)
}

# log Q'(u) at the tail logarithms, and with want_derivs the derivatives in
# common coordinates, one column per coordinate: dQ (of Q) and dQprime,
# with H for Q''.  The two terms of Q' are scaled by exp(-m), their larger
# exponent, so that neither overflows: dQprime, H and D = Q' exp(-m) carry
# that factor.
quantile_parts <- function(sh, lu, lv, want_derivs = TRUE) {
  k <- sh$mult / sh$div
  e1 <- (sh$p1 - 1) * lu
  e2 <- (sh$p2 - 1) * lv
  m <- pmax(if (sh$c1 == 0) -Inf else e1, if (sh$c2 == 0) -Inf else e2)
  E1 <- exp(e1 - m)
  E2 <- exp(e2 - m)
  w1 <- if (sh$c1 == 0) 0 else sh$c1 * E1
  w2 <- if (sh$c2 == 0) 0 else sh$c2 * E2
  D <- k * (w1 + w2)
  parts <- list(logdq = m + log(D))
  if (!want_derivs) return(parts)

  A <- box_cox(lu, sh$p1)
  B <- box_cox(lv, sh$p2)
  h1 <- if (sh$c1 == 0) 0 else sh$c1 * (sh$p1 - 1) * E1 * exp(-lu)
  h2 <- if (sh$c2 == 0) 0 else sh$c2 * (sh$p2 - 1) * E2 * exp(-lv)
  c(parts, list(
    D = D, scale = exp(-m) / D, H = k * (h1 - h2),
    dQ = list(base = 1, k = sh$c1 * A - sh$c2 * B, c1 = k * A, c2 = -k * B,
              p1 = k * sh$c1 * box_cox_dp(lu, sh$p1),
              p2 = -k * sh$c2 * box_cox_dp(lv, sh$p2)),
    dQprime = list(base = 0, k = w1 + w2, c1 = k * E1, c2 = k * E2,
                   p1 = k * w1 * lu, p2 = k * w2 * lv)))
}

# du/dtheta = -dQ / Q' per value, as a matrix with a column per coordinate.
parts_du <- function(parts, n) {
  vapply(parts$dQ, function(d) rep_len(-d * parts$scale, n), numeric(n))
}

# d log f / dtheta = -(dQprime + H du) / Q' per value, likewise.
parts_dlogf <- function(parts, n) {
  a <- parts$H * parts$scale
  vapply(common_coords, function(j)
    rep_len((a * parts$dQ[[j]] - parts$dQprime[[j]]) / parts$D, n), numeric(n))
}

# The objective of a method on sorted standardised data z, as a function of
# a parameter set; with want_grad also its gradient in common coordinates.
# Inf where the data rule the set out.
objective_mle <- function(z, lambda, param, want_grad, tl = NULL) {
  ends <- qqx(c(0, 1), lambda, param)
  if (z[1L] < ends[1L] || z[length(z)] > ends[2L]) return(list(value = Inf))
  if (is.null(tl)) tl <- tail_logs(z, lambda, param)
  parts <- quantile_parts(shape(lambda, param), tl$lu, tl$lv, want_grad)
  value <- sum(parts$logdq)
  if (!want_grad) return(list(value = value, tl = tl))
  # the sum over values of -d log f, one coordinate at a time
  a <- parts$H * parts$scale / parts$D
  b <- 1 / parts$D
  grad <- vapply(common_coords, function(j)
    sum(b * parts$dQprime[[j]]) - sum(a * parts$dQ[[j]]), 0)
  list(value = value, grad = grad)
}

# Spacings of F over the sorted data, with F = 0 and 1 beyond the ends; each
# on the log scale from the tail that carries it accurately.  A tie gives a
# zero spacing, replaced by the density at the tied value.
objective_mps <- function(z, lambda, param, want_grad, tl = NULL) {
  n <- length(z)
  if (is.null(tl)) tl <- tail_logs(z, lambda, param)
  parts <- quantile_parts(shape(lambda, param), tl$lu, tl$lv, want_grad)
  lu <- c(tl$lu, 0)
  lv <- c(tl$lv, -Inf)
  lu_prev <- c(-Inf, tl$lu)
  lv_prev <- c(0, tl$lv)
  lower <- lu <= -log(2)
  log_spacing <- ifelse(lower, lu + log(-expm1(lu_prev - lu)),
                        lv_prev + log(-expm1(lv - lv_prev)))
  log_spacing[is.nan(log_spacing)] <- -Inf  # two values beyond the same end
  tie <- c(FALSE, z[-1L] == z[-n], FALSE)
  log_spacing[tie] <- -parts$logdq[tie[-1L]]
  value <- -sum(log_spacing)
  if (!want_grad) return(list(value = value, tl = tl))
  zero <- matrix(0, 1L, 6L)
  du <- parts_du(parts, n)
  dlog_spacing <- (rbind(du, zero) - rbind(zero, du)) * exp(-log_spacing)
  if (any(tie))
    dlog_spacing[tie, ] <- parts_dlogf(parts, n)[tie[-1L], , drop = FALSE]
  list(value = value, grad = -colSums(dlog_spacing))
}

# Squared distances between the order statistics and Q at (i - 1/2) / n.
objective_qls <- function(z, lambda, param, want_grad, tl = NULL) {
  n <- length(z)
  u <- (seq_len(n) - 0.5) / n
  lu <- log(u)
  lv <- log1p(-u)
  sh <- shape(lambda, param)
  k <- sh$mult / sh$div
  A <- box_cox(lu, sh$p1)
  B <- box_cox(lv, sh$p2)
  resid <- z - (sh$base + k * (sh$c1 * A - sh$c2 * B))
  value <- sum(resid^2)
  if (!want_grad) return(list(value = value))
  dQ <- cbind(1, sh$c1 * A - sh$c2 * B, k * A, -k * B,
              k * sh$c1 * box_cox_dp(lu, sh$p1), -k * sh$c2 * box_cox_dp(lv, sh$p2))
  list(value = value, grad = -2 * colSums(resid * dQ))
}

method_objective <- list(mle = objective_mle, mps = objective_mps, qls = objective_qls)

# The objective in working coordinates for one sign of the scale parameter,
# with its gradient: BFGS asks for the gradient at each point it accepts,
# after its value, so the last evaluation's distribution function values
# are kept for it.
working_objective <- function(z, param, method, sign, shape.bound) {
  objective <- method_objective[[method]]
  shapes <- qx_shape_index[[param]]
  last <- NULL
  evaluations <- 0L
  admissible <- function(lambda)
    all(is.finite(lambda)) && all(abs(lambda[shapes]) <= shape.bound) &&
      valid_lambda(lambda, param) && in_search_region(lambda, param)
  at <- function(theta, want_grad) {
    same <- !is.null(last) && identical(last$theta, theta)
    if (same && (!want_grad || !is.null(last$grad))) return(last)
    lambda <- from_working(theta, param, sign)
    if (!admissible(lambda))
      return(list(theta = theta, value = Inf, grad = rep(NA_real_, length(theta))))
    if (!same) evaluations <<- evaluations + 1L
    res <- objective(z, unname(lambda), param, want_grad, if (same) last$tl)
    value <- if (is.na(res$value)) Inf else res$value
    grad <- if (want_grad && is.finite(value))
      drop(res$grad %*% common_jacobian(lambda, param)) else
      if (want_grad) rep(NA_real_, length(theta))
    last <<- list(theta = theta, value = value, grad = grad, tl = res$tl)
    last
  }
  list(fn = function(theta) at(theta, FALSE)$value,
       gr = function(theta) {
         g <- at(theta, TRUE)$grad
         if (all(is.finite(g))) g else rep(0, length(theta))  # stops BFGS here
       },
       grad_raw = function(theta) at(theta, TRUE)$grad,
       evaluations = function() evaluations)
}

# starts: how many of the best starting points are searched from.  The
# objectives are sums over the data and are scaled by their number, so that
# the first step of BFGS, a unit step along the gradient, has a sensible size.
default_fit_control <- list(starts = 3L, maxit = 500L, reltol = 1e-10)

probe_iterations <- 10L  # BFGS iterations of the short search from each start
same_optimum <- 0.05     # working parameters closer than this (on data of unit
                         # spread) head for the same optimum
# How far a short search may lag behind the best optimum and still be
# searched on: 5 units of log-likelihood (a likelihood ratio of about 150)
# for the likelihood-type objectives, 5 % for the sum of squares.
rival_margin <- function(method, leader) {
  if (method == "qls") 0.05 * abs(leader) else 5
}

# Minimises the method's objective from the most promising starting points;
# returns the best local optimum, every optimum found, and the information
# needed for standard errors.
fit_search <- function(x, param, method, start, control, shape.bound) {
  control <- utils::modifyList(default_fit_control, control)
  sc <- data_scale(x)
  z <- sort((x - sc[["centre"]]) / sc[["spread"]])
  if (!is.null(start))
    start <- affine_lambda(start, param, -sc[["centre"]] / sc[["spread"]], 1 / sc[["spread"]])
  starts <- search_starts(z, param, start, shape.bound)
  if (!length(starts))
    stop("no starting point has a support covering the data: give one in 'start'",
         call. = FALSE)

  # Rank the starting points by their objective and search from the best.
  signs <- vapply(starts, function(l) sign(l[2L]), 0)
  objectives <- lapply(c(-1, 1), function(s) working_objective(z, param, method, s, shape.bound))
  objective_for <- function(s) objectives[[if (s < 0) 1L else 2L]]
  first <- vapply(seq_along(starts), function(i)
    objective_for(signs[i])$fn(to_working(starts[[i]], param)), 0)
  tried <- order(first)[seq_len(min(control$starts, sum(is.finite(first))))]
  if (!length(tried))
    stop("the objective is infinite at every starting point: give one in 'start'",
         call. = FALSE)

  optim_control <- utils::modifyList(list(fnscale = length(x)),
                                     control[setdiff(names(control), "starts")])
  search <- function(theta, sign, maxit) {
    obj <- objective_for(sign)
    res <- stats::optim(theta, obj$fn, obj$gr, method = "BFGS",
                        control = utils::modifyList(optim_control, list(maxit = maxit)))
    list(theta = res$par, value = res$value, convergence = res$convergence,
         message = if (is.null(res$message)) "" else res$message, sign = sign)
  }

  # A short search from each starting point, then a full one from the best,
  # and from each other that has reached neither an optimum already found
  # nor a value far behind the best.
  probes <- lapply(tried, function(i)
    search(to_working(starts[[i]], param), signs[i], probe_iterations))
  probes <- probes[order(vapply(probes, `[[`, 0, "value"))]
  runs <- probes
  searched <- logical(length(probes))
  values <- function() vapply(runs, `[[`, 0, "value")
  for (i in seq_along(probes)) {
    p <- probes[[i]]
    if (any(searched)) {
      leader <- min(values()[searched])
      behind <- p$value > leader + rival_margin(method, leader)
      found <- any(vapply(runs[searched], function(r)
        r$sign == p$sign && max(abs(r$theta - p$theta)) < same_optimum, NA))
      if (behind || found) next
    }
    searched[i] <- TRUE
    if (p$convergence != 0) runs[[i]] <- search(p$theta, p$sign, optim_control$maxit)
  }
  best <- runs[[which.min(ifelse(searched, values(), Inf))]]
  evaluations <- sum(vapply(objectives, function(o) o$evaluations(), 0L))

  lambda_z <- from_working(best$theta, param, best$sign)
  lambda <- affine_lambda(lambda_z, param, sc[["centre"]], sc[["spread"]])
  candidates <- do.call(rbind, Map(function(r, full) {
    l <- affine_lambda(from_working(r$theta, param, r$sign), param,
                       sc[["centre"]], sc[["spread"]])
    data.frame(as.list(l), objective = objective_on_data(x, l, param, method),
               convergence = if (full) r$convergence else NA_integer_,
               searched = full)
  }, runs, searched))
  se <- standard_errors(z, param, method, best, objective_for(best$sign), sc,
                        shape.bound)
  message <- if (at_shape_bound(lambda_z, param, shape.bound)) sprintf("a shape parameter reached the bound shape.bound = %g", shape.bound)
             else if (at_skew_bound(lambda_z, param)) "l5 reached the end of its range [-1, 1]"
             else best$message
  list(estimate = lambda, objective = objective_on_data(x, lambda, param, method),
       vcov = se$vcov, se_reason = se$reason, convergence = best$convergence,
       message = message, evaluations = evaluations, candidates = candidates,
       approximate = NA)
}

# The objective on the data's own scale, at a parameter set for them.
objective_on_data <- function(x, lambda, param, method) {
  method_objective[[method]](sort(x), unname(lambda), param, FALSE)$value
}

hessian_step <- 1e-4   # relative step of the central differences of the exact
                       # gradient: truncation error about 1e-8, rounding 1e-12
fewest_step <- 1e-10   # below this the differences are rounding noise

bootstrap_hint <- "bootstrap them by refitting resamples with qx_fit(xb, fit$param, fit$method)"

# Why a fit has no standard errors, or NULL if it has them.  At the shape
# bound the usual theory does not hold for any method.  The likelihood
# methods also need a regular likelihood; those built on order statistics
# need tails light enough for a finite variance.
no_se_reason <- function(lambda, param, method, shape.bound) {
  if (at_shape_bound(lambda, param, shape.bound))
    return(paste("a shape parameter is at its bound, where the usual theory does not hold;",
                 bootstrap_hint))
  if (method != "lmom" && at_skew_bound(lambda, param))
    return(paste("l5 is at the end of its range [-1, 1], where the usual theory does not hold;",
                 bootstrap_hint))
  sh <- shape(unname(lambda), param)
  if (method %in% c("mle", "mps")) {
    # A term whose exponent is 1 or more (or whose weight is 0) leaves the
    # density positive at a finite end of the support: the fit then sits on
    # the data's extreme and the likelihood is not regular.
    if (sh$c1 == 0 || sh$p1 >= 1 || sh$c2 == 0 || sh$p2 >= 1)
      return(paste("the density is positive at a finite end of the support (a shape",
                   "parameter of 1 or more), so the likelihood is not regular and",
                   "standard errors do not exist;", bootstrap_hint))
  } else if ((sh$c1 != 0 && sh$p1 <= -0.5) || (sh$c2 != 0 && sh$p2 <= -0.5)) {
    return(paste("the fitted tails are too heavy for a finite variance (a shape",
                 "parameter of -1/2 or less), so the order statistics have no",
                 "covariance and standard errors do not exist;", bootstrap_hint))
  }
  NULL
}

not_positive_definite <- function(what)
  paste("the", what, "is not positive definite at the estimate;", bootstrap_hint)

# For values g[i, ] attached to the order statistics at probabilities u
# (ascending), sum over i and j of g[i, ] g[j, ]' min(u_i, u_j) (1 - max(u_i, u_j)):
# n times the large-sample covariance of sum_i g[i, ] x_(i) / Q'(u_i).  Cumulative sums
# make it O(n).
order_stat_quadratic <- function(g, u) {
  g <- as.matrix(g)
  below <- apply(u * g, 2L, cumsum)                     # sum over j <= i of u_j g_j
  above <- sweep(-apply((1 - u) * g, 2L, cumsum), 2L,   # sum over j > i of (1 - u_j) g_j
                 colSums((1 - u) * g), "+")
  M <- crossprod(g, (1 - u) * as.matrix(below) + u * as.matrix(above))
  (M + t(M)) / 2
}

# The sandwich covariance of quantile least squares, in working coordinates:
# the estimate moves by (J'J)^-1 J' e for errors e of the order statistics,
# whose covariance is min(u_i, u_j) (1 - max(u_i, u_j)) Q'(u_i) Q'(u_j) / n.
qls_covariance <- function(z, lambda, param) {
  n <- length(z)
  u <- (seq_len(n) - 0.5) / n
  parts <- quantile_parts(shape(unname(lambda), param), log(u), log1p(-u))
  J <- vapply(parts$dQ, rep_len, numeric(n), n) %*% common_jacobian(lambda, param)
  A_inv <- tryCatch(solve(crossprod(J)), error = function(e) NULL)
  if (is.null(A_inv)) return(not_positive_definite("least-squares matrix"))
  A_inv %*% (order_stat_quadratic(J * exp(parts$logdq), u) / n) %*% A_inv
}

# The inverse of the observed information, the Hessian of the objective by
# central differences of its gradient, in working coordinates.  The steps
# shrink until every evaluation stays where the objective is finite.
hessian_covariance <- function(obj, theta) {
  p <- length(theta)
  H <- matrix(NA_real_, p, p)
  for (j in seq_len(p)) {
    h <- hessian_step * max(1, abs(theta[j]))
    repeat {
      e <- replace(numeric(p), j, h)
      g_up <- obj$grad_raw(theta + e)
      g_down <- obj$grad_raw(theta - e)
      if (all(is.finite(c(g_up, g_down))) || h < fewest_step) break
      h <- h / 4
    }
    H[, j] <- (g_up - g_down) / (2 * h)
  }
  H <- (H + t(H)) / 2
  R <- if (all(is.finite(H))) tryCatch(chol(H), error = function(e) NULL)
  if (is.null(R)) return(not_positive_definite("observed information"))
  chol2inv(R)
}

# Standard errors: for maximum likelihood from the observed information, for
# spacings likewise (the estimates share their large-sample distribution),
# for least squares from the sandwich; carried from working coordinates on
# standardised data to the parameters on the data's scale.  A character
# result from a covariance function is the reason there are none.
standard_errors <- function(z, param, method, best, obj, sc, shape.bound) {
  lambda_z <- from_working(best$theta, param, best$sign)
  reason <- no_se_reason(lambda_z, param, method, shape.bound)
  if (!is.null(reason)) return(list(vcov = NULL, reason = reason))
  V <- if (method == "qls") qls_covariance(z, lambda_z, param) else
    hessian_covariance(obj, best$theta)
  if (is.character(V)) return(list(vcov = NULL, reason = V))
  p <- length(best$theta)
  lambda <- affine_lambda(lambda_z, param, sc[["centre"]], sc[["spread"]])
  d <- c(sc[["spread"]], lambda[2L], rep(1, p - 2L))  # d lambda / d theta
  V <- V * outer(d, d)
  dimnames(V) <- list(qx_par_names[[param]], qx_par_names[[param]])
  list(vcov = V, reason = NULL)
}
