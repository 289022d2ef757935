# A second independent maximiser of the likelihood, for the fits the search
# once missed (bench/search-misses.R): written from the exported dqx, pqx,
# qqx and qx_valid alone, it shares no code with the package's search nor
# with the references of tests/testthat/helper-fit-reference.R.  It works
# on the data's own scale; its starts are random shapes (uniform on
# atanh-spread coordinates over the shape box) with location and scale
# matched to two quantiles, and it maximises by Nelder-Mead and then BFGS
# with numerical derivatives, in the open problem and with a support end
# pinned on the smallest or largest exact value (the location then follows
# from the other parameters), and with FM5's l5 or VSK's delta held at an
# end of its range.  A density above 1e4 / IQR of the values at an exact
# value is a spike and excluded, as the references do.
#
#   source("bench/own-maximum.R"); own_maximum(x, "fmkl")
# x: exact values, or a data frame (left, right), NA an open end.

own_loglik <- function(d, param, bound) {
  spike <- 1e4 / IQR(d$values)
  shapes <- if (param == "vsk") 4L else 3:4
  function(lambda) {
    if (!all(is.finite(lambda)) || !qx_valid(lambda, param)) return(-Inf)
    if (any(abs(lambda[shapes]) > bound)) return(-Inf)
    if (param == "fm5" && abs(lambda[5L]) > 1) return(-Inf)
    if (param == "vsk" && (lambda[3L] < 0 || lambda[3L] > 1)) return(-Inf)
    ends <- qqx(c(0, 1), lambda, param)
    if (length(d$x) && (ends[1L] > min(d$x) || ends[2L] < max(d$x))) return(-Inf)
    ll <- 0
    if (length(d$x)) {
      f <- dqx(d$x, lambda, param)
      if (!all(is.finite(f)) || any(f > spike)) return(-Inf)
      ll <- sum(log(f))
    }
    if (length(d$right)) ll <- ll + sum(pqx(d$right, lambda, param, lower.tail = FALSE, log.p = TRUE))
    if (length(d$left)) ll <- ll + sum(pqx(d$left, lambda, param, log.p = TRUE))
    if (length(d$a)) ll <- ll + sum(log(pqx(d$b, lambda, param) - pqx(d$a, lambda, param)))
    if (is.na(ll)) -Inf else ll
  }
}

own_data <- function(x) {
  if (!is.data.frame(x)) return(list(x = x, values = x))
  l <- x$left; r <- x$right
  ex <- !is.na(l) & !is.na(r) & l == r
  list(x = l[ex], right = l[!is.na(l) & is.na(r)], left = r[is.na(l) & !is.na(r)],
       a = l[!is.na(l) & !is.na(r) & l < r], b = r[!is.na(l) & !is.na(r) & l < r],
       values = c(l[!is.na(l)], r[!is.na(r) & (is.na(l) | l != r)]))
}

# The parameter set from free coordinates v in a sub-problem: pin "none",
# "lower" or "upper" (that end a hair beyond the extreme), held: a fixed
# l5 / delta or NA.
own_map <- function(param, pin, held, lo, hi) {
  k <- if (param == "fm5") 5L else 4L
  function(v) {
    lambda <- numeric(k)
    lambda[2L] <- exp(v[1L])                         # the scale, on the log scale
    rest <- v[-1L]
    if (pin == "none") { lambda[1L] <- rest[1L]; rest <- rest[-1L] }
    others <- 3:k
    if (!is.na(held)) {
      lambda[if (param == "fm5") 5L else 3L] <- held
      others <- setdiff(others, if (param == "fm5") 5L else 3L)
    }
    lambda[others] <- rest
    if (param == "vsk" && 3L %in% others) lambda[3L] <- stats::plogis(lambda[3L])
    if (param == "vsk") lambda[2L] <- 1 / lambda[2L]  # beta: l2 on the log scale is 1/beta
    if (pin == "both") {
      unit <- replace(lambda, 1:2, c(0, 1))
      if (!qx_valid(unit, param)) return(NULL)
      ends <- qqx(c(0, 1), unit, param)
      if (!all(is.finite(ends))) return(NULL)
      b <- (hi - lo) / (ends[2L] - ends[1L]) * (1 + 1e-12)
      lambda <- unit
      lambda[2L] <- if (param == "vsk") b else 1 / b
      lambda[1L] <- (lo + hi) / 2 - b * mean(ends)
      return(lambda)
    }
    if (pin != "none") {
      if (!qx_valid(replace(lambda, 1L, 0), param)) return(NULL)
      end <- qqx(if (pin == "lower") 0 else 1, replace(lambda, 1L, 0), param)
      if (!is.finite(end)) return(NULL)
      gap <- 1e-12 * max(1, abs(lo), abs(hi))
      lambda[1L] <- if (pin == "lower") lo - gap - end else hi + gap - end
    }
    lambda
  }
}

