# Fitting a parameter set to data: argument checks, the scale on which the
# optimiser works, starting points, and the qx_fit object.
#
# Every optimisation works on standardised data z = (x - centre) / spread, where
# the parameters are of order one, and the scale parameter enters through
# its logarithm.  A parameter set for z maps back to x exactly, since each
# family is closed under x = a + b z with b > 0.

qx_par_names <- list(fmkl = paste0("l", 1:4), rs = paste0("l", 1:4),
                     fm5 = paste0("l", 1:5),
                     vsk = c("alpha", "beta", "delta", "lambda"))

# Positions of the shape parameters (the exponents), which shape.bound limits.
qx_shape_index <- list(fmkl = 3:4, rs = 3:4, fm5 = 3:4, vsk = 4L)

# Whether any of values has reached the bound, up to the optimiser's last
# steps towards it.
reaches_bound <- function(values, bound) any(abs(values) >= bound * (1 - 1e-6))
at_shape_bound <- function(lambda, param, shape.bound) {
  reaches_bound(lambda[qx_shape_index[[param]]], shape.bound)
}

fewest_distinct <- 5L  # fewer distinct values cannot pin down four or five parameters

check_fit_data <- function(x, na.rm) {
  if (!is.numeric(x) || is.factor(x))
    stop("argument 'x' must be a numeric vector", call. = FALSE)
  x <- as.vector(x, "double")
  if (anyNA(x)) {
    if (!na.rm)
      stop("argument 'x' contains NA or NaN values: remove them or use na.rm = TRUE",
           call. = FALSE)
    x <- x[!is.na(x)]
  }
  if (any(is.infinite(x)))
    stop("argument 'x' contains infinite values", call. = FALSE)
  distinct <- length(unique(x))
  if (distinct == 1L)
    stop("argument 'x' is constant: no distribution of this family fits it",
         call. = FALSE)
  if (distinct < fewest_distinct)
    stop(sprintf("argument 'x' has %d distinct values; at least %d are needed",
                 distinct, fewest_distinct), call. = FALSE)
  x
}

# Censored and grouped data without exact values: data that every
# parameter set can fit ever better without reaching a maximum (every value
# censored on one side: the likelihood rises towards 1 as the law moves past
# them), and data whose nonparametric estimate has fewer cells (values with
# mass) than one more than the parameters fitted, which then cannot be
# identified (k cells give k - 1 free probabilities).
check_identified <- function(data, fitted) {
  if (data$kind == "exact" || length(data$exact)) return(invisible())
  if (all(is.infinite(data$left)) || all(is.infinite(data$right))) {
    side <- if (all(is.infinite(data$left))) c("left", "below") else c("right", "above")
    stop(sprintf(paste("argument 'x': every observation is %s-censored, so the likelihood",
                       "rises towards 1 as the distribution moves %s them all, and has no",
                       "maximum: no fit exists"), side[1L], side[2L]), call. = FALSE)
  }
  # (grouped data's bins are disjoint: each non-empty one is a cell)
  cells <- if (data$kind == "grouped") length(data$interval_w) else {
    pos <- plotting_positions(data)
    sum(pos$zw > search_settings$cell_mass * sum(pos$zw))
  }
  if (cells <= fitted) {
    what <- if (data$kind == "grouped") c("non-empty bin", "") else
      c("cell", " with mass in the data's nonparametric estimate")
    stop(sprintf(paste("argument 'x' has %d %s%s%s, which give %d free probabilit%s, fewer than",
                       "the %d parameters fitted: they are not identified; fix some in",
                       "'fixed', or give finer data"), cells, what[1L],
                 if (cells == 1L) "" else "s", what[2L], cells - 1L, if (cells == 2L) "y" else "ies",
                 fitted), call. = FALSE)
  }
  invisible()
}

