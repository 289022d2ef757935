# The search for the global optimum of an iterative fit on standardised
# data.  Its pieces: the fit problem (fit-problem.R: parameterisation
# records, the sub-problem table, the feasible set), its settings
# (fit-settings.R), the coarse pass (fit-coarse.R), the local run and its
# records (fit-run.R), the objectives (fit-objective.R) and the standard
# errors (fit-se.R).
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
# Each local run is a run record (fit-run.R) with a status that the
# phases read, re-evaluated at the point it returns; a finite point is
# never given up for an infinite one.  On thinned samples runs consult stop
# rules (an optimum reached already, far behind the stage's best).  A refit
# (search_near: the bootstrap, goodness of fit) runs 2-4 on the data from a
# known estimate and its pinned variants, and runs 1-4 as well where those
# runs fail or disagree.  optimise_fit returns the final choice, ranked on
# the data's scale where two rivals remain (problem$judge); the caller
# takes it as it is.

# The runs that start from a parameter set: in the problem's open
# sub-problem where it is feasible, and with each end that its shapes allow
# pinned on the extremes.  Started unpinned alone, a fit whose optimum has
# an end on an extreme stalls where the end first meets the data.  With
# `raise`, a finite end whose exponent lies in [raise_from, 1) (its density
# 0 there, but rising steeply) is pinned too, its exponent raised to 1, the
# nearest where the likelihood may pin it.
starts_from <- function(lambda, problem, raise = FALSE) {
  if (is.null(lambda)) return(list())
  out <- if (is.finite(problem$objective(lambda, FALSE)))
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

# The best few runs (their indices), leaving out those that reached an
# optimum already kept and those too far behind the best to overtake it on
# more of the data; values: the runs' objectives by which they are ranked.
best_few <- function(runs, keep, settings, values = vapply(runs, run_value, 0)) {
  behind <- values > min(values) + settings$carry_margin * max(1, abs(min(values)))
  kept <- integer(0)
  for (i in order(values)[seq_len(sum(is.finite(values) & !behind))]) {
    if (any(vapply(runs[kept], same_optimum, NA, r = runs[[i]], settings = settings))) next
    kept <- c(kept, i)
    if (length(kept) >= keep) break
  }
  kept
}

# Whether two runs of one sub-problem reached one optimum: at one point,
# or both converged to one value however far apart along its flat
# directions they stopped.
same_optimum <- function(k, r, settings) {
  k$pin == r$pin &&
    (max(abs(k$lambda - r$lambda)) < settings$same_point ||
     (k$status == "converged" && r$status == "converged" &&
      abs(k$value - r$value) <= settings$carry_same_value * max(1, abs(r$value))))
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
  sizes <- c(thinned_stage_sizes(problem), Inf)
  current <- starts
  history <- list()
  for (i in seq_along(sizes)) {
    last <- i == length(sizes)
    stage <- if (last) problem else stage_problem(problem, sizes[i])
    if (i > 1L) {
      # the best few by their own stage's values, and those this stage's
      # data put among the best few (valued_on)
      keep <- settings$stage_starts[min(i - 1L, length(settings$stage_starts))]
      current <- current[union(best_few(current, keep, settings),
                               best_few(current, keep, settings, valued_on(current, stage)))]
    }
    stage$objective <- with_gradient_kept(stage$objective, problem$method)
    # On a thinned sample a run that comes to an optimum an earlier run of
    # its sub-problem reached stops there, and one still far behind the
    # best run so far after a few steps is given up (stop_rules).
    done <- list()
    current <- lapply(current, function(s) {
      rules <- no_stop_rules
      if (!last && agreed(done, s$pin, settings)) return(NULL)
      if (!last) {
        reached <- Filter(function(r) r$pin == s$pin && is.finite(run_value(r)), done)
        lead <- min(Inf, vapply(done, run_value, 0))
        behind <- if (is.finite(lead)) lead + settings$give_up_margin * max(1, abs(lead)) else Inf
        # (a likelihood run whose gradient is differenced pays several
        # passes an evaluation; other objectives' runs so cut short reached
        # other optima)
        patience <- if (problem$method == "mle" && subproblems[[s$pin]]$gradient == "differenced")
          settings$give_up_differenced else settings$give_up_after
        rules <- stop_rules(reached, behind, settings, patience)
      }
      r <- run_from(s, stage, rules = rules)
      r$thinned <- !last
      done[[length(done) + 1L]] <<- r
      r
    })
    current <- Filter(Negate(is.null), current)
    history <- c(history, current)
  }
  list(runs = current, history = history)
}

# The values on the next stage's data of the points a stage's runs
# reached: a thinned sample ranks those points less well than more of the
# data do (on a bounded sample, whose extremes weigh most, it can put the
# better of two optima 8 units behind, and its runs would not go on).  Runs
# that reached one optimum are valued once, in one engine call for all
# (each value costs about one evaluation on those data); Inf where a run
# found no point or was given up.
valued_on <- function(runs, stage) {
  settings <- stage$settings
  values <- rep(Inf, length(runs))
  # (not the runs given up: far behind their stage's best, they stopped
  # where they were)
  finite <- which(vapply(runs, function(r)
    is.finite(run_value(r)) && r$status != "given up", NA))
  if (!length(finite)) return(values)
  # each run's representative: the first run of the same optimum
  first <- vapply(finite, function(i) Find(function(j) j == i ||
    same_optimum(runs[[j]], runs[[i]], settings), finite), 0L)
  reached <- unique(first)
  at <- method_objective_sets(stage$data, stage$param, stage$method, stage$control)
  values[reached] <- at(do.call(rbind, lapply(runs[reached], `[[`, "lambda")))
  values[finite] <- values[first]
  values
}

# Whether the runs of sub-problem `pin` done on a thinned sample agree
# already: agree_repeats of them ended on an optimum an earlier one reached
# (stop_rules gives them its record).  Its remaining starts, ranked below
# them by the coarse pass, are then not run on that sample.
agreed <- function(done, pin, settings) {
  points <- lapply(Filter(function(r) r$pin == pin && !is.null(r$lambda), done), `[[`, "lambda")
  repeats <- sum(vapply(seq_along(points), function(i)
    any(vapply(points[seq_len(i - 1L)], identical, NA, points[[i]])), NA))
  repeats >= settings$agree_repeats
}

# The sizes of the thinned samples of the stages (thinned_problem): below
# the size the stages thin from, exact data's values, censored data's
# observations where there are enough of them; grouped data are never
# thinned.
thinned_stage_sizes <- function(problem) {
  settings <- problem$settings
  n <- observation_count(problem$data)
  n <- switch(problem$data$kind, exact = n, grouped = 0,
              censored = if (n > settings$censored_thin_least) n else 0)
  settings$stage_sizes[settings$stage_sizes < n]
}

# The problem on a stage's thinned sample, with the stages' tolerance and
# limits.
stage_problem <- function(problem, size) {
  settings <- problem$settings
  stage <- thinned_problem(problem, size)
  stage$control <- utils::modifyList(problem$control,
    list(rel.tol = max(problem$control$rel.tol, settings$stage_rel_tol),
         maxit = min(problem$control$maxit, settings$stage_maxit),
         eval.max = min(problem$control$eval.max, settings$stage_eval_max)))
  stage$thinned <- TRUE
  stage
}

# Of the continuation's starts, those worth a run on data larger than the
# stages' largest sample: each is run there first, and kept where it comes
# within carry_margin of the best point's objective on that sample.  A
# sub-problem so far behind on 20000 values does not overtake on all of
# them, and its run on all of them can cost many times the fit (a pinned
# quantile least-squares run on 1e6 values: 1000 evaluations to its limit).
# Returns the starts kept and the trial runs.
promising_across <- function(problem, best, across) {
  sizes <- thinned_stage_sizes(problem)
  if (!length(sizes) || !length(across)) return(list(across = across, trials = list()))
  trial <- stage_problem(problem, max(sizes))
  trial$objective <- with_gradient_kept(trial$objective, problem$method)
  lead <- trial$objective(best$lambda, FALSE)
  if (!is.finite(lead)) return(list(across = across, trials = list()))
  reach <- lead + problem$settings$carry_margin * max(1, abs(lead))
  trials <- lapply(across, function(s) {
    r <- run_from(c(s, list(spike_seen = best$spike_seen)), trial, restart = FALSE)
    r$thinned <- TRUE
    r
  })
  keep <- vapply(trials, function(r) run_value(r) <= reach, NA)
  list(across = across[keep], trials = trials)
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
    promising <- promising_across(problem, best, across)
    # A run that stalls at the best point gains nothing from a restart there.
    runs <- lapply(promising$across, function(s)
      run_from(c(s, list(spike_seen = best$spike_seen)), problem, restart = FALSE))
    runs <- Filter(function(r) is.finite(run_value(r)) && !reaches_spike(r, problem), runs)
    history <- c(history, promising$trials, runs)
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
  g <- problem$objective(best$lambda, TRUE, held)[-1L][free]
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
# sub-problem `pin` (or from several, each in its own): phases 2-4 from it in that sub-problem, and in those
# where it may pin an end with an exponent raised to 1; continuation takes
# it into the others.  Where those runs agree,
# the best of them converged and in the estimate's own sub-problem, that is
# the refit; where they disagree or fail, the resample's optimum may lie
# elsewhere, and the full search runs too: the better of the two is the refit.
search_near <- function(problem, near, pin = "none") {
  # The estimate in its own sub-problem, and where an exponent had to be
  # raised to pin an end, there too; the others are the continuation's.
  # Several estimates (a list, pin one sub-problem each: the data fit's
  # local optima) are each started so.
  if (!is.list(near)) near <- list(near)
  own <- Map(function(lambda, at) {
    starts <- starts_from(lambda, problem, raise = TRUE)
    kept <- Filter(function(s) s$pin == at || isTRUE(s$raised), starts)
    if (any(vapply(kept, function(s) s$pin == at, NA))) kept else starts
  }, near, pin)
  found <- search_from(problem, unlist(own, recursive = FALSE))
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
  # sub-problem's best unknown) is a failure too; a further estimate's
  # optimum may be gone from the resample, and its run stall where it was.
  failed <- !all(vapply(found$runs[seq_along(own[[1L]])], function(r)
    is.finite(run_value(r)) && optimiser_converged(r, problem$settings), NA))
  agree <- !is.null(best) && optimiser_converged(best, problem$settings) &&
    !isTRUE(best$spike_seen) && best$pin %in% pin && !failed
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
      is.finite(problem$objective(s$lambda, FALSE, subproblems[[s$pin]]$sides,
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
