# The search for the global optimum of an iterative fit on standardised
# data (the objectives are in fit-objective.R, their standard errors in
# fit-se.R).
#
#  - The objective (method_objective) is finite exactly on the data kind's
#    feasible set (support_bounds), and Inf elsewhere: the local optimiser
#    steps back from there.
#  - A fit problem (fit_problem) holds the objective, the feasible set and
#    the boundary sub-problems allowed, where a support end is pinned on an
#    extreme exact value (optimisation_problem maps each to the parameters,
#    with the chain rule for the gradient).
#  - The search runs in phases (see "The optimiser" below): a coarse pass,
#    stages of local runs, continuation across the sub-problems, settling.
#    A refit runs the same phases from the estimate, and the full search
#    only where those fail.

## Coordinates -------------------------------------------------------------------

# A pinned end is put this far (relative) beyond the data's extreme, so that
# rounding cannot leave the extreme outside the support.
pin_margin <- 8 * .Machine$double.eps
pin_gap <- function(extreme) pin_margin * max(1, abs(extreme))

# How each free parameter enters theta: "log", as log |value| with its sign
# held (the scale; RS's exponents, whose valid regions each hold the sign of
# both, and whose edges, where a weight vanishes with its exponent, lie at
# log |value| -> -Inf); "logit" (VSK's delta inside (0, 1), whose ends, one
# weight vanishing, lie at +-Inf); else "plain".
coordinate_kinds <- function(param, free, start) {
  vapply(free, function(j) {
    if (j == 2L) return("log")
    if (param == "rs" && j >= 3L && start[j] != 0) return("log")
    if (param == "vsk" && j == 3L && start[j] > 0 && start[j] < 1) return("logit")
    "plain"
  }, "")
}
rs_edge_exponent <- 1e-10  # RS exponents this small are on the edge: their term is below rounding
logit_bound <- 23          # VSK's delta within 1e-10 of 0 or 1 is on the end, likewise

# The optimiser works on theta: the free parameters in their coordinates
# (coordinate_kinds), the signs taken from the start.  A pinned end
# determines l1 (one end) or l1 and the scale (both ends) from the rest.
# A problem is the map theta -> lambda with the objective and its gradient.
optimisation_problem <- function(objective, param, template, free, start, pin, lo, hi, gap_end = 0L,
                                 likelihood = FALSE) {
  k <- length(template)
  free <- setdiff(free, switch(pin, none = integer(0), lower = , upper = 1L, both = 1:2))
  kinds <- coordinate_kinds(param, free, start)
  # The location as the log of the gap between a support end and its extreme.
  if (gap_end > 0L && pin == "none" && 1L %in% free) kinds[free == 1L] <- "gap" else gap_end <- 0L
  is_gap <- kinds == "gap"
  extreme <- if (gap_end == 1L) lo else hi
  away <- if (gap_end == 1L) -1 else 1  # the direction in which the end leaves the data
  end_gap <- function(lambda) {
    ends <- .Call(engine$qxe_support, param, lambda)
    away * (ends[gap_end, 1L] - extreme)
  }
  signs <- ifelse(start[free] < 0, -1, 1)
  sign <- if (start[2L] < 0) -1 else 1
  is_log <- kinds == "log"
  is_logit <- kinds == "logit"
  to_lambda <- function(theta) {
    lambda <- template
    values <- theta
    values[is_log] <- signs[is_log] * exp(theta[is_log])
    values[is_logit] <- stats::plogis(theta[is_logit])
    values[is_gap] <- 0
    lambda[free] <- values
    if (gap_end > 0L) {
      ends <- .Call(engine$qxe_support, param, lambda)
      if (is.null(ends) || !is.finite(ends[gap_end, 1L])) return(NULL)
      lambda[1L] <- extreme + away * exp(theta[is_gap]) - ends[gap_end, 1L]
    }
    if (pin == "none") return(lambda)
    if (pin == "both") {
      unit <- replace(lambda, 1:2, c(0, sign))
      ends <- .Call(engine$qxe_support, param, unit)
      if (is.null(ends) || !all(is.finite(ends[, 1L]))) return(NULL)
      b <- (hi - lo) / (ends[2L, 1L] - ends[1L, 1L]) * (1 + pin_margin)
      return(affine_lambda(unit, param, (lo + hi) / 2 - b * mean(ends[, 1L]), b))
    }
    ends <- .Call(engine$qxe_support, param, lambda)
    if (is.null(ends)) return(NULL)
    lambda[1L] <- lambda[1L] + if (pin == "lower") lo - ends[1L, 1L] - pin_gap(lo)
                               else hi - ends[2L, 1L] + pin_gap(hi)
    lambda
  }
  # d lambda[free] / d theta
  slope <- function(lambda) {
    d <- rep(1, length(free))
    d[is_log] <- lambda[free][is_log]
    d[is_logit] <- lambda[free][is_logit] * (1 - lambda[free][is_logit])
    if (gap_end > 0L) d[is_gap] <- away * end_gap(lambda)
    d
  }
  value <- function(theta) {
    lambda <- to_lambda(theta)
    if (is.null(lambda)) return(Inf)
    objective(lambda, FALSE, pin)
  }
  gradient <- function(theta) {
    lambda <- to_lambda(theta)
    if (is.null(lambda)) return(rep(0, length(theta)))
    g <- objective(lambda, TRUE, pin)[-1L]
    if (pin %in% c("lower", "upper") || gap_end > 0L) {
      # l1 moves with the other parameters so that the end stays put.
      ends <- .Call(engine$qxe_support, param, lambda)
      d_end <- ends[if (pin == "lower" || gap_end == 1L) 1L else 2L, -1L]
      g[-1L] <- g[-1L] - g[1L] * d_end[-1L]
    }
    g <- g[free] * slope(lambda)
    # An infinite component (a pinned end that a vanishing term would send
    # to infinity) gives no direction: the optimiser may not move along it.
    replace(g, !is.finite(g), 0)
  }
  # With both ends pinned only the shapes are free: a few of them, whose
  # gradient is taken by central differences, of the likelihood with the
  # extremes held on the ends (the data a few ulps inside them would add
  # rounding noise far above the differences).
  smooth_value <- function(theta) {
    lambda <- to_lambda(theta)
    if (is.null(lambda)) return(Inf)
    objective(lambda, FALSE, pin, at_ends = TRUE)
  }
  differenced <- function(theta) {
    g <- vapply(seq_along(theta), function(j) {
      h <- difference_step * max(1, abs(theta[j]))
      e <- replace(numeric(length(theta)), j, h)
      (smooth_value(theta + e) - smooth_value(theta - e)) / (2 * h)
    }, 0)
    replace(g, !is.finite(g), 0)
  }
  list(free = free, pin = pin, sign = sign, to_lambda = to_lambda, value = value,
       gradient = if (pin == "both") differenced else gradient,
       theta_of = function(lambda) {
         theta <- lambda[free]
         theta[is_log] <- log(abs(theta[is_log]))
         theta[is_logit] <- stats::qlogis(theta[is_logit])
         if (gap_end > 0L) theta[is_gap] <- log(end_gap(lambda))
         theta
       },
       bounds = function(shape.bound) {
         box <- theta_bounds(param, free, shape.bound)
         shape <- is_log & free >= 3L
         box$lower[shape] <- log(rs_edge_exponent)
         box$upper[shape] <- log(shape.bound)
         box$lower[is_logit] <- -logit_bound
         box$upper[is_logit] <- logit_bound
         box$lower[is_gap] <- log(pin_margin)
         # A likelihood pinned on an end has a finite density there only
         # with that side's exponent 1 or more (or its term absent).
         if (likelihood) for (j in pinned_exponents(param, start, pin)) {
           at <- match(j, free)
           if (!is.na(at)) box$lower[at] <- max(box$lower[at], if (is_log[at]) 0 else 1)
         }
         box
       })
}