# Centre and spread for standardising, from what the data say about the
# distribution's body: the median and IQR of the exact values (robust to
# heavy tails, falling back to the standard deviation when half the data
# are tied); for censored and grouped data, those of the Turnbull estimate's
# masses that are located (plotting_positions), never the censoring limits
# themselves, which may lie anywhere in a tail (1e31 for a value censored
# where 1 - F is 1e-300).
# (A numeric vector is taken as exact values: value_scale.)
data_scale <- function(data) {
  if (is.numeric(data)) return(value_scale(data))
  if (data$kind == "exact") return(value_scale(data_values(data)))
  pos <- plotting_positions(data)
  z <- pos$z[pos$located]
  share <- cumsum(pos$zw[pos$located]) / sum(pos$zw[pos$located])
  quartiles <- z[findInterval(c(0.25, 0.5, 0.75), share, left.open = TRUE) + 1L]
  spread <- quartiles[3L] - quartiles[1L]
  if (!(spread > 0)) {
    if (length(z) < 2L) return(value_scale(data_values(data)))
    spread <- stats::sd(z)
  }
  c(centre = quartiles[2L], spread = spread)
}
value_scale <- function(x) {
  centre <- stats::median(x)
  spread <- stats::IQR(x)
  if (!(spread > 0)) spread <- stats::sd(x)
  c(centre = centre, spread = spread)
}

check_start <- function(start, param) {
  if (is.null(start)) return(NULL)
  if (is.list(start)) start <- unlist(start)
  if (!is.numeric(start) || length(start) != qx_npar[[param]] || anyNA(start))
    stop(sprintf("argument 'start' must be %d numbers for param = \"%s\"",
                 qx_npar[[param]], param), call. = FALSE)
  start <- as.vector(start, "double")
  if (!valid_lambda(start, param))
    stop("argument 'start' does not define a distribution: see ?qx_valid", call. = FALSE)
  start
}

check_shape_bound <- function(shape.bound) {
  if (!is.numeric(shape.bound) || length(shape.bound) != 1L || is.na(shape.bound) ||
      shape.bound <= 0)
    stop("argument 'shape.bound' must be a single positive number", call. = FALSE)
  as.double(shape.bound)
}

qx_fit_methods <- c("mle", "lmom", "mps", "qls", "moments", "percentile", "distance")
iterative_methods <- c("mle", "mps", "qls", "distance")

# The user's fixed parameters, checked: a named double vector (NULL for none).
check_fixed <- function(fixed, param) {
  if (is.null(fixed)) return(NULL)
  if (is.list(fixed)) fixed <- unlist(fixed)
  names_ok <- qx_par_names[[param]]
  if (!is.numeric(fixed) || !length(fixed) || is.null(names(fixed)) ||
      any(!nzchar(names(fixed))))
    stop(sprintf("argument 'fixed' must be a named numeric vector, e.g. c(%s = 0)",
                 names_ok[1L]), call. = FALSE)
  unknown <- setdiff(names(fixed), names_ok)
  if (length(unknown))
    stop(sprintf("argument 'fixed': %s not among the parameters %s of param = \"%s\"",
                 paste(sQuote(unknown, FALSE), collapse = ", "),
                 paste(names_ok, collapse = ", "), param), call. = FALSE)
  if (anyDuplicated(names(fixed)))
    stop("argument 'fixed' names a parameter twice", call. = FALSE)
  if (any(!is.finite(fixed)))
    stop("argument 'fixed' must hold finite values", call. = FALSE)
  if (length(fixed) == length(names_ok))
    stop("argument 'fixed' fixes every parameter: nothing is left to fit", call. = FALSE)
  fixed <- setNames(as.vector(fixed, "double"), names(fixed))
  fixed[names_ok[names_ok %in% names(fixed)]]
}

