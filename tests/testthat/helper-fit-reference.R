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

# ---------------------------------------------------------------------------
# An independent maximiser of the likelihood of censored and grouped data,
# written from the exported distribution functions alone (dqx, pqx, qqx,
# qx_valid):
#   log L = sum w log f(x)            exact values x
#         + sum w log(1 - F(c))       right-censored at c
#         + sum w log F(c)            left-censored at c
#         + sum w log(F(b) - F(a))    intervals (a, b], grouped bins among them.
# Shapes are kept within shape.bound, FM5's l5 within [-1, 1]; a density
# above 1e4 / IQR at an exact value (a spike) excludes the point.  The
# search is many-start Nelder-Mead on standardised data, in the full
# parameter space and in the boundary sub-problems: a support end on the
# smallest or largest exact value (or both) where the shapes give a finite
# end, alone and with VSK's delta or FM5's l5 fixed at an end of its range.

# The data as exact values and the three kinds of censored values, with
# weights.  x: a right-censored survival::Surv, a data frame (left, right)
# (NA an open end, left == right an exact value) with an optional column
# weight, or grouped data (breaks, counts).
reference_censored_data <- function(x) {
  if (inherits(x, "Surv")) {
    m <- unclass(x)
    stopifnot(attr(x, "type") == "right")
    x <- data.frame(left = m[, "time"], right = ifelse(m[, "status"] == 1, m[, "time"], NA))
  }
  if (!is.data.frame(x)) {  # grouped: bins (breaks[i], breaks[i + 1]], empty ones left out
    k <- length(x$counts)
    x <- data.frame(left = x$breaks[-(k + 1L)], right = x$breaks[-1L], weight = x$counts)
    x <- x[x$weight > 0, ]
  }
  w <- if (is.null(x$weight)) rep(1, nrow(x)) else x$weight
  l <- x$left
  r <- x$right
  exact <- !is.na(l) & !is.na(r) & l == r
  right <- !is.na(l) & is.na(r)
  left <- is.na(l) & !is.na(r)
  span <- !is.na(l) & !is.na(r) & l < r
  # every value the data mention, each once: the spike's scale is their IQR
  values <- c(l[exact], l[right], r[left], l[span], r[span])
  list(exact = l[exact], exact_w = w[exact], right = l[right], right_w = w[right],
       left = r[left], left_w = w[left], a = l[span], b = r[span], span_w = w[span],
       values = values)
}

# The same data on the scale (v - centre) / spread.
reference_standardise <- function(d, centre, spread) {
  for (part in c("exact", "right", "left", "a", "b", "values"))
    d[[part]] <- (d[[part]] - centre) / spread
  d
}

# log(F(b) - F(a)) for a < b, from the tail where the difference is not
# lost to rounding: the upper tail when F(a) > 1/2.
reference_log_interval <- function(a, b, lambda, param) {
  if (!length(a)) return(numeric(0))
  log_fa <- pqx(a, lambda, param, log.p = TRUE)
  log_fb <- pqx(b, lambda, param, log.p = TRUE)
  log_sa <- pqx(a, lambda, param, lower.tail = FALSE, log.p = TRUE)
  log_sb <- pqx(b, lambda, param, lower.tail = FALSE, log.p = TRUE)
  ifelse(log_fa > log(0.5), log_sa + log(-expm1(log_sb - log_sa)),
         log_fb + log(-expm1(log_fa - log_fb)))
}

reference_shapes <- list(fmkl = 3:4, rs = 3:4, fm5 = 3:4, vsk = 4L)

# Exact values on a support end, or less than `by` inside it, are also
# taken `by` inside it, and the lower of the two densities counts.  The
# density at an end can differ from its limit from inside by a factor that
# shows only within a vanishing distance of the end: FMKL's
# Q'(u) = (l3 u^(l3 - 1) + (1 - u)^(l4 - 1)) / l2 gives a density l2 at the
# lower end for l3 > 1, but l2 / 2 from u = exp(-1 / (l3 - 1)) on, so that
# l3 -> 1+ with an end pinned on a value doubles that value's density on a
# set of no width: a supremum of the formula that no fit needs to chase.
end_offset <- 1e-9  # inside the end, as a share of the IQR: far above rounding, far below the data's gaps
end_inward <- function(x, lambda, param, by) {
  ends <- qqx(c(0, 1), lambda, param)
  # (values outside the support stay there, with density 0)
  x[x >= ends[1L] & x < ends[1L] + by] <- ends[1L] + by
  x[x <= ends[2L] & x > ends[2L] - by] <- ends[2L] - by
  x
}

