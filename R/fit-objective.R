# The objectives of the iterative fits (maximum likelihood, maximum product
# of spacings, quantile least squares and minimum distance): each, with its
# gradient, is computed by the engine in one call per evaluation.

## The objective ---------------------------------------------------------------

# Coefficients of the distances as sums over distinct values with weights w
# (qxe_distance): with C the cumulative weights and N their total, each
# value stands for the ranks C_(i-1) + 1 .. C_i of the replicated sample.
distance_terms <- function(w, kind) {
  N <- sum(w)
  C <- cumsum(w)
  C0 <- C - w
  switch(kind,
    ad = list(code = 0L, c1 = C^2 - C0^2, c2 = (N - C0)^2 - (N - C)^2,
              value = function(s) -N - s / N, slope = -1 / N),
    cvm = list(code = 1L, c1 = w, c2 = (C^2 - C0^2) / N,
               value = function(s) N / 3 + s, slope = 1),
    ks = list(code = 2L, c1 = C / N, c2 = C0 / N, value = function(s) s, slope = 1))
}

# Plotting positions of quantile least squares: (k - 1/2)/N for the ranks of
# the replicated sample when the weights are whole numbers, else the middle
# of each value's share of the total weight.
qls_terms <- function(x, w) {
  N <- sum(w)
  if (all(w == round(w)) && N <= qls_most_positions) {
    return(list(x = rep(x, w), u = (seq_len(N) - 0.5) / N, w = rep(1, N)))
  }
  list(x = x, u = (cumsum(w) - w / 2) / N, w = w)
}
qls_most_positions <- 1e7  # more replicated ranks than this are taken by weight

# The method's objective, to be minimised, for standardised fit data:
# function(lambda, grad, pin) -> c(value, gradient in lambda) (the value
# alone without grad); Inf where lambda is no parameter set or its support
# leaves out data.  pin ("lower", "upper", "both" or "none"): which support
# ends the optimiser holds on the data's extremes; the likelihood's gradient
# then holds those observations on the ends.
method_objective <- function(data, param, method, control) {
  x <- data$exact
  w <- data$exact_w
  bounds <- support_bounds(data)
  covers <- function(lambda) in_feasible_set(lambda, param, bounds)
  infinite <- function(lambda, grad) if (grad) c(Inf, rep(NA_real_, length(lambda))) else Inf
  switch(method,
    mle = function(lambda, grad = FALSE, pin = "none", at_ends = FALSE, value = NULL) {
      loglik <- function(xs, grad) .Call(engine$qxe_loglik, param, lambda, xs, w, data$left,
                                         data$right, data$interval_w, grad)
      # The extremes held on the pinned ends, where u is exactly 0 or 1.
      # inside: how far (relative) inside them, where rounding in the
      # engine's own ends would put an extreme on an end outside.
      on_ends <- function(inside = 0) {
        ends <- .Call(engine$qxe_support, param, lambda)[, 1L]
        ends <- ends + c(1, -1) * inside * pmax(1, abs(ends))
        xs <- x
        if (pin != "upper") xs[1L] <- ends[1L]
        if (pin != "lower") xs[length(xs)] <- ends[2L]
        xs
      }
      if (at_ends && pin != "none") {
        out <- loglik(on_ends(), FALSE)
        if (is.null(out) || !is.finite(out)) out <- loglik(on_ends(pin_margin), FALSE)
        return(if (is.null(out) || !is.finite(out)) Inf else -out)
      }
      # (value: the objective here, known already, for a pinned gradient)
      out <- if (is.null(value) || pin == "none") loglik(x, grad && pin == "none") else -value
      if (is.null(out) || !is.finite(out[1L])) return(infinite(lambda, grad))
      if (grad && pin != "none") {
        # The value is the likelihood of the data themselves; its gradient
        # holds the pinned extremes on the ends, where the same gradient at
        # a value a few ulps inside would cancel.
        out <- c(out, loglik(on_ends(), TRUE)[-1L])
      }
      -out
    },
    mps = function(lambda, grad = FALSE, pin = "none", at_ends = FALSE) {
      out <- .Call(engine$qxe_spacings, param, lambda, x, w, grad)
      if (is.null(out) || !is.finite(out[1L])) return(infinite(lambda, grad))
      -out
    },
    qls = {
      terms <- qls_terms(x, w)
      function(lambda, grad = FALSE, pin = "none", at_ends = FALSE) {
        if (!covers(lambda)) return(infinite(lambda, grad))
        out <- .Call(engine$qxe_qls, param, lambda, terms$x, terms$u, terms$w, grad)
        if (is.null(out) || !is.finite(out[1L])) return(infinite(lambda, grad))
        out
      }
    },
    distance = {
      terms <- distance_terms(w, control$distance)
      function(lambda, grad = FALSE, pin = "none", at_ends = FALSE) {
        if (!covers(lambda)) return(infinite(lambda, grad))
        out <- .Call(engine$qxe_distance, param, lambda, x, terms$code, terms$c1,
                     terms$c2, grad)
        if (is.null(out) || !is.finite(out[1L])) return(infinite(lambda, grad))
        c(terms$value(out[1L]), terms$slope * out[-1L])
      }
    })
}

# The data thinned to about `size` exact values, for the coarse pass and
# the first refinement: order statistics at evenly spaced ranks, each
# carrying the weight of those it stands for; the extremes always kept.
thin_data <- function(data, size) {
  m <- length(data$exact)
  if (data$kind != "exact" || m <= size) return(data)
  C <- cumsum(data$exact_w)
  cut <- findInterval(seq(0, C[m], length.out = size + 1L)[-c(1L, size + 1L)], C) + 1L
  keep <- sort(unique(c(1L, pmin(cut, m), m)))
  data$exact_w <- diff(c(0, C[keep]))
  data$exact <- data$exact[keep]
  data
}
