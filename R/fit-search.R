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
  # The coarse pass's grid (coarse_grid).  Exponents: heavy tails down to
  # -0.8 (below -0.5 no variance), the near-normal region around 0.14, and
  # bounded tails up to 12; denser near 0, where the shape changes fastest.
  # More levels find more optima and cost their square in candidates.
  grid = list(
    exponents = c(-0.8, -0.5, -0.3, -0.18, -0.1, -0.04, 0, 0.04, 0.1, 0.14, 0.2,
                  0.3, 0.5, 0.8, 1.2, 1.8, 3, 6, 12),
    # censored and grouped data may hide a tail far heavier than any sample
    # shows (time to relapse, 86 % censored: l4 on the shape bound, -25)
    heavy_exponents = c(-25, -12, -5, -2),
    rs_far = c(1.2, 2, 4),   # RS's regions with l3 < -1 < 1 < l4 and the mirror
    # RS's exponents near its edges, where a term's weight vanishes with its
    # exponent: the local optimiser reaches the edge from them on the log scale
    rs_edge = c(1e-6, 1e-3),
    # FM5's l5 and VSK's delta, with the ends of their ranges, where one term
    # of Q vanishes and its side's end is finite whatever its exponent
    skews = c(-1, -0.5, 0, 0.5, 1),
    deltas = c(0, 0.02, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 0.98, 1)),
  # An open coarse candidate whose support must grow to cover the data
  # grows this much more, so that rounding leaves no extreme on an end.
  coarse_widen = 1.001,
  # The coarse pass of censored and grouped data fits location and scale on
  # the located masses with shares in [coarse_body, 1 - coarse_body]: the
  # body, not a mass on a far censoring limit.
  coarse_body = 0.005,
  coarse_size = 200L,      # values of the thinned sample in the coarse pass
  # Censored data are thinned (for the coarse pass and the stages) only
  # beyond this many observations: on fewer, the thinned ranks of their
  # censored values place the candidates less well than all of them do,
  # and a fit costs little anyway.
  censored_thin_least = 2000L,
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
  # Two converged runs of one sub-problem whose objectives agree this
  # closely (relative, the stages' tolerance) reached one optimum, however
  # far apart they stopped along its flat directions: one is carried on.
  carry_same_value = 1e-7,
  # The stages before the last only choose and place the final stage's
  # starts: their optimum need not be found to more than this relative
  # tolerance, nor in more iterations than this.
  stage_rel_tol = 1e-7,
  stage_maxit = 60L,
  stage_eval_max = 120L,   # ... nor in more evaluations than this (two per iteration)
  # ... and a run on them still this far (relative) behind the best run of
  # its stage after this many evaluations is given up: it would not be
  # carried on (carry_margin).
  give_up_margin = 0.05,
  give_up_after = 20L,
  same_point = 1e-3,       # parameter sets (standardised) this close are one optimum
  same_value = 1e-7,       # objectives this close (relative) are one optimum's
  distinct_start = 0.2,    # coarse starts closer than this (spread_shapes) lead to one optimum
  # ... on the scale p / (shape_spread + |p|), which opens out the shapes
  # below it, where the law changes fastest, and closes up larger ones
  shape_spread = 0.25,
  at_bound = 1e-8,         # a coordinate this near its box bound is on it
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
  # A nonparametric estimate's cell with less than this share of the mass
  # counts as empty when the data's cells are counted (check_identified):
  # Turnbull's iterations leave such remnants where the estimate is 0.
  cell_mass = 1e-4,
  # Turnbull's iterations for the plotting positions, which need the masses
  # to a few digits only.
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
    sides <- subproblems[[pin]]$sides
    start <- lambda
    if (raise) for (side in sides) {
      at <- param_records[[param]]$exponent[side]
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

## The coarse pass -----------------------------------------------------------------

# Every combination of the free non-location, non-scale parameters to try,
# from the settings' grid (grid: the exponents, RS's far and edge
# exponents, FM5's skews, VSK's deltas); a sparse grid takes every other
# exponent (a quarter of the sets), for fits that are also started near
# their expected optimum (control$near); heavily censored data add the
# heavy exponents.
coarse_grid <- function(param, template, free, shape.bound, grid, sparse = FALSE,
                        heavy = FALSE) {
  p <- c(if (heavy) grid$heavy_exponents, grid$exponents)
  p <- p[abs(p) <= shape.bound]
  if (sparse) p <- p[c(TRUE, FALSE)]
  # RS is also valid with exponents of opposite signs beyond -1 and 1.
  # RS's exponent 0 is its edge, where that term is constant: approached
  # from either side instead.
  p_rs <- c(-grid$rs_far[grid$rs_far <= shape.bound], p[p != 0], -grid$rs_edge, grid$rs_edge)
  levels <- param_records[[param]]$levels(p, p_rs, grid)
  index <- 3:qx_npar[[param]]
  for (j in seq_along(index)) if (!(index[j] %in% free)) levels[[j]] <- template[index[j]]
  as.matrix(expand.grid(levels, KEEP.OUT.ATTRS = FALSE))
}

# For one set of shapes, the parameter sets the coarse pass compares:
# location and scale by least squares of the positions z on T(u), with the
# support widened (by the factor widen beyond) to cover the data; and, in
# each sub-problem of `pins` whose ends these shapes may pin, the location
# and scale that sub-problem gives (its record's coarse).  Returns a list
# of (lambda, pin) on the standardised scale.
coarse_sets <- function(shapes, param, template, z, u, lo, hi, gap, pins, method, widen) {
  out <- list()
  m <- length(z)
  z_mean <- sum(z) / m
  zc <- z - z_mean
  add <- function(ab, pin) {
    if (is.finite(ab[2L]) && ab[2L] > 0)
      out[[length(out) + 1L]] <<- list(lambda = affine_lambda(unit, param, ab[1L], ab[2L]),
                                       pin = pin)
  }
  for (sign in param_records[[param]]$scale_signs) {
    unit <- template
    unit[3:length(unit)] <- shapes
    unit[1:2] <- c(0, sign)
    if (!isTRUE(valid_lambda(unit, param))) next
    t <- qqx(u, unit, param)
    ends <- support_ends(unit, param)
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
        grow <- grow * if (grow > 1) widen else 1
        add(c(mid - grow * (mid - a), b * grow), "none")
      }
    }
    for (pin in pins) {
      sub <- subproblems[[pin]]
      if (all(pinnable[sub$sides])) add(sub$coarse(t, ends, z, lo, hi, gap), pin)
    }
  }
  out
}