# The support ends a sub-problem holds: 1 lower, 2 upper.
pinned_sides <- function(pin) switch(pin, none = integer(0), lower = 1L, upper = 2L, both = 1:2)

# The index in lambda of a side's exponent (VSK has one for both).
side_exponent <- function(param, side) if (param == "vsk") 4L else 2L + side

# The exponents of the sides a pin holds whose terms are present in `lambda`.
pinned_exponents <- function(param, lambda, pin) {
  f <- common_form(lambda, param)
  present <- c(f$w1 != 0, f$w2 != 0)
  sides <- Filter(function(side) present[side], pinned_sides(pin))
  unique(vapply(sides, side_exponent, 0L, param = param))
}

difference_step <- 1e-7  # relative step: truncation 1e-14, rounding about 1e-9 of the gradient

# Box bounds on theta: shapes within shape.bound, FM5's l5 in [-1, 1]
# (fm5_skew_bound), VSK's delta in [0, 1].
theta_bounds <- function(param, free, shape.bound) {
  k <- qx_npar[[param]]
  lower <- rep(-Inf, k)
  upper <- rep(Inf, k)
  shapes <- qx_shape_index[[param]]
  lower[shapes] <- -shape.bound
  upper[shapes] <- shape.bound
  if (param == "fm5") { lower[5L] <- -fm5_skew_bound; upper[5L] <- fm5_skew_bound }
  if (param == "vsk") { lower[3L] <- 0; upper[3L] <- 1 }
  list(lower = lower[free], upper = upper[free])
}

## The coarse pass -----------------------------------------------------------------

# Exponents of the coarse pass: heavy tails down to -0.8 (below -0.5 no
# variance), the near-normal region around 0.14, and bounded tails up to 6;
# denser near 0, where the shape changes fastest.
coarse_exponents <- c(-0.8, -0.5, -0.3, -0.18, -0.1, -0.04, 0, 0.04, 0.1, 0.14, 0.2,
                      0.3, 0.5, 0.8, 1.2, 1.8, 3, 6, 12)
# Heavily censored data may hide a tail far heavier than any sample shows
# (time to relapse with 86 % censored: l4 on the shape bound, -25): their
# coarse pass adds these exponents.
censored_exponents <- c(-25, -12, -5, -2)
rs_far_exponents <- c(1.2, 2, 4)  # RS's regions with l3 < -1 < 1 < l4 and the mirror
# RS's exponents near its edges, where a term's weight vanishes with its
# exponent: the local optimiser reaches the edge from them on the log scale.
rs_edge_exponents <- c(1e-6, 1e-3)

# FM5's l5 and VSK's delta, with the ends of their ranges, where one term
# of Q vanishes and its side's end is finite whatever its exponent.
coarse_skews <- c(-1, -0.5, 0, 0.5, 1)
coarse_deltas <- c(0, 0.02, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 0.98, 1)

# Every combination of the free non-location, non-scale parameters to try;
# a sparse grid takes every other exponent (a quarter of the sets), for
# fits that are also started near their expected optimum (control$near).
coarse_grid <- function(param, template, free, shape.bound, sparse = FALSE, heavy = FALSE) {
  p <- c(if (heavy) censored_exponents, coarse_exponents)
  p <- p[abs(p) <= shape.bound]
  if (sparse) p <- p[c(TRUE, FALSE)]
  # RS is also valid with exponents of opposite signs beyond -1 and 1.
  # RS's exponent 0 is its edge, where that term is constant: approached
  # from either side instead.
  p_rs <- c(-rs_far_exponents[rs_far_exponents <= shape.bound], p[p != 0],
            -rs_edge_exponents, rs_edge_exponents)
  levels <- switch(param,
    fmkl = list(p, p),
    rs = list(p_rs, p_rs),
    fm5 = list(p, p, coarse_skews),
    vsk = list(coarse_deltas, p))
  index <- 3:qx_npar[[param]]
  for (j in seq_along(index)) if (!(index[j] %in% free)) levels[[j]] <- template[index[j]]
  as.matrix(expand.grid(levels, KEEP.OUT.ATTRS = FALSE))
}

# Which support ends of a parameter set (of these shapes) may be pinned on
# the data's extremes: the finite ones; for the likelihood, only where the
# density there is finite, that side's exponent 1 or more or its term absent.
pinnable_ends <- function(lambda, param, method,
                          ends = .Call(engine$qxe_support, param, lambda)[, 1L]) {
  pinnable <- is.finite(ends)
  if (method != "mle") return(pinnable)
  f <- common_form(lambda, param)
  pinnable & c(f$w1 == 0 || f$p1 >= 1, f$w2 == 0 || f$p2 >= 1)
}

# For one set of shapes, the parameter sets the coarse pass compares:
# location and scale by least squares of the order statistics on T(u), with
# the support widened to cover the data; and, where an end is finite, the
# same with that end (or both) on the data's extremes.  Returns a list of
# (lambda, pin) on the standardised scale.
coarse_sets <- function(shapes, param, template, free, z, u, lo, hi, pins, method) {
  out <- list()
  m <- length(z)
  z_mean <- sum(z) / m
  zc <- z - z_mean
  # Pinned ends go pin_margin beyond the extremes, as the local runs put
  # them, so that rounding cannot leave an extreme outside.
  add <- function(b, a, pin) {
    if (is.finite(b) && b > 0)
      out[[length(out) + 1L]] <<- list(lambda = affine_lambda(unit, param, a, b), pin = pin)
  }
  for (sign in c(1, -1)) {
    unit <- template
    unit[3:length(unit)] <- shapes
    unit[1:2] <- c(0, sign)
    if (!isTRUE(valid_lambda(unit, param))) next
    t <- qqx(u, unit, param)
    ends <- .Call(engine$qxe_support, param, unit)[, 1L]
    pinnable <- pinnable_ends(unit, param, method, ends)
    t_mean <- sum(t) / m
    tc <- t - t_mean
    b <- sum(tc * zc) / sum(tc^2)
    if (is.finite(b) && b > 0) {
      a <- z_mean - b * t_mean
      # widen about the median so that the support covers [lo, hi]
      mid <- a + b * qqx(0.5, unit, param)
      grow <- max(1, if (is.finite(ends[1L])) (mid - lo) / (mid - a - b * ends[1L]) else 1,
                  if (is.finite(ends[2L])) (hi - mid) / (a + b * ends[2L] - mid) else 1)
      if (is.finite(grow) && grow > 0) {
        grow <- grow * if (grow > 1) 1.001 else 1
        add(b * grow, mid - grow * (mid - a), "none")
      }
    }
    if (pinnable[1L] && "lower" %in% pins) {
      d <- t - ends[1L]
      b <- sum(d * (z - lo)) / sum(d^2)
      add(b, lo - b * ends[1L] - pin_gap(lo), "lower")
    }
    if (pinnable[2L] && "upper" %in% pins) {
      d <- t - ends[2L]
      b <- sum(d * (z - hi)) / sum(d^2)
      add(b, hi - b * ends[2L] + pin_gap(hi), "upper")
    }
    if (all(pinnable) && "both" %in% pins) {
      b <- (hi - lo) / (ends[2L] - ends[1L]) * (1 + pin_margin)
      add(b, (lo + hi) / 2 - b * (ends[1L] + ends[2L]) / 2, "both")
    }
    if (param != "rs") break  # only RS has shapes that need a negative scale
  }
  out
}

