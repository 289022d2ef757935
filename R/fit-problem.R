# The fit problem: what the optimiser knows of a fit, held as data.
#
#  - param_records: one record per parameterisation, of what the optimiser
#    needs to know of it (which exponent shapes which end, the box of its
#    valid region, the coordinate each parameter takes, its coarse grid, how
#    it maps under x -> a + b x), as survival keeps each distribution as one
#    list (survreg.distributions);
#  - subproblems: one record per boundary sub-problem, where support ends
#    are pinned on the data's extreme exact values (the ends it pins, the
#    parameters those determine, how it places them, its coarse location and
#    scale, whether the data allow it), with one decoder from the ends on
#    extremes to a record (subproblem_of);
#  - covers(): the one test of the feasible set, for every caller;
#  - fit_problem(): one fit's standardised data, objective, feasible set and
#    the sub-problems the data allow;
#  - plotting_positions(): where the coarse pass places the data on the u
#    scale (Turnbull's masses for censored and grouped data).

## The parameterisations ---------------------------------------------------------

# The iterative fits keep FM5's l5 in [-1, 1], where both terms of Q have
# weights >= 0.  Beyond it the likelihood of a small sample often keeps
# rising along a ridge towards infinite l5, on which both weights grow
# without bound with opposite signs: there is no maximum to report.
fm5_skew_bound <- 1

# One record per parameterisation:
#   exponent     the index of each side's exponent (lower, upper)
#   scale_power  lambda[2] of a + b X is lambda[2] b^scale_power
#   coordinate   function(j, start): how parameter j >= 3 enters theta, from
#                the start's value ("log", "logit" or "plain"; see
#                optimisation_problem)
#   box          function(shape.bound): bounds on every parameter
#   levels       function(p, p_rs, grid): the coarse grid's levels of the
#                parameters 3..k, from the exponents p (p_rs for RS) and
#                the settings' grid
#   scale_signs  the signs of the scale the coarse pass tries (RS has shapes
#                valid with a negative scale only)
#   other_weight the index of the parameter that makes the other side's term
#                vanish, for each pinned side (NA: none)
#   ranged       a parameter the fits keep in a range of their own, with its
#                bound and the note on reaching it (NULL: none)
#   distinct     function(lambda): the shapes that matter for telling starts
#                apart
shape_box <- function(k, shapes, shape.bound) {
  lower <- rep(-Inf, k)
  lower[shapes] <- -shape.bound
  list(lower = lower, upper = -lower)
}
param_records <- list(
  fmkl = list(
    exponent = c(3L, 4L), scale_power = -1,
    coordinate = function(j, start) "plain",
    box = function(shape.bound) shape_box(4L, 3:4, shape.bound),
    levels = function(p, p_rs, grid) list(p, p),
    scale_signs = 1, other_weight = c(NA, NA), ranged = NULL,
    distinct = function(lambda) lambda[-(1:2)]),
  # RS's exponents enter as log |value| with the sign held: their valid
  # regions each hold the sign of both, and their edges, where a weight
  # vanishes with its exponent, lie at log |value| -> -Inf.
  rs = list(
    exponent = c(3L, 4L), scale_power = -1,
    coordinate = function(j, start) if (start[j] != 0) "log" else "plain",
    box = function(shape.bound) shape_box(4L, 3:4, shape.bound),
    levels = function(p, p_rs, grid) list(p_rs, p_rs),
    scale_signs = c(1, -1), other_weight = c(4L, 3L), ranged = NULL,
    distinct = function(lambda) lambda[-(1:2)]),
  fm5 = list(
    exponent = c(3L, 4L), scale_power = -1,
    coordinate = function(j, start) "plain",
    box = function(shape.bound) {
      b <- shape_box(5L, 3:4, shape.bound)
      b$lower[5L] <- -fm5_skew_bound
      b$upper[5L] <- fm5_skew_bound
      b
    },
    levels = function(p, p_rs, grid) list(p, p, grid$skews),
    scale_signs = 1, other_weight = c(5L, 5L),
    ranged = list(index = 5L, bound = fm5_skew_bound,
                  note = "l5 is on the end of its optimisation range [-1, 1]"),
    # a term of weight 0 (l5 at -1 or 1) has no exponent that changes the law
    distinct = function(lambda) {
      shapes <- lambda[-(1:2)]
      if (abs(lambda[5L]) == 1) shapes[if (lambda[5L] == 1) 1L else 2L] <- 0
      shapes
    }),
  # VSK's delta enters by its logit inside (0, 1), whose ends, one weight
  # vanishing, lie at +-Inf.
  vsk = list(
    exponent = c(4L, 4L), scale_power = 1,
    coordinate = function(j, start)
      if (j == 3L && start[j] > 0 && start[j] < 1) "logit" else "plain",
    box = function(shape.bound) {
      b <- shape_box(4L, 4L, shape.bound)
      b$lower[3L] <- 0
      b$upper[3L] <- 1
      b
    },
    levels = function(p, p_rs, grid) list(grid$deltas, p),
    scale_signs = 1, other_weight = c(3L, 3L), ranged = NULL,
    distinct = function(lambda) lambda[-(1:2)]))

