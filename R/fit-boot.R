# The bootstrap of a fit: B samples, each refitted by the fit's own method
# and data kind, give the table of refits; percentile and BCa intervals of
# the parameters and of any function of them come from that table.
#
# Where the replicates run is the user's choice: they go through
# future.apply with one parallel-safe random stream each (future.seed =
# TRUE), so that one seed gives one result under every plan().  The package
# never sets a plan.

# ---------------------------------------------------------------------------
# The data of a fit and the samples made from it.  A sample is a list with
# the data (a numeric vector, or a data frame of left/right ends) and the
# weights (NULL for none).

data_rows <- function(data) if (is.data.frame(data)) nrow(data) else length(data)
take_rows <- function(data, rows) if (is.data.frame(data)) data[rows, , drop = FALSE] else data[rows]

# Whole-number weights count observations: a row of weight 3 stands for
# three equal values.  Other weights (survey weights, say) belong to a row.
frequency_weights <- function(w) !is.null(w) && all(w == round(w))

# Grouped data: a data frame of disjoint bins (left < right, an NA end
# open) with count weights.  Anything else in a data frame is censored data.
is_grouped <- function(fit) {
  d <- fit$data
  if (!is.data.frame(d) || !frequency_weights(fit$weights)) return(FALSE)
  left <- ifelse(is.na(d$left), -Inf, d$left)
  right <- ifelse(is.na(d$right), Inf, d$right)
  if (any(left >= right)) return(FALSE)
  o <- order(left)
  all(utils::tail(left[o], -1L) >= utils::head(right[o], -1L))
}

data_kind <- function(fit) {
  if (!is.data.frame(fit$data)) "complete" else if (is_grouped(fit)) "grouped" else "censored"
}

# One bootstrap sample of the fit's data.  Nonparametric: frequency weights
# are resampled as counts, multinomially, which is the resampling of the
# sample they stand for; otherwise rows are resampled with their weights.
# Parametric: complete data are drawn from the estimate, as many values as
# the sample holds; grouped data are drawn into the same bins.
boot_sample <- function(fit, type) {
  data <- fit$data
  w <- fit$weights
  if (type == "nonparametric") {
    if (frequency_weights(w)) {
      counts <- as.vector(stats::rmultinom(1L, sum(w), w / sum(w)))
      kept <- counts > 0
      return(list(data = take_rows(data, kept), weights = counts[kept]))
    }
    rows <- sample.int(data_rows(data), replace = TRUE)
    return(list(data = take_rows(data, rows), weights = w[rows]))
  }
  if (is.data.frame(data)) {  # grouped: boot_check_type has refused the rest
    # F at a bin end; an open (NA) end is where F is 0 or 1
    F_at <- function(q, open) ifelse(is.na(q), open, pqx(q, fit$estimate, fit$param))
    prob <- pmax(F_at(data$right, 1) - F_at(data$left, 0), 0)
    return(list(data = data, weights = as.vector(stats::rmultinom(1L, sum(w), prob))))
  }
  size <- if (is.null(w)) length(data) else sum(w)
  list(data = rqx(size, fit$estimate, fit$param), weights = NULL)
}

# ---------------------------------------------------------------------------
# Refitting.  The refit uses the fit's parameterisation, method, control and
# shape bound, and its weights and fixed parameters when it has them; as in
# the usual bootstrap of a fitted distribution, the iterative methods start
# from the fit's estimate, which lies near every refit's optimum.  With
# fixed parameters the fit's own starting points are used.
refit_sample <- function(fit, sample) {
  extras <- list(weights = sample$weights, fixed = fit$fixed, control = fit$control,
                 shape.bound = fit$shape.bound)
  if (fit$method != "lmom" && is.null(fit$fixed)) extras$start <- fit$estimate
  extras <- Filter(Negate(is.null), extras)
  do.call(qx_fit, c(list(sample$data, fit$param, fit$method), extras))
}

# Runs refit() and says how it went: "ok", "warned" (the refit is kept, its
# warnings muffled and counted) or "failed" (an error, an estimate that
# defines no distribution, or a search that did not converge), with the
# message of a failure.
try_refit <- function(refit, param) {
  warned <- FALSE
  fitted <- tryCatch(
    withCallingHandlers(refit(), warning = function(w) {
      warned <<- TRUE
      invokeRestart("muffleWarning")
    }),
    error = function(e) e)
  failure <- if (inherits(fitted, "error")) conditionMessage(fitted)
    else if (!qx_valid(fitted$estimate, param)) "the estimate defines no distribution"
    else if (!is.null(fitted$convergence) && fitted$convergence != 0) "the search did not converge"
  if (!is.null(failure)) return(list(status = "failed", message = failure, fit = NULL))
  list(status = if (warned) "warned" else "ok", message = "", fit = fitted)
}

