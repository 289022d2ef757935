# Regression: the location of each row linear in the covariates of
# `formula`, the log of its scale linear in those of `scale`, the shapes
# shared by all rows.  Row i's law is that of l1_i + s_i Y, Y the standard
# member of the parameterisation (location 0, scale 1, the shapes), so its
# log-likelihood is that of the standardised residual (y_i - l1_i)/s_i under
# one distribution, less log s_i for an exact value: the engine evaluates
# every row in one call (qxe_reg_loglik).
#
# This file: the parameterisations as the regression sees them, the model
# frame and the response, and the model object the search works on
# (R/reg-search.R).  Methods are in R/reg-methods.R, pictures in R/reg-plot.R.

## The parameterisations -------------------------------------------------------

# What the regression needs to know of each parameterisation: the names of
# its shapes, which of them are exponents (limited by shape.bound), the
# ranges of the others, the shapes allowed by each choice of `support`, and
# the standard member of given shapes.  RS's scale parameter takes the sign
# its shapes' region demands; its size is 1 in every member.
#
# support = "regular": an end may be finite, but only where the density
# falls to 0 there as (distance)^(1/e - 1) with exponent e <= 1/2, so that
# the likelihood is regular (no observation can rest on an end, which moves
# with the covariates) -- the default.  "unbounded": both ends infinite in
# every row.  "free": any shapes; an observation may then lie on an end.
regular_exponent <- 1 / 2
least_share <- 1e-3   # VSK's delta and FM5's (1 -+ l5)/2 stay this far inside
                      # (0, 1) unless free: at the limit one term of Q vanishes
                      # and the density is positive at a finite end
rs_least_exponent <- 1e-3   # RS's exponents stay this far below 0 for unbounded
                            # ends: at 0 the member degenerates to a point
reg_families <- list(
  fmkl = list(shapes = c("l3", "l4"), exponent = c(TRUE, TRUE),
              range = list(lower = c(-Inf, -Inf), upper = c(Inf, Inf)),
              regular = list(lower = c(-Inf, -Inf), upper = c(1, 1) * regular_exponent),
              unbounded = list(lower = c(-Inf, -Inf), upper = c(0, 0)),
              member = function(sh) c(0, 1, sh)),
  rs = list(shapes = c("l3", "l4"), exponent = c(TRUE, TRUE),
            range = list(lower = c(-Inf, -Inf), upper = c(Inf, Inf)),
            regular = list(lower = c(-Inf, -Inf), upper = c(1, 1) * regular_exponent),
            unbounded = list(lower = c(-Inf, -Inf), upper = -c(1, 1) * rs_least_exponent),
            member = function(sh) c(0, if (all(sh >= 0)) 1 else -1, sh)),
  fm5 = list(shapes = c("l3", "l4", "l5"), exponent = c(TRUE, TRUE, FALSE),
             range = list(lower = c(-Inf, -Inf, -fm5_skew_bound),
                          upper = c(Inf, Inf, fm5_skew_bound)),
             regular = list(lower = c(-Inf, -Inf, -1 + 2 * least_share),
                            upper = c(regular_exponent, regular_exponent, 1 - 2 * least_share)),
             unbounded = list(lower = c(-Inf, -Inf, -1 + 2 * least_share),
                              upper = c(0, 0, 1 - 2 * least_share)),
             member = function(sh) c(0, 1, sh)),
  vsk = list(shapes = c("delta", "lambda"), exponent = c(FALSE, TRUE),
             range = list(lower = c(0, -Inf), upper = c(1, Inf)),
             regular = list(lower = c(least_share, -Inf),
                            upper = c(1 - least_share, regular_exponent)),
             unbounded = list(lower = c(least_share, -Inf), upper = c(1 - least_share, 0)),
             member = function(sh) c(0, 1, sh)))
reg_supports <- c("regular", "unbounded", "free")