# Fit a distribution to data
qx_fit <- function(x, param = "fmkl",
                   method = c("mle", "lmom", "mps", "qls", "moments", "percentile", "distance"),
                   start = NULL, fixed = NULL, weights = NULL, control = list(),
                   shape.bound = 25, na.rm = FALSE, ...) {
  call <- match.call()
  if (is.character(param) && length(param) > 1L)
    return(qx_fit_table(call, parent.frame()))
  param <- match_param(param)
  method <- check_choice(method, qx_fit_methods, "method")
  if (...length())
    stop(sprintf("unused argument(s) %s", paste(names(list(...)), collapse = ", ")),
         call. = FALSE)
  if (!is.logical(na.rm) || length(na.rm) != 1L || is.na(na.rm))
    stop("argument 'na.rm' must be TRUE or FALSE", call. = FALSE)
  input <- check_fit_input(x, na.rm)
  if (input$kind != "exact" && method != "mle")
    stop(sprintf("argument 'method': censored and grouped data are fitted by \"mle\", not \"%s\"",
                 method), call. = FALSE)
  if (input$kind == "grouped" && !is.null(weights))
    stop("argument 'weights' is not used with grouped data: the counts weight the bins",
         call. = FALSE)
  weights <- check_weights(weights, if (is.null(input$keep)) input$rows else length(input$keep))
  if (!is.null(weights) && !is.null(input$keep)) weights <- weights[input$keep]
  start <- check_start(start, param)
  fixed <- check_fixed(fixed, param)
  shape.bound <- check_shape_bound(shape.bound)
  if (!is.list(control))
    stop("argument 'control' must be a list", call. = FALSE)
  # The direct methods check their own settings (fit_<method>); the
  # iterative ones share the optimiser's.
  if (method %in% iterative_methods) control <- check_control(control)
  if (!(method %in% iterative_methods)) {
    if (!is.null(fixed))
      stop("argument 'fixed' applies to the iterative methods: \"mle\", \"mps\", \"qls\", \"distance\"",
           call. = FALSE)
    fit <- fit_direct(input$stored, param, method, weights, shape.bound, control)
  } else {
    if (!is.null(start) && !in_fitting_region(start, param))
      stop("argument 'start': l5 must lie in [-1, 1] for the iterative methods", call. = FALSE)
    fit <- fit_iterative(input, param, method, start, fixed, weights, control, shape.bound)
  }
  out <- fit_object(fit, input, param, method, weights, fixed, control, shape.bound, call)
  if (length(out$notes))
    warning(paste0("qx_fit: ", paste(out$notes, collapse = "; ")), call. = FALSE)
  out
}

# The qx_fit object of a method's result `fit`: its log-likelihood and
# the notes on the support taken on the data themselves, and an NA
# covariance with its reason where the method gives none.
fit_object <- function(fit, input, param, method, weights, fixed, control, shape.bound,
                       call) {
  lambda <- setNames(fit$estimate, qx_par_names[[param]])
  data <- if (is.null(fit$internal)) fit_data(input, weights) else fit$internal
  loglik <- data_loglik(data, input, weights, lambda, param)
  notes <- c(fit$notes, support_notes(data, lambda, param))
  vcov <- fit$vcov
  se_reason <- NULL
  if (is.null(vcov) || !is.matrix(vcov)) {
    free <- setdiff(qx_par_names[[param]], names(fixed))
    se_reason <- if (is.null(fit$se_reason)) "standard errors are not available" else fit$se_reason
    vcov <- no_vcov(free, se_reason)
  }
  structure(list(estimate = lambda, param = param, method = method,
                 data = input$stored, weights = weights, fixed = fixed,
                 n = if (input$kind == "grouped") sum(input$stored$counts) else input$rows,
                 loglik = loglik, objective = fit$objective,
                 vcov = vcov, se_reason = se_reason,
                 convergence = as.integer(fit$convergence), message = fit$message,
                 notes = notes, candidates = fit$candidates,
                 evaluations = as.integer(fit$evaluations),
                 approximate = fit$approximate, control = control,
                 pin = if (is.null(fit$pin)) "none" else fit$pin,
                 shape.bound = shape.bound, unbounded_path = isTRUE(fit$unbounded_path),
                 call = call),
            class = "qx_fit")
}

