# The local run: one nlminb run from one start in one sub-problem, on the
# coordinates theta of that sub-problem, returned as a run record.
#
#  - optimisation_problem(): the map theta -> lambda of a start's
#    sub-problem, with the objective and its gradient on theta;
#  - refine(): the run, consulting its stop rules at each evaluation, and
#    re-evaluated at the point it returns; counted_run() is nlminb on the
#    counted objective, continued_on_data() the run's second try on the data;
#  - run_record(): every field of a run, always set; its status is one of
#    run_statuses, read by optimiser_converged() and never by its message.

## Coordinates -------------------------------------------------------------------

rs_edge_exponent <- 1e-10  # RS exponents this small are on the edge: their term is below rounding
logit_bound <- 23          # VSK's delta within 1e-10 of 0 or 1 is on the end, likewise
difference_step <- 1e-7    # relative step: truncation 1e-14, rounding about 1e-9 of the gradient

# How each free parameter enters theta: the location plain, the scale as
# log |value| with its sign held, the others as the parameterisation's
# record says (param_records: "log", "logit" or "plain").
coordinate_kinds <- function(param, free, start) {
  vapply(free, function(j)
    if (j == 1L) "plain" else if (j == 2L) "log"
    else param_records[[param]]$coordinate(j, start), "")
}

# The optimiser works on theta: the free parameters in their coordinates,
# the signs taken from the start; the sub-problem's pinned ends determine
# the parameters it fixes (subproblems).  The location may instead enter
# as the log of a support end's gap to its extreme (gap_end: 1 lower,
# 2 upper, 0 not).  Returns the map as a list, which the functions below
# take: theta_lambda, lambda_theta, theta_value, theta_gradient, theta_box.
optimisation_problem <- function(objective, param, template, free, start, pin, lo, hi,
                                 gap_end = 0L, likelihood = FALSE,
                                 gap = pin_margin * max(1, abs(lo), abs(hi))) {
  sub <- subproblems[[pin]]
  free <- setdiff(free, sub$fixes)
  kinds <- coordinate_kinds(param, free, start)
  if (gap_end > 0L && !length(sub$sides) && 1L %in% free) kinds[free == 1L] <- "gap"
  else gap_end <- 0L
  list(objective = objective, param = param, template = template, free = free, pin = pin,
       sub = sub, start = start, lo = lo, hi = hi, gap = gap, kinds = kinds,
       likelihood = likelihood,
       signs = ifelse(start[free] < 0, -1, 1), sign = if (start[2L] < 0) -1 else 1,
       gap_end = gap_end, extreme = if (gap_end == 1L) lo else hi,
       away = if (gap_end == 1L) -1 else 1)  # the direction in which the end leaves the data
}

# How far a support end lies beyond its extreme, in the direction it leaves.
end_gap <- function(op, lambda) {
  ends <- support_ends(lambda, op$param)
  op$away * (ends[op$gap_end] - op$extreme)
}

theta_lambda <- function(op, theta) {
  lambda <- op$template
  values <- theta
  is_log <- op$kinds == "log"
  is_logit <- op$kinds == "logit"
  values[is_log] <- op$signs[is_log] * exp(theta[is_log])
  values[is_logit] <- stats::plogis(theta[is_logit])
  values[op$kinds == "gap"] <- 0
  lambda[op$free] <- values
  if (op$gap_end > 0L) {
    ends <- support_ends(lambda, op$param)
    if (is.null(ends) || !is.finite(ends[op$gap_end])) return(NULL)
    lambda[1L] <- op$extreme + op$away * exp(theta[op$kinds == "gap"]) - ends[op$gap_end]
  }
  op$sub$place(lambda, op$param, op$lo, op$hi, op$gap, op$sign)
}

lambda_theta <- function(op, lambda) {
  theta <- lambda[op$free]
  is_log <- op$kinds == "log"
  is_logit <- op$kinds == "logit"
  theta[is_log] <- log(abs(theta[is_log]))
  theta[is_logit] <- stats::qlogis(theta[is_logit])
  if (op$gap_end > 0L) theta[op$kinds == "gap"] <- log(end_gap(op, lambda))
  theta
}