# ---------------------------------------------------------------------------
# The replicates, where the user's plan() puts them.  Each runs with its own
# random stream; in a plan of several workers, each worker's engine gets
# its share of the cores, so that workers x threads stays within the
# machine; the progress of the B steps goes through progressr.

# The engine's threads for each replicate: NULL (leave the setting alone)
# when there is one worker, else the current count capped by the share of
# the cores each worker has.
worker_threads <- function() {
  workers <- future::nbrOfWorkers()
  if (workers <= 1) return(NULL)
  share <- max(1L, floor(future::availableCores() / workers))
  as.integer(min(qx_threads(), share))
}

# Sets the engine's threads and returns a function that puts back what was
# there (the variable itself, so that an unset default stays unset).
set_threads <- function(threads) {
  if (is.null(threads)) return(function() invisible())
  before <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)
  qx_threads(threads)
  function() if (is.na(before)) qx_threads(NULL) else Sys.setenv(QXDIST_NUM_THREADS = before)
}

run_replicates <- function(count, one) {
  progress <- progressr::progressor(steps = count)
  threads <- worker_threads()
  future.apply::future_lapply(seq_len(count), function(i) {
    restore <- set_threads(threads)
    on.exit(restore())
    out <- one(i)
    progress()
    out
  }, future.seed = TRUE)
}

# The outcomes as a table: the values (NA rows for failed refits), the
# status of each and the messages of the failures, counted.
collect_outcomes <- function(outcomes, width, names) {
  status <- vapply(outcomes, `[[`, "", "status")
  values <- matrix(NA_real_, length(outcomes), width, dimnames = list(NULL, names))
  for (i in which(status != "failed")) values[i, ] <- outcomes[[i]]$value
  failures <- vapply(outcomes, `[[`, "", "message")[status == "failed"]
  list(values = values, status = factor(status, c("ok", "warned", "failed")),
       failures = sort(table(failures), decreasing = TRUE))
}

# ---------------------------------------------------------------------------
# The jackknife that gives BCa its acceleration.  Each deletion removes one
# observation, or for a large sample one of jackknife_groups interleaved
# groups of rows: the acceleration is a skewness, which a hundred deletions
# estimate well, while a refit per observation would cost more than the
# bootstrap.  With frequency weights one observation is one count of a row,
# and the deletion of one count stands for as many deletions as the row has.
jackknife_groups <- 100L

jackknife_plan <- function(fit) {
  w <- fit$weights
  rows <- data_rows(fit$data)
  if (frequency_weights(w) && sum(w > 0) <= jackknife_groups) {
    counted <- which(w > 0)
    return(list(freq = w[counted], delete = lapply(counted, function(r)
      list(data = fit$data, weights = replace(w, r, w[r] - 1)))))
  }
  group <- (seq_len(rows) - 1L) %% min(rows, jackknife_groups)
  delete <- lapply(split(seq_len(rows), group), function(out)
    list(data = take_rows(fit$data, -out), weights = w[-out]))
  list(freq = rep(1, length(delete)), delete = unname(delete))
}

# The acceleration from jackknife values theta_(i) of frequency f_i:
# a = sum f U^3 / (6 (sum f U^2)^(3/2)), U = mean(theta_()) - theta_(i).
jackknife_acceleration <- function(values, freq) {
  ok <- is.finite(values)
  values <- values[ok]
  freq <- freq[ok]
  u <- sum(freq * values) / sum(freq) - values
  spread <- sum(freq * u^2)
  if (!(spread > 0)) return(0)
  sum(freq * u^3) / (6 * spread^1.5)
}

# ---------------------------------------------------------------------------
# Intervals from replicates t of an estimate t0.  Quantiles of the
# replicates are taken at (B + 1) p, the usual rule for bootstrap
# percentiles (type 6).

boot_quantiles <- function(t, p) {
  t <- t[is.finite(t)]
  if (!length(t) || anyNA(p)) return(rep(NA_real_, length(p)))
  stats::quantile(t, p, type = 6, names = FALSE)
}