# Minus the log-likelihood of data d (as reference_censored_data gives
# them) at lambda; Inf outside the fitting region or at a spike (a density
# above spike_density / IQR at an exact value; Inf: none excluded).
reference_censored_objective <- function(d, param, shape.bound = 25, spike_density = 1e4) {
  spike <- spike_density / IQR(d$values)
  inward <- end_offset * IQR(d$values)
  function(lambda) {
    if (!all(is.finite(lambda)) || !qx_valid(lambda, param)) return(Inf)
    if (any(abs(lambda[reference_shapes[[param]]]) > shape.bound)) return(Inf)
    if (param == "fm5" && abs(lambda[5L]) > 1) return(Inf)
    loglik <- 0
    if (length(d$exact)) {
      f <- dqx(d$exact, lambda, param)
      if (any(f > spike)) return(Inf)  # an infinite density on an end included
      f <- pmin(f, dqx(end_inward(d$exact, lambda, param, inward), lambda, param))
      loglik <- sum(d$exact_w * log(f))
    }
    loglik <- loglik +
      sum(d$right_w * pqx(d$right, lambda, param, lower.tail = FALSE, log.p = TRUE)) +
      sum(d$left_w * pqx(d$left, lambda, param, log.p = TRUE)) +
      sum(d$span_w * reference_log_interval(d$a, d$b, lambda, param))
    if (is.na(loglik) || loglik == -Inf) Inf else -loglik
  }
}

# The sub-problems: which parameters are fixed (positions and values), and
# which support ends are pinned on the smallest (lower) or largest (upper)
# exact value.  A pinned end sets the location (and, both pinned, the
# scale too) from the remaining parameters.
reference_subproblems <- function(param, pins) {
  fixes <- switch(param,
    vsk = list(NULL, c(`3` = 0), c(`3` = 1)),   # delta at 0 or 1: one tail alone
    fm5 = list(NULL, c(`5` = -1), c(`5` = 1)),  # l5 at an end of its range
    list(NULL))
  out <- list()
  for (pin in pins) for (fix in fixes) out[[length(out) + 1L]] <- list(pin = pin, fix = fix)
  out
}

# The map from a sub-problem's free parameters theta to a parameter set
# (NULL where the pinned end is infinite), and the free positions.
reference_map <- function(sub, param, k, lo, hi) {
  fixed_at <- as.integer(names(sub$fix))
  pinned_at <- switch(sub$pin, none = integer(0), lower = , upper = 1L, both = 1:2)
  free <- setdiff(seq_len(k), c(fixed_at, pinned_at))
  map <- function(theta) {
    lambda <- numeric(k)
    lambda[free] <- theta
    lambda[fixed_at] <- sub$fix
    if (!all(is.finite(lambda))) return(NULL)
    if (sub$pin %in% c("lower", "upper")) {
      lambda[1L] <- 0
      if (!qx_valid(lambda, param)) return(NULL)
      end <- qqx(if (sub$pin == "lower") 0 else 1, lambda, param)
      if (!is.finite(end)) return(NULL)
      lambda[1L] <- (if (sub$pin == "lower") lo else hi) - end
    } else if (sub$pin == "both") {
      lambda[1L] <- 0
      for (s in c(1, -1)) {  # RS with both shapes negative needs l2 < 0
        lambda[2L] <- s
        if (qx_valid(lambda, param)) break
      }
      if (!qx_valid(lambda, param)) return(NULL)
      ends <- qqx(c(0, 1), lambda, param)
      if (!all(is.finite(ends)) || !(ends[2L] > ends[1L])) return(NULL)
      b <- (hi - lo) / (ends[2L] - ends[1L])  # the unit law stretched by b onto [lo, hi]
      lambda[2L] <- if (param == "vsk") b else s / b
      lambda[1L] <- lo - b * ends[1L]
    }
    lambda
  }
  list(map = map, free = free)
}