# Parameters of Y = a + b X, b > 0, from those of X.
affine_lambda <- function(lambda, param, a, b) {
  lambda[1L] <- a + b * lambda[1L]
  lambda[2L] <- if (param_records[[param]]$scale_power > 0) b * lambda[2L] else lambda[2L] / b
  lambda
}

# Whether a parameter set lies in the region the iterative fits search.
in_fitting_region <- function(lambda, param) {
  ranged <- param_records[[param]]$ranged
  is.null(ranged) || abs(lambda[ranged$index]) <= ranged$bound
}

## The feasible set ------------------------------------------------------------------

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

# The same bounds for each observation on its own (exact values, then
# intervals), so that covers() tells which observations a support leaves out.
observation_bounds <- function(data) {
  list(lower = c(data$exact, data$right), upper = c(data$exact, data$left),
       lower_exact = rep(c(TRUE, FALSE), c(length(data$exact), length(data$right))),
       upper_exact = rep(c(TRUE, FALSE), c(length(data$exact), length(data$left))))
}

# Whether support ends (lower, upper) satisfy bounds (vectors of them
# allowed).  strict names why:
#  - "censored": the feasible set; an end may lie on a bound set by an exact
#    value, where the density can be positive, but not on one set by a
#    censored value, whose probability would be 0;
#  - "all": every end strictly beyond its bound, as a fit on the data's scale
#    leaves them (the density on an end itself is 0);
#  - "none": the support contains the values, ends on them allowed.
covers <- function(ends, bounds, strict = c("censored", "all", "none")) {
  strict <- match.arg(strict)
  lower_met <- ends[1L] == bounds$lower
  upper_met <- ends[2L] == bounds$upper
  if (strict == "censored") {
    lower_met <- lower_met & bounds$lower_exact
    upper_met <- upper_met & bounds$upper_exact
  } else if (strict == "all") {
    lower_met <- upper_met <- FALSE
  }
  (ends[1L] < bounds$lower | lower_met) & (ends[2L] > bounds$upper | upper_met)
}

# The support ends of a parameter set by the engine (NULL: not a set).
support_ends <- function(lambda, param) {
  ends <- .Call(engine$qxe_support, param, lambda)
  if (is.null(ends)) NULL else ends[, 1L]
}

# Whether a parameter set lies in the feasible set.
in_feasible_set <- function(lambda, param, bounds) {
  ends <- support_ends(lambda, param)
  !is.null(ends) && covers(ends, bounds, "censored")
}

# Whether the support [Q(0), Q(1)] contains every value of x.
covers_data <- function(lambda, param, x) {
  covers(qqx(c(0, 1), lambda, param), list(lower = min(x), upper = max(x)), "none")
}

## The boundary sub-problems -----------------------------------------------------------

# A pinned end is put this far (relative to the largest exact value in
# magnitude) beyond the data's extreme, so that rounding cannot leave the
# extreme outside the support: the gap, the same for both ends.
pin_margin <- 8 * .Machine$double.eps