# log-likelihood of fit data at lambda: exact values by dqx (so that logLik
# is sum(w * dqx(x, log = TRUE))), intervals by the engine's log-scale
# differences.
data_loglik <- function(data, input, weights, lambda, param) {
  lambda <- unname(lambda)
  exact <- if (input$kind == "exact") {
    w <- if (is.null(weights)) 1 else weights
    sum(w * dqx(input$stored, lambda, param, log = TRUE))
  } else if (length(data$exact)) sum(data$exact_w * dqx(data$exact, lambda, param, log = TRUE))
  else 0
  if (!length(data$left)) return(exact)
  empty <- numeric(0)
  exact + .Call(engine$qxe_loglik, param, lambda, empty, empty, data$left, data$right,
                data$interval_w, FALSE)
}

# Notes on observations the fitted support leaves out (any method): exact
# values outside it, and censored ones it gives probability 0 (the
# feasible set of support_bounds).  Observations are counted with their
# weights, ties included.
support_notes <- function(data, lambda, param) {
  ends <- qqx(c(0, 1), unname(lambda), param)
  outside <- sum(c(data$exact_w, data$interval_w)[!covers(ends, observation_bounds(data))])
  if (outside == 0) return(character(0))
  sprintf("the fitted support [%s, %s] leaves out %s observation(s): their likelihood is 0",
          format(ends[1L]), format(ends[2L]), format(outside))
}

# The non-iterative methods, each in its own function fit_<method>(x, param,
# weights, shape.bound, control).  Integer weights are taken as
# replications where a method does not take weights itself.
fit_direct <- function(x, param, method, weights, shape.bound, control) {
  f <- get0(paste0("fit_", method), mode = "function")
  if (is.null(f))
    stop(sprintf("argument 'method': \"%s\" is not available in this version", method),
         call. = FALSE)
  if ("weights" %in% names(formals(f)))
    return(f(x, param, weights, shape.bound, control))
  if (!is.null(weights)) {
    if (any(weights != round(weights)))
      stop(sprintf("argument 'weights': method \"%s\" takes whole-number weights only", method),
           call. = FALSE)
    x <- rep(x, weights)
  }
  f(x, param, shape.bound)
}

# What a spike makes unbounded, for messages.
unbounded_what <- function(method) if (method == "mps") "product of spacings" else "likelihood"

`%||%` <- function(a, b) if (is.null(a)) b else a