# Minimises f over theta by Nelder-Mead, restarted from its end while it gains; in
# one dimension by a grid over the shape bound and Brent's method.
reference_minimise <- function(f, theta, shape.bound) {
  if (length(theta) == 1L) {
    grid <- seq(-shape.bound, shape.bound, length.out = 401L)
    values <- vapply(grid, f, 0)
    i <- which.min(values)
    if (!is.finite(values[i])) return(list(par = theta, value = Inf))
    res <- optimize(f, grid[c(max(1L, i - 1L), min(length(grid), i + 1L))], tol = 1e-10)
    return(if (res$objective < values[i]) list(par = res$minimum, value = res$objective)
           else list(par = grid[i], value = values[i]))
  }
  # restarted while it gains: along a spike's cliff or a pinned end a
  # simplex collapses early, and a fresh one goes on
  res <- optim(theta, f, control = list(maxit = 3000, reltol = 1e-12))
  for (round in seq_len(reference_restarts)) {
    again <- optim(res$par, f, control = list(maxit = 3000, reltol = 1e-12))
    gained <- res$value - again$value
    res <- again
    if (!(gained > 1e-9)) break
  }
  res
}
reference_restarts <- 20L  # Nelder-Mead restarts at most, each from the last one's end

# The best log-likelihood found, its parameter set on the data's scale,
# the sub-problem it came from and how close it lies to a spike.  tries: how many of the best starts
# each sub-problem runs (the free problem runs twice as many).
reference_censored_fit <- function(x, param, shape.bound = 25, tries = 6L) {
  raw <- reference_censored_data(x)
  centre <- median(raw$values)
  spread <- IQR(raw$values)
  d <- reference_standardise(raw, centre, spread)
  f <- reference_censored_objective(d, param, shape.bound)
  k <- if (param == "fm5") 5L else 4L
  starts <- reference_starts(d$values, param)
  # Starts that give some observation no probability are stretched about the median.
  starts <- lapply(starts, function(l) {
    for (i in 0:30) {
      if (is.finite(f(l))) return(l)
      l[1L] <- 1.5 * l[1L]
      l[2L] <- if (param == "vsk") 1.5 * l[2L] else l[2L] / 1.5
    }
    NULL
  })
  starts <- Filter(Negate(is.null), starts)
  pins <- if (length(d$exact)) c("none", "lower", "upper", "both") else "none"
  lo <- if (length(d$exact)) min(d$exact) else NA
  hi <- if (length(d$exact)) max(d$exact) else NA
  best <- list(value = Inf, par = NULL, sub = NULL)
  polish <- list()
  for (sub in reference_subproblems(param, pins)) {
    m <- reference_map(sub, param, k, lo, hi)
    g <- function(theta) {
      l <- m$map(theta)
      if (is.null(l)) Inf else f(l)
    }
    # each start's free parameters, with the fixed ones put in first
    thetas <- lapply(starts, function(l) {
      l[as.integer(names(sub$fix))] <- sub$fix
      l[m$free]
    })
    values <- vapply(thetas, g, 0)
    runs <- if (sub$pin == "none" && is.null(sub$fix)) 2L * tries else tries
    order_ok <- order(values)[seq_len(min(runs, sum(is.finite(values))))]
    for (i in order_ok) {
      res <- reference_minimise(g, thetas[[i]], shape.bound)
      if (!is.finite(res$value)) next
      polish[[length(polish) + 1L]] <- m$map(res$par)
      if (res$value < best$value) best <- list(value = res$value, par = m$map(res$par), sub = sub)
    }
  }
  # the best point of each kind, freed in the full space: a pin that is
  # not optimal lets go
  for (l in polish) {
    if (f(l) > best$value + 50) next
    res <- reference_minimise(f, l, shape.bound)
    if (res$value < best$value) best <- list(value = res$value, par = res$par,
                                             sub = list(pin = "none", fix = NULL))
  }
  lambda <- best$par
  lambda[1L] <- centre + spread * lambda[1L]
  lambda[2L] <- if (param == "vsk") spread * lambda[2L] else lambda[2L] / spread
  # re-evaluated on the data's scale, where a pinned end mapped back may
  # have moved past its value by a rounding: the law is then widened about
  # its median by a relative 2^-40, 2^-39, ... until it covers it again
  f_raw <- reference_censored_objective(raw, param, shape.bound)
  value <- f_raw(lambda)
  for (i in 0:20) {
    if (is.finite(value)) break
    m <- qqx(0.5, lambda, param)
    s <- 1 + 2^(i - 40)
    wider <- lambda
    wider[1L] <- m + s * (lambda[1L] - m)
    wider[2L] <- if (param == "vsk") s * lambda[2L] else lambda[2L] / s
    value <- f_raw(wider)
    if (is.finite(value)) lambda <- wider
  }
  # the highest density at an exact value as a share of the spike's: near
  # 1, the maximum lies on the spike's bound, and the likelihood beyond it
  # grows without bound
  spike_share <- if (length(raw$exact))
    max(dqx(raw$exact, lambda, param)) * IQR(raw$values) / 1e4 else 0
  list(loglik = -value, value = value, par = lambda, pin = best$sub$pin,
       fix = best$sub$fix, spike_share = spike_share)
}