## The phases ---------------------------------------------------------------------------

# Starts are kept apart on a scale that opens out the shapes near 0, where
# the law changes fastest, and closes up large ones: p / (c + |p|), in
# (-1, 1) (see distinct_start and shape_spread).
spread_shapes <- function(p, settings) p / (settings$shape_spread + abs(p))

# The objectives unbounded on a spike: the likelihood, and the spacings,
# whose term for a tied value is its density.
spiking_methods <- c("mle", "mps")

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
  # the mass beyond every value begins at its position
  u[!pos$located] <- (cumsum(pos$zw) - pos$zw)[!pos$located] / sum(pos$zw)
  # Censored and grouped data place location and scale on the body alone:
  # a small mass on a far censoring limit would set them.  (The mass beyond
  # every value, on the last of them, stays: it is where the upper tail
  # begins.)
  if (problem$data$kind != "exact") {
    body <- u >= problem$settings$coarse_body & u <= 1 - problem$settings$coarse_body
    if (sum(body) >= length(free)) {
      pos$z <- pos$z[body]
      u <- u[body]
    }
  }
  grid <- coarse_grid(param, template, free, problem$shape.bound, problem$settings$grid, sparse,
                      heavy = problem$data$kind != "exact")
  cands <- unlist(lapply(seq_len(nrow(grid)), function(i)
    coarse_sets(grid[i, ], param, template, pos$z, u, problem$lo, problem$hi, problem$pin_gap,
                problem$pins, problem$method, problem$settings$coarse_widen)),
  recursive = FALSE)
  # Fixed location or scale: put back the user's values.
  cands <- lapply(cands, function(s) {
    s$lambda[-free] <- template[-free]
    s
  })
  cands <- Filter(function(s) isTRUE(valid_lambda(s$lambda, param)), cands)
  screen <- screened(cands, problem)
  cands <- screen$cands
  values <- values_at(cands, small)
  kind <- problem$data$kind
  open_starts <- problem$control$starts * problem$settings$open_scale[[kind]]
  pinned_starts <- max(1L, problem$control$starts %/% problem$settings$pinned_divisor[[kind]])
  list(starts = best_distinct(cands, values, open_starts, pinned_starts,
                              problem$settings, param),
       evaluations = length(cands) + screen$evaluations)
}