percentile_interval <- function(t, level) {
  alpha <- (1 - level) / 2
  boot_quantiles(t, c(alpha, 1 - alpha))
}

# BCa: the percentile interval at the levels
#   Phi(z0 + (z0 + z) / (1 - a (z0 + z))),  z = Phi^-1(alpha), Phi^-1(1 - alpha),
# with the bias correction z0 = Phi^-1(share of replicates below t0, ties
# counting half) and the acceleration a from the jackknife.  NA when every
# replicate lies on one side of t0.
bca_interval <- function(t0, t, jack, freq, level) {
  t <- t[is.finite(t)]
  if (!length(t) || !is.finite(t0)) return(c(NA_real_, NA_real_))
  z0 <- stats::qnorm((sum(t < t0) + sum(t == t0) / 2) / length(t))
  if (!is.finite(z0)) return(c(NA_real_, NA_real_))
  a <- jackknife_acceleration(jack, freq)
  alpha <- (1 - level) / 2
  z <- z0 + stats::qnorm(c(alpha, 1 - alpha))
  adjusted <- stats::pnorm(z0 + z / (1 - a * z))
  boot_quantiles(t, adjusted)
}

# ---------------------------------------------------------------------------
# qx_boot and its object.

check_statistic <- function(statistic, lambda) {
  if (is.null(statistic)) return(NULL)
  if (!is.function(statistic))
    stop("argument 'statistic' must be a function of the parameter set, or NULL",
         call. = FALSE)
  value <- tryCatch(statistic(lambda), error = function(e)
    stop("argument 'statistic' fails at the estimate: ", conditionMessage(e), call. = FALSE))
  if (!is.numeric(value) || !length(value))
    stop("argument 'statistic' must return a numeric vector", call. = FALSE)
  if (is.null(names(value)) || any(!nzchar(names(value))))
    names(value) <- paste0("statistic", seq_along(value))
  value
}

check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    stop("argument 'level' must be a single number between 0 and 1", call. = FALSE)
  level
}

boot_types <- c("parametric", "nonparametric")

# The bootstrap type by its (partial) name; the parametric bootstrap needs
# a distribution of the data to draw from: complete data with no weights or
# frequency weights, or grouped data.
check_boot_type <- function(type, fit) {
  if (identical(type, boot_types)) type <- boot_types[1L]
  chosen <- if (is.character(type) && length(type) == 1L) pmatch(type, boot_types) else NA
  if (is.na(chosen))
    stop("argument 'type' must be \"parametric\" or \"nonparametric\"", call. = FALSE)
  type <- boot_types[chosen]
  if (type == "parametric") {
    kind <- data_kind(fit)
    if (kind == "censored")
      stop("argument 'type': the parametric bootstrap cannot simulate the censoring ",
           "of censored data; use type = \"nonparametric\"", call. = FALSE)
    if (kind == "complete" && !is.null(fit$weights) && !frequency_weights(fit$weights))
      stop("argument 'type': the parametric bootstrap needs whole-number (frequency) ",
           "weights to know the sample size; use type = \"nonparametric\"", call. = FALSE)
  }
  type
}

check_boot_fit <- function(fit) {
  if (!inherits(fit, "qx_fit"))
    stop("argument 'fit' must be a \"qx_fit\" object, as made by qx_fit()", call. = FALSE)
}

# The parameters and the statistic of one parameter set, NA where the
# statistic fails.
boot_values <- function(lambda, statistic, width) {
  if (is.null(statistic)) return(lambda)
  extra <- tryCatch(as.double(statistic(lambda)), error = function(e) rep(NA_real_, width))
  if (length(extra) != width) extra <- rep(NA_real_, width)
  c(lambda, extra)
}