# One record per sub-problem, by name (the name is what a fit's $pin holds):
#   sides     the support ends it holds on the extremes: 1 lower, 2 upper
#   fixes     the parameters those ends determine (location; and scale)
#   gradient  "engine" (the objective's own), "chained" (l1 moves with the
#             others so that the held end stays put) or "differenced" (only
#             shapes are free: central differences of the likelihood with the
#             extremes on the ends)
#   place     function(lambda, param, lo, hi, gap, sign): lambda with its
#             ends placed gap beyond the extremes lo and hi (NULL where it
#             cannot be)
#   coarse    function(t, ends, z, lo, hi, gap): the coarse pass's location and
#             scale rbind(a, b) for shapes whose order statistics are the
#             columns of t and ends those of `ends` (lower, upper), on
#             positions z
#   allowed   function(bounds, free): whether the data and the free
#             parameters allow it
#   message   function(kind): what a fit's message says of it
extremes_named <- function(kind, which) {
  names <- if (kind == "exact")
    c("the sample minimum", "the sample maximum", "the sample's extremes")
  else c("the smallest exact value", "the largest exact value", "the extreme exact values")
  names[which]
}
place_one_end <- function(side) function(lambda, param, lo, hi, gap, sign) {
  ends <- support_ends(lambda, param)
  if (is.null(ends)) return(NULL)
  lambda[1L] <- lambda[1L] + if (side == 1L) lo - ends[1L] - gap else hi - ends[2L] + gap
  lambda
}
coarse_one_end <- function(side) function(t, ends, z, lo, hi, gap) {
  extreme <- if (side == 1L) lo else hi
  end <- ends[side, ]
  d <- t - rep(end, each = nrow(t))
  b <- colSums(d * (z - extreme)) / colSums(d^2)
  rbind(if (side == 1L) extreme - b * end - gap else extreme - b * end + gap, b)
}
subproblems <- list(
  none = list(name = "none", sides = integer(0), fixes = integer(0), gradient = "engine",
              place = function(lambda, param, lo, hi, gap, sign) lambda,
              coarse = NULL, allowed = function(bounds, free) TRUE,
              message = function(kind) ""),
  lower = list(name = "lower", sides = 1L, fixes = 1L, gradient = "chained",
               place = place_one_end(1L), coarse = coarse_one_end(1L),
               allowed = function(bounds, free) bounds$lower_exact && 1L %in% free,
               message = function(kind)
                 paste("the support's lower end is on", extremes_named(kind, 1L))),
  upper = list(name = "upper", sides = 2L, fixes = 1L, gradient = "chained",
               place = place_one_end(2L), coarse = coarse_one_end(2L),
               allowed = function(bounds, free) bounds$upper_exact && 1L %in% free,
               message = function(kind)
                 paste("the support's upper end is on", extremes_named(kind, 2L))),
  both = list(name = "both", sides = 1:2, fixes = 1:2, gradient = "differenced",
              place = function(lambda, param, lo, hi, gap, sign) {
                unit <- replace(lambda, 1:2, c(0, sign))
                ends <- support_ends(unit, param)
                if (is.null(ends) || !all(is.finite(ends))) return(NULL)
                b <- (hi - lo) / (ends[2L] - ends[1L]) * (1 + pin_margin)
                affine_lambda(unit, param, (lo + hi) / 2 - b * mean(ends), b)
              },
              coarse = function(t, ends, z, lo, hi, gap) {
                b <- (hi - lo) / (ends[2L, ] - ends[1L, ]) * (1 + pin_margin)
                rbind((lo + hi) / 2 - b * (ends[1L, ] + ends[2L, ]) / 2, b)
              },
              allowed = function(bounds, free)
                bounds$lower_exact && bounds$upper_exact && all(1:2 %in% free),
              message = function(kind)
                paste("both ends of the support are on", extremes_named(kind, 3L))))

# The one decoder: the sub-problem that holds the ends marked on_end
# (lower, upper) on the extremes.
subproblem_of <- function(on_end) {
  subproblems[[if (all(on_end)) "both" else if (on_end[1L]) "lower"
               else if (on_end[2L]) "upper" else "none"]]
}

# Which support ends of a parameter set (of these shapes) may be pinned on
# the data's extremes: the finite ones; for the likelihood, only where the
# density there is finite, that side's exponent 1 or more or its term absent.
pinnable_ends <- function(lambda, param, method, ends = support_ends(lambda, param)) {
  pinnable <- is.finite(ends)
  if (method != "mle") return(pinnable)
  # (the engine's form as a plain vector a, w1, p1, w2, p2: the coarse pass
  # asks this of every shape of its grid)
  f <- .Call(engine$qxe_form, param, as.vector(lambda, "double"))
  if (is.null(f)) f <- unlist(common_form(lambda, param), use.names = FALSE)
  pinnable & c(f[2L] == 0 || f[3L] >= 1, f[4L] == 0 || f[5L] >= 1)
}

# The exponents of the sides sub-problem `pin` holds whose terms are present
# in `lambda`.
pinned_exponents <- function(param, lambda, pin) {
  f <- common_form(lambda, param)
  present <- c(f$w1 != 0, f$w2 != 0)
  sides <- Filter(function(side) present[side], subproblems[[pin]]$sides)
  unique(param_records[[param]]$exponent[sides])
}

## The fit problem ----------------------------------------------------------------------

