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

# For every set of shapes of the grid at once (its rows), the parameter
# sets the coarse pass compares: location and scale by least squares of
# the positions (coarse_positions) on T(u), with the support widened (by
# the factor widen beyond) to cover the data; and, in each sub-problem of
# `pins` whose ends these shapes may pin, the location and scale that
# sub-problem gives (its record's coarse).  Returns the sets on the
# standardised scale (lambdas, one per row) and their sub-problems (pins),
# shape by shape in the grid's order.
coarse_sets <- function(grid, param, template, pos, lo, hi, gap, pins, method, widen) {
  m <- pos$m
  k <- length(template)
  signs <- param_records[[param]]$scale_signs
  pieces <- list()
  # a piece of candidates: location and scale ab (2 x shapes) for units
  # `unit`, kept where the scale is finite and positive; `order` places
  # them among the others (shape, then sign, then sub-problem)
  add <- function(ab, unit, shape, order, pin) {
    ok <- is.finite(ab[2L, ]) & ab[2L, ] > 0
    if (!any(ok)) return()
    lambdas <- unit[, ok, drop = FALSE]
    a <- ab[1L, ok]
    b <- ab[2L, ok]
    lambdas[1L, ] <- a + b * lambdas[1L, ]
    lambdas[2L, ] <- if (param_records[[param]]$scale_power > 0) b * lambdas[2L, ] else lambdas[2L, ] / b
    pieces[[length(pieces) + 1L]] <<- list(lambdas = lambdas, pin = rep(pin, sum(ok)),
                                           key = shape[ok] * 1e3 + order)
  }
  for (j in seq_along(signs)) {
    unit <- matrix(template, k, nrow(grid))
    unit[3:k, ] <- t(grid)
    unit[1:2, ] <- c(0, signs[j])
    # each shape's validity, ends, finite densities there and T at the
    # shares, in one call
    info <- .Call(engine$qxe_coarse_shapes, param, unit, pos$at)
    valid <- which(info[1L, ] == 1)
    unit <- unit[, valid, drop = FALSE]
    ends <- info[2:3, valid, drop = FALSE]
    t_all <- info[-(1:5), valid, drop = FALSE]
    median_t <- t_all[m + 1L, ]
    t_all <- t_all[seq_len(m), , drop = FALSE]
    t_mean <- colSums(t_all) / m
    tc <- t_all - rep(t_mean, each = m)
    b <- colSums(tc * pos$zc) / colSums(tc^2)
    a <- pos$z_mean - b * t_mean
    # widen about the median so that the support covers [lo, hi]
    mid <- a + b * median_t
    grow <- pmax(1, ifelse(is.finite(ends[1L, ]), (mid - lo) / (mid - a - b * ends[1L, ]), 1),
                 ifelse(is.finite(ends[2L, ]), (hi - mid) / (a + b * ends[2L, ] - mid), 1))
    open <- is.finite(b) & b > 0 & is.finite(grow) & grow > 0
    grow <- grow * ifelse(grow > 1, widen, 1)
    ab <- rbind(mid - grow * (mid - a), b * grow)
    ab[2L, !open] <- NA
    add(ab, unit, valid, 10 * j, "none")
    pinnable <- is.finite(ends)
    if (method == "mle") pinnable <- pinnable & info[4:5, valid, drop = FALSE] == 1
    for (p in seq_along(pins)) {
      sub <- subproblems[[pins[p]]]
      allowed <- apply(pinnable[sub$sides, , drop = FALSE], 2L, all)
      if (!any(allowed)) next
      ab <- sub$coarse(t_all[, allowed, drop = FALSE], ends[, allowed, drop = FALSE], pos$z,
                       lo, hi, gap)
      add(ab, unit[, allowed, drop = FALSE], valid[allowed], 10 * j + p, pins[p])
    }
  }
  if (!length(pieces)) return(list(lambdas = matrix(numeric(0), 0L, k), pins = character(0)))
  key <- unlist(lapply(pieces, `[[`, "key"))
  at <- order(key)
  list(lambdas = t(do.call(cbind, lapply(pieces, `[[`, "lambdas")))[at, , drop = FALSE],
       pins = unlist(lapply(pieces, `[[`, "pin"))[at])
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
  cands <- coarse_sets(grid, param, template, at, problem$lo, problem$hi, problem$pin_gap,
                       problem$pins, problem$method, problem$settings$coarse_widen)
  # Fixed location or scale: put back the user's values.
  if (length(free) < length(template))
    cands$lambdas[, -free] <- rep(template[-free], each = nrow(cands$lambdas))
  screen <- screened(cands, problem)
  cands <- screen$cands
  values <- values_at(cands, small)
  kind <- problem$data$kind
  open_starts <- problem$control$starts * problem$settings$open_scale[[kind]]
  pinned_starts <- max(1L, problem$control$starts %/% problem$settings$pinned_divisor[[kind]])
  list(starts = best_distinct(cands, values, open_starts, pinned_starts,
                              problem$settings, param, problem$settings$held_spread[[kind]]),
       evaluations = nrow(cands$lambdas) + screen$evaluations)
}