qx_boot <- function(fit, B = 999, type = c("parametric", "nonparametric"),
                    statistic = NULL, bca = TRUE) {
  check_boot_fit(fit)
  if (!is.numeric(B) || length(B) != 1L || !is.finite(B) || B < 1 || B != round(B))
    stop("argument 'B' must be a positive whole number", call. = FALSE)
  type <- check_boot_type(type, fit)
  if (!is.logical(bca) || length(bca) != 1L || is.na(bca))
    stop("argument 'bca' must be TRUE or FALSE", call. = FALSE)
  extra <- check_statistic(statistic, fit$estimate)
  estimate <- c(fit$estimate, extra)
  width <- length(extra)

  refit_values <- function(sample) {
    outcome <- try_refit(function() refit_sample(fit, sample), fit$param)
    if (outcome$status != "failed")
      outcome$value <- boot_values(outcome$fit$estimate, statistic, width)
    outcome$fit <- NULL
    outcome
  }
  boot <- collect_outcomes(run_replicates(B, function(i) refit_values(boot_sample(fit, type))),
                           length(estimate), names(estimate))
  jack <- NULL
  if (bca) {
    plan <- jackknife_plan(fit)
    jack <- collect_outcomes(run_replicates(length(plan$delete), function(i)
      refit_values(plan$delete[[i]])), length(estimate), names(estimate))
    jack$freq <- plan$freq
  }
  structure(list(estimate = estimate, replicates = boot$values, status = boot$status,
                 failures = boot$failures, jackknife = jack, B = as.integer(B),
                 type = type, statistic = statistic, fit = fit),
            class = "qx_boot")
}

# The bootstrap of a function of the parameter set from a qx_boot object,
# without refitting: the function at the estimate, at each refit and at
# each jackknife refit.
boot_apply <- function(boot, statistic) {
  p <- length(boot$fit$estimate)
  value <- check_statistic(statistic, boot$fit$estimate)
  width <- length(value)
  at <- function(values) {
    if (is.null(values)) return(NULL)
    out <- t(apply(values[, seq_len(p), drop = FALSE], 1L, function(l)
      if (anyNA(l)) rep(NA_real_, width) else boot_values(l, statistic, width)[-seq_len(p)]))
    if (width == 1L) out <- t(out)
    colnames(out) <- names(value)
    out
  }
  jack <- boot$jackknife
  if (!is.null(jack)) jack$values <- at(jack$values)
  list(estimate = value, replicates = at(boot$replicates), jackknife = jack)
}

interval_labels <- function(level) {
  a <- (1 - level) / 2
  paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE, digits = 3), "%")
}

# Intervals for every column: "percentile" or "bca".
boot_table <- function(estimate, replicates, jackknife, level, ci) {
  rows <- lapply(seq_along(estimate), function(j) {
    if (ci == "percentile") return(percentile_interval(replicates[, j], level))
    if (is.null(jackknife))
      stop("BCa intervals need the jackknife: run qx_boot with bca = TRUE", call. = FALSE)
    bca_interval(estimate[[j]], replicates[, j], jackknife$values[, j], jackknife$freq, level)
  })
  out <- do.call(rbind, rows)
  dimnames(out) <- list(names(estimate), interval_labels(level))
  out
}

check_ci <- function(ci) {
  if (identical(ci, c("percentile", "bca"))) ci <- "percentile"
  chosen <- if (is.character(ci) && length(ci) == 1L) pmatch(ci, c("percentile", "bca")) else NA
  if (is.na(chosen)) stop("argument 'ci' must be \"percentile\" or \"bca\"", call. = FALSE)
  c("percentile", "bca")[chosen]
}

confint.qx_boot <- function(object, parm, level = 0.95, ci = c("percentile", "bca"), ...) {
  ci <- check_ci(ci)
  level <- check_level(level)
  est <- object$estimate
  if (missing(parm)) parm <- names(object$fit$estimate)
  else if (is.numeric(parm)) parm <- names(est)[parm]
  if (anyNA(parm) || !all(parm %in% names(est)))
    stop("argument 'parm' names no estimate of the bootstrap", call. = FALSE)
  boot_table(est, object$replicates, object$jackknife, level, ci)[parm, , drop = FALSE]
}

# confint(fit, method = "boot"): from a given bootstrap (boot = ) or a new
# one (further arguments go to qx_boot).
boot_confint <- function(fit, parm, level = 0.95, boot = NULL, ci = c("percentile", "bca"), ...) {
  ci <- check_ci(ci)
  if (is.null(boot)) boot <- qx_boot(fit, bca = ci == "bca", ...)
  else if (!inherits(boot, "qx_boot"))
    stop("argument 'boot' must be a \"qx_boot\" object, as made by qx_boot()", call. = FALSE)
  confint.qx_boot(boot, parm, level, ci)
}