## The fit problem ----------------------------------------------------------------------

# The feasible set of fit data, where the objective is finite, as bounds on
# the support's ends: Q(0) <= lower and Q(1) >= upper.
#  - an exact value lies in the support;
#  - a right-censored c, (c, Inf), lies below the upper end;
#  - a left-censored c, (-Inf, c], lies above the lower end;
#  - an interval (a, b] overlaps the support: the lower end below b, the
#    upper end above a.  Grouped data are intervals; empty bins are dropped.
# A bound set by an exact value may be met (the end on that value: the
# boundary sub-problem "lower" or "upper"); one set by a censored value may
# not, since its probability would be 0.
support_bounds <- function(data) {
  x <- data$exact
  b <- data$right[is.finite(data$right)]
  a <- data$left[is.finite(data$left)]
  lower_x <- if (length(x)) x[1L] else Inf
  upper_x <- if (length(x)) x[length(x)] else -Inf
  lower_c <- if (length(b)) min(b) else Inf
  upper_c <- if (length(a)) max(a) else -Inf
  list(lower = min(lower_x, lower_c), upper = max(upper_x, upper_c),
       lower_exact = lower_x < lower_c, upper_exact = upper_x > upper_c)
}

# Whether a parameter set's support satisfies those bounds.
in_feasible_set <- function(lambda, param, bounds) {
  ends <- .Call(engine$qxe_support, param, lambda)
  if (is.null(ends)) return(FALSE)
  ends <- ends[, 1L]
  (ends[1L] < bounds$lower || (bounds$lower_exact && ends[1L] == bounds$lower)) &&
    (ends[2L] > bounds$upper || (bounds$upper_exact && ends[2L] == bounds$upper))
}

# One fit problem: the data (standardised), what is fitted, the feasible
# set, the boundary sub-problems allowed and the objective.  The
# sub-problems ("pins") hold a support end on the extreme exact value that
# bounds it (see support_bounds): for the likelihood the density at a pinned
# end is its limit there; for the other objectives a support end on the
# extreme is where the constraint that it covers the data binds.  The
# spacings have no such optima (their terms vanish there).
fit_problem <- function(data, param, method, template, free, control, shape.bound,
                        settings = search_settings) {
  bounds <- support_bounds(data)
  pins <- character(0)
  if (method != "mps" && 1L %in% free) {
    pins <- c(if (bounds$lower_exact) "lower", if (bounds$upper_exact) "upper")
    if (length(pins) == 2L && 2L %in% free) pins <- c(pins, "both")
  }
  m <- length(data$exact)
  list(data = data, param = param, method = method, template = template, free = free,
       control = control, shape.bound = shape.bound, settings = settings, bounds = bounds,
       lo = bounds$lower, hi = bounds$upper, pins = pins,
       # the range of the exact values, the unit of nearness to an extreme
       # (censoring limits may lie anywhere in a tail)
       span = if (m >= 2L) data$exact[m] - data$exact[1L] else 1,
       # for the spacings, whether each extreme is a tied value
       tied_ends = if (method == "mps" && m) data$exact_w[c(1L, m)] > 1,
       objective = method_objective(data, param, method, control))
}

# The same problem on data thinned to about `size` exact values.  (Not the
# Kolmogorov-Smirnov distance: on a thinned sample it is another maximum,
# whose optimum says little of the data's.)
thinned_problem <- function(problem, size) {
  if (problem$method == "distance" && problem$control$distance == "ks") return(problem)
  small <- thin_data(problem$data, size, problem$method)
  if (identical(small, problem$data)) return(problem)
  problem$data <- small
  problem$objective <- method_objective(small, problem$param, problem$method, problem$control)
  problem
}

# Plotting positions of fit data for the coarse pass: values z with
# weights zw, whose cumulative shares place them on the u scale.  Exact
# data are their own order statistics; censored and grouped data take the
# masses of Turnbull's nonparametric estimate of their distribution, put on
# the exact values and the intervals' right ends (and on the largest left
# end where an open interval lies beyond every other value).
plotting_positions <- function(data, settings = search_settings) {
  if (data$kind == "exact")
    return(list(z = data$exact, zw = data$exact_w, located = rep(TRUE, length(data$exact))))
  a <- data$left[is.finite(data$left)]
  b <- data$right[is.finite(data$right)]
  s <- sort(unique(c(data$exact, b, if (length(a) && max(a) >= max(data$exact, b)) max(a))))
  # The values each observation's mass may sit on, as index ranges of s:
  # an exact x on x, an interval (a, b] on a < s <= b, and one beyond the
  # last value on that value.
  x <- data$exact
  lo <- c(match(x, s), findInterval(data$left, s) + 1L)
  hi <- c(match(x, s), findInterval(data$right, s))
  lo <- pmin(lo, hi)
  w <- c(data$exact_w, data$interval_w)
  p <- turnbull_masses(lo, hi, w, length(s), settings)
  keep <- p > 0
  # The mass beyond every value is not located: it stands on the last value.
  beyond <- length(a) && max(a) >= max(data$exact, b)
  located <- !beyond | seq_along(s) < length(s)
  list(z = s[keep], zw = p[keep] * sum(w), located = located[keep])
}

# Turnbull's self-consistency iterations for the masses on k values of
# observations spread over the index ranges lo..hi with weights w: each
# step shares every observation's weight over its range in proportion to
# the current masses.  Each step is O(n + k), by cumulative sums.
turnbull_masses <- function(lo, hi, w, k, settings) {
  p <- rep(1 / k, k)
  for (step in seq_len(settings$turnbull_steps)) {
    inside <- c(0, cumsum(p))
    share <- w / (inside[hi + 1L] - inside[lo])
    spread <- cumsum(tabulate_sum(lo, share, k + 1L) - tabulate_sum(hi + 1L, share, k + 1L))[1:k]
    q <- p * spread / sum(w)
    done <- max(abs(q - p)) < settings$turnbull_tolerance
    p <- q
    if (done) break
  }
  p
}
tabulate_sum <- function(index, value, k) {
  out <- numeric(k)
  sums <- rowsum(value, index, reorder = FALSE)
  out[as.integer(rownames(sums))] <- sums[, 1L]
  out
}

## The optimiser -----------------------------------------------------------------------
#
# A fit is found in named phases, each taking and returning runs (a point,
# its sub-problem and its objective):
#  1. coarse_pass: candidates over the whole shape plane, location and scale
#     by least squares on the plotting positions, in every sub-problem;
#  2. refine_stages: local runs (nlminb with the engine's gradient) from the
#     best few, on samples of growing size, the last one the data;
#  3. continue_across: from the best point, runs in each other sub-problem,
#     while that gains;
#  4. settle: where the best point stalled, gradient-free steps, then a
#     local run again.
# A refit (search_near: the bootstrap, goodness of fit) runs 2-4 on the
# data from a known estimate and its pinned variants, and runs 1-4 as well
# where those runs fail or disagree, the better point of the two its
# result.  Every run is re-evaluated at the
# point it returns, and a finite point is never given up for an infinite one.

default_fit_control <- list(starts = 6L, maxit = 500L, eval.max = 1000L, rel.tol = 1e-10,
                            trace = 0L, distance = "ad", u = 0.1, coarse = "full",
                            near = NULL)

