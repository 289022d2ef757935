# The bootstrap of a fit: B samples, each refitted by the fit's own method
# and data kind, give the table of refits; percentile and BCa intervals of
# the parameters and of any function of them come from that table.
#
# Where the replicates run is the user's choice: they go through
# future.apply with one parallel-safe random stream each (future.seed =
# TRUE), so that one seed gives one result under every plan().  The package
# never sets a plan.

# ---------------------------------------------------------------------------
# The data of a fit (see qx_fit): a numeric vector of complete values, a
# data frame of censored values (columns left and right), or a "qx_grouped"
# object of bin edges and counts.  A sample made from it is a list of the
# data and the weights (NULL for none).

data_kind <- function(data) {
  if (inherits(data, "qx_grouped")) "grouped" else if (is.data.frame(data)) "censored"
  else "complete"
}

data_rows <- function(data) if (is.data.frame(data)) nrow(data) else length(data)
take_rows <- function(data, rows) if (is.data.frame(data)) data[rows, , drop = FALSE] else data[rows]

# Grouped data with other counts in the same bins.
regroup <- function(grouped, counts) {
  grouped$counts <- counts
  grouped
}

# A parameter set of a fit made whole: the estimate with the fixed
# parameters that it leaves out, in the parameterisation's order.
whole_lambda <- function(estimate, fixed, param) {
  left_out <- setdiff(names(fixed), names(estimate))
  if (!length(left_out)) return(estimate)
  c(estimate, fixed[left_out])[qx_par_names[[param]]]
}

# The counts of the rows when the rows stand for several observations each:
# a grouped sample's bin counts, or whole-number weights (a row of weight 3
# is three equal values).  NULL when each row is one observation, or when
# the weights are not counts (survey weights, say) and belong to their row.
row_counts <- function(fit) {
  if (data_kind(fit$data) == "grouped") return(as.vector(fit$data$counts))
  w <- fit$weights
  if (!is.null(w) && all(w == round(w))) w else NULL
}

# The sample of the fit's rows, each counted as often as `counts` says.
with_counts <- function(fit, counts) {
  if (data_kind(fit$data) == "grouped") return(list(data = regroup(fit$data, counts)))
  kept <- counts > 0
  list(data = take_rows(fit$data, kept), weights = counts[kept])
}

# One bootstrap sample of the fit's data.  Nonparametric: counted rows are
# resampled by their counts, multinomially, which resamples the
# observations they stand for; other rows are resampled with their
# weights.  Parametric: complete data are drawn from the estimate, as many
# values as the sample has observations; grouped data are drawn into the
# same bins.  (check_boot_type has refused the other kinds.)
boot_sample <- function(fit, type) {
  counts <- row_counts(fit)
  lambda <- whole_lambda(fit$estimate, fit$fixed, fit$param)
  if (type == "nonparametric") {
    if (!is.null(counts))
      return(with_counts(fit, as.double(stats::rmultinom(1L, sum(counts), counts))))
    rows <- sample.int(data_rows(fit$data), replace = TRUE)
    return(list(data = take_rows(fit$data, rows), weights = fit$weights[rows]))
  }
  if (data_kind(fit$data) == "grouped") {
    prob <- pmax(diff(pqx(fit$data$breaks, lambda, fit$param)), 0)
    return(with_counts(fit, as.double(stats::rmultinom(1L, sum(counts), prob))))
  }
  size <- if (is.null(counts)) length(fit$data) else sum(counts)
  list(data = rqx(size, lambda, fit$param))
}

# ---------------------------------------------------------------------------
# Refitting.  The refit is the fit's own: its parameterisation, method,
# fixed parameters, control and shape bound.  An iterative refit is the
# fit's own search started from the data fit's local optima, near which a
# resample's lie: the estimate, and the best converged run of each other
# sub-problem (support ends free, or pinned on the extremes) that the
# data's search reached (refit_starts).  From each, local runs in its
# sub-problem, with the full search as well where they fail or end
# elsewhere (search_near).  Started from the estimate alone, a refit would
# miss the optima of the other sub-problems that its sample's full search
# finds (for a regular fit of 100 values, the pinned optimum of about one
# parametric sample in eight), and the replicates would not be fitted as
# the data were.  It leaves out what a fit computes for its user alone
# (standard errors, notes).  Returns the refit's estimate, convergence
# code, method and, for the likelihood, log-likelihood.
refit_sample <- function(fit, sample) {
  near <- if (fit$method %in% iterative_methods) refit_starts(fit)
  extras <- list(weights = sample$weights, fixed = fit$fixed, control = fit$control,
                 shape.bound = fit$shape.bound, near = near$sets, near_pin = near$pins)
  refit <- if (is.null(near)) qx_fit else refit_iterative
  do.call(refit, c(list(sample$data, fit$param, fit$method), Filter(Negate(is.null), extras)))
}