# The box on the shapes: exponents within shape.bound, the other shapes in
# their range, and all within the set that `support` allows.
reg_shape_box <- function(param, shape.bound, support) {
  fam <- reg_families[[param]]
  lower <- pmax(fam$range$lower, ifelse(fam$exponent, -shape.bound, -Inf))
  upper <- pmin(fam$range$upper, ifelse(fam$exponent, shape.bound, Inf))
  if (support != "free") {
    lower <- pmax(lower, fam[[support]]$lower)
    upper <- pmin(upper, fam[[support]]$upper)
  }
  list(lower = setNames(lower, fam$shapes), upper = setNames(upper, fam$shapes))
}

# The parameter set of row i's law from its location, scale and the shapes.
reg_row_lambda <- function(param, location, scale, shapes) {
  m <- reg_families[[param]]$member(shapes)
  if (param == "vsk") c(location, scale, shapes) else c(location, m[2L] / scale, shapes)
}

## The model frame and the response --------------------------------------------

# The response as (left, right) with -Inf and Inf for open ends: a numeric
# vector, a survival::Surv object, or a two-column matrix cbind(left, right).
reg_response <- function(y) {
  if (inherits(y, "Surv")) {
    if (!(attr(y, "type") %in% c("right", "left", "interval", "interval2")))
      stop(sprintf(paste("argument 'formula': a Surv response of type \"%s\" is not handled;",
                         "use \"right\", \"left\", \"interval\" or \"interval2\""),
                   attr(y, "type")), call. = FALSE)
    d <- censored_from_surv(y)
  } else if (is.matrix(y) && ncol(y) == 2L && is.numeric(y)) {
    d <- data.frame(left = as.double(y[, 1L]), right = as.double(y[, 2L]))
  } else if (is.data.frame(y)) {
    d <- censored_from_frame(y)
  } else if (is.numeric(y) && is.null(dim(y))) {
    if (any(!is.finite(y)))
      stop("argument 'formula': the response has infinite values", call. = FALSE)
    d <- data.frame(left = as.double(y), right = as.double(y))
  } else {
    stop(paste("argument 'formula': the response must be numeric, a Surv object or",
               "cbind(left, right)"), call. = FALSE)
  }
  left <- ifelse(is.na(d$left), -Inf, d$left)
  right <- ifelse(is.na(d$right), Inf, d$right)
  if (any(!is.finite(left) & !is.finite(right)))
    stop("argument 'formula': the response has rows with neither end given", call. = FALSE)
  if (any(left > right))
    stop(sprintf("argument 'formula': left > right in %d row(s) of the response",
                 sum(left > right)), call. = FALSE)
  if (any(left == right & !is.finite(left)))
    stop("argument 'formula': the response has infinite exact values", call. = FALSE)
  list(left = left, right = right)
}

# Whether the response as written is a log: log(y), or Surv(log(t), ...).
reg_log_response <- function(formula) {
  lhs <- if (length(formula) == 3L) formula[[2L]]
  is_log <- function(e) is.call(e) && identical(e[[1L]], as.name("log")) && length(e) == 2L
  if (is.null(lhs)) return(FALSE)
  if (is_log(lhs)) return(TRUE)
  is.call(lhs) && length(lhs) >= 2L && deparse(lhs[[1L]]) %in% c("Surv", "survival::Surv") &&
    is_log(lhs[[2L]])
}

# The model frame of formula and scale together, as lm and survreg build
# theirs from the caller's arguments.
reg_model_frame <- function(call, formula, scale, env) {
  if (!inherits(formula, "formula") || length(formula) != 3L)
    stop("argument 'formula' must be a two-sided formula, response ~ covariates", call. = FALSE)
  if (!inherits(scale, "formula") || length(scale) != 2L)
    stop("argument 'scale' must be a one-sided formula, such as ~ 1 or ~ x", call. = FALSE)
  both <- formula
  both[[3L]] <- call("+", formula[[3L]], scale[[2L]])
  environment(both) <- environment(formula)
  mf <- call[c(1L, match(c("data", "subset", "weights", "na.action", "offset"),
                         names(call), 0L))]
  mf$formula <- both
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  eval(mf, env)
}