# The objective of a problem at each of the candidates, in one engine
# call (a value does not depend on the sub-problem).
values_at <- function(cands, problem) {
  if (!length(cands)) return(numeric(0))
  at <- method_objective_sets(problem$data, problem$param, problem$method, problem$control)
  at(matrix(unlist(lapply(cands, `[[`, "lambda")), ncol = length(problem$template), byrow = TRUE))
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
  rough <- values_at(cands, screen)
  pins <- vapply(cands, `[[`, "", "pin")
  keep <- logical(length(cands))
  for (pin in unique(pins)) {
    of_kind <- which(pins == pin & is.finite(rough))
    room <- max(settings$screen_least, ceiling(settings$screen_share * length(of_kind)))
    keep[of_kind[order(rough[of_kind])][seq_len(min(room, length(of_kind)))]] <- TRUE
  }
  list(cands = cands[keep], evaluations = length(cands))
}

# The best few coarse candidates of each sub-problem, distinct in the
# shapes that matter (param_records' distinct): the open sub-problem gets
# `starts` of them, each pinned one pinned_starts.
best_distinct <- function(cands, values, starts, pinned_starts, settings, param) {
  chosen <- list()
  pins <- vapply(cands, `[[`, "", "pin")
  for (sub in subproblems) {
    of_kind <- which(pins == sub$name & is.finite(values))
    of_kind <- of_kind[order(values[of_kind])]
    room <- if (length(sub$sides)) pinned_starts else starts
    taken <- list()
    for (i in of_kind) {
      s <- spread_shapes(param_records[[param]]$distinct(cands[[i]]$lambda), settings)
      if (any(vapply(taken, function(t) max(abs(t - s)) < settings$distinct_start, NA))) next
      taken <- c(taken, list(s))
      chosen <- c(chosen, list(cands[[i]]))
      if (length(taken) >= room) break
    }
  }
  chosen
}