# d lambda[free] / d theta
theta_slope <- function(op, lambda) {
  d <- rep(1, length(op$free))
  at <- lambda[op$free]
  is_log <- op$kinds == "log"
  is_logit <- op$kinds == "logit"
  d[is_log] <- at[is_log]
  d[is_logit] <- at[is_logit] * (1 - at[is_logit])
  if (op$gap_end > 0L) d[op$kinds == "gap"] <- op$away * end_gap(op, lambda)
  d
}

theta_value <- function(op, theta) {
  lambda <- theta_lambda(op, theta)
  if (is.null(lambda)) Inf else op$objective(lambda, FALSE, op$sub$sides)
}

# The gradient in theta as the sub-problem takes it; a component that is
# not finite (a pinned end that a vanishing term would send to infinity, or
# an exponent of 1 on a pinned end, where u^0 log u is infinite) is left so:
# the run's optimiser sees 0 there (no direction), its record sees it.  A
# pinned likelihood's gradient holds the extremes on the ends (method_objective).
theta_gradient <- function(op, theta) {
  if (op$sub$gradient == "differenced") return(differenced_gradient(op, theta))
  lambda <- theta_lambda(op, theta)
  if (is.null(lambda)) return(rep(0, length(theta)))
  g <- op$objective(lambda, TRUE, op$sub$sides)[-1L]
  held <- if (op$sub$gradient == "chained") op$sub$sides else op$gap_end
  if (held > 0L) {
    # l1 moves with the other parameters so that the held end stays put.
    d_end <- .Call(engine$qxe_support, op$param, lambda)[held, -1L]
    g[-1L] <- g[-1L] - g[1L] * d_end[-1L]
  }
  g[op$free] * theta_slope(op, lambda)
}

# With both ends pinned only the shapes are free: a few of them, whose
# gradient is taken by central differences, of the likelihood with the
# extremes held on the ends.  (A gradient chained through both ends'
# derivatives is cheaper, but it is the gradient of the likelihood with
# the extremes exactly on the ends, while the run's values are those of
# the data, a few ulps inside them, where rounding moves the value by
# 1e-2 on 1000 values: runs with it reached other, sometimes lower, optima.)
differenced_gradient <- function(op, theta) {
  at_ends <- function(t) {
    lambda <- theta_lambda(op, t)
    if (is.null(lambda)) Inf else op$objective(lambda, FALSE, op$sub$sides, at_ends = TRUE)
  }
  vapply(seq_along(theta), function(j) {
    h <- difference_step * max(1, abs(theta[j]))
    e <- replace(numeric(length(theta)), j, h)
    (at_ends(theta + e) - at_ends(theta - e)) / (2 * h)
  }, 0)
}

# Box bounds on theta: the parameterisation's box (shapes within
# shape.bound), RS's exponents between the edge and the bound on the log
# scale, VSK's delta within logit_bound, a gap at least pin_margin; and for
# a likelihood pinned on an end, the held side's exponent 1 or more (or its
# term absent), where the density there is finite.
theta_box <- function(op, shape.bound) {
  box <- param_records[[op$param]]$box(shape.bound)
  box <- list(lower = box$lower[op$free], upper = box$upper[op$free])
  is_log <- op$kinds == "log"
  shape <- is_log & op$free >= 3L
  box$lower[shape] <- log(rs_edge_exponent)
  box$upper[shape] <- log(shape.bound)
  box$lower[op$kinds == "logit"] <- -logit_bound
  box$upper[op$kinds == "logit"] <- logit_bound
  box$lower[op$kinds == "gap"] <- log(pin_margin)
  if (op$likelihood) for (j in pinned_exponents(op$param, op$start, op$pin)) {
    at <- match(j, op$free)
    if (!is.na(at)) box$lower[at] <- max(box$lower[at], if (is_log[at]) 0 else 1)
  }
  box
}

# Which coordinates of theta lie on the box's bounds.
at_bounds <- function(theta, bounds, tolerance = search_settings$at_bound) {
  theta <= bounds$lower + tolerance | theta >= bounds$upper - tolerance
}

## Run records ---------------------------------------------------------------------------