# The search's tuning, in one place.  A refit overrides some of it
# (refit_settings).
search_settings <- list(
  coarse_size = 200L,      # values of the thinned sample in the coarse pass
  # ... whose candidates are screened first on a sample of this size, the
  # best share of each sub-problem (but at least screen_least) kept
  screen_size = 50L,
  screen_share = 0.25,
  screen_least = 12L,
  # Sizes of the thinned samples of the stages of refinement, each ten times
  # the last, so that each stage starts close to its optimum; then the data.
  stage_sizes = c(200L, 2000L, 20000L),
  stage_starts = c(3L, 1L),  # points carried into the second stage, and into each later one
  # ... if within this (relative) of the best: a thinned sample of 200
  # values moves an objective by a few per cent of itself at most.
  carry_margin = 0.02,
  # The stages before the last only choose and place the final stage's
  # starts: their optimum need not be found to more than this relative
  # tolerance, nor in more iterations than this.
  stage_rel_tol = 1e-7,
  stage_maxit = 60L,
  # ... and a run on them still this far (relative) behind the best run of
  # its stage after this many evaluations is given up: it would not be
  # carried on (carry_margin).
  give_up_margin = 0.05,
  give_up_after = 20L,
  same_point = 1e-3,       # parameter sets (standardised) this close are one optimum
  same_value = 1e-7,       # objectives this close (relative) are one optimum's
  distinct_start = 0.2,    # coarse starts closer than this (spread_shapes) lead to one optimum
  # Each pinned sub-problem gets control$starts over this many starts: all
  # of them for censored and grouped data, whose plotting positions rank
  # the pinned candidates less well than order statistics do.
  pinned_divisor = c(exact = 2L, censored = 1L, grouped = 1L),
  # ... and, for the same reason, the open sub-problem this many times
  # control$starts.
  open_scale = c(exact = 1L, censored = 2L, grouped = 2L),
  # A refit also pins an end whose exponent lies in [raise_from, 1), the
  # exponent raised to 1 (starts_from).
  raise_from = 0.5,
  # Rounds of continuation across the boundary sub-problems from the best
  # point, while one gains more than polish_gain (relative) on it.
  polish_rounds = 2L,
  polish_gain = 1e-9,
  # ... from a pinned point whose gradient is within this (relative) of the
  # held ends' span, where the multipliers' signs say whether releasing an
  # end can gain.
  stationary_gradient = 1e-3,
  # Settling: Nelder-Mead steps before a stalled run starts again, the times
  # a stalled best point is moved on, and the sizes beyond which that costs
  # too much.
  settle_steps = 400L,
  settle_rounds = 3L,
  settle_most = 1e5,
  # A density above this, in units of the standardised data (spread 1: the
  # IQR), is a spike forming on one observation: the likelihood is
  # unbounded there and such a maximum is not a fit.
  spike_density = 1e4,
  # The spacings' optimiser takes the location as the log of a support
  # end's gap to a tied extreme nearer than this (relative to the range).
  near_gap = 0.1,
  on_extreme = 1e-9,       # a start's end this near (relative to the range) an extreme is on it
  converged_gradient = 1e-5,  # relative gradient at which a stopped optimiser has converged
  # The check that a stopped optimiser is at a minimum all the same: up to
  # this many values, with this many Nelder-Mead steps, a relative gain
  # below check_gain being rounding.
  check_most = 1e5,
  check_steps = 200L,
  check_gain = 1e-7,
  # Turnbull's iterations for the coarse pass's plotting positions, which
  # need the masses to a few digits only.
  # The coarse pass of censored and grouped data fits location and scale on
  # the located masses with shares in [coarse_body, 1 - coarse_body].
  coarse_body = 0.005,
  # A nonparametric estimate's cell with less than this share of the mass
  # counts as empty when the data's cells are counted (check_identified):
  # Turnbull's iterations leave such remnants where the estimate is 0.
  cell_mass = 1e-4,
  turnbull_steps = 200L,
  turnbull_tolerance = 1e-6)

# A refit starts next to its optimum: on the data at once.
refit_settings <- utils::modifyList(search_settings, list(stage_sizes = integer(0)))

# The runs that start from a parameter set: in the problem's open
# sub-problem where it is feasible, and with each end that its shapes allow
# pinned on the extremes.  Started unpinned alone, a fit whose optimum has
# an end on an extreme stalls where the end first meets the data.  With
# `raise`, a finite end whose exponent lies in [raise_from, 1) (its density
# 0 there, but rising steeply) is pinned too, its exponent raised to 1, the
# nearest where the likelihood may pin it.
starts_from <- function(lambda, problem, raise = FALSE) {
  if (is.null(lambda)) return(list())
  out <- if (is.finite(problem$objective(lambda, FALSE, "none")))
    list(list(lambda = lambda, pin = "none"))
  param <- problem$param
  for (pin in problem$pins) {
    sides <- pinned_sides(pin)
    start <- lambda
    if (raise) for (side in sides) {
      at <- side_exponent(param, side)
      if (at %in% problem$free && start[at] >= problem$settings$raise_from && start[at] < 1)
        start[at] <- 1
    }
    if (!isTRUE(valid_lambda(start, param))) next
    if (all(pinnable_ends(start, param, problem$method)[sides]))
      out <- c(out, list(list(lambda = start, pin = pin, raised = !identical(start, lambda))))
  }
  out
}

# The control list checked against its defaults, with errors that name the
# element the user gave.
check_control <- function(control) {
  if (!is.list(control))
    stop("argument 'control' must be a list", call. = FALSE)
  unknown <- setdiff(names(control), names(default_fit_control))
  if (length(unknown) || (length(control) && is.null(names(control))))
    stop(sprintf("argument 'control': unknown element(s) %s; known are %s",
                 paste(sQuote(unknown, FALSE), collapse = ", "),
                 paste(names(default_fit_control), collapse = ", ")), call. = FALSE)
  whole <- function(name, least) {
    v <- control[[name]]
    if (is.null(v)) return()
    if (!is.numeric(v) || length(v) != 1L || is.na(v) || v < least || v != round(v))
      stop(sprintf("argument 'control$%s' must be a whole number of at least %d",
                   name, least), call. = FALSE)
  }
  whole("starts", 1L); whole("maxit", 1L); whole("eval.max", 1L); whole("trace", 0L)
  if (!is.null(control$rel.tol) && (!is.numeric(control$rel.tol) ||
      length(control$rel.tol) != 1L || is.na(control$rel.tol) || control$rel.tol <= 0))
    stop("argument 'control$rel.tol' must be a single positive number", call. = FALSE)
  if (!is.null(control$distance) && (!is.character(control$distance) ||
      length(control$distance) != 1L || !(control$distance %in% c("ad", "cvm", "ks"))))
    stop("argument 'control$distance' must be one of \"ad\", \"cvm\", \"ks\"", call. = FALSE)
  if (!is.null(control$u) && (!is.numeric(control$u) || length(control$u) != 1L ||
      is.na(control$u) || control$u <= 0 || control$u >= 0.5))
    stop("argument 'control$u' must be a single number in (0, 0.5)", call. = FALSE)
  if (!is.null(control$coarse) && !identical(control$coarse, "full") &&
      !identical(control$coarse, "sparse"))
    stop("argument 'control$coarse' must be \"full\" or \"sparse\"", call. = FALSE)
  if (!is.null(control$near) && (!is.numeric(control$near) || anyNA(control$near)))
    stop("argument 'control$near' must be a parameter set, or NULL", call. = FALSE)
  utils::modifyList(default_fit_control, control)
}

