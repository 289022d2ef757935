# The search's settings: the user's control list (few, documented in
# ?qx_fit: starts, maxit, eval.max, rel.tol, trace, and the methods' own
# distance, u, coarse, near) and search_settings, every tuning number of
# the search in one list, each with what it trades; a refit overrides some.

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
  screen_size = 40L,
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
  give_up_after = 12L,
  # ... or 6 for a likelihood run whose gradient is differenced (both ends
  # pinned), each of whose evaluations costs several passes
  give_up_differenced = 6L,
  # Each likelihood run in the open sub-problem scales its coordinates by the
  # objective's curvature at its start (curvature_scale), from gradients a
  # relative scale_step apart, the scales no more than scale_range apart.
  # It costs a gradient per coordinate and, on the data, an unscaled run
  # from where it ends, and saves nlminb most of its first, badly scaled
  # steps (a fit of 1000 values: 26 evaluations on them in place of 73).
  scaled_runs = TRUE,
  scale_step = 1e-4,
  scale_range = 1e4,
  same_point = 1e-3,       # parameter sets (standardised) this close are one optimum
  # A run on a thinned sample this close to an optimum a run of its
  # sub-problem reached there is stopped (stop_rules): the stage only
  # chooses the next one's starts, and the two would be carried as one.
  reached_point = 1e-3,
  # ... and once this many runs of a sub-problem have so ended on an optimum
  # reached already, its remaining starts are not run on that sample: the
  # coarse pass ranked them lower, and the starts ahead of them agree.
  agree_repeats = 1L,
  same_value = 1e-7,       # objectives this close (relative) are one optimum's
  distinct_start = 0.2,    # coarse starts closer than this (spread_shapes) lead to one optimum
  # ... on the scale p / (shape_spread + |p|), which opens out the shapes
  # below it, where the law changes fastest, and closes up larger ones
  shape_spread = 0.25,
  # ... and, in a pinned sub-problem, the exponents of the held sides on
  # p / (held_spread + |p|).  At 1 or more (a pinned likelihood's) the
  # shapes' spread counts the grid's 1.2 ... 12 as one kind; censored and
  # grouped data, whose pinned candidates the coarse pass ranks less well,
  # count them as three or four, so that their pinned starts differ there
  # (wider would spend them on neighbours).  Exact data keep the narrow
  # spread: their pinned starts rank well, and on an unbounded sample more
  # of them are runs given up (n = 1000: 15 % more time).
  held_spread = c(exact = 0.25, censored = 3, grouped = 3),
  # ... but a sub-problem that holds every shape (FMKL's and RS's both-ends;
  # VSK's and FM5's keep delta and l5 free to tell starts apart), on this
  # one for every kind of data: on the narrow spread its starts were
  # all one (1.2, 1.2), and a bounded sample's optimum with an exponent on
  # the shape bound (FMKL (0, 1, 1.5, 1.5), n = 500: l4 = 25) went unseen.
  # Where its best coarse candidate is within both_near (relative) of the
  # best: on a bounded sample it leads or is a few per cent behind, on an
  # unbounded one (n = 1000, l4 = -0.2) 25-50 % behind, where its further
  # runs would be given up at a cost.
  both_spread = 3,
  both_near = 0.05,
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
