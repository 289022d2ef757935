# qx_reg(): the model frame, the search (R/reg-search.R) on the scaled
# problem, what is said of the result, and the fit object.

# Regression with location and log-scale linear in covariates
qx_reg <- function(formula, data, scale = ~ 1, param = "fmkl", weights, subset, na.action,
                   offset, fixed = NULL, support = c("regular", "unbounded", "free"),
                   shape.bound = 25, model = TRUE, ...) {
  call <- match.call()
  if (...length())
    stop(sprintf("unused argument(s) %s", paste(names(list(...)), collapse = ", ")),
         call. = FALSE)
  param <- match_param(param)
  support <- match.arg(support)
  shape.bound <- check_shape_bound(shape.bound)
  mf <- reg_model_frame(call, formula, scale, parent.frame())
  design <- reg_design(mf, formula, scale)
  if (sum(design$w > 0) < ncol(design$X) + ncol(design$Z) + 2L)
    stop("argument 'formula': too few observations for the parameters", call. = FALSE)
  m <- reg_model(design, param)
  m$support <- support
  m$shape.bound <- shape.bound
  fixed <- reg_check_fixed(fixed, m$names)
  box <- reg_shape_box(param, shape.bound, support)
  out_of_box <- names(fixed) %in% m$names[m$shapes] &
    (fixed < box$lower[names(fixed)] | fixed > box$upper[names(fixed)])
  if (any(out_of_box))
    stop(sprintf(paste("argument 'fixed': %s outside the shapes' range [%s] of support = \"%s\""),
                 names(fixed)[out_of_box][1L],
                 paste(box$lower[names(fixed)[out_of_box][1L]],
                       box$upper[names(fixed)[out_of_box][1L]], sep = ", "), support),
         call. = FALSE)
  search <- reg_search(m, fixed, box)
  theta <- setNames(search$theta, m$names)
  notes <- c(search$notes, reg_fit_notes(m, theta, support))
  vcov <- if (is.null(search$vcov_reason) && !length(notes)) search$vcov else NULL
  free <- setdiff(m$names, names(fixed))
  if (is.null(vcov))
    vcov <- no_vcov(free, if (!is.null(search$vcov_reason)) search$vcov_reason else
                      "the fit is not regular here (see the notes)")
  fit <- structure(list(coefficients = theta, param = param, fixed = fixed, vcov = vcov,
                        loglik = search$loglik, df = length(free),
                        n = sum(design$w > 0), nobs = design$n, notes = notes,
                        remarks = search$remarks, runs = search$runs, convergence = search$status,
                        log_response = reg_log_response(formula),
                        censored = any(design$left != design$right),
                        support = support, shape.bound = shape.bound,
                        formula = formula, scale = scale, terms = design$terms,
                        xlevels = design$xlevels, zlevels = design$zlevels,
                        design = design, model = if (model) mf, call = call),
                   class = "qx_reg")
  if (length(notes))
    warning(paste0("qx_reg: ", paste(notes, collapse = "; ")), call. = FALSE)
  fit
}