# nlminb asks for the gradient at the point whose value it has just taken,
# and the engine gives both in one pass over the data for little more than
# the value alone: the value is computed with its gradient, once, and the
# gradient kept for that request.  A pinned likelihood takes its gradient
# in a pass of its own (with the extremes on the ends): there the value is
# kept, for that pass to go with.
with_gradient_kept <- function(objective, method) {
  force(objective)
  last <- NULL
  function(lambda, grad = FALSE, pin = "none", ...) {
    if (...length()) return(objective(lambda, grad, pin, ...))
    same <- !is.null(last) && identical(last$lambda, lambda) && identical(last$pin, pin)
    if (method == "mle" && pin != "none") {
      if (grad) return(objective(lambda, TRUE, pin, value = if (same) last$out))
      if (!same) last <<- list(lambda = lambda, pin = pin, out = objective(lambda, FALSE, pin))
      return(last$out)
    }
    if (!same) last <<- list(lambda = lambda, pin = pin, out = objective(lambda, TRUE, pin))
    if (grad) last$out else last$out[1L]
  }
}


## The phases ---------------------------------------------------------------------------

# Starts are kept apart on a scale that opens out the shapes near 0, where
# the law changes fastest, and closes up large ones: p / (1/4 + |p|), in
# (-1, 1) (see distinct_start).
spread_shapes <- function(p) p / (0.25 + abs(p))

# The objectives unbounded on a spike: the likelihood, and the spacings,
# whose term for a tied value is its density.
spiking_methods <- c("mle", "mps")

# The value of a run (Inf where it found no point).
run_value <- function(r) if (is.null(r$lambda) || !is.finite(r$value)) Inf else r$value

# The best of a list of runs (NULL if none is finite).
best_run <- function(runs) {
  values <- vapply(runs, run_value, 0)
  if (!length(values) || !any(is.finite(values))) return(NULL)
  runs[[which.min(values)]]
}

# 1. The coarse pass: for every shape set of the grid, the parameter sets
# of each sub-problem (coarse_sets), ranked by the objective on a thinned
# sample; returns the best few of each sub-problem, distinct in their shapes.
coarse_pass <- function(problem, sparse = FALSE) {
  param <- problem$param
  free <- problem$free
  template <- problem$template
  small <- thinned_problem(problem, problem$settings$coarse_size)
  pos <- plotting_positions(small$data, problem$settings)
  u <- (cumsum(pos$zw) - pos$zw / 2) / sum(pos$zw)
  # Censored and grouped data place location and scale on the body alone:
  # a mass on a far censoring limit would set them.
  if (problem$data$kind != "exact") {
    body <- pos$located & u >= problem$settings$coarse_body & u <= 1 - problem$settings$coarse_body
    if (sum(body) < length(free)) body <- pos$located
    pos$z <- pos$z[body]
    u <- u[body]
  }
  grid <- coarse_grid(param, template, free, problem$shape.bound, sparse,
                      heavy = problem$data$kind != "exact")
  cands <- unlist(lapply(seq_len(nrow(grid)), function(i)
    coarse_sets(grid[i, ], param, template, free, pos$z, u, problem$lo, problem$hi,
                problem$pins, problem$method)),
  recursive = FALSE)
  # Fixed location or scale: put back the user's values.
  cands <- lapply(cands, function(s) {
    s$lambda[-free] <- template[-free]
    s
  })
  cands <- Filter(function(s) isTRUE(valid_lambda(s$lambda, param)), cands)
  screen <- screened(cands, problem)
  cands <- screen$cands
  values <- vapply(cands, function(s) small$objective(s$lambda, FALSE, s$pin), 0)
  kind <- problem$data$kind
  open_starts <- problem$control$starts * problem$settings$open_scale[[kind]]
  pinned_starts <- max(1L, problem$control$starts %/% problem$settings$pinned_divisor[[kind]])
  list(starts = best_distinct(cands, values, open_starts, pinned_starts,
                              problem$settings, param),
       evaluations = length(cands) + screen$evaluations)
}

# The coarse candidates worth ranking on the coarse pass's thinned sample:
# ranked first on a smaller one (screen_size values), the best share of
# each sub-problem (screen_share, at least screen_least of them).  A candidate
# far down that ranking is far down the other too, and is not among the
# few starts chosen.  Returns the candidates kept and the evaluations made.
screened <- function(cands, problem) {
  settings <- problem$settings
  # (only where the coarse pass's sample is itself thinned: large exact data)
  if (problem$data$kind != "exact" || length(problem$data$exact) <= settings$coarse_size)
    return(list(cands = cands, evaluations = 0L))
  screen <- thinned_problem(problem, settings$screen_size)
  rough <- vapply(cands, function(s) screen$objective(s$lambda, FALSE, s$pin), 0)
  pins <- vapply(cands, `[[`, "", "pin")
  keep <- logical(length(cands))
  for (pin in unique(pins)) {
    of_kind <- which(pins == pin & is.finite(rough))
    room <- max(settings$screen_least, ceiling(settings$screen_share * length(of_kind)))
    keep[of_kind[order(rough[of_kind])][seq_len(min(room, length(of_kind)))]] <- TRUE
  }
  list(cands = cands[keep], evaluations = length(cands))
}

# The shapes of a parameter set that matter: an FM5 term of weight 0 (l5
# at -1 or 1) has no exponent that changes the law, so starts that differ
# only there are one.
absent_exponent_dropped <- function(lambda, param) {
  shapes <- lambda[-(1:2)]
  if (param == "fm5" && abs(lambda[5L]) == 1) shapes[if (lambda[5L] == 1) 1L else 2L] <- 0
  shapes
}

# The best few coarse candidates of each sub-problem, distinct in their shapes.
best_distinct <- function(cands, values, starts, pinned_starts, settings, param) {
  chosen <- list()
  for (pin in c("none", "lower", "upper", "both")) {
    of_kind <- which(vapply(cands, `[[`, "", "pin") == pin & is.finite(values))
    of_kind <- of_kind[order(values[of_kind])]
    room <- if (pin == "none") starts else pinned_starts
    taken <- list()
    for (i in of_kind) {
      s <- spread_shapes(absent_exponent_dropped(cands[[i]]$lambda, param))
      if (any(vapply(taken, function(t) max(abs(t - s)) < settings$distinct_start, NA))) next
      taken <- c(taken, list(s))
      chosen <- c(chosen, list(cands[[i]]))
      if (length(taken) >= room) break
    }
  }
  chosen
}

# The best few runs, leaving out those that reached a point already kept
# and those too far behind the best to overtake it on more of the data.
best_few <- function(runs, keep, settings) {
  values <- vapply(runs, run_value, 0)
  behind <- values > min(values) + settings$carry_margin * max(1, abs(min(values)))
  kept <- list()
  for (i in order(values)[seq_len(sum(is.finite(values) & !behind))]) {
    l <- runs[[i]]$lambda
    if (any(vapply(kept, function(k) k$pin == runs[[i]]$pin &&
                     max(abs(k$lambda - l)) < settings$same_point, NA))) next
    kept <- c(kept, runs[i])
    if (length(kept) >= keep) break
  }
  kept
}

# A run from one start, held off spikes where its start was; a run that
# ends on a spike is repeated with spikes ruled out: the best bounded
# maximum is what is reported.
run_from <- function(start, problem, ...) {
  spiking <- problem$method %in% spiking_methods
  barrier <- function(l) is_spike(l, problem)
  r <- refine(start, problem, if (isTRUE(start$spike_seen)) barrier, ...)
  r$spike_seen <- isTRUE(start$spike_seen)
  if (spiking && !r$spike_seen && is.finite(run_value(r)) &&
      is_spike(r$lambda, problem)) {
    r <- refine(start, problem, barrier, ...)
    r$spike_seen <- TRUE
  }
  r
}