# The data fit's local optima: the estimate in its sub-problem, and the
# best converged run on the data in each other sub-problem of the fit's
# candidates.  (Runs that stalled on the data, as starts too, brought
# weighted and censored refits nearer the full search, but a refit that
# agreed in their sub-problems skipped the full search where it was
# needed: 95 % of bench/refit-study.R's pinned refits reached it, against
# 99 %.)  Returns the parameter sets (whole) and their sub-problems.
refit_starts <- function(fit) {
  sets <- list(unname(whole_lambda(fit$estimate, fit$fixed, fit$param)))
  pins <- fit$pin %||% "none"
  cand <- fit$candidates
  if (!is.null(cand) && nrow(cand)) {
    cand <- cand[cand$data == "full" & cand$status == "converged" &
                   is.finite(cand$objective), , drop = FALSE]
    for (pin in setdiff(unique(cand$pin), pins)) {
      at <- cand[cand$pin == pin, , drop = FALSE]
      best <- at[which.min(at$objective), qx_par_names[[fit$param]]]
      sets <- c(sets, list(unname(unlist(best))))
      pins <- c(pins, pin)
    }
  }
  list(sets = sets, pins = pins)
}

refit_iterative <- function(x, param, method, weights = NULL, fixed = NULL,
                            control = default_fit_control,
                            shape.bound = formals(qx_fit)$shape.bound, near,
                            near_pin = "none") {
  input <- check_fit_input(x, FALSE)
  r <- fit_iterative(input, param, method, NULL, fixed, weights, control, shape.bound,
                     near = near, near_pin = near_pin)
  list(estimate = setNames(r$estimate, qx_par_names[[param]]),
       convergence = if (r$converged) 0L else 1L, method = method,
       loglik = if (method == "mle") -r$objective else NA_real_)
}

# Runs refit() and says how it went: "ok", "warned" (the refit is kept, its
# warnings muffled and counted) or "failed" (an error, an estimate that
# defines no distribution, an optimiser that did not converge, or a likelihood
# fit whose support leaves out data), with the message of a failure.  With
# unconverged = "kept", a refit whose optimiser stopped short is kept, as
# the fit of the data would be, and marked (outcome$unconverged).  The
# user's time limit is no failure of the refit: it ends the whole call.
try_refit <- function(refit, param, fixed = NULL, unconverged = c("failed", "kept")) {
  unconverged <- match.arg(unconverged)
  warned <- FALSE
  fitted <- tryCatch(
    withCallingHandlers(refit(), warning = function(w) {
      warned <<- TRUE
      invokeRestart("muffleWarning")
    }),
    error = function(e) if (is_time_limit(e)) stop(e) else e)
  failure <- if (inherits(fitted, "error")) conditionMessage(fitted)
    else if (!is.numeric(fitted$estimate) || anyNA(fitted$estimate) ||
             !qx_valid(whole_lambda(fitted$estimate, fixed, param), param))
      "the estimate defines no distribution"
    else if (identical(fitted$method, "mle") && identical(fitted$loglik, -Inf))
      "the fitted support leaves out data"
  stopped <- is.null(failure) && !is.null(fitted$convergence) && fitted$convergence != 0
  if (stopped && unconverged == "failed") failure <- "the optimiser did not converge"
  if (!is.null(failure)) return(list(status = "failed", message = failure, fit = NULL))
  list(status = if (warned) "warned" else "ok", message = "", fit = fitted, unconverged = stopped)
}