# Iterative fit on standardised data, mapped back to the data's scale.
# near: NULL, or a refit's estimate (on the data's scale), found in the
# sub-problem near_pin (or a list of them, near_pin one sub-problem each),
# from which the search starts (search_near); a refit
# has no standard errors.
fit_iterative <- function(input, param, method, start, fixed, weights, control, shape.bound,
                          near = NULL, near_pin = "none") {
  raw <- fit_data(input, weights)
  check_identified(raw, qx_npar[[param]] - length(fixed))
  scaled <- standardised_problem(raw, param, method, start, fixed, control, shape.bound, near)
  problem <- scaled$problem
  res <- optimise_fit(problem, scaled$start, scaled$near, near_pin)
  best <- res$best
  chosen <- scaled$on_data_scale(best$lambda)
  lambda_z <- best$lambda
  lambda <- chosen$lambda
  objective <- chosen$objective
  if (!is.finite(objective))
    stop(sprintf(paste("the %s overflows on the data's scale (spread %s): rescale the data,",
                       "e.g. x / %s, and the estimate back"),
                 objective_names[[method]], format(scaled$spread, digits = 3),
                 format(signif(scaled$spread, 1))), call. = FALSE)
  limited <- best$status == "limit"
  converged <- fit_converged(best, problem, limited)
  if (!is.null(near)) {
    return(list(estimate = lambda, objective = objective, converged = converged,
                pin = best$pin, internal = raw))
  }
  sides <- subproblems[[best$pin]]$sides
  unbounded <- method == "mle" && (isTRUE(best$spike_seen) ||
                                   vanishing_weight_at_pin(lambda_z, param, sides, problem))
  # held off a spike on the values, but on one at a pinned end: no bounded maximum
  spike_at_end <- method == "mle" && isTRUE(best$spike_seen) &&
    any(held_end_density(lambda_z, param, sides) > problem$spike_density)
  free <- problem$free
  vcov <- iterative_vcov(res, lambda_z, param, method, shape.bound, free,
                         qx_par_names[[param]][free], problem$data, scaled$spread, unbounded)
  notes <- iterative_notes(best, lambda, param, method, shape.bound, raw$kind, converged,
                           limited, unbounded, spike_at_end)
  cand <- candidates_on_data_scale(res$candidates, param, method, raw, scaled$centre,
                                   scaled$spread)
  list(estimate = lambda, objective = objective, vcov = vcov$vcov, se_reason = vcov$reason,
       convergence = if (converged) 0L else if (best$convergence == 0) 1L else best$convergence,
       message = iterative_message(best, res, method, raw$kind, converged),
       evaluations = res$evaluations, candidates = cand,
       approximate = NA, notes = notes, internal = raw, pin = best$pin,
       unbounded_path = unbounded && (!isTRUE(best$spike_seen) || spike_at_end))
}

# The fit problem of raw fit data standardised on their centre and spread
# (data_scale), with the user's start and a refit's estimate on that scale,
# and on_data_scale(lambda_z): a standardised parameter set on the data's
# scale, list(lambda, objective), the objective there by the raw data.
standardised_problem <- function(raw, param, method, start, fixed, control, shape.bound,
                                 near) {
  sc <- data_scale(raw)
  centre <- sc[["centre"]]
  spread <- sc[["spread"]]
  data <- standardise_data(raw, centre, spread)
  z <- standardised_inputs(param, centre, spread, fixed, start, control, near)
  obj_raw <- method_objective(raw, param, method, z$control)
  # A support end on an extreme stays on (or just beyond) it on this scale.
  on_data_scale <- function(lambda_z) {
    lambda <- cover_exactly(affine_lambda(lambda_z, param, centre, spread), param,
                            support_bounds(raw))
    list(lambda = lambda, objective = obj_raw(unname(lambda), FALSE))
  }
  settings <- if (is.null(near)) search_settings else refit_settings
  # A spike's density bound is settings$spike_density per IQR of the values
  # the data mention, whatever the scale they are standardised on.
  spike <- settings$spike_density * (spread / value_scale(data_values(raw))[["spread"]])
  problem <- fit_problem(data, param, method, z$template, z$free, z$control, shape.bound,
                         settings, judge = function(lambda_z) on_data_scale(lambda_z)$objective,
                         spike_density = spike)
  list(problem = problem, start = z$start, near = z$near, on_data_scale = on_data_scale,
       centre = centre, spread = spread)
}

# Whether the search's best run is an optimum.  The Kolmogorov-Smirnov
# distance is not smooth: its optimiser stops at a kink, which nlminb
# reports as false convergence.  A run stopped by an iteration or
# evaluation limit (limited) has not converged, whatever lies nearby.
fit_converged <- function(best, problem, limited) {
  control <- problem$control
  optimiser_converged(best, problem$settings) ||
    (problem$method == "distance" && control$distance == "ks" && is.finite(best$value)) ||
    (!limited && no_better_nearby(problem$objective, best$lambda, problem$free,
                                  length(data_values(problem$data)), problem$settings))
}

