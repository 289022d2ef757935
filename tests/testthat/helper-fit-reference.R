# An independent reference for the iterative fits: the method's objective
# written directly from dqx, pqx and qqx, minimised by Nelder-Mead from
# many starting points.  It shares nothing with the package's optimiser but the
# distribution functions.  Fits whose density at some observation exceeds
# 1e4 / IQR (a spike on one observation) are excluded: for the spacings,
# at a tied observation, whose gap is its density.

reference_objective <- function(x, param, method) {
  x <- sort(x)
  n <- length(x)
  spike <- 1e4 / IQR(x)
  lo <- x[1L]
  hi <- x[n]
  function(lambda) {
    if (!all(is.finite(lambda)) || !qx_valid(lambda, param)) return(Inf)
    if (param == "fm5" && abs(lambda[5L]) > 1) return(Inf)
    ends <- qqx(c(0, 1), lambda, param)
    if (ends[1L] > lo || ends[2L] < hi) return(Inf)
    value <- switch(method,
      mle = {
        d <- dqx(x, lambda, param)
        if (max(d) > spike) return(Inf)
        -sum(log(d))
      },
      mps = {
        p <- pqx(x, lambda, param)
        gaps <- diff(c(0, p, 1))  # gaps[i + 1] lies between x[i] and x[i + 1]
        tie <- which(diff(x) == 0)
        # a tie's gap is its density, unbounded where a tie sits on an end
        if (length(tie) && max(dqx(x[tie + 1L], lambda, param)) > spike) return(Inf)
        gaps[tie + 1L] <- dqx(x[tie + 1L], lambda, param)
        -sum(log(gaps))
      },
      qls = sum((x - qqx((seq_len(n) - 0.5) / n, lambda, param))^2))
    if (is.na(value)) Inf else value
  }
}

# Starting points: shapes from a fixed list (and FM5's l5, VSK's delta),
# location and scale matching the sample's quartiles.
reference_starts <- function(x, param) {
  shapes <- c(-0.3, -0.1, 0.05, 0.15, 0.3, 0.7, 1.5, 3)
  grid <- switch(param,
    fmkl = , rs = expand.grid(shapes, shapes),
    fm5 = expand.grid(shapes, shapes, c(-0.5, 0, 0.5)),
    vsk = expand.grid(c(0.1, 0.3, 0.5, 0.7, 0.9), shapes))
  xq <- quantile(x, c(0.25, 0.5, 0.75), names = FALSE)
  sets <- lapply(seq_len(nrow(grid)), function(i) {
    for (s in c(1, -1)) {
      unit <- c(0, s, unlist(grid[i, ]))
      if (!qx_valid(unit, param)) next
      q <- qqx(c(0.25, 0.5, 0.75), unit, param)
      b <- (xq[3L] - xq[1L]) / (q[3L] - q[1L])
      if (!is.finite(b) || b <= 0) next
      a <- xq[2L] - b * q[2L]
      out <- unit
      out[1L] <- a
      # a + b X: the scale parameter is divided (l2) or multiplied (beta) by b
      out[2L] <- if (param == "vsk") b * unit[2L] else unit[2L] / b
      return(out)
    }
    NULL
  })
  Filter(Negate(is.null), sets)
}

# The best value of the objective that Nelder-Mead reaches from the
# best `tries` starting points, each run restarted once from its end.
reference_fit <- function(x, param, method, tries = 12L) {
  f <- reference_objective(x, param, method)
  starts <- reference_starts(x, param)
  # Starts whose support leaves out data are stretched about the median.
  starts <- lapply(starts, function(l) {
    for (k in 0:30) {
      if (is.finite(f(l))) return(l)
      m <- median(x)
      l[1L] <- m + 1.5 * (l[1L] - m)
      l[2L] <- if (param == "vsk") 1.5 * l[2L] else l[2L] / 1.5
    }
    NULL
  })
  starts <- Filter(Negate(is.null), starts)
  values <- vapply(starts, f, 0)
  best <- list(value = Inf, par = NULL)
  for (i in order(values)[seq_len(min(tries, length(values)))]) {
    par <- starts[[i]]
    for (round in 1:2) {
      res <- optim(par, f, control = list(maxit = 3000, reltol = 1e-12))
      par <- res$par
    }
    if (res$value < best$value) best <- list(value = res$value, par = res$par)
  }
  best
}

# Evaluates a fit whose support may leave out observations, as matching
# fits' often does: that note is expected and its warning muffled; any
# other warning goes through.
allow_outside_support <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("leaves out", conditionMessage(w))) invokeRestart("muffleWarning")
  })
}