own_maximum <- function(x, param, starts = 300L, runs = 8L, bound = 25, seed = 1L) {
  d <- own_data(x)
  ll <- own_loglik(d, param, bound)
  set.seed(seed)
  k <- if (param == "fm5") 5L else 4L
  lo <- if (length(d$x)) min(d$x) else NA
  hi <- if (length(d$x)) max(d$x) else NA
  q <- stats::quantile(d$values, c(0.25, 0.75), names = FALSE)
  pins <- if (length(d$x)) c("none", "lower", "upper", "both") else "none"
  helds <- switch(param, fm5 = c(NA, -1, 1), vsk = c(NA, 0, 1), NA)
  best <- list(loglik = -Inf)
  for (pin in pins) for (held in helds) {
    map <- own_map(param, pin, held, lo, hi)
    f <- function(v) { l <- map(v); if (is.null(l)) -Inf else ll(l) }
    # random shapes: tanh-spread over the box, so that both small and large exponents come up
    draw <- function() {
      shape <- bound * tanh(stats::rnorm(2L, 0, 0.6))^3
      shape <- sign(shape) * pmax(abs(shape), 1e-3)
      l5 <- if (param == "fm5") (if (is.na(held)) stats::runif(1L, -1, 1) else held)
      delta <- if (param == "vsk") (if (is.na(held)) stats::runif(1L) else held)
      unit <- switch(param, fm5 = c(0, 1, shape, l5), vsk = c(0, 1, delta, shape[1L]),
                     c(0, 1, shape))
      if (!qx_valid(unit, param)) return(NULL)
      t <- qqx(c(0.25, 0.75), unit, param)
      b <- (q[2L] - q[1L]) / (t[2L] - t[1L])
      if (!is.finite(b) || b <= 0) return(NULL)
      a <- q[1L] - b * t[1L]
      lam <- unit
      lam[1L] <- a + b * unit[1L]
      lam[2L] <- if (param == "vsk") b * unit[2L] else unit[2L] / b
      # coordinates of the map
      v <- c(if (param == "vsk") -log(lam[2L]) else log(lam[2L]), if (pin == "none") lam[1L])
      if (pin == "both") v[1L] <- 0   # unused: both ends set location and scale
      others <- setdiff(3:k, if (!is.na(held)) (if (param == "fm5") 5L else 3L))
      w <- lam[others]
      if (param == "vsk" && 3L %in% others) w[others == 3L] <- stats::qlogis(w[others == 3L])
      c(v, w)
    }
    vs <- Filter(Negate(is.null), replicate(starts, draw(), simplify = FALSE))
    # starts too narrow for the data: widened until feasible
    vals <- vapply(vs, f, 0)
    for (i in which(!is.finite(vals))) for (g in 1:12) {
      vs[[i]][1L] <- vs[[i]][1L] + (if (param == "vsk") -0.4 else -0.4)
      vals[i] <- f(vs[[i]])
      if (is.finite(vals[i])) break
    }
    ok <- which(is.finite(vals))
    for (i in ok[order(-vals[ok])][seq_len(min(runs, length(ok)))]) {
      v <- vs[[i]]
      g <- function(v) { r <- f(v); if (is.finite(r)) -r else 1e300 }
      for (round in 1:6) {
        res <- stats::optim(v, g, control = list(maxit = 4000, reltol = 1e-13))
        gained <- g(v) - res$value
        v <- res$par
        if (gained < 1e-9) break
      }
      res <- tryCatch(stats::optim(v, g, method = "BFGS", control = list(maxit = 500, reltol = 1e-14)),
                      error = function(e) res)
      if (res$value < g(v)) v <- res$par
      val <- f(v)
      if (val > best$loglik) best <- list(loglik = val, lambda = map(v), pin = pin, held = held)
    }
  }
  best
}