# The search on the scaled problem: list(theta (original scale), loglik,
# runs, status, vcov or vcov_reason, notes).
reg_search <- function(model, fixed, box) {
  sc <- reg_scaled(model)
  sm <- sc$model
  fixed_idx <- match(names(fixed), model$names)
  fixed_s <- sc$to(replace(rep(0, length(model$names)), fixed_idx, fixed))[fixed_idx]
  names(fixed_s) <- names(fixed)
  free <- setdiff(seq_along(model$names), fixed_idx)
  lower <- rep(-Inf, length(model$names))
  upper <- rep(Inf, length(model$names))
  lower[model$shapes] <- box$lower
  upper[model$shapes] <- box$upper
  full_box <- list(lower = lower, upper = upper)
  template <- setNames(rep(0, length(model$names)), model$names)
  template[fixed_idx] <- fixed_s
  ls <- reg_ls_start(sm, template, fixed_s)
  # 1. The log-logistic fit, FMKL's logistic member, from least squares.
  logistic <- reg_model(sm$design, "fmkl")
  base <- replace(ls, model$shapes, 0)
  loc_free <- intersect(free, c(model$beta, model$gamma))
  aft <- reg_run(logistic, base, loc_free, list(lower = lower, upper = upper))
  if (model$param == "fmkl" && all(model$shapes %in% fixed_idx) &&
      all(fixed_s[model$names[model$shapes]] == 0)) {
    runs <- list(`log-logistic` = aft)
  } else {
    from <- if (is.finite(aft$value)) aft$lambda else base
    starts <- reg_starts(sm, from, free, fixed_idx, full_box)
    runs <- lapply(starts, function(th) reg_run(sm, th, free, full_box))
  }
  best <- best_run(runs)
  if (is.null(best))
    stop("qx_reg: no start gives every observation a positive likelihood", call. = FALSE)
  theta <- sc$from(best$lambda)
  theta[fixed_idx] <- fixed
  loglik <- reg_loglik(model, theta)
  on_box <- reg_on_box(model, best$lambda, free, box)
  held <- setdiff(free, on_box)
  cov <- reg_covariance(sm, best$lambda, held, sc$D[held])
  d <- model$design
  to_original <- -sum(d$w[d$left == d$right]) * log(sc$spread)
  if (!is.null(cov$vcov)) {
    V <- matrix(NA_real_, length(free), length(free),
                dimnames = list(model$names[free], model$names[free]))
    V[model$names[held], model$names[held]] <- cov$vcov
    cov$vcov <- V
  }
  list(theta = theta, loglik = loglik, runs = reg_run_table(runs, to_original),
       status = best$status, vcov = cov$vcov, vcov_reason = cov$reason,
       remarks = reg_remarks(model, theta, on_box, model$support, model$shape.bound),
       notes = if (best$status != "converged")
         sprintf("the local run did not converge (%s)", best$status))
}

# The starts of the local runs: the residual fit's, the log-logistic fit's
# (where its shapes are in the box) and the best points of the coarse pass.
reg_starts <- function(model, from, free, fixed_idx, box) {
  shape_free <- intersect(free, model$shapes)
  res <- reg_residual_data(model, from)
  shapes_fixed <- setdiff(model$shapes, shape_free)
  rfix <- if (length(shapes_fixed))
    setNames(from[shapes_fixed], model$names[shapes_fixed])
  rfit <- tryCatch(suppressWarnings(
    qx_fit(res$x, model$param, weights = res$w, fixed = rfix)), error = function(e) NULL)
  starts <- list()
  in_box <- function(sh) all(sh >= box$lower[model$shapes] & sh <= box$upper[model$shapes])
  quartiles <- NULL
  if (!is.null(rfit)) {
    l <- rfit$estimate
    sh <- pmin(pmax(l[-(1:2)], box$lower[model$shapes]), box$upper[model$shapes])
    quartiles <- qqx(c(0.25, 0.5, 0.75), l, model$param)
    mq <- reg_match_quartiles(model$param, sh, quartiles)
    if (!is.null(mq))
      starts$residuals <- reg_shift_start(model, from, sh, mq$a, mq$c, res$scale)
  }
  base <- from[model$shapes]
  if (in_box(base) && valid_lambda(reg_families[[model$param]]$member(base), model$param))
    starts$`log-logistic` <- from
  if (!length(shape_free)) return(starts)
  # The coarse pass: every grid member matched to the residuals' quartiles.
  if (is.null(quartiles)) quartiles <- stats::qlogis(c(0.25, 0.5, 0.75))
  grid <- reg_coarse_shapes(model$param, list(lower = box$lower[model$shapes],
                                              upper = box$upper[model$shapes]))
  grid <- grid[, , drop = FALSE]
  for (j in seq_along(model$shapes))
    if (!(model$shapes[j] %in% shape_free)) grid[, j] <- from[model$shapes[j]]
  grid <- unique(grid)
  points <- lapply(seq_len(nrow(grid)), function(i) {
    mq <- reg_match_quartiles(model$param, grid[i, ], quartiles)
    if (is.null(mq)) return(NULL)
    reg_shift_start(model, from, grid[i, ], mq$a, mq$c, res$scale)
  })
  points <- points[!vapply(points, is.null, TRUE)]
  values <- vapply(points, function(th) {
    v <- reg_loglik(model, th)
    if (is.null(v) || !is.finite(v)) -Inf else v
  }, 0)
  order_ <- order(values, decreasing = TRUE)
  order_ <- order_[is.finite(values[order_])]
  for (i in utils::head(order_, reg_settings$coarse_starts))
    starts[[sprintf("coarse %d", i)]] <- points[[i]]
  starts
}