# One fit problem: the data (standardised), what is fitted, the feasible
# set, the boundary sub-problems allowed (pins, their names) and the
# objective.  For the likelihood the density at a pinned end is its limit
# there; for the other objectives a support end on the extreme is where the
# constraint that it covers the data binds.  The spacings have no such
# optima (their terms vanish there).  spike_density: the bound above which
# a density at an exact value is a spike, on this scale.  judge: NULL, or the objective of a
# standardised parameter set as the fit is reported, on the data's scale
# (where rounding can put the extremes differently against ends on them):
# the search's final choice between rivals is made by it.
fit_problem <- function(data, param, method, template, free, control, shape.bound,
                        settings = search_settings, judge = NULL,
                        spike_density = settings$spike_density) {
  bounds <- support_bounds(data)
  pins <- if (method != "mps")
    names(Filter(function(s) s$name != "none" && s$allowed(bounds, free), subproblems))
  else character(0)
  m <- length(data$exact)
  list(data = data, param = param, method = method, template = template, free = free,
       control = control, shape.bound = shape.bound, settings = settings, bounds = bounds,
       lo = bounds$lower, hi = bounds$upper, pins = pins,
       # the range of the exact values, the unit of nearness to an extreme
       # (censoring limits may lie anywhere in a tail)
       span = if (m >= 2L) data$exact[m] - data$exact[1L] else 1,
       pin_gap = pin_margin * max(1, if (m) abs(data$exact[c(1L, m)])),
       # a density above this at an exact value is a spike (is_spike)
       spike_density = spike_density,
       # for the spacings, whether each extreme is a tied value
       tied_ends = if (method == "mps" && m) data$exact_w[c(1L, m)] > 1,
       objective = method_objective(data, param, method, control), judge = judge)
}

# The same problem on data thinned to about `size` exact values.  (Not the
# Kolmogorov-Smirnov distance: on a thinned sample it is another maximum,
# whose optimum says little of the data's.)
thinned_problem <- function(problem, size) {
  if (problem$method == "distance" && problem$control$distance == "ks") return(problem)
  censored <- problem$data$kind == "censored"
  if (censored && observation_count(problem$data) <= problem$settings$censored_thin_least)
    return(problem)
  small <- if (censored) thin_censored(problem$data, size)
           else thin_data(problem$data, size, problem$method)
  if (identical(small, problem$data)) return(problem)
  problem$data <- small
  problem$objective <- method_objective(small, problem$param, problem$method, problem$control)
  problem
}

# The number of observations of fit data (distinct exact values and
# intervals), against which the stages' sizes are set.
observation_count <- function(data) length(data$exact) + length(data$interval_w)

# Censored data thinned to about `size` observations as exact data are
# (thin_data): each kind (exact values, right-censored, left-censored and
# finite intervals) in proportion to its weight, ordered by its finite
# limits, at evenly spaced ranks each carrying the weight of those it
# stands for; the observations that set the feasible set's bounds
# (support_bounds) are always kept, so that it is the data's own.
thin_censored <- function(data, size) {
  if (observation_count(data) <= size) return(data)
  l <- data$left
  r <- data$right
  w <- data$interval_w
  kinds <- list(right = which(is.infinite(r)), left = which(is.infinite(l) & is.finite(r)),
                finite = which(is.finite(l) & is.finite(r)))
  total <- sum(data$exact_w) + sum(w)
  share <- function(weight) max(2L, ceiling(size * weight / total))
  exact <- thin_data(list(kind = "exact", exact = data$exact, exact_w = data$exact_w),
                     share(sum(data$exact_w)))
  rows <- integer(0)
  weights <- numeric(0)
  for (kind in names(kinds)) {
    at <- kinds[[kind]]
    if (!length(at)) next
    key <- switch(kind, right = l[at], left = r[at], finite = (l[at] + r[at]) / 2)
    at <- at[order(key)]
    C <- cumsum(w[at])
    m <- length(at)
    room <- share(C[m])
    cut <- findInterval(seq(0, C[m], length.out = room + 1L)[-c(1L, room + 1L)], C) + 1L
    # the limits that bound the support: the largest left end, the smallest right end
    bounding <- c(match(max(l[at]), l[at]), match(min(r[at]), r[at]))
    keep <- sort(unique(c(1L, pmin(cut, m), m, bounding)))
    rows <- c(rows, at[keep])
    weights <- c(weights, diff(c(0, C[keep])))
  }
  data$exact <- exact$exact
  data$exact_w <- exact$exact_w
  data$left <- l[rows]
  data$right <- r[rows]
  data$interval_w <- weights
  data
}

## Plotting positions ------------------------------------------------------------------

# Plotting positions of fit data for the coarse pass and the scale: values
# z with weights zw, whose cumulative shares place them on the u scale, and
# whether each is located.  Exact data are their own order statistics;
# censored and grouped data take the masses of Turnbull's nonparametric
# estimate of their distribution, put on the exact values and the
# intervals' right ends (and on the largest left end where an open interval
# lies beyond every other value: that mass is not located, only known to lie
# beyond).
plotting_positions <- function(data, settings = search_settings) {
  if (data$kind == "exact")
    return(list(z = data$exact, zw = data$exact_w, located = rep(TRUE, length(data$exact))))
  a <- data$left[is.finite(data$left)]
  b <- data$right[is.finite(data$right)]
  beyond <- length(a) && max(a) >= max(data$exact, b)
  s <- sort(unique(c(data$exact, b, if (beyond) max(a))))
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