# 2. Refinement in stages, each on more of the data, from fewer of the best
# points the last stage reached; the last stage is the data themselves.
refine_stages <- function(problem, starts) {
  n <- length(problem$data$exact)
  settings <- problem$settings
  sizes <- c(settings$stage_sizes[settings$stage_sizes < n], Inf)
  current <- starts
  history <- list()
  for (i in seq_along(sizes)) {
    last <- i == length(sizes)
    stage <- if (last) problem else thinned_problem(problem, sizes[i])
    stage$objective <- with_gradient_kept(stage$objective, problem$method)
    if (!last) {
      stage$control <- utils::modifyList(problem$control,
        list(rel.tol = max(problem$control$rel.tol, settings$stage_rel_tol),
             maxit = min(problem$control$maxit, settings$stage_maxit),
             eval.max = min(problem$control$eval.max, 2L * settings$stage_maxit)))
      stage$thinned <- TRUE
    }
    if (i > 1L) current <- best_few(current,
      settings$stage_starts[min(i - 1L, length(settings$stage_starts))], settings)
    # On a thinned sample a run that comes to an optimum an earlier run of
    # its sub-problem reached stops there (reached_optimum), and one still
    # far behind the best run so far after a few steps is given up.
    done <- list()
    current <- lapply(current, function(s) {
      reached <- if (!last) Filter(function(r) r$pin == s$pin && is.finite(run_value(r)), done)
      behind <- Inf
      if (!last && length(done)) {
        lead <- min(vapply(done, run_value, 0))
        if (is.finite(lead)) behind <- lead + settings$give_up_margin * max(1, abs(lead))
      }
      r <- run_from(s, stage, reached = reached, behind = behind)
      r$thinned <- !last
      done[[length(done) + 1L]] <<- r
      r
    })
    history <- c(history, current)
  }
  list(runs = current, history = history)
}

# 3. Continuation across the sub-problems: from the best point, with each
# end that its shapes allow pinned on the extremes, and unpinned.  The
# likelihood of a bounded sample has close optima of different kinds, which
# the coarse pass does not rank reliably; from the best point each kind goes
# on to its own optimum, and the best of them is taken.
continue_across <- function(problem, best) {
  history <- list()
  gain <- problem$settings$polish_gain
  for (round in seq_len(if (length(problem$pins)) problem$settings$polish_rounds else 0L)) {
    across <- Filter(function(s) s$pin != best$pin && !held_by_its_pins(best, s$pin, problem),
                     starts_from(best$lambda, problem))
    # A run that stalls at the best point gains nothing from a restart there.
    runs <- lapply(across, function(s)
      run_from(c(s, list(spike_seen = best$spike_seen)), problem, restart = FALSE))
    runs <- Filter(function(r) is.finite(run_value(r)) && !reaches_spike(r, problem), runs)
    history <- c(history, runs)
    better <- best_run(runs)
    if (is.null(better) ||
        !(better$value < best$value - gain * max(1, abs(best$value))))
      break
    best <- better
  }
  list(best = best, history = history)
}

# Whether releasing the support ends that a pinned optimum holds, and that
# sub-problem `pin` does not, cannot lower the objective (to first order).
# With the constraints lower end <= lo and upper end >= hi, a stationary
# point of the pinned problem has gradient a d(lower end) + b d(upper end)
# in the free parameters; moving a released end outward gains where a > 0
# (lower) or b < 0 (upper), its Lagrange multiplier being negative.  A run
# into a sub-problem that pins an end the optimum does not hold is always made.
held_by_its_pins <- function(best, pin, problem) {
  held <- pinned_sides(best$pin)
  released <- setdiff(held, pinned_sides(pin))
  if (!length(released) || length(setdiff(pinned_sides(pin), held)) ||
      !optimiser_converged(best, problem$settings)) return(FALSE)
  free <- problem$free
  g <- problem$objective(best$lambda, TRUE, best$pin)[-1L][free]
  ends <- .Call(engine$qxe_support, problem$param, best$lambda)
  if (is.null(ends) || !all(is.finite(g))) return(FALSE)
  A <- t(ends[held, -1L, drop = FALSE])[free, , drop = FALSE]
  if (!all(is.finite(A))) return(FALSE)
  fit <- tryCatch(qr.solve(A, g), error = function(e) NULL)
  if (is.null(fit)) return(FALSE)
  size <- max(1, sqrt(sum(g^2)))
  # not stationary in the pinned problem after all: try the release
  if (sqrt(sum((g - A %*% fit)^2)) > problem$settings$stationary_gradient * size) return(FALSE)
  gains <- ifelse(held == 1L, fit > 0, fit < 0)
  !any(gains[held %in% released])
}

# A spike a run reaches after the spikes were set aside is no better fit.
reaches_spike <- function(r, problem) {
  problem$method %in% spiking_methods && is_spike(r$lambda, problem)
}

# 4. Settling: a best point where the optimiser stalled off a minimum goes
# on from where gradient-free steps take it, while that gains.  (The
# Kolmogorov-Smirnov distance has kinks, where nlminb stops and where only
# those steps go on.)
settle <- function(problem, best) {
  history <- list()
  settles <- length(data_values(problem$data)) <= problem$settings$settle_most
  for (round in seq_len(if (settles) problem$settings$settle_rounds else 0L)) {
    if (optimiser_converged(best, problem$settings)) break
    moved <- run_from(best, problem, simplex_first = TRUE)
    history <- c(history, list(moved))
    if (!(run_value(moved) < best$value) || reaches_spike(moved, problem)) break
    best <- moved
  }
  list(best = best, history = history)
}

# Phases 2-4 from the given starts.
search_from <- function(problem, starts) {
  staged <- refine_stages(problem, starts)
  best <- best_run(staged$runs)
  if (is.null(best)) return(list(best = NULL, runs = staged$runs, history = staged$history))
  across <- continue_across(problem, best)
  settled <- settle(problem, across$best)
  list(best = settled$best, runs = staged$runs,
       history = c(staged$history, across$history, settled$history))
}

# The full search, phases 1-4.
search_full <- function(problem) {
  coarse <- coarse_pass(problem, problem$control$coarse == "sparse")
  starts <- c(coarse$starts, starts_from(problem$control$near, problem))
  if (!length(starts))
    stop("no parameter set of the coarse pass has a support in the data's feasible set: give one in 'start'",
         call. = FALSE)
  found <- search_from(problem, starts)
  found$evaluations <- coarse$evaluations
  found
}