# The best few runs, leaving out those that reached an optimum already kept
# and those too far behind the best to overtake it on more of the data.
best_few <- function(runs, keep, settings) {
  values <- vapply(runs, run_value, 0)
  behind <- values > min(values) + settings$carry_margin * max(1, abs(min(values)))
  kept <- list()
  same <- function(k, r) k$pin == r$pin &&
    (max(abs(k$lambda - r$lambda)) < settings$same_point ||
     (k$status == "converged" && r$status == "converged" &&
      abs(k$value - r$value) <= settings$carry_same_value * max(1, abs(r$value))))
  for (i in order(values)[seq_len(sum(is.finite(values) & !behind))]) {
    if (any(vapply(kept, same, NA, r = runs[[i]]))) next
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
  settings <- problem$settings
  # the size the stages thin from (thinned_problem): exact data's values,
  # censored data's observations where there are enough of them; grouped
  # data are never thinned
  n <- observation_count(problem$data)
  n <- switch(problem$data$kind, exact = n, grouped = 0,
              censored = if (n > settings$censored_thin_least) n else 0)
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
             eval.max = min(problem$control$eval.max, settings$stage_eval_max)))
      stage$thinned <- TRUE
    }
    if (i > 1L) current <- best_few(current,
      settings$stage_starts[min(i - 1L, length(settings$stage_starts))], settings)
    # On a thinned sample a run that comes to an optimum an earlier run of
    # its sub-problem reached stops there, and one still far behind the
    # best run so far after a few steps is given up (stop_rules).
    done <- list()
    current <- lapply(current, function(s) {
      rules <- no_stop_rules
      if (!last) {
        reached <- Filter(function(r) r$pin == s$pin && is.finite(run_value(r)), done)
        lead <- min(Inf, vapply(done, run_value, 0))
        behind <- if (is.finite(lead)) lead + settings$give_up_margin * max(1, abs(lead)) else Inf
        rules <- stop_rules(reached, behind, settings)
      }
      r <- run_from(s, stage, rules = rules)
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
  held <- subproblems[[best$pin]]$sides
  released <- setdiff(held, subproblems[[pin]]$sides)
  if (!length(released) || length(setdiff(subproblems[[pin]]$sides, held)) ||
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
  # The better of the two, and where the data's scale (problem$judge)
  # ranks them otherwise (rounding can put the extremes differently
  # against ends on them), the better there.
  first <- if (run_value(best) < run_value(full$best)) best else full$best
  other <- if (identical(first, best)) full$best else best
  if (!is.null(other) && judged(other, problem) < judged(first, problem)) first <- other
  full$best <- first
  full$history <- c(found$history, full$history)
  full
}

# A run's objective as the fit would report it (problem$judge), or as it is.
judged <- function(r, problem) {
  if (!is.finite(run_value(r))) return(Inf)
  if (is.null(problem$judge)) r$value else problem$judge(r$lambda)
}

# Minimises the fit problem's objective from `start`, or as a refit near
# the estimate `near` (found in sub-problem near_pin), or by the full search
# where both are NULL.  Returns the search's final choice (best: its run
# record), the table of all runs, the evaluations and whether a spike was
# seen.
optimise_fit <- function(problem, start = NULL, near = NULL, near_pin = "none") {
  if (!is.null(start)) {
    # A start with its support's ends on the data's extremes (a pinned fit
    # with fewer parameters, say, or one given on the data's scale, whose
    # ends rounding may put a hair inside the extremes) goes on from there
    # pinned as well.
    ends <- support_ends(start, problem$param)
    sub <- subproblem_of(abs(ends - c(problem$lo, problem$hi)) <=
                           problem$settings$on_extreme * problem$span)
    starts <- list(list(lambda = start, pin = "none"))
    if (sub$name %in% problem$pins)
      starts <- c(starts, list(list(lambda = start, pin = sub$name)))
    finite <- vapply(starts, function(s)
      is.finite(problem$objective(s$lambda, FALSE, s$pin,
                                  at_ends = length(subproblems[[s$pin]]$sides) > 0)), NA)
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
  list(best = found$best, candidates = candidates,
       evaluations = found$evaluations + sum(vapply(runs, `[[`, 0L, "evaluations")),
       objective = problem$objective,
       spike_seen = any(vapply(runs, function(r) isTRUE(r$spike_seen), NA)))
}

# The runs as a table: the point reached, its objective, sub-problem,
# convergence code, status and the data it was run on.
candidate_table <- function(runs, problem) {
  template <- problem$template
  points <- vapply(runs, function(r)
    if (is.null(r$lambda)) rep(NA_real_, length(template)) else r$lambda, template)
  candidates <- data.frame(t(matrix(points, nrow = length(template))))
  names(candidates) <- qx_par_names[[problem$param]]
  candidates$objective <- vapply(runs, `[[`, 0, "value")
  candidates$pin <- vapply(runs, `[[`, "", "pin")
  candidates$convergence <- vapply(runs, function(r) as.integer(r$convergence), 0L)
  candidates$status <- vapply(runs, `[[`, "", "status")
  candidates$data <- ifelse(vapply(runs, function(r) isTRUE(r$thinned), NA), "thinned", "full")
  candidates
}