# quantile(fit, probs, interval = "boot"): the fitted quantiles with their
# bootstrap intervals, one row per probability.
boot_quantile <- function(fit, probs, level = 0.95, boot = NULL, ci = c("percentile", "bca"), ...) {
  ci <- check_ci(ci)
  level <- check_level(level)
  if (is.null(boot)) boot <- qx_boot(fit, bca = ci == "bca", ...)
  else if (!inherits(boot, "qx_boot"))
    stop("argument 'boot' must be a \"qx_boot\" object, as made by qx_boot()", call. = FALSE)
  param <- fit$param
  q <- boot_apply(boot, function(lambda) qqx(probs, lambda, param))
  out <- cbind(estimate = q$estimate, boot_table(q$estimate, q$replicates, q$jackknife, level, ci))
  rownames(out) <- probability_labels(probs)
  out
}

probability_labels <- function(probs) paste0(format(100 * probs, trim = TRUE, digits = 7), "%")

quantile.qx_fit <- function(x, probs = seq(0.1, 0.9, by = 0.1), interval = c("none", "boot"),
                            level = 0.95, ...) {
  if (!is.numeric(probs) || !length(probs) || anyNA(probs) || any(probs < 0 | probs > 1))
    stop("argument 'probs' must be probabilities in [0, 1]", call. = FALSE)
  if (identical(interval, c("none", "boot"))) interval <- "none"
  if (!is.character(interval) || length(interval) != 1L || !interval %in% c("none", "boot"))
    stop("argument 'interval' must be \"none\" or \"boot\"", call. = FALSE)
  if (interval == "boot") return(boot_quantile(x, probs, level, ...))
  setNames(qqx(probs, x$estimate, x$param), probability_labels(probs))
}

# ---------------------------------------------------------------------------
# Printing.

boot_type_label <- function(type) if (type == "parametric") "Parametric" else "Nonparametric"

boot_counts <- function(x) {
  counts <- table(x$status)
  s <- sprintf("%d of %d refits succeeded", counts[["ok"]] + counts[["warned"]], x$B)
  if (counts[["warned"]] > 0L) s <- paste0(s, sprintf(" (%d with warnings)", counts[["warned"]]))
  if (counts[["failed"]] > 0L)
    s <- paste0(s, sprintf("; %d failed and are NA rows of the table", counts[["failed"]]))
  s
}

print_failures <- function(failures) {
  if (!length(failures)) return(invisible())
  cat("Failures:\n")
  for (m in names(failures)) cat(sprintf("  %d x %s\n", failures[[m]], m))
}

print.qx_boot <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  fit <- x$fit
  cat(sprintf("%s bootstrap of the %s fit by %s (n = %d)\n", boot_type_label(x$type),
              toupper(fit$param), method_labels[[fit$method]], fit$n))
  cat(boot_counts(x), "\n", sep = "")
  print(cbind(estimate = x$estimate, confint(x, names(x$estimate))), digits = digits)
  cat("Percentile intervals; summary() adds BCa intervals and standard errors\n")
  print_failures(x$failures)
  invisible(x)
}

summary.qx_boot <- function(object, level = 0.95, ...) {
  level <- check_level(level)
  t <- object$replicates
  table <- cbind(estimate = object$estimate,
                 bias = colMeans(t, na.rm = TRUE) - object$estimate,
                 `std. error` = apply(t, 2L, stats::sd, na.rm = TRUE))
  perc <- boot_table(object$estimate, t, object$jackknife, level, "percentile")
  colnames(perc) <- paste("percentile", colnames(perc))
  table <- cbind(table, perc)
  if (!is.null(object$jackknife)) {
    bca <- boot_table(object$estimate, t, object$jackknife, level, "bca")
    colnames(bca) <- paste("BCa", colnames(bca))
    table <- cbind(table, bca)
  }
  structure(list(table = table, counts = boot_counts(object), failures = object$failures,
                 jackknife = object$jackknife, type = object$type, B = object$B,
                 param = object$fit$param, method = object$fit$method, n = object$fit$n),
            class = "summary.qx_boot")
}

print.summary.qx_boot <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("%s bootstrap of the %s fit by %s (n = %d), B = %d\n", boot_type_label(x$type),
              toupper(x$param), method_labels[[x$method]], x$n, x$B))
  cat(x$counts, "\n", sep = "")
  if (!is.null(x$jackknife)) {
    failed <- sum(x$jackknife$status == "failed")
    cat(sprintf("BCa acceleration from %d jackknife refits%s\n", length(x$jackknife$status),
                if (failed) sprintf(" (%d failed, left out)", failed) else ""))
  }
  print(x$table, digits = digits)
  print_failures(x$failures)
  invisible(x)
}