# Whether an error is R's own for a limit set by setTimeLimit().  R raises
# it as a plain error, once (it clears the limit as it does), so a handler
# that took it for a failed step would let the call run on without limit.
is_time_limit <- function(e) {
  conditionMessage(e) %in% c(gettext("reached elapsed time limit", domain = "R"),
                             gettext("reached CPU time limit", domain = "R"),
                             gettext("reached session elapsed time limit", domain = "R"),
                             gettext("reached session CPU time limit", domain = "R"))
}

# solve(a, b), or NULL where the system is singular.
solve_or_null <- function(a, b) {
  tryCatch(if (missing(b)) solve(a) else solve(a, b),
           error = function(e) if (is_time_limit(e)) stop(e) else NULL)
}

# ---------------------------------------------------------------------------
# The replicates, where the user's plan() puts them.  Each runs with its own
# random stream; in a plan of several workers, each worker's engine gets
# its share of the cores, so that workers x threads stays within the
# machine; the progress of the steps goes through progressr when it is
# installed.

# The engine's threads for each replicate: NULL (leave the setting alone)
# when there is one worker, whose engine may use every thread it has; else
# the count in force capped by each worker's share of the cores.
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

# A progressor of `count` steps that finishes when the function calling
# progress_steps returns.
progress_steps <- function(count) {
  if (!requireNamespace("progressr", quietly = TRUE)) return(function(...) invisible())
  progressr::progressor(steps = count, envir = parent.frame())
}

# one(i) for i in 1:count, as a list.  When the call ends before the list
# is done (an interrupt, the user's time limit, an error), it leaves a stop
# mark that every replicate looks for before it starts: the chunks that the
# plan's workers still hold then end after the replicate each is on, rather
# than compute results no one will collect (and hold up the next call).
# The mark is a file in this session's temporary directory, which workers
# on this machine see; workers elsewhere finish their chunks.
run_replicates <- function(count, one) {
  if (count == 0L) return(list())
  progress <- progress_steps(count)
  threads <- worker_threads()
  stop_mark <- tempfile("qxdist-stop-")
  done <- FALSE
  on.exit(if (!done) file.create(stop_mark, showWarnings = FALSE), add = TRUE)
  out <- future.apply::future_lapply(seq_len(count), function(i) {
    if (file.exists(stop_mark)) return(NULL)
    restore <- set_threads(threads)
    on.exit(restore())
    out <- one(i)
    progress()
    out
  }, future.seed = TRUE)
  done <- TRUE
  out
}

# The outcomes as a table: the values (NA rows for failed refits), the
# status of each and the messages of the failures, counted; likewise the
# replicates where a refit succeeded but the user's statistic failed (its
# columns NA).
collect_outcomes <- function(outcomes, names) {
  status <- vapply(outcomes, `[[`, "", "status")
  values <- matrix(NA_real_, length(outcomes), length(names), dimnames = list(NULL, names))
  for (i in which(status != "failed")) values[i, ] <- outcomes[[i]]$value
  failures <- vapply(outcomes, `[[`, "", "message")[status == "failed"]
  statistic <- unlist(lapply(outcomes, `[[`, "statistic_error"))
  list(values = values, status = factor(status, c("ok", "warned", "failed")),
       failures = sort(table(failures), decreasing = TRUE),
       statistic_failed = length(statistic),
       statistic_failures = sort(table(statistic), decreasing = TRUE))
}

# ---------------------------------------------------------------------------
# The jackknife that gives BCa its acceleration.  Each deletion removes one
# observation, or for a large sample one of jackknife_groups interleaved
# groups of rows.  The influence of a group of m rows is the sum of m
# single influences, with m times their second and third moments, so that
# the formula below over n/m groups estimates the same acceleration as over
# n rows; a hundred groups are enough for BCa's small correction, while a
# refit per row would cost more than the bootstrap.  For counted rows (grouped data, or a few
# weighted rows) one observation is one count of a row, and the deletion of
# one count stands for as many deletions as the row has counts.
jackknife_groups <- 100L

