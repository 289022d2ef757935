# The coarse pass, phase 1 of the search: candidates over the whole shape
# plane (the settings' grid), location and scale for each by least squares
# on the plotting positions, in every sub-problem the data allow (each
# sub-problem's record places its own), ranked by the objective in one
# engine call on a thinned sample; the best few of each sub-problem,
# distinct in their shapes, are the stages' starts.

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
# location and scale by least squares of the positions (coarse_positions)
# on T(u), with the support widened (by the factor widen beyond) to cover
# the data; and, in each sub-problem of `pins` whose ends these shapes may
# pin, the location and scale that sub-problem gives (its record's coarse).
# Returns a list of (lambda, pin) on the standardised scale.
coarse_sets <- function(shapes, param, template, pos, lo, hi, gap, pins, method, widen) {
  out <- list()
  m <- pos$m
  z <- pos$z
  z_mean <- pos$z_mean
  zc <- pos$zc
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
    # (each value's quantile is its own: one call; unit is valid, so the
    # engine takes it as it is, as qqx would)
    t <- .Call(engine$qxe_quantile, pos$at, param, unit, TRUE, FALSE)
    if (is.null(t)) t <- qqx(pos$at, unit, param)
    median_t <- t[m + 1L]
    t <- t[seq_len(m)]
    ends <- support_ends(unit, param)
    pinnable <- if (length(pins) && any(is.finite(ends))) pinnable_ends(unit, param, method, ends)
                else c(FALSE, FALSE)
    t_mean <- sum(t) / m
    tc <- t - t_mean
    b <- sum(tc * zc) / sum(tc^2)
    if (is.finite(b) && b > 0) {
      a <- z_mean - b * t_mean
      # widen about the median so that the support covers [lo, hi]
      mid <- a + b * median_t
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

# The positions z at shares u, as every shape's least squares takes them:
# their centred values and mean, computed once for the whole grid, and the
# shares at which T is wanted (u and the median).
coarse_positions <- function(z, u) {
  m <- length(z)
  z_mean <- sum(z) / m
  list(m = m, z = z, z_mean = z_mean, zc = z - z_mean, at = c(u, 0.5))
}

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
  at <- coarse_positions(pos$z, u)
  cands <- unlist(lapply(seq_len(nrow(grid)), function(i)
    coarse_sets(grid[i, ], param, template, at, problem$lo, problem$hi, problem$pin_gap,
                problem$pins, problem$method, problem$settings$coarse_widen)),
  recursive = FALSE)
  # Fixed location or scale: put back the user's values.
  if (length(free) < length(template))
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