# The notes of an iterative fit: what the user should know of the optimum
# reported (lambda, on the data's scale) and of the search's best run.
iterative_notes <- function(best, lambda, param, method, shape.bound, kind, converged,
                            limited, unbounded, spike_at_end = FALSE) {
  notes <- character(0)
  if (!converged)
    notes <- c(notes, sprintf("the optimiser did not converge (%s)%s", best$message,
                              if (limited) "; raise maxit and eval.max in 'control'" else ""))
  if (reaches_bound(lambda[qx_shape_index[[param]]], shape.bound))
    notes <- c(notes, sprintf("a shape parameter is on the optimisation region's bound shape.bound = %g",
                              shape.bound))
  ranged <- param_records[[param]]$ranged
  if (!is.null(ranged) && reaches_bound(lambda[ranged$index], ranged$bound))
    notes <- c(notes, ranged$note)
  # advice only of what this data kind allows: mps takes exact data alone
  other_method <- if (kind == "exact") "; method = \"mps\" fits such data" else ""
  if (method == "mle" && isTRUE(best$spike_seen) && !spike_at_end)
    notes <- c(notes, paste0("the likelihood is unbounded (a spike forms on one observation); ",
                             "the best bounded maximum is reported", other_method))
  else if (unbounded)
    notes <- c(notes, paste0("the likelihood is unbounded (the density at the pinned support end ",
                             "grows without bound as a term's weight vanishes); the point reported ",
                             "is where the optimiser stopped",
                             if (nzchar(other_method)) other_method
                             else "; FMKL (param = \"fmkl\") has no such path"))
  if (method == "mps" && isTRUE(best$spike_seen))
    notes <- c(notes, paste("the product of spacings is unbounded (a spike forms on tied",
                            "observations, whose terms are densities); the best bounded",
                            "maximum is reported"))
  notes
}

# The fit's message: the optimiser's where it did not converge, else
# "converged" with the sub-problem's own words and a spike set aside.
iterative_message <- function(best, res, method, kind, converged) {
  pinned <- subproblems[[best$pin]]$message(kind)
  if (!converged) best$message else
    paste0("converged", if (nzchar(pinned)) paste0("; ", pinned),
           if (res$spike_seen && !isTRUE(best$spike_seen))
             sprintf("; a spike on one observation, where the %s is unbounded, was set aside",
                     unbounded_what(method)))
}

# The user's fixed values, start, control$near and a refit's estimate,
# mapped to the standardised scale (x - centre) / spread: returns the
# template (fixed values in place), the free parameters, and the start,
# the control and the estimate so mapped.
standardised_inputs <- function(param, centre, spread, fixed, start, control, near) {
  k <- qx_npar[[param]]
  names_all <- qx_par_names[[param]]
  template <- rep(0, k)
  free <- seq_len(k)
  to_z <- function(lambda) unname(affine_lambda(lambda, param, -centre / spread, 1 / spread))
  if (!is.null(fixed)) {
    at <- match(names(fixed), names_all)
    full <- replace(rep(NA_real_, k), at, fixed)
    template[at] <- to_z(full)[at]
    free <- setdiff(free, at)
  }
  if (!is.null(start)) {
    if (!is.null(fixed)) start[match(names(fixed), names_all)] <- fixed
    start <- to_z(start)
    if (!isTRUE(valid_lambda(start, param)))
      stop("argument 'start' with the fixed values does not define a distribution", call. = FALSE)
  }
  if (!is.null(control$near)) {
    extra <- unname(control$near)
    if (length(extra) != k || !isTRUE(valid_lambda(extra, param)))
      stop(sprintf("argument 'control$near' must be a parameter set of param = \"%s\"", param),
           call. = FALSE)
    if (!is.null(fixed)) extra[match(names(fixed), names_all)] <- fixed
    extra <- to_z(extra)
    control$near <- if (isTRUE(valid_lambda(extra, param))) extra
  }
  if (!is.null(near)) near <- if (is.list(near)) lapply(near, to_z) else to_z(near)
  list(template = template, free = free, start = start, control = control, near = near)
}