# The candidates (lambdas, one per row, and their pins) at rows `keep`.
candidates_at <- function(cands, keep) {
  list(lambdas = cands$lambdas[keep, , drop = FALSE], pins = cands$pins[keep])
}

# The objective of a problem at each of the candidates, in one engine
# call (a value does not depend on the sub-problem).
values_at <- function(cands, problem) {
  if (!nrow(cands$lambdas)) return(numeric(0))
  at <- method_objective_sets(problem$data, problem$param, problem$method, problem$control)
  at(cands$lambdas)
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
  pins <- cands$pins
  keep <- logical(length(pins))
  for (pin in unique(pins)) {
    of_kind <- which(pins == pin & is.finite(rough))
    room <- max(settings$screen_least, ceiling(settings$screen_share * length(of_kind)))
    keep[of_kind[order(rough[of_kind])][seq_len(min(room, length(of_kind)))]] <- TRUE
  }
  list(cands = candidates_at(cands, keep), evaluations = length(pins))
}

# The best few coarse candidates of each sub-problem, distinct in the
# shapes that matter (param_records' distinct): the open sub-problem gets
# `starts` of them, each pinned one pinned_starts.  A pinned sub-problem
# tells the exponents of the sides it holds apart on a wider spread
# (held_spread, the data kind's): a pinned likelihood keeps them at 1 or
# more, which spread_shapes squeezes into less than distinct_start; a
# sub-problem that holds every shape (FMKL's and RS's both-ends), on
# both_spread at least where its best candidate is within both_near of the
# best.
best_distinct <- function(cands, values, starts, pinned_starts, settings, param,
                          held_spread = settings$shape_spread) {
  chosen <- list()
  pins <- cands$pins
  record <- param_records[[param]]
  lead <- min(Inf, values[is.finite(values)])
  for (sub in subproblems) {
    of_kind <- which(pins == sub$name & is.finite(values))
    of_kind <- of_kind[order(values[of_kind])]
    room <- if (length(sub$sides)) pinned_starts else starts
    held <- unique(record$exponent[sub$sides]) - 2L  # their places among the shapes
    # (a sub-problem holding every shape, near the best: see both_spread)
    every <- length(of_kind) && length(held) == length(record$distinct(cands$lambdas[of_kind[1L], ])) &&
      values[of_kind[1L]] <= lead + settings$both_near * max(1, abs(lead))
    spread <- if (every) max(held_spread, settings$both_spread) else held_spread
    taken <- list()
    for (i in of_kind) {
      lambda <- cands$lambdas[i, ]
      p <- record$distinct(lambda)
      s <- spread_shapes(p, settings)
      s[held] <- p[held] / (spread + abs(p[held]))
      if (any(vapply(taken, function(t) max(abs(t - s)) < settings$distinct_start, NA))) next
      taken <- c(taken, list(s))
      chosen <- c(chosen, list(list(lambda = lambda, pin = pins[i])))
      if (length(taken) >= room) break
    }
  }
  chosen
}