# Everything the likelihood needs, from the model frame.
reg_design <- function(mf, formula, scale) {
  tx <- stats::delete.response(stats::terms(formula, data = mf))
  tz <- stats::terms(scale, data = mf)
  X <- stats::model.matrix(tx, mf)
  Z <- stats::model.matrix(tz, mf)
  if (!ncol(Z))
    stop("argument 'scale' has no terms: use ~ 1 for a constant scale", call. = FALSE)
  if (qr(X)$rank < ncol(X))
    stop("argument 'formula': the covariates are collinear", call. = FALSE)
  if (qr(Z)$rank < ncol(Z))
    stop("argument 'scale': the covariates are collinear", call. = FALSE)
  n <- nrow(mf)
  offset <- stats::model.offset(mf)
  offset <- if (is.null(offset)) rep(0, n) else as.double(offset)
  w <- stats::model.weights(mf)
  w <- if (is.null(w)) rep(1, n) else check_weights(w, n)
  y <- reg_response(stats::model.response(mf))
  list(X = X, Z = Z, offset = offset, w = w, left = y$left, right = y$right,
       n = n, terms = list(location = tx, scale = tz),
       xlevels = stats::.getXlevels(tx, mf), zlevels = stats::.getXlevels(tz, mf))
}

## The parameters ----------------------------------------------------------------

reg_scale_prefix <- "log(scale):"

reg_par_names <- function(design, param) {
  c(colnames(design$X), paste0(reg_scale_prefix, colnames(design$Z)),
    reg_families[[param]]$shapes)
}

# The user's fixed values, checked against the parameter names.
reg_check_fixed <- function(fixed, names) {
  if (is.null(fixed)) return(setNames(numeric(0), character(0)))
  if (is.list(fixed)) fixed <- unlist(fixed)
  if (!is.numeric(fixed) || !length(fixed) || is.null(names(fixed)) ||
      any(!nzchar(names(fixed))))
    stop("argument 'fixed' must be a named numeric vector, e.g. c(l3 = 0, l4 = 0)",
         call. = FALSE)
  unknown <- setdiff(names(fixed), names)
  if (length(unknown))
    stop(sprintf("argument 'fixed': %s not among the parameters %s",
                 paste(sQuote(unknown, FALSE), collapse = ", "),
                 paste(names, collapse = ", ")), call. = FALSE)
  if (anyDuplicated(names(fixed)))
    stop("argument 'fixed' names a parameter twice", call. = FALSE)
  if (any(!is.finite(fixed)))
    stop("argument 'fixed' must hold finite values", call. = FALSE)
  if (length(fixed) == length(names))
    stop("argument 'fixed' fixes every parameter: nothing is left to fit", call. = FALSE)
  setNames(as.double(fixed), names(fixed))
}

## The likelihood -----------------------------------------------------------------

# The model the search works on: the design, the parameterisation and the
# split of theta = (beta, gamma, shapes) into its blocks.
reg_model <- function(design, param) {
  p <- ncol(design$X)
  q <- ncol(design$Z)
  k <- length(reg_families[[param]]$shapes)
  list(design = design, param = param, p = p, q = q, k = k,
       beta = seq_len(p), gamma = p + seq_len(q), shapes = p + q + seq_len(k),
       names = reg_par_names(design, param))
}

# The log-likelihood at theta (and its gradient in theta when grad), NULL
# where the shapes define no standard member.
reg_loglik <- function(model, theta, grad = FALSE) {
  d <- model$design
  member <- reg_families[[model$param]]$member(theta[model$shapes])
  if (!valid_lambda(member, model$param)) return(NULL)
  out <- .Call(engine$qxe_reg_loglik, model$param, member, d$X, d$Z, d$offset,
               theta[model$beta], theta[model$gamma], d$left, d$right, d$w, grad)
  if (is.null(out) || !grad) return(out)
  k <- length(member)
  c(out[1L], out[1L + seq_len(model$p + model$q)],
    out[1L + model$p + model$q + (k - model$k + seq_len(model$k))])
}

# Each row's location and scale at theta, for new covariates or the fit's own.
reg_linear_predictors <- function(model, theta, X = model$design$X, Z = model$design$Z,
                                  offset = model$design$offset) {
  list(location = drop(X %*% theta[model$beta]) + offset,
       scale = exp(drop(Z %*% theta[model$gamma])))
}