# A refit from a known estimate near the optimum (standardised), found in
# sub-problem `pin`: phases 2-4 from it in that sub-problem, and in those
# where it may pin an end with an exponent raised to 1; continuation takes
# it into the others.  Where those runs agree,
# the best of them converged and in the estimate's own sub-problem, that is
# the refit; where they disagree or fail, the resample's optimum may lie
# elsewhere, and the full search runs too: the better of the two is the refit.
search_near <- function(problem, near, pin = "none") {
  # The estimate in its own sub-problem, and where an exponent had to be
  # raised to pin an end, there too; the others are the continuation's.
  starts <- starts_from(near, problem, raise = TRUE)
  own <- Filter(function(s) s$pin == pin || isTRUE(s$raised), starts)
  if (!any(vapply(own, function(s) s$pin == pin, NA))) own <- starts
  found <- search_from(problem, own)
  best <- found$best
  # A run stalled on a constraint a hair below a converged one (an end let
  # go of, that stays on the extreme) is that run's optimum.
  converged <- Filter(function(r) is.finite(run_value(r)) &&
                        optimiser_converged(r, problem$settings), found$history)
  held <- best_run(converged)
  if (!is.null(best) && !is.null(held) &&
      held$value <= best$value + problem$settings$same_value * max(1, abs(best$value)))
    found$best <- best <- held
  # A run from the estimate that stopped short of an optimum (its
  # sub-problem's best unknown) is a failure too.
  failed <- !all(vapply(found$runs, function(r)
    is.finite(run_value(r)) && optimiser_converged(r, problem$settings), NA))
  agree <- !is.null(best) && optimiser_converged(best, problem$settings) &&
    !isTRUE(best$spike_seen) && best$pin == pin && !failed
  if (agree) {
    found$evaluations <- 0L
    return(found)
  }
  # The full search as a first fit makes it (its own stages, from thinned
  # samples up), and the better of its best point and the runs' from the
  # estimate: starts added to its own would crowd out of its stages those
  # that lead it to its optimum.
  problem$settings$stage_sizes <- search_settings$stage_sizes
  full <- search_full(problem)
  # (the two are ranked again on the data's scale, where rounding can put
  # the extremes differently against ends on them: fit_iterative)
  rival <- best
  if (run_value(best) < run_value(full$best)) {
    rival <- full$best
    full$best <- best
  }
  full$rivals <- if (!is.null(rival)) list(rival)
  full$history <- c(found$history, full$history)
  full
}

# Minimises the fit problem's objective from `start`, or as a refit near
# the estimate `near`, or by the full search where both are NULL.  Returns the best run,
# the table of all runs, the evaluations and whether a spike was seen.
optimise_fit <- function(problem, start = NULL, near = NULL, near_pin = "none") {
  if (!is.null(start)) {
    # A start with its support's ends on the data's extremes (a pinned fit
    # with fewer parameters, say, or one given on the data's scale, whose
    # ends rounding may put a hair inside the extremes) goes on from there
    # pinned as well.
    ends <- .Call(engine$qxe_support, problem$param, start)[, 1L]
    on_end <- abs(ends - c(problem$lo, problem$hi)) <=
      problem$settings$on_extreme * problem$span
    pin <- if (all(on_end)) "both" else if (on_end[1L]) "lower" else if (on_end[2L]) "upper"
    starts <- list(list(lambda = start, pin = "none"))
    if (!is.null(pin) && pin %in% problem$pins)
      starts <- c(starts, list(list(lambda = start, pin = pin)))
    finite <- vapply(starts, function(s)
      is.finite(problem$objective(s$lambda, FALSE, s$pin, at_ends = s$pin != "none")), NA)
    if (!any(finite))
      stop("argument 'start': its support leaves out data, or the objective is not finite there",
           call. = FALSE)
    found <- search_from(problem, starts[finite])
    found$evaluations <- 0L
  } else if (!is.null(near)) {
    found <- search_near(problem, near, near_pin)
  } else {
    found <- search_full(problem)
  }
  if (is.null(found$best))
    stop("the objective is not finite at any point the optimiser reached: give a start in 'start'",
         call. = FALSE)
  runs <- found$history
  candidates <- if (is.null(near)) candidate_table(runs, problem)
  list(best = found$best, candidates = candidates, rivals = found$rivals,
       evaluations = found$evaluations + sum(vapply(runs, `[[`, 0L, "evaluations")),
       objective = problem$objective,
       spike_seen = any(vapply(runs, function(r) isTRUE(r$spike_seen), NA)))
}

# The runs as a table: the point reached, its objective, sub-problem,
# convergence code and the data it was run on.
candidate_table <- function(runs, problem) {
  template <- problem$template
  points <- vapply(runs, function(r)
    if (is.null(r$lambda)) rep(NA_real_, length(template)) else r$lambda, template)
  candidates <- data.frame(t(matrix(points, nrow = length(template))))
  names(candidates) <- qx_par_names[[problem$param]]
  candidates$objective <- vapply(runs, `[[`, 0, "value")
  candidates$pin <- vapply(runs, `[[`, "", "pin")
  candidates$convergence <- vapply(runs, function(r) as.integer(r$convergence), 0L)
  candidates$data <- ifelse(vapply(runs, function(r) isTRUE(r$thinned), NA), "thinned", "full")
  candidates
}

# The spacings fall steeply as a support end nears an extreme where values
# are tied (the tie's term is the density there); their optimiser takes the
# location as the log of the end's gap when a finite end is this near its
# extreme (relative to the range) and that extreme is tied: 1 lower,
# 2 upper, 0 neither.
gap_end_of <- function(lambda, problem) {
  tied <- problem$tied_ends
  if (is.null(tied)) return(0L)
  ends <- .Call(engine$qxe_support, problem$param, lambda)
  if (is.null(ends)) return(0L)
  lo <- problem$lo
  hi <- problem$hi
  gaps <- c(lo - ends[1L, 1L], ends[2L, 1L] - hi) / (hi - lo)
  near <- which(tied & is.finite(gaps) & gaps > 0 & gaps < problem$settings$near_gap)
  if (!length(near)) 0L else near[which.min(gaps[near])]
}