# How a run ended:
#   converged   nlminb's convergence (code 0)
#   stalled     nlminb's false or singular convergence: on a constraint this
#               is a minimum if the gradient there is small (optimiser_converged)
#   limit       an iteration or evaluation limit
#   infeasible  it reached no point, or nlminb stopped beyond the feasible set
#               (the best point reached is kept)
#   given up    a stop rule ended it (far behind the best run of its stage)
run_statuses <- c("converged", "stalled", "limit", "infeasible", "given up")

# nlminb's outcome as a status: the one place that reads its message.
nlminb_status <- function(res) {
  if (res$convergence == 0) return("converged")
  if (grepl("limit", res$message)) return("limit")
  "stalled"
}

# A run: where it started and ended, its objective re-evaluated there, its
# status, the evaluations it took, and at the end theta, the gradient in
# theta (0 where it gives no direction), which coordinates are on their box
# bounds and whether one of those has no direction.
run_record <- function(start, lambda, value, status, evaluations, message = status,
                       theta = numeric(0), gradient = numeric(0),
                       at_bound = logical(length(theta)), undirected = FALSE) {
  stopifnot(status %in% run_statuses)
  list(start = start$lambda, pin = start$pin, lambda = lambda, value = value, status = status,
       convergence = if (status == "converged") 0L else 1L, message = message,
       evaluations = as.integer(evaluations), theta = theta, gradient = gradient,
       at_bound_each = at_bound, undirected = undirected, thinned = FALSE,
       spike_seen = isTRUE(start$spike_seen))
}

# The record of a run ending at theta of problem op.
finished_run <- function(start, op, box, theta, value, status, evaluations, message = status) {
  lambda <- theta_lambda(op, theta)
  if (!is.finite(value) || is.null(lambda) || !isTRUE(valid_lambda(lambda, op$param)))
    return(run_record(start, NULL, Inf, "infeasible", evaluations,
                      "no finite objective from this start"))
  g <- if (length(theta)) theta_gradient(op, theta) else numeric(0)
  at_bound <- at_bounds(theta, box)
  run_record(start, lambda, value, status, evaluations, message, theta,
             replace(g, !is.finite(g), 0), at_bound, any(at_bound & !is.finite(g)))
}

# The value of a run (Inf where it found no point).
run_value <- function(r) if (is.null(r$lambda) || !is.finite(r$value)) Inf else r$value

# The best of a list of runs (NULL if none is finite).
best_run <- function(runs) {
  values <- vapply(runs, run_value, 0)
  if (!length(values) || !any(is.finite(values))) return(NULL)
  runs[[which.min(values)]]
}

# Whether a run stopped where it should: converged, or stalled with a
# gradient that is small against the objective, its components at the box
# bounds aside (which need a direction: a bound where the gradient gives
# none says nothing of a minimum there).
optimiser_converged <- function(run, settings = search_settings) {
  if (isTRUE(run$undirected)) return(FALSE)
  if (run$status == "converged") return(TRUE)
  if (run$status != "stalled") return(FALSE)
  # A run held off a spike stops on that constraint, as it should.
  if (isTRUE(run$spike_seen)) return(TRUE)
  g <- run$gradient
  if (!length(g)) return(TRUE)
  if (anyNA(g)) return(FALSE)
  inside <- !(run$at_bound_each %||% logical(length(g)))
  all(abs(g[inside]) * pmax(1, abs(run$theta[inside])) <=
        settings$converged_gradient * max(1, abs(run$value)))
}

## Stop rules ---------------------------------------------------------------------------

# What a run consults at each evaluation while nlminb runs: before it, the
# optimum the point has come within reached_point of (a run of its sub-problem
# that reached it already: the run would end there), and after it, whether
# it is still behind `behind` after `patience` evaluations (it would not
# be carried on).  Each returns NULL to go on, or the run's end.
stop_rules <- function(reached = list(), behind = Inf, settings = search_settings,
                       patience = settings$give_up_after) {
  list(
    before = function(lambda) {
      if (is.null(lambda)) return(NULL)
      for (r in reached) if (isTRUE(max(abs(r$lambda - lambda)) < settings$reached_point)) return(r)
      NULL
    },
    after = function(count, seen)
      if (count > patience && seen$value > behind) "given up")
}
no_stop_rules <- list(before = function(lambda) NULL, after = function(count, seen) NULL)