# The runs as a table, at the original scale.
reg_run_table <- function(runs, to_original) {
  data.frame(origin = names(runs), row.names = NULL,
             loglik = -vapply(runs, `[[`, 0, "value") + to_original,
             evaluations = vapply(runs, `[[`, 0L, "evaluations"),
             status = vapply(runs, `[[`, "", "status"), stringsAsFactors = FALSE)
}

# The inverse observed information by central differences of the engine's
# gradient on the scaled problem, mapped back: V = D^-1 V* D^-1.
reg_covariance <- function(model, point, free, D) {
  gradient <- function(theta) {
    out <- reg_loglik(model, theta, TRUE)
    if (is.null(out)) rep(NA_real_, length(free)) else -out[-1L][free]
  }
  V <- tryCatch(hessian_covariance(gradient, point, free), error = function(e) NULL)
  if (is.null(V)) return(list(vcov = NULL, reason = not_positive_definite("observed information")))
  V <- V / outer(D, D)
  list(vcov = V, reason = NULL)
}

# What is said of a fit: an unbounded likelihood (a density spike, or the
# scale of some rows running to zero), shapes on their bounds, observations
# on an end of their support.  (Shapes on the box are remarks, not notes:
# see reg_remarks.)
reg_fit_notes <- function(model, theta, support) {
  d <- model$design
  lp <- reg_linear_predictors(model, theta)
  notes <- character(0)
  use <- d$w > 0
  ratio <- lp$scale[use] / stats::median(lp$scale[use])
  if (any(ratio < reg_settings$scale_runaway))
    notes <- c(notes, sprintf(paste("the likelihood is unbounded: the scale of %d row(s) runs to",
                                    "zero (a group whose exact values are too few or tied, such",
                                    "as one event, gains without limit as its scale shrinks);",
                                    "fix or drop that scale covariate"), sum(ratio < reg_settings$scale_runaway)))
  member <- reg_families[[model$param]]$member(theta[model$shapes])
  exact <- use & d$left == d$right
  if (any(exact) && !length(notes)) {
    t <- (d$left[exact] - lp$location[exact]) / lp$scale[exact]
    logf <- dqx(t, member, model$param, log = TRUE) - log(lp$scale[exact])
    if (max(logf) - stats::median(logf) > reg_settings$spike_gap)
      notes <- c(notes, paste("the likelihood is unbounded: the density has a spike on an",
                              "observation, and the fit stops on it; there is no maximum"))
  }
  if (support == "free") {
    # Each row's observation standardised, against the member's ends drawn
    # in by on_end: the rows it leaves out lie on (or within on_end of) an end.
    t_left <- ((d$left - lp$location) / lp$scale)[use]
    t_right <- ((d$right - lp$location) / lp$scale)[use]
    point <- t_left == t_right
    rows <- list(exact = t_left[point], left = t_left[!point], right = t_right[!point])
    near <- !covers(support_ends(member, model$param) + c(1, -1) * reg_settings$on_end,
                    observation_bounds(rows), "all")
    if (any(near))
      notes <- c(notes, sprintf(paste("%d observation(s) lie on an end of their support, which",
                                      "moves with the covariates: the likelihood is not regular",
                                      "there and standard errors are withheld"), sum(near)))
  }
  notes
}

# Shapes that rest on their box: the default's limit of an unbounded
# support, or shape.bound.  Said in summary; their standard errors are
# left out, the others' computed with them held.
reg_on_box <- function(model, theta, free, box) {
  sh <- theta[model$shapes]
  on <- model$shapes[(abs(sh - box$lower) <= 1e-8 * pmax(1, abs(sh)) |
                        abs(sh - box$upper) <= 1e-8 * pmax(1, abs(sh)))]
  intersect(on, free)
}

reg_remarks <- function(model, theta, on_box, support, shape.bound) {
  if (!length(on_box)) return(character(0))
  v <- theta[on_box]
  limit <- support != "free" & abs(v) < shape.bound * (1 - 1e-6)
  sprintf("%s = %s is on its bound%s", model$names[on_box], format(signif(v, 4)),
          ifelse(limit, sprintf(" (the limit of support = \"%s\"; support = \"free\" lifts it)",
                                support), ""))
}