# ---------------------------------------------------------------------------
# Censored and grouped fixtures, shared by tests/testthat/test-fit-censored.R
# and bench/censored-references.R (which computes their reference maxima).

# Right-censored survival times from survival and MASS, as Surv objects.
censored_datasets <- function() {
  s <- function(time, event) survival::Surv(as.double(time), event)
  lung <- survival::lung
  pbc <- survival::pbc
  veteran <- survival::veteran
  ovarian <- survival::ovarian
  kidney <- survival::kidney
  melanoma <- MASS::Melanoma
  gehan <- MASS::gehan
  list("survival::lung" = s(lung$time, lung$status == 2),
       "MASS::Melanoma" = s(melanoma$time, melanoma$status == 1),
       "survival::pbc" = s(pbc$time, pbc$status == 2),
       "survival::veteran" = s(veteran$time, veteran$status == 1),
       "survival::ovarian" = s(ovarian$futime, ovarian$fustat == 1),
       "survival::kidney" = s(kidney$time, kidney$status == 1),
       "MASS::gehan" = s(gehan$time, gehan$cens == 1))
}

# n draws of a law given as a data frame (left, right): shares of exact
# values, intervals of width half the law's IQR around the draw, and
# right- and left-censored values (censored at a point up to one IQR on
# the near side of the draw).
mixed_censored_sample <- function(n, lambda, param, seed,
                                  shares = c(exact = 0.4, interval = 0.4, right = 0.1,
                                             left = 0.1)) {
  set.seed(seed)
  x <- rqx(n, lambda, param)
  iqr <- diff(qqx(c(0.25, 0.75), lambda, param))
  kind <- sample(rep(names(shares), round(n * shares)))
  u <- runif(n)
  left <- right <- x
  inside <- kind == "interval"
  left[inside] <- x[inside] - u[inside] * iqr / 2
  right[inside] <- left[inside] + iqr / 2
  censored <- kind == "right"
  left[censored] <- x[censored] - u[censored] * iqr
  right[censored] <- NA
  censored <- kind == "left"
  right[censored] <- x[censored] + u[censored] * iqr
  left[censored] <- NA
  data.frame(left = left, right = right)
}

# The mixed fixtures: their data and parameterisation.
mixed_fixtures <- function() {
  rs_truth <- c(0, 0.1975, 0.1349, 0.1349)
  vsk_truth <- c(0, 1, 0.7, 0.4)
  grouped_truth <- c(0.55, 4, 0.5, 0.5)  # FMKL on [0.05, 1.05], inside the bins' [0, 1.1]
  set.seed(25)
  g <- rqx(3000, grouped_truth, "fmkl")
  breaks <- seq(0, 1.1, by = 0.1)
  grouped <- qx_grouped(breaks, as.vector(table(cut(g, breaks))))
  set.seed(2525)
  death <- rexp(3000)
  censor <- rexp(3000, 0.3)
  exponential <- survival::Surv(pmin(death, censor), death <= censor)
  list(rs_mixed = list(data = mixed_censored_sample(300, rs_truth, "rs", 2), param = "rs",
                       truth = rs_truth),
       vsk_mixed = list(data = mixed_censored_sample(300, vsk_truth, "vsk", 2), param = "vsk",
                        truth = vsk_truth),
       grouped_fmkl = list(data = grouped, param = "fmkl", truth = grouped_truth),
       grouped_vsk = list(data = grouped, param = "vsk"),
       exponential_fmkl = list(data = exponential, param = "fmkl"))
}