# Standard errors of an iterative fit in the free parameters, carried to
# the data's scale: an se_record.
iterative_vcov <- function(res, lambda_z, param, method, shape.bound, free, free_names, data,
                           spread, unbounded) {
  best <- res$best
  reason <- no_se_reason(lambda_z, param, method, shape.bound, subproblems[[best$pin]]$sides)
  if (is.null(reason) && (isTRUE(best$spike_seen) || unbounded))
    reason <- sprintf("the %s is unbounded, so standard errors do not exist", unbounded_what(method))
  V <- NULL
  if (is.null(reason)) {
    V <- if (method == "qls") qls_covariance(data, lambda_z, param, free) else
      hessian_covariance(function(l) res$objective(l, TRUE)[-1L][free], lambda_z, free)
    if (is.null(V)) reason <- not_positive_definite(if (method == "qls") "least-squares matrix"
                                                     else "observed information")
  }
  if (is.null(V)) se_record(NULL, reason) else
    vcov_on_data_scale(V, param, spread, free, free_names)
}

# The candidates on the data's scale, each objective on the data of its
# stage (the thinned samples carry the weight of the values they stand for).
candidates_on_data_scale <- function(cand, param, method, raw, centre, spread) {
  if (!nrow(cand)) return(cand)
  names_all <- qx_par_names[[param]]
  sets <- as.matrix(cand[, names_all, drop = FALSE])
  cand[, names_all] <- t(apply(sets, 1L, affine_lambda, param = param, a = centre, b = spread))
  cand$objective <- objective_on_data_scale(cand$objective, method, raw, spread)
  cand
}

objective_names <- c(mle = "log-likelihood", mps = "product of spacings",
                     qls = "quantile least-squares objective", distance = "distance")

# Whether the likelihood is unbounded along a path from a fit whose
# support ends `sides` (its sub-problem record's) are pinned: where a
# pinned side's term has an exponent of 1 or more and the other term's
# weight may vanish (VSK's delta, FM5's l5 at +-1, RS's other exponent at
# 0), the density at that end is 1/Q'(end), which is that weight's share of
# Q' there, and grows without bound as the weight goes to 0, while the
# other observations keep a finite density.
vanishing_weight_at_pin <- function(lambda, param, sides, problem) {
  if (problem$method != "mle") return(FALSE)
  f <- common_form(lambda, param)
  for (side in sides) {
    w <- if (side == 1L) f$w1 else f$w2
    p <- if (side == 1L) f$p1 else f$p2
    other_weight <- param_records[[param]]$other_weight[side]
    if (!is.na(other_weight) && w != 0 && p >= 1 && other_weight %in% problem$free) return(TRUE)
  }
  FALSE
}

# The density at each support end of `sides` (1 lower, 2 upper) held on an
# extreme, as the pinned likelihood takes it: its limit at the end,
# 1 / Q'.  With Q' = w1 u^(p1 - 1) + w2 (1 - u)^(p2 - 1) and the held side's
# exponent 1 or more (or its term absent), Q'(0) is w2 (+ w1 where p1 = 1),
# and Q'(1) likewise.  Where a term's weight vanishes this limit grows
# without bound, while the density a few ulps inside the end, at the
# value, may still be small: a spike of no width on the end.
held_end_density <- function(lambda, param, sides) {
  f <- common_form(lambda, param)
  slope <- c(f$w2 + if (f$p1 == 1) f$w1 else 0, f$w1 + if (f$p2 == 1) f$w2 else 0)
  1 / slope[sides]
}

# An objective on standardised data (x - centre) / spread as it is on the
# data: the density scales by 1/spread, spacings not at all (but the
# density that stands in for a tie does), squares by spread^2.
objective_on_data_scale <- function(value, method, data, spread) {
  switch(method,
    mle = value + sum(data$exact_w) * log(spread),
    mps = value + sum(data$exact_w - 1) * log(spread),
    qls = value * spread^2,
    distance = value)
}