# A local run from one start (lambda, pin): nlminb with the engine's
# gradient on the start's sub-problem, held off where barrier(lambda) is
# TRUE.  Returns the run: list(lambda, value, convergence, message, pin,
# evaluations, gradient, theta, at_bound_each), re-evaluated at the point
# it returns; a run that would end where the objective is not finite ends
# at its start instead.
refine <- function(start, problem, barrier = NULL, simplex_first = FALSE, restart = TRUE,
                   reached = list(), behind = Inf) {
  param <- problem$param
  control <- problem$control
  prob <- optimisation_problem(problem$objective, param, problem$template, problem$free,
                               start$lambda, start$pin, problem$lo, problem$hi,
                               gap_end_of(start$lambda, problem), problem$method == "mle")
  fn <- prob$value
  if (!is.null(barrier)) fn <- function(theta) {
    v <- prob$value(theta)
    if (!is.finite(v) || barrier(prob$to_lambda(theta))) Inf else v
  }
  # A run that comes within same_point of an optimum already reached is
  # stopped: it would end there.
  if (length(reached)) {
    plain <- fn
    fn <- function(theta) {
      lambda <- prob$to_lambda(theta)
      for (r in reached) if (!is.null(lambda) &&
                             max(abs(r$lambda - lambda)) < problem$settings$same_point)
        signalCondition(structure(class = c("reached_optimum", "condition"),
                                  list(message = "an optimum already reached", call = NULL,
                                       run = r)))
      plain(theta)
    }
  }
  # The lowest finite point the run evaluates: nlminb may stop at a point it
  # never accepted, where the objective is infinite (beyond the feasible
  # set), and the run then ends at the best point it did reach.
  seen <- list(theta = NULL, value = Inf)
  evaluate <- fn
  count <- 0L  # evaluations so far
  fn <- function(theta) {
    count <<- count + 1L
    v <- evaluate(theta)
    if (is.finite(v) && v < seen$value) seen <<- list(theta = theta, value = v)
    if (count > problem$settings$give_up_after && seen$value > behind)
      signalCondition(structure(class = c("far_behind", "condition"),
                                list(message = "far behind the best run", call = NULL)))
    v
  }
  theta0 <- prob$theta_of(start$lambda)
  bounds <- prob$bounds(problem$shape.bound)
  theta0 <- pmin(pmax(theta0, bounds$lower), bounds$upper)
  value0 <- fn(theta0)
  # nlminb's result, or the best point seen where that is not finite.
  best_seen <- function(res) {
    if (is.finite(res$objective) || is.null(seen$theta)) return(res)
    res$par <- seen$theta
    res$objective <- seen$value
    res$convergence <- 1L
    res$message <- "stopped where the objective is not finite; kept the best point reached"
    res
  }
  finish <- function(theta, value, convergence, message, evaluations) {
    lambda <- prob$to_lambda(theta)
    if (!is.finite(value) || is.null(lambda) || !isTRUE(valid_lambda(lambda, param)))
      return(list(lambda = NULL, value = Inf, convergence = 1L,
                  message = "no finite objective from this start", pin = start$pin,
                  evaluations = evaluations, gradient = NA_real_, theta = theta0))
    list(lambda = lambda, value = value, convergence = as.integer(convergence),
         message = message, pin = start$pin, evaluations = as.integer(evaluations),
         gradient = if (length(theta)) prob$gradient(theta) else numeric(0), theta = theta,
         at_bound_each = at_bounds(theta, bounds))
  }
  if (!length(theta0)) return(on_its_ends(finish(theta0, value0, 0L, "", 1L), problem))
  evaluations <- 1L
  theta <- theta0
  if (simplex_first) {
    simplex <- simplex_steps(theta, fn, bounds, problem$settings$settle_steps)
    if (!is.null(simplex)) {
      theta <- simplex$theta
      evaluations <- evaluations + simplex$evaluations
    }
  }
  optimiser <- function(theta) suppressWarnings(stats::nlminb(theta, fn, prob$gradient,
    lower = bounds$lower, upper = bounds$upper, control = list(iter.max = control$maxit,
    eval.max = control$eval.max, rel.tol = control$rel.tol, trace = control$trace)))
  res <- tryCatch(optimiser(theta), reached_optimum = function(c) c, far_behind = function(c) c)
  if (inherits(res, "reached_optimum")) {
    r <- res$run
    r$evaluations <- count
    return(r)
  }
  if (inherits(res, "far_behind"))
    return(finish(seen$theta, seen$value, 1L, "given up: far behind the best run", count))
  res$objective <- fn(res$par)  # the point returned, not the value reported
  res <- best_seen(res)
  # A quasi-Newton optimiser that stalled (its Hessian estimate spoilt by a
  # constraint it met) often moves on when started afresh from where it
  # stopped.  (On a thinned sample the next stage goes on instead.)
  if (res$convergence != 0 && grepl("false|singular|not finite", res$message) &&
      is.finite(res$objective) && restart && !isTRUE(problem$thinned)) {
    again <- optimiser(res$par)
    again$objective <- fn(again$par)
    again <- best_seen(again)
    again$evaluations <- again$evaluations + res$evaluations
    if (again$objective <= res$objective) res <- again
  }
  # nlminb's codes: 0 converged; 1 with a message (limits reached, or "false
  # convergence", which on a constraint is no failure if the gradient there
  # is small: optimiser_converged).
  on_its_ends(finish(res$par, res$objective, res$convergence, res$message,
                     evaluations + sum(res$evaluations)), problem)
}

# An open likelihood run whose finite end came within rounding (on_extreme)
# of the extreme exact value that bounds it is on that end: it is given as
# the point of that boundary sub-problem, the end pin_margin beyond the
# extreme, as the pinned runs put it.  Where the end's exponent is a little
# above 1, the density within a few ulps of the end changes by a factor
# (Q' has a term u^(p - 1), still far from 0 at u = 1e-16), and an end left
# at whatever gap the run ended on would rank the point by its rounding,
# and so differently on the data's scale.
on_its_ends <- function(r, problem) {
  if (problem$method != "mle" || r$pin != "none" || is.null(r$lambda) || !length(problem$pins))
    return(r)
  ends <- .Call(engine$qxe_support, problem$param, r$lambda)[, 1L]
  near <- abs(ends - c(problem$lo, problem$hi)) <=
    problem$settings$on_extreme * problem$span
  near <- near & pinnable_ends(r$lambda, problem$param, problem$method, ends)
  pin <- if (all(near)) "both" else if (near[1L]) "lower" else if (near[2L]) "upper"
  if (is.null(pin) || !(pin %in% problem$pins)) return(r)
  prob <- optimisation_problem(problem$objective, problem$param, problem$template, problem$free,
                               r$lambda, pin, problem$lo, problem$hi, likelihood = TRUE)
  theta <- prob$theta_of(r$lambda)
  lambda <- prob$to_lambda(theta)
  if (is.null(lambda) || !isTRUE(valid_lambda(lambda, problem$param))) return(r)
  value <- problem$objective(lambda, FALSE, pin)
  if (!is.finite(value)) return(r)
  bounds <- prob$bounds(problem$shape.bound)
  utils::modifyList(r, list(lambda = lambda, value = value, pin = pin, theta = theta,
    gradient = if (length(theta)) prob$gradient(theta) else numeric(0),
    at_bound_each = at_bounds(theta, bounds)))
}

# Which coordinates of theta lie on the box's bounds.
at_bounds <- function(theta, bounds) theta <= bounds$lower + 1e-8 | theta >= bounds$upper - 1e-8

# Nelder-Mead steps from theta within the box: they need no gradient, and
# so leave a point where a quasi-Newton optimiser stalled on a curvature it
# misjudged.
simplex_steps <- function(theta, fn, bounds, steps) {
  boxed <- function(t) {
    if (any(t < bounds$lower | t > bounds$upper)) return(.Machine$double.xmax)
    v <- fn(t)
    if (is.finite(v)) v else .Machine$double.xmax
  }
  if (length(theta) < 2L) return(NULL)
  moved <- stats::optim(theta, boxed, control = list(maxit = steps))
  list(theta = if (moved$value < boxed(theta)) moved$par else theta,
       evaluations = moved$counts[[1L]] + 1L)
}

# Whether a maximum-likelihood set is a spike on one observation.
is_spike <- function(lambda, problem) {
  x <- problem$data$exact
  length(x) > 0 && isTRUE(valid_lambda(lambda, problem$param)) &&
    max(dqx(x, lambda, problem$param)) > problem$settings$spike_density
}


# lambda moved by the few ulps that rounding may have put between its
# support's ends and the bounds of the feasible set (support_bounds): shifted, or stretched
# about the middle when the support is the narrower.  The ends end up
# strictly beyond the extremes: the density on an end itself is 0.
cover_doublings <- 30L  # nudges up to 2^30 ulps (2e-7 relative): rounding, never a real gap
cover_exactly <- function(lambda, param, bounds) {
  lo <- bounds$lower
  hi <- bounds$upper
  for (k in 0:cover_doublings) {
    ends <- qqx(c(0, 1), lambda, param)
    if (ends[1L] < lo && ends[2L] > hi) return(lambda)
    nudge <- 2^k * .Machine$double.eps
    step <- nudge * max(abs(lo), abs(hi))
    # Too little room for a shift to clear both extremes: stretch.
    if (ends[2L] - ends[1L] <= hi - lo + 2 * step || (ends[1L] >= lo && ends[2L] <= hi)) {
      b <- (hi - lo) / (ends[2L] - ends[1L]) * (1 + 4 * nudge)
      lambda <- affine_lambda(lambda, param, (lo + hi) / 2 - b * (ends[1L] + ends[2L]) / 2, b)
    } else {
      lambda[1L] <- lambda[1L] + if (ends[1L] >= lo) lo - ends[1L] - step else hi - ends[2L] + step
    }
  }
  lambda
}