## The run -------------------------------------------------------------------------------

# A local run from one start (lambda, pin): nlminb with the engine's
# gradient on the start's sub-problem, held off where barrier(lambda) is
# TRUE, consulting `rules` (stop_rules) while it runs.  Returns its run
# record, re-evaluated at the point it returns.
refine <- function(start, problem, barrier = NULL, simplex_first = FALSE, restart = TRUE,
                   rules = no_stop_rules) {
  op <- optimisation_problem(problem$objective, problem$param, problem$template, problem$free,
                             start$lambda, start$pin, problem$lo, problem$hi,
                             gap_end_of(start$lambda, problem), problem$method == "mle",
                             problem$pin_gap)
  box <- theta_box(op, problem$shape.bound)
  run <- counted_run(op, box, barrier, rules, problem$control)
  theta0 <- pmin(pmax(lambda_theta(op, start$lambda), box$lower), box$upper)
  value0 <- run$fn(theta0)
  if (!length(theta0))
    return(on_its_ends(finished_run(start, op, box, theta0, value0, "converged", 1L, ""), problem))
  evaluations <- 1L
  theta <- theta0
  if (simplex_first) {
    simplex <- simplex_steps(theta, run$fn, box, problem$settings$settle_steps)
    if (!is.null(simplex)) {
      theta <- simplex$theta
      evaluations <- evaluations + simplex$evaluations
    }
  }
  scale <- curvature_scale(op, problem$settings, theta, run$gradient, box)
  if (length(scale) > 1L) evaluations <- evaluations + length(theta)
  res <- run$optimise(theta, scale, watch = TRUE)
  state <- run$state()
  if (is.list(state$stopped)) {
    state$stopped$evaluations <- state$count   # it reached an optimum already found
    return(state$stopped)
  }
  if (identical(state$stopped, "given up"))
    return(finished_run(start, op, box, state$seen$theta, state$seen$value, "given up",
                        state$count, "given up: far behind the best run"))
  if (!isTRUE(problem$thinned)) res <- continued_on_data(res, theta, scale, run, restart)
  on_its_ends(finished_run(start, op, box, res$par, res$objective, res$status,
                           evaluations + sum(res$evaluations), res$message), problem)
}

# The objective of a run as nlminb sees it, on theta, counting its
# evaluations and keeping the lowest finite point; and nlminb on it.  Once
# a rule has ended the run (while `watch` is on), every value is Inf and
# nlminb winds down at no cost.  optimise() returns nlminb's result
# re-evaluated at the point it returns (not the value it reports).  nlminb
# may stop at a point it never accepted, where the objective is infinite
# (beyond the feasible set): the result is then the best point it did reach.
counted_run <- function(op, box, barrier, rules, control) {
  count <- 0L                              # evaluations so far
  seen <- list(theta = NULL, value = Inf)  # the lowest finite point evaluated
  watching <- FALSE                        # the rules apply while nlminb runs
  stopped <- NULL                          # how a rule ended the run
  fn <- function(theta) {
    if (!is.null(stopped)) return(Inf)
    count <<- count + 1L
    lambda <- theta_lambda(op, theta)
    if (watching) {
      stopped <<- rules$before(lambda)
      if (!is.null(stopped)) return(Inf)
    }
    v <- if (is.null(lambda)) Inf else op$objective(lambda, FALSE, op$sub$sides)
    if (is.finite(v) && !is.null(barrier) && barrier(lambda)) v <- Inf
    if (is.finite(v) && v < seen$value) seen <<- list(theta = theta, value = v)
    if (watching) {
      stopped <<- rules$after(count, seen)
      if (!is.null(stopped)) return(Inf)
    }
    v
  }
  gradient <- function(theta) {
    g <- theta_gradient(op, theta)
    replace(g, !is.finite(g), 0)
  }
  optimise <- function(theta, scale, watch = FALSE) {
    watching <<- watch
    res <- suppressWarnings(stats::nlminb(theta, fn, gradient, scale = scale,
      lower = box$lower, upper = box$upper, control = list(iter.max = control$maxit,
      eval.max = control$eval.max, rel.tol = control$rel.tol, trace = control$trace)))
    watching <<- FALSE
    res$status <- nlminb_status(res)
    res$objective <- fn(res$par)
    if (!is.finite(res$objective) && !is.null(seen$theta)) {
      res$par <- seen$theta
      res$objective <- seen$value
      res$status <- "infeasible"
      res$message <- "stopped where the objective is not finite; kept the best point reached"
    }
    res
  }
  list(fn = fn, gradient = gradient, optimise = optimise,
       state = function() list(count = count, seen = seen, stopped = stopped))
}