# The deletions: the frequency of each, and sample(i), the data without
# the i-th (made where the refit runs, so that only the fit and the row
# numbers travel to the workers).
jackknife_deletions <- function(fit) {
  counts <- row_counts(fit)
  if (!is.null(counts) &&
      (data_kind(fit$data) == "grouped" || sum(counts > 0) <= jackknife_groups)) {
    rows <- which(counts > 0)
    return(list(freq = counts[rows], sample = function(i)
      with_counts(fit, replace(counts, rows[i], counts[rows[i]] - 1))))
  }
  rows <- data_rows(fit$data)
  groups <- unname(split(seq_len(rows), (seq_len(rows) - 1L) %% min(rows, jackknife_groups)))
  list(freq = rep(1, length(groups)), sample = function(i)
    list(data = take_rows(fit$data, -groups[[i]]), weights = fit$weights[-groups[[i]]]))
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

# The rule reaches probability p of m replicates when 1 <= (m + 1) p <= m:
# a level nearer 0 or 1 than 1 / (m + 1) would be the extreme replicate
# itself, whatever the level, so it is NA, with attribute "needed", the
# fewest replicates that reach it.
boot_quantiles <- function(t, p) {
  t <- t[is.finite(t)]
  if (anyNA(p)) return(rep(NA_real_, length(p)))
  m <- length(t)
  edge <- min(p, 1 - p)
  if ((m + 1) * edge < 1)
    return(structure(rep(NA_real_, length(p)), needed = ceiling(1 / edge - 1e-9) - 1))
  stats::quantile(t, p, type = 6, names = FALSE)
}

percentile_interval <- function(t, level) {
  alpha <- (1 - level) / 2
  boot_quantiles(t, c(alpha, 1 - alpha))
}

# The basic interval: the percentile interval reflected about the
# estimate, (2 t0 - upper, 2 t0 - lower).  It takes the bootstrap's
# t - t0 as the law of t0 - truth, so that a bias of the estimate that the
# bootstrap reproduces is corrected, not doubled.
basic_interval <- function(t0, t, level) {
  if (!is.finite(t0)) return(c(NA_real_, NA_real_))
  limits <- percentile_interval(t, level)
  structure(2 * t0 - rev(limits), needed = attr(limits, "needed"))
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
  boot_quantiles(t, stats::pnorm(z0 + z / (1 - a * z)))
}

# ---------------------------------------------------------------------------
# qx_boot and its object.

# The statistic at the estimate, named; it fixes the width of every value.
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

# An estimate and the statistic of it, NA where the statistic fails or
# changes its length; attribute "error" says why it is NA.
boot_values <- function(estimate, statistic, width) {
  if (is.null(statistic)) return(estimate)
  error <- NULL
  extra <- tryCatch(as.double(statistic(estimate)), error = function(e) {
    if (is_time_limit(e)) stop(e)
    error <<- conditionMessage(e)
    NULL
  })
  if (is.null(error) && length(extra) != width)
    error <- sprintf("it returned %d values where the estimate gave %d", length(extra), width)
  if (!is.null(error)) extra <- rep(NA_real_, width)
  structure(c(estimate, extra), error = error)
}

# The outcome of refitting one sample: try_refit's, with the values of the
# estimate and the statistic, and the statistic's failure if it failed.
refit_outcome <- function(fit, sample, statistic, width) {
  outcome <- try_refit(function() refit_sample(fit, sample), fit$param, fit$fixed)
  if (outcome$status != "failed") {
    values <- boot_values(outcome$fit$estimate, statistic, width)
    outcome$statistic_error <- attr(values, "error")
    attr(values, "error") <- NULL
    outcome$value <- values
  }
  outcome$fit <- NULL
  outcome
}

boot_types <- c("parametric", "nonparametric")

# The bootstrap type by its (partial) name.  The parametric bootstrap needs
# a law of the whole sample to draw from: it cannot draw the censoring of
# censored data, nor the size of a sample with weights that are not counts.
check_boot_type <- function(type, fit) {
  type <- check_choice(type, boot_types, "type")
  if (type == "parametric") {
    if (data_kind(fit$data) == "censored")
      stop("argument 'type': the parametric bootstrap cannot simulate the censoring ",
           "of censored data; use type = \"nonparametric\"", call. = FALSE)
    if (!is.null(fit$weights) && is.null(row_counts(fit)))
      stop("argument 'type': the parametric bootstrap needs whole-number (frequency) ",
           "weights to know the sample size; use type = \"nonparametric\"", call. = FALSE)
  }
  type
}

check_fit <- function(fit) {
  if (!inherits(fit, "qx_fit"))
    stop("argument 'fit' must be a \"qx_fit\" object, as made by qx_fit()", call. = FALSE)
}

# What one replicate holds while the bootstrap runs (its outcome record
# and its row of the table, about 700 bytes measured), for the check of B
# against the machine's memory.
replicate_bytes <- 1024

# The machine's memory in bytes where the system says (Linux), else Inf.
machine_memory <- function() {
  info <- if (file.exists("/proc/meminfo"))
    tryCatch(readLines("/proc/meminfo", n = 1L), error = function(e) "")
  kb <- suppressWarnings(as.numeric(sub("^MemTotal:\\s+([0-9]+) kB.*$", "\\1", info)))
  if (length(kb) == 1L && is.finite(kb)) kb * 1024 else Inf
}

check_B <- function(B, least) {
  if (!is.numeric(B) || length(B) != 1L || !is.finite(B) || B < least || B != round(B))
    stop(sprintf("argument 'B' must be a single whole number >= %d, not %s", least,
                 if (is.numeric(B) && length(B) == 1L) format(B) else
                   paste(deparse(B, nlines = 1L), collapse = "")), call. = FALSE)
  if (B > .Machine$integer.max)
    stop(sprintf("argument 'B' = %s is more replicates than R can count (at most %d)",
                 format(B), .Machine$integer.max), call. = FALSE)
  memory <- machine_memory()
  if (B * replicate_bytes > memory)
    stop(sprintf(paste("argument 'B' = %s: the replicates' results would take %s GB,",
                       "more than this machine's memory (%s GB)"), format(B),
                 format(signif(B * replicate_bytes / 1e9, 2)), format(signif(memory / 1e9, 2))),
         call. = FALSE)
  as.integer(B)
}

check_bca <- function(bca) {
  if (!is.logical(bca) || length(bca) != 1L || is.na(bca))
    stop("argument 'bca' must be TRUE or FALSE", call. = FALSE)
  bca
}

qx_boot <- function(fit, B = 999, type = c("parametric", "nonparametric"),
                    statistic = NULL, bca = TRUE, ...) {
  check_fit(fit)
  B <- check_B(B, 1L)
  type <- check_boot_type(type, fit)
  bca <- check_bca(bca)
  if (is.null(statistic) && ...length()) {
    given <- c(names(list(...)), "")[[1L]]
    stop(sprintf("argument '%s': further arguments of qx_boot go to 'statistic', which is NULL",
                 if (nzchar(given)) given else "..."), call. = FALSE)
  }
  if (is.function(statistic)) {
    # a function of the estimate, which it makes whole; the further
    # arguments as a list, as a closure over `...` would hand them to the
    # replicates' function as well
    user_statistic <- statistic
    statistic_args <- list(...)
    statistic <- function(estimate)
      do.call(user_statistic, c(list(whole_lambda(estimate, fit$fixed, fit$param)), statistic_args))
  }
  extra <- check_statistic(statistic, fit$estimate)
  # a statistic's value named as a parameter (l3, say) would make two
  # columns of one name, and confint(boot, "l3") ambiguous
  if (length(extra))
    names(extra) <- make.unique(c(names(fit$estimate), names(extra)))[-seq_along(fit$estimate)]
  estimate <- c(fit$estimate, extra)
  width <- length(extra)
  boot <- collect_outcomes(run_replicates(B, function(i)
    refit_outcome(fit, boot_sample(fit, type), statistic, width)), names(estimate))
  structure(list(estimate = estimate, replicates = boot$values, status = boot$status,
                 failed = sum(boot$status == "failed"), warned = sum(boot$status == "warned"),
                 failures = boot$failures, statistic_failed = boot$statistic_failed,
                 statistic_failures = boot$statistic_failures, jackknife = NULL, bca = bca,
                 B = B, type = type, statistic = statistic, fit = fit,
                 memo = new.env(parent = emptyenv())),
            class = "qx_boot")
}

# The bootstrap with its jackknife, which BCa intervals need: computed when
# they are first asked for (a refit per deletion, at most jackknife_groups),
# never as part of qx_boot.  The deletions
# need no random numbers, and the user's random stream is left as it was.
with_jackknife <- function(boot) {
  if (!is.null(boot$jackknife)) return(boot)
  if (isFALSE(boot$bca))
    stop("argument 'ci': BCa intervals need the jackknife; run qx_boot with bca = TRUE",
         call. = FALSE)
  # run once per bootstrap: the object keeps it in its memo environment
  if (is.environment(boot$memo) && !is.null(boot$memo$jackknife)) {
    boot$jackknife <- boot$memo$jackknife
    return(boot)
  }
  fit <- boot$fit
  width <- length(boot$estimate) - length(fit$estimate)
  deletions <- jackknife_deletions(fit)
  seed <- get0(".Random.seed", globalenv(), inherits = FALSE)
  on.exit(if (is.null(seed)) rm(list = ".Random.seed", envir = globalenv(), inherits = FALSE)
          else assign(".Random.seed", seed, globalenv()))
  jack <- collect_outcomes(run_replicates(length(deletions$freq), function(i)
    refit_outcome(fit, deletions$sample(i), boot$statistic, width)), names(boot$estimate))
  jack$freq <- deletions$freq
  if (is.environment(boot$memo)) boot$memo$jackknife <- jack
  boot$jackknife <- jack
  boot
}

# The bootstrap of a function of the parameter set from a qx_boot object,
# without refitting: the function at the estimate, at each refit and at
# each jackknife refit.
boot_apply <- function(boot, statistic) {
  fit <- boot$fit
  p <- length(fit$estimate)
  on_estimate <- function(estimate) statistic(whole_lambda(estimate, fit$fixed, fit$param))
  value <- check_statistic(on_estimate, fit$estimate)
  width <- length(value)
  at <- function(values) {
    if (is.null(values)) return(NULL)
    out <- matrix(NA_real_, nrow(values), width, dimnames = list(NULL, names(value)))
    for (i in which(stats::complete.cases(values[, seq_len(p), drop = FALSE])))
      out[i, ] <- boot_values(values[i, seq_len(p)], on_estimate, width)[-seq_len(p)]
    out
  }
  jack <- boot$jackknife
  if (!is.null(jack)) jack$values <- at(jack$values)
  list(estimate = value, replicates = at(boot$replicates), jackknife = jack)
}

# Intervals for every column: "percentile" or "bca".
boot_table <- function(estimate, replicates, jackknife, level, ci) {
  if (ci == "bca" && is.null(jackknife))
    stop("argument 'ci': BCa intervals need the jackknife; run qx_boot with bca = TRUE",
         call. = FALSE)
  rows <- lapply(seq_along(estimate), function(j) {
    if (ci == "percentile") percentile_interval(replicates[, j], level)
    else if (ci == "basic") basic_interval(estimate[[j]], replicates[, j], level)
    else bca_interval(estimate[[j]], replicates[, j], jackknife$values[, j], jackknife$freq, level)
  })
  warn_too_few(rows, replicates, names(estimate), level, ci)
  out <- do.call(rbind, lapply(rows, as.vector))
  dimnames(out) <- list(names(estimate), interval_labels(level))
  out
}

# One warning for the intervals that are NA for want of replicates.
warn_too_few <- function(rows, replicates, names, level, ci) {
  needed <- vapply(rows, function(r) as.double(c(attr(r, "needed"), NA))[1L], 0)
  short <- which(!is.na(needed))
  if (!length(short)) return(invisible())
  have <- colSums(is.finite(replicates[, short, drop = FALSE]))
  warning(sprintf(paste("the %s %s interval%s of %s need%s at least %d successful",
                        "replicates, and %s: %s NA; raise B"),
                  paste(format(100 * level), "%"), if (ci == "bca") "BCa" else ci,
                  if (length(short) > 1L) "s" else "", paste(names[short], collapse = ", "),
                  if (length(short) > 1L) "" else "s", max(needed[short]),
                  if (length(unique(have)) == 1L)
                    sprintf("%d %s available", have[1L], if (have[1L] == 1L) "is" else "are")
                  else sprintf("%d to %d are available", min(have), max(have)),
                  if (length(short) > 1L) "they are" else "it is"), call. = FALSE)
}

interval_kinds <- c("percentile", "bca", "basic")

# Whether the fit has a support end pinned on a sample extreme.  The
# estimate of such an end, and of quantiles near it, lies inside the true
# one by about its own spread, and the estimate's resamples put their ends
# inside it again: the percentile interval sits on the wrong side of the
# estimate, where the basic interval reflects it back (quantiles far from
# the end, such as the median, keep valid percentile intervals).  Where
# the law's density vanishes at the end but the fit's does not (an end
# exponent below 1 fitted by one of 1 or more), the fit is biased by more
# than the bootstrap can see, and neither interval holds.
fit_is_pinned <- function(fit) !is.null(fit$pin) && length(subproblems[[fit$pin]]$sides) > 0L
pinned_advice <- paste("the fit has a support end on a sample extreme: percentile intervals",
                       "of that end and of quantiles near it are not valid (they lie on the",
                       "wrong side of the estimate); basic intervals (ci = \"basic\")",
                       "correct that where the law's density at the end is positive, not",
                       "where it vanishes there; a fit by maximum product of spacings",
                       "(method = \"mps\") puts no end on the data")

warn_if_pinned <- function(fit, ci) {
  if (ci == "percentile" && fit_is_pinned(fit))
    warning(pinned_advice, call. = FALSE)
}

check_ci <- function(ci) check_choice(ci, interval_kinds, "ci")

confint.qx_boot <- function(object, parm, level = 0.95, ci = c("percentile", "bca", "basic"), ...) {
  ci <- check_ci(ci)
  level <- check_level(level)
  parm <- boot_parm(object, parm)
  warn_if_pinned(object$fit, ci)
  if (ci == "bca") object <- with_jackknife(object)
  boot_table(object$estimate[parm], object$replicates[, parm, drop = FALSE],
             bca_columns(object$jackknife, parm), level, ci)
}

# The jackknife's values of the chosen columns only.
bca_columns <- function(jackknife, parm) {
  if (!is.null(jackknife)) jackknife$values <- jackknife$values[, parm, drop = FALSE]
  jackknife
}

# The names of the estimates that parm picks (all of them when missing).
boot_parm <- function(object, parm) {
  est <- object$estimate
  if (missing(parm)) return(names(est))
  if (is.numeric(parm)) parm <- names(est)[parm]
  if (!is.character(parm) || !length(parm) || anyNA(parm) || !all(parm %in% names(est)))
    stop("argument 'parm' must name or number estimates of the bootstrap", call. = FALSE)
  parm
}

# The bootstrap for an interval of a fit: the one given (boot = ), or a new
# one, with the jackknife only when BCa needs it (further arguments go to
# qx_boot).
boot_for <- function(fit, boot, ci, ...) {
  if (is.null(boot)) return(qx_boot(fit, bca = ci == "bca", ...))
  if (!inherits(boot, "qx_boot"))
    stop("argument 'boot' must be a \"qx_boot\" object, as made by qx_boot()", call. = FALSE)
  boot
}

# confint(fit, method = "boot"): bootstrap intervals of the parameters.
boot_confint <- function(object, parm, level = 0.95, ..., boot = NULL,
                         ci = c("percentile", "bca", "basic")) {
  check_fit(object)
  ci <- check_ci(ci)
  level <- check_level(level)
  confint.qx_boot(boot_for(object, boot, ci, ...), parm, level, ci)
}

# quantile(fit, probs, interval = "boot"): the fitted quantiles with their
# bootstrap intervals, one row per probability.
boot_quantile <- function(x, probs, level = 0.95, ..., boot = NULL,
                          ci = c("percentile", "bca", "basic")) {
  check_fit(x)
  ci <- check_ci(ci)
  level <- check_level(level)
  if (!is.numeric(probs) || !length(probs) || anyNA(probs) || any(probs < 0 | probs > 1))
    stop("argument 'probs' must be probabilities in [0, 1]", call. = FALSE)
  boot <- boot_for(x, boot, ci, ...)
  warn_if_pinned(boot$fit, ci)
  if (ci == "bca") boot <- with_jackknife(boot)
  param <- x$param
  q <- boot_apply(boot, function(lambda) setNames(qqx(probs, lambda, param),
                                                  probability_labels(probs)))
  cbind(estimate = q$estimate, boot_table(q$estimate, q$replicates, q$jackknife, level, ci))
}

probability_labels <- function(probs) paste0(format(100 * probs, trim = TRUE, digits = 7), "%")

# ---------------------------------------------------------------------------
# Printing.

boot_type_label <- function(type) if (type == "parametric") "Parametric" else "Nonparametric"

boot_heading <- function(x) {
  fit <- x$fit
  sprintf("%s bootstrap of the %s fit by %s (n = %d), B = %d\n", boot_type_label(x$type),
          toupper(fit$param), method_labels[[fit$method]], as.integer(fit$n), x$B)
}

boot_counts <- function(x) {
  s <- sprintf("%d of %d refits succeeded", x$B - x$failed, x$B)
  if (x$warned > 0L) s <- paste0(s, sprintf(" (%d with warnings)", x$warned))
  if (x$failed > 0L)
    s <- paste0(s, sprintf("; %d failed and are NA rows of the table", x$failed))
  failed <- if (is.null(x$statistic_failed)) 0L else x$statistic_failed
  if (failed > 0L)
    s <- paste0(s, sprintf("; the statistic failed on %d of them, and is NA there", failed))
  s
}

print_failures <- function(failures, heading = "Failures:") {
  if (!length(failures)) return(invisible())
  cat(heading, "\n", sep = "")
  for (m in names(failures)) cat(sprintf("  %d x %s\n", failures[[m]], m))
}

# print shows the percentile intervals, and beside them the basic ones for
# a fit with a pinned end.
print.qx_boot <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(boot_heading(x), boot_counts(x), "\n", sep = "")
  pinned <- fit_is_pinned(x$fit)
  level <- 0.95
  shown <- boot_table(x$estimate, x$replicates, x$jackknife, level, "percentile")
  if (pinned) {
    basic <- boot_table(x$estimate, x$replicates, x$jackknife, level, "basic")
    colnames(shown) <- paste("percentile", colnames(shown))
    colnames(basic) <- paste("basic", colnames(basic))
    shown <- cbind(shown, basic)
  }
  print(cbind(estimate = x$estimate, shown), digits = digits)
  cat(if (pinned) paste0("Note: ", pinned_advice, "\n")
      else "Percentile intervals; summary() adds BCa and basic intervals and standard errors\n")
  print_failures(x$failures)
  print_failures(x$statistic_failures, "Failures of the statistic:")
  invisible(x)
}