# A run on the data itself, continued where it may have stopped short.  A
# quasi-Newton optimiser that stalled (its Hessian estimate spoilt by a
# constraint it met) often moves on when started afresh from where it
# stopped; and a scaled run's model of the objective can end it short of
# the optimum by more than rel.tol (2e-5 in 4000 on 3000 values): it goes
# on unscaled.  A scaled run that still ran out of iterations (a scale that
# the objective's curvature far from the start belies) is made again
# unscaled from its start.  (On a thinned sample the next stage goes on.)
continued_on_data <- function(res, start_theta, scale, run, restart) {
  scaled <- length(scale) > 1L
  better <- function(again, res) {
    again$evaluations <- again$evaluations + res$evaluations
    if (again$objective <= res$objective || !is.finite(res$objective)) again else res
  }
  if (is.finite(res$objective) && (scaled || (restart && res$status %in% c("stalled", "infeasible")))) {
    scale <- 1
    res <- better(run$optimise(res$par, scale), res)
  }
  if (scaled && res$status == "limit") res <- better(run$optimise(start_theta, scale), res)
  res
}

# The scale of each coordinate for nlminb, sqrt |d2f/dtheta_j^2| at theta
# (forward differences of the gradient, stepping into the box): the
# optimiser's steps then start out about as long, in the objective's terms,
# in every coordinate, where its first quasi-Newton steps would otherwise
# crawl along a direction badly scaled against the others (the location
# against the exponents, say).  A coordinate whose curvature is not finite
# and positive takes the others' median.  Open likelihood runs only (1,
# unscaled, for the others): a pinned run's values hold the extremes a few
# ulps inside the ends, where rounding makes their curvature noise, and the
# other objectives' runs reached other optima so.
curvature_scale <- function(op, settings, theta, gradient, box) {
  if (!settings$scaled_runs || !op$likelihood || length(op$sub$sides) || !length(theta))
    return(1)
  g0 <- gradient(theta)
  curvature <- vapply(seq_along(theta), function(j) {
    h <- settings$scale_step * max(1, abs(theta[j]))
    if (theta[j] + h > box$upper[j]) h <- -h
    (gradient(replace(theta, j, theta[j] + h))[j] - g0[j]) / h
  }, 0)
  d <- sqrt(abs(curvature))
  bad <- !is.finite(d) | d == 0
  if (all(bad)) return(1)
  d[bad] <- stats::median(d[!bad])
  # (nor more than scale_range apart, which would leave one coordinate still)
  pmax(d, max(d) / settings$scale_range)
}