summary.qx_boot <- function(object, level = 0.95, ...) {
  level <- check_level(level)
  if (!isFALSE(object$bca)) object <- with_jackknife(object)
  t <- object$replicates
  table <- cbind(estimate = object$estimate,
                 bias = colMeans(t, na.rm = TRUE) - object$estimate,
                 `std. error` = apply(t, 2L, stats::sd, na.rm = TRUE))
  for (ci in setdiff(interval_kinds, if (is.null(object$jackknife)) "bca")) {
    limits <- boot_table(object$estimate, t, object$jackknife, level, ci)
    colnames(limits) <- paste(if (ci == "bca") "BCa" else ci, colnames(limits))
    table <- cbind(table, limits)
  }
  structure(list(table = table, heading = boot_heading(object), counts = boot_counts(object),
                 failures = object$failures, statistic_failures = object$statistic_failures,
                 jackknife = object$jackknife,
                 note = if (fit_is_pinned(object$fit)) pinned_advice),
            class = "summary.qx_boot")
}

print.summary.qx_boot <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(x$heading, x$counts, "\n", sep = "")
  if (!is.null(x$jackknife)) {
    failed <- sum(x$jackknife$status == "failed")
    cat(sprintf("BCa acceleration from %d jackknife refits%s\n", length(x$jackknife$status),
                if (failed) sprintf(" (%d failed, left out)", failed) else ""))
  }
  print(x$table, digits = digits)
  if (!is.null(x$note)) cat("Note: ", x$note, "\n", sep = "")
  print_failures(x$failures)
  print_failures(x$statistic_failures, "Failures of the statistic:")
  invisible(x)
}