# The spacings fall steeply as a support end nears an extreme where values
# are tied (the tie's term is the density there); their optimiser takes the
# location as the log of the end's gap when a finite end is this near its
# extreme (relative to the range) and that extreme is tied: 1 lower,
# 2 upper, 0 neither.
gap_end_of <- function(lambda, problem) {
  tied <- problem$tied_ends
  if (is.null(tied)) return(0L)
  ends <- support_ends(lambda, problem$param)
  if (is.null(ends)) return(0L)
  lo <- problem$lo
  hi <- problem$hi
  gaps <- c(lo - ends[1L], ends[2L] - hi) / (hi - lo)
  near <- which(tied & is.finite(gaps) & gaps > 0 & gaps < problem$settings$near_gap)
  if (!length(near)) 0L else near[which.min(gaps[near])]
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
  if (problem$method != "mle" || length(subproblems[[r$pin]]$sides) || is.null(r$lambda) ||
      !length(problem$pins))
    return(r)
  ends <- support_ends(r$lambda, problem$param)
  near <- abs(ends - c(problem$lo, problem$hi)) <= problem$settings$on_extreme * problem$span
  sub <- subproblem_of(near & pinnable_ends(r$lambda, problem$param, problem$method, ends))
  if (!(sub$name %in% problem$pins)) return(r)
  op <- optimisation_problem(problem$objective, problem$param, problem$template, problem$free,
                             r$lambda, sub$name, problem$lo, problem$hi, likelihood = TRUE,
                             gap = problem$pin_gap)
  theta <- lambda_theta(op, r$lambda)
  lambda <- theta_lambda(op, theta)
  if (is.null(lambda) || !isTRUE(valid_lambda(lambda, problem$param))) return(r)
  value <- problem$objective(lambda, FALSE, sub$sides)
  if (!is.finite(value)) return(r)
  g <- if (length(theta)) theta_gradient(op, theta) else numeric(0)
  at_bound <- at_bounds(theta, theta_box(op, problem$shape.bound))
  utils::modifyList(r, list(lambda = lambda, value = value, pin = sub$name, theta = theta,
    gradient = replace(g, !is.finite(g), 0), at_bound_each = at_bound,
    undirected = any(at_bound & !is.finite(g))))
}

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
    max(dqx(x, lambda, problem$param)) > problem$spike_density
}

# nlminb asks for the gradient at the point whose value it has just taken,
# and the engine gives both in one pass over the data for little more than
# the value alone (a pinned likelihood's too, its extremes held on the
# ends): the value is computed with its gradient, once, and the gradient
# kept for that request.  The last two points are kept: nlminb may ask for
# the gradient at the point before the last.
with_gradient_kept <- function(objective, method) {
  force(objective)
  last <- NULL       # the last point: list(lambda, sides, out)
  before <- NULL     # the one before it
  at <- function(kept, lambda, sides)
    !is.null(kept) && identical(kept$lambda, lambda) && identical(kept$sides, sides)
  function(lambda, grad = FALSE, sides = integer(0), ...) {
    if (...length()) return(objective(lambda, grad, sides, ...))
    kept <- if (at(last, lambda, sides)) last else if (at(before, lambda, sides)) before
    if (is.null(kept)) {
      before <<- last
      last <<- kept <- list(lambda = lambda, sides = sides, out = objective(lambda, TRUE, sides))
    }
    if (grad) kept$out else kept$out[1L]
  }
}

# Whether a stopped optimiser sits at a local minimum all the same: nlminb
# reports "false convergence" where the minimum lies on a constraint (a
# support end on an extreme, the valid region's edge), and there its
# gradient need not vanish.  A short Nelder-Mead from the point, which
# needs no gradient, finds nothing lower there.  Skipped for large samples,
# whose note then stands.
no_better_nearby <- function(objective, lambda, free, n, settings = search_settings) {
  if (n > settings$check_most) return(FALSE)
  at <- function(theta) {
    l <- replace(lambda, free, theta)
    v <- objective(l, FALSE)
    if (is.finite(v)) v else .Machine$double.xmax
  }
  value <- at(lambda[free])
  if (value == .Machine$double.xmax) return(FALSE)
  polished <- stats::optim(lambda[free], at, control = list(maxit = settings$check_steps))
  polished$value >= value - settings$check_gain * max(1, abs(value))
}

# lambda moved by the few ulps that rounding may have put between its
# support's ends and the bounds of the feasible set: shifted, or stretched
# about the middle when the support is the narrower, until they cover the
# bounds strictly (covers, "all"): the density on an end itself is 0.
cover_doublings <- 30L  # nudges up to 2^30 ulps (2e-7 relative): rounding, never a real gap
cover_exactly <- function(lambda, param, bounds) {
  lo <- bounds$lower
  hi <- bounds$upper
  for (k in 0:cover_doublings) {
    ends <- qqx(c(0, 1), lambda, param)
    if (covers(ends, bounds, "all")) return(lambda)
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
