# Goodness of fit of a fitted distribution, for every kind of data that
# qx_fit takes, with p-values from a parametric bootstrap that refits each
# sample by the method that made the fit (its control settings and shape
# bound).  The textbook null distributions of these statistics assume
# parameters fixed in advance; with estimated parameters they are too
# conservative, hence the refits.
#   complete data   Kolmogorov-Smirnov, Cramer-von Mises and Anderson-Darling
#                   statistics of the empirical distribution function (EDF),
#                   weighted by the case weights where there are any;
#   censored data   the same statistics of the Kaplan-Meier estimate (exact
#                   and right-censored values) or Turnbull's estimate (any
#                   left or interval censoring), over the range where the
#                   estimate is defined;
#   grouped data    Pearson's and the likelihood-ratio chi-square on the
#                   bins, small bins merged, with asymptotic p-values beside
#                   the bootstrap's.

# The Anderson-Darling logarithms are taken no closer to 0 than
# log(double.eps): 1 - u cannot be resolved finer than that near u = 1, and
# the same floor at the lower end treats both ends alike.  A value at a
# fitted support end (u exactly 0 or 1, as when a fit sits on the sample's
# extreme) then adds a large finite term rather than making the statistic
# infinite.
ad_log_floor <- log(.Machine$double.eps)

gof_names <- c(KS = "Kolmogorov-Smirnov", CvM = "Cramer-von Mises",
               AD = "Anderson-Darling", Pearson = "Pearson chi-square",
               LR = "likelihood-ratio chi-square")

# The three statistics of the data x against the distribution lambda, with
# u(i) = F(x(i)) for the sorted data:
#   KS  = max over i of max(i/n - u(i), u(i) - (i - 1)/n)
#   CvM = 1/(12 n) + sum((u(i) - (2i - 1)/(2n))^2)
#   AD  = -n - (1/n) sum((2i - 1) (log u(i) + log(1 - u(n + 1 - i))))
# Both logarithms of AD come from pqx on the log scale, so that neither tail
# loses precision to a 1 - u formed in double.
gof_statistics <- function(x, lambda, param) {
  x <- sort(x)
  n <- length(x)
  i <- seq_len(n)
  log_lower <- pqx(x, lambda, param, log.p = TRUE)
  log_upper <- pqx(x, lambda, param, lower.tail = FALSE, log.p = TRUE)
  u <- exp(log_lower)
  ks <- max(i / n - u, u - (i - 1) / n)
  cvm <- 1 / (12 * n) + sum((u - (2 * i - 1) / (2 * n))^2)
  ad <- -n - sum((2 * i - 1) * (pmax(log_lower, ad_log_floor) +
                                  rev(pmax(log_upper, ad_log_floor)))) / n
  c(KS = ks, CvM = cvm, AD = ad)
}

# ---------------------------------------------------------------------------
# EDF statistics of an estimate G against the fitted F, on the probability
# scale u = F(x), over a range where G is defined.  G is given on segments
# [a, b] of u, on each of which it runs linearly from G(a) to G(b) (a step
# function has constant segments, and its jumps between them).  Each end is
# given by its lower and upper tail probabilities (lower + upper = 1, each
# from pqx's own tail), so that both ends keep their precision.  With n
# observations and d = G - u, linear on a segment:
#   KS  = sup |d|, at the segments' ends
#   CvM = n * integral d^2 du = n * sum (b - a) (d(a)^2 + d(a) d(b) + d(b)^2) / 3
#   AD  = n * integral d^2 / (u (1 - u)) du
#       = n * sum (c^2 log(b / a) - (c + k)^2 log((1 - b) / (1 - a)) - k^2 (b - a))
#         with d = c + k u on the segment
# For the EDF of a complete sample (levels i/n over [0, 1]) these are the
# textbook forms of gof_statistics.
edf_distance <- function(segments, n) {
  with(segments, {
    width <- ifelse(a_lower <= 0.5, b_lower - a_lower, a_upper - b_upper)
    # d at each end, formed from the tail nearer to u
    off <- function(G, lower, upper) ifelse(lower <= 0.5, G - lower, upper - (1 - G))
    da <- off(Ga, a_lower, a_upper)
    db <- off(Gb, b_lower, b_upper)
    k <- ifelse(width > 0, (db - da) / width, 0)
    c0 <- da - k * a_lower
    c1 <- db + k * b_upper
    log_floor <- function(p) pmax(log(p), ad_log_floor)
    exact <- c0^2 * (log_floor(b_lower) - log_floor(a_lower)) -
      c1^2 * (log_floor(b_upper) - log_floor(a_upper)) - k^2 * width
    # A segment narrow beside its distance from 0 and 1 loses digits in
    # the logarithms' difference; there the midpoint rule is exact to
    # (width / distance)^2.
    mid_u <- (a_lower + b_lower) / 2
    narrow <- width <= ad_narrow * pmin(a_lower, b_upper)
    midpoint <- width * ((da + db) / 2)^2 / (mid_u * (1 - mid_u))
    ad_terms <- ifelse(width > 0, ifelse(narrow, midpoint, exact), 0)
    c(KS = max(abs(c(da, db))), CvM = n * sum(width * (da^2 + da * db + db^2) / 3),
      AD = n * sum(ad_terms))
  })
}

# A segment narrower than this share of its distance from 0 and 1 has its
# Anderson-Darling term by the midpoint rule: relative error 1e-8, where
# the closed form would lose about as many digits.
ad_narrow <- 1e-4

# The segments of a step function with levels level[1..m+1] between the
# points (lower, upper) of u_0 < u_1 < ... < u_(m+1): level[k] on
# [u_(k-1), u_k].
step_segments <- function(lower, upper, level) {
  m <- length(lower)
  a <- seq_len(m - 1L)
  data.frame(a_lower = lower[a], a_upper = upper[a], b_lower = lower[a + 1L],
             b_upper = upper[a + 1L], Ga = level, Gb = level)
}

# The size that scales the weighted statistics: the sum of the weights
# where they are whole numbers (a row of weight 3 is three equal values),
# else Kish's effective size (sum w)^2 / sum w^2, which is n for equal
# weights.
weighted_size <- function(w) if (all(w == round(w))) sum(w) else sum(w)^2 / sum(w^2)

# The statistics of values x with weights w (NULL: 1 each) against lambda.
weighted_statistics <- function(x, w, lambda, param) {
  if (is.null(w)) return(gof_statistics(x, lambda, param))
  keep <- w > 0
  o <- order(x[keep])
  xs <- x[keep][o]
  # ties pooled: the last of each run of equal values carries their weight
  last <- c(xs[-1L] != xs[-length(xs)], TRUE)
  cumulative <- cumsum(w[keep][o])[last]
  at <- xs[last]
  lower <- c(0, pqx(at, lambda, param), 1)
  upper <- c(1, pqx(at, lambda, param, lower.tail = FALSE), 0)
  edf_distance(step_segments(lower, upper, c(0, cumulative / cumulative[length(at)])),
               weighted_size(w))
}

# ---------------------------------------------------------------------------
# Nonparametric estimates of censored data, as the mass they put on
# Turnbull's innermost intervals (q, p] (q == p: the value q itself).
# Rows are intervals (left, right], an exact value where left == right,
# with -Inf and Inf for open ends.

# The innermost intervals: in the order of positions, each left end that a
# right end follows.  A position is a value and whether it is just after it
# (the open left end of (left, right]) or at it (a right end, or either end
# of an exact value); left ends go before right ends at one position, so
# that a closed end meets a closed end.  Returns q, p and the cells each row
# holds: row i holds interval j when its left end's position is at or
# before q_j and its right end's at or after p_j.  Both q and p increase
# with j, so the cells of a row are a run, first[i] to last[i].
innermost_cells <- function(left, right) {
  exact <- left == right
  value <- c(left, right)
  after <- c(!exact, rep(FALSE, length(right)))
  is_right <- rep(c(FALSE, TRUE), each = length(left))
  o <- order(value, after, is_right)
  # the rank of each end's position, ties sharing one
  same <- c(FALSE, value[o][-1L] == value[o][-length(o)] & after[o][-1L] == after[o][-length(o)])
  rank <- integer(length(o))
  rank[o] <- cumsum(!same)
  ro <- rank[o]
  k <- which(!is_right[o][-length(o)] & is_right[o][-1L])
  q_rank <- ro[k]
  p_rank <- ro[k + 1L]
  n <- length(left)
  list(q = value[o][k], p = value[o][k + 1L],
       first = findInterval(rank[seq_len(n)] - 1L, q_rank) + 1L,
       last = findInterval(rank[n + seq_len(n)], p_rank))
}

# Turnbull's estimate: the self-consistent masses of the innermost
# intervals, by the EM iteration p_j <- sum_i w_i a_ij p_j / sum_k a_ik p_k
# / sum w (a_ij = 1 where row i holds cell j).  It stops when no mass moves
# by more than turnbull_tolerance, far below what the statistics resolve at
# any sample size they are used at; turnbull_iterations caps the work (the
# iteration is slow where masses are near 0, and they then move by less
# than the tolerance in any case).
turnbull_tolerance <- 1e-9
turnbull_iterations <- 5000L

# Each row's cells being a run, both sums of the iteration are differences
# of cumulative sums, O(n + m) per step in place of a dense n x m product:
# a row's mass is the cumulative mass to its last cell less that before its
# first, and a cell's share the shares of the rows that start at or before
# it less those that end before it.
turnbull_estimate <- function(left, right, w) {
  cells <- innermost_cells(left, right)
  m <- length(cells$q)
  # rows of weight 0 add nothing; the others in the order of their first cells
  rows <- which(w > 0)
  rows <- rows[order(cells$first[rows])]
  first <- cells$first[rows]
  after_last <- cells$last[rows] + 1L
  w <- w[rows]
  by_last <- order(after_last)
  started <- findInterval(seq_len(m), first) + 1L
  ended <- findInterval(seq_len(m), after_last[by_last]) + 1L
  total <- sum(w)
  mass <- rep(1 / m, m)
  for (iter in seq_len(turnbull_iterations)) {
    held <- cumsum(c(0, mass))
    share <- w / (held[after_last] - held[first])
    new <- mass * (cumsum(c(0, share))[started] - cumsum(c(0, share[by_last]))[ended]) / total
    moved <- max(abs(new - mass))
    mass <- new
    if (moved < turnbull_tolerance) break
  }
  data.frame(q = cells$q, p = cells$p, mass = mass)
}

# The Kaplan-Meier estimate of exact (event) and right-censored times, with
# weights: mass S(t-) d / r at each event time t (d the weight of events at
# t, r the weight at risk, censored values at t counted at risk), and what
# is left, S after the last event, on (last time, Inf) when a censored time
# ends the data.
kaplan_meier <- function(time, event, w) {
  times <- sort(unique(time[event]))
  d <- vapply(times, function(t) sum(w[event & time == t]), 0)
  r <- vapply(times, function(t) sum(w[time >= t]), 0)
  S <- cumprod(1 - d / r)
  mass <- c(1, S[-length(S)]) * d / r
  out <- data.frame(q = times, p = times, mass = mass)
  left_over <- if (length(S)) S[length(S)] else 1
  if (left_over > 0 && any(!event))
    out <- rbind(out, data.frame(q = max(time), p = Inf, mass = left_over))
  out
}

# How a censored sample was censored: "right" (exact or right-censored
# values only), "left" (exact or left-censored only) or "interval".
censoring_design <- function(left, right) {
  if (all(left == right | right == Inf)) "right"
  else if (all(left == right | left == -Inf)) "left"
  else "interval"
}

# The censored data of a fit as intervals (left, right], open ends infinite.
censored_ends <- function(d) {
  list(left = ifelse(is.na(d$left), -Inf, d$left), right = ifelse(is.na(d$right), Inf, d$right))
}

# The nonparametric estimate of censored data: Kaplan-Meier for right
# censoring, Turnbull's otherwise.
censored_estimate <- function(left, right, w) {
  if (censoring_design(left, right) == "right")
    kaplan_meier(left, right == left, w)
  else turnbull_estimate(left, right, w)
}

# The EDF statistics of censored data against lambda.  The estimate is
# defined where its mass lies on intervals with finite ends: mass on
# (-Inf, p] is known only to lie below p, and mass on (q, Inf) only above
# q, so the range runs from F(p) (where the estimate is that mass) to F(q).
# Where the mass of a finite innermost interval (q, p] lies within it the
# data do not say: it is spread there as the fitted F spreads its own, so
# that G rises linearly in u from F(q) to F(p), and the statistics measure
# how the masses differ, not where the estimate leaves them undecided.  (An
# exact value is a jump.)
censored_statistics <- function(left, right, w, lambda, param) {
  est <- censored_estimate(left, right, w)
  est <- est[est$mass > 0, , drop = FALSE]
  below <- est$q == -Inf
  beyond <- est$p == Inf
  inside <- est[!below & !beyond, , drop = FALSE]
  total <- sum(est$mass)
  lo <- if (any(below)) max(est$p[below]) else -Inf
  hi <- if (any(beyond)) min(est$q[beyond]) else Inf
  # the points lo, q1, p1, q2, p2, ..., hi and the estimate at each
  at <- c(lo, rbind(inside$q, inside$p), hi)
  before <- (sum(est$mass[below]) + c(0, cumsum(inside$mass))) / total
  m <- nrow(inside)
  G <- c(before[1L], rbind(before[-(m + 1L)], before[-1L]), before[m + 1L])
  lower <- pqx(at, lambda, param)
  upper <- pqx(at, lambda, param, lower.tail = FALSE)
  j <- seq_len(length(at) - 1L)
  # constant from p_i to q_(i+1), linear from q_i to p_i
  rising <- j %% 2L == 0L
  segments <- data.frame(a_lower = lower[j], a_upper = upper[j], b_lower = lower[j + 1L],
                         b_upper = upper[j + 1L], Ga = G[j],
                         Gb = ifelse(rising, G[j + 1L], G[j]))
  structure(edf_distance(segments, weighted_size(w)), range = c(lo, hi))
}

# ---------------------------------------------------------------------------
# Grouped data: the bins' observed counts against the expected counts
# N (F(b) - F(a)), the first and last bins taking the fitted mass beyond
# the outer edges (the likelihood leaves that mass unobserved, and where it
# is not negligible it belongs with the end bins).  Bins expected to hold
# fewer than least_expected values are merged with their neighbours, as is
# usual, so that the chi-square approximation holds: from the left, bins
# are joined until a cell expects least_expected, and a short remainder
# joins the last cell.
least_expected <- 5

grouped_probabilities <- function(breaks, lambda, param) {
  k <- length(breaks)
  prob <- fitted_mass(breaks[-k], breaks[-1L], lambda, param)
  prob[1L] <- pqx(breaks[2L], lambda, param)
  prob[k - 1L] <- pqx(breaks[k - 1L], lambda, param, lower.tail = FALSE)
  if (k == 2L) prob <- 1
  pmax(prob, 0)
}

# The cell of each bin.
merge_bins <- function(expected, least = least_expected) {
  cell <- integer(length(expected))
  current <- 1L
  held <- 0
  for (j in seq_along(expected)) {
    cell[j] <- current
    held <- held + expected[j]
    if (held >= least && j < length(expected)) {
      current <- current + 1L
      held <- 0
    }
  }
  # a remainder short of least joins the cell before it
  last <- cell == current
  if (current > 1L && sum(expected[last]) < least) cell[last] <- current - 1L
  cell
}

# Pearson's X2 = sum (O - E)^2 / E and the likelihood ratio
# G2 = 2 sum O log(O / E) over the cells.
chisq_statistics <- function(observed, expected) {
  terms <- ifelse(observed > 0, observed * log(observed / expected), 0)
  c(Pearson = sum((observed - expected)^2 / expected), LR = 2 * sum(terms))
}

# The statistics of bin counts against lambda on fixed cells.
grouped_statistics <- function(counts, breaks, cell, lambda, param) {
  expected <- sum(counts) * grouped_probabilities(breaks, lambda, param)
  chisq_statistics(rowsum(counts, cell)[, 1L], rowsum(expected, cell)[, 1L])
}

# ---------------------------------------------------------------------------
# The bootstrap's samples.  Each is a list(data, weights), as refit_sample
# takes it.

# Complete data with weights: new values from the estimate, one for each
# row, each keeping its row's weight, so that the weights' pattern (and with
# it the statistics' null distribution) is the data's.
draw_weighted <- function(fit, lambda) {
  list(data = rqx(length(fit$data), lambda, fit$param), weights = fit$weights)
}

# A draw from an estimate given as masses on innermost intervals: the
# value of an interval's mass is its left end where that is finite (the
# censoring times of a Kaplan-Meier estimate are exact), and the mass on
# (q, Inf) is Inf: no censoring.
draw_from_estimate <- function(size, est) {
  at <- ifelse(est$p == Inf, Inf, est$q)
  at[sample.int(length(at), size, replace = TRUE, prob = est$mass)]
}

# Censored data.  New lifetimes X are drawn from the estimate, one for each
# row, and censored as the data were:
#   right censoring: a censoring time C for each row from the reverse
#     Kaplan-Meier estimate (the censored times as events, the exact ones as
#     censored), X observed where X <= C, else (C, Inf);
#   left censoring: the same mirrored, C from the reverse estimate of the
#     left-censored times, X observed where X >= C, else (-Inf, C];
#   any interval censoring: each row keeps its own inspection times (its
#     finite ends) and X is recorded as they would record it: an exact row
#     stays exact, and a row with inspection times a < b gives (-Inf, a],
#     (a, b] or (b, Inf), by where X falls.  A row censored on one side
#     recorded one time only: (-Inf, c] was inspected at a = c and its
#     later time b went unrecorded, (c, Inf) was inspected at b = c and its
#     earlier time a went unrecorded; the missing time is c plus (minus)
#     the width b - a of a row (a, b] drawn at random, so that the gaps
#     between inspections are the data's.  Where there is no such row,
#     the row is inspected at c alone: X gives (-Inf, c] or (c, Inf).
# Each row keeps its weight.
draw_censored <- function(fit, lambda, ends, w) {
  left <- ends$left
  right <- ends$right
  n <- length(left)
  x <- rqx(n, lambda, fit$param)
  design <- censoring_design(left, right)
  if (design == "right") {
    C <- draw_from_estimate(n, kaplan_meier(left, left != right, w))
    seen <- x <= C
    return(list(data = data.frame(left = ifelse(seen, x, C), right = ifelse(seen, x, NA)),
                weights = fit$weights))
  }
  if (design == "left") {
    C <- -draw_from_estimate(n, kaplan_meier(-right, left != right, w))
    seen <- x >= C
    return(list(data = data.frame(left = ifelse(seen, x, NA), right = ifelse(seen, x, C)),
                weights = fit$weights))
  }
  box <- left < right & is.finite(left) & is.finite(right)
  on_left <- left == -Inf & is.finite(right)
  on_right <- is.finite(left) & right == Inf
  a <- ifelse(on_left, right, ifelse(on_right, -Inf, left))
  b <- ifelse(on_left, Inf, ifelse(on_right, left, right))
  widths <- right[box] - left[box]
  borrowed <- function(count) widths[sample.int(length(widths), count, replace = TRUE)]
  if (length(widths)) {
    b[on_left] <- a[on_left] + borrowed(sum(on_left))
    a[on_right] <- b[on_right] - borrowed(sum(on_right))
  }
  new_left <- ifelse(x <= a, -Inf, ifelse(x <= b, a, b))
  new_right <- ifelse(x <= a, a, ifelse(x <= b, b, Inf))
  # exact rows stay exact; rows open on both sides stay so
  exact <- left == right
  new_left[exact] <- new_right[exact] <- x[exact]
  list(data = data.frame(left = new_left, right = new_right), weights = fit$weights)
}

# ---------------------------------------------------------------------------
# The bootstrap.  A test is a list of
#   kind        what the data are, for the print
#   statistics  function(sample, lambda): the named statistics of a sample
#               (a list(data, weights)) against a parameter set
#   draw        function(lambda): a new sample from the parameter set
# and the p-values come from B samples drawn from the estimate, each refitted
# by refit(sample), run through the bootstrap's replicates (one random
# stream each, where the user's plan() puts them).  A refit that fails (an
# error, an estimate that defines no distribution) is left out and counted;
# a refit whose optimiser stopped short of convergence is kept and counted,
# as the fit of the data is tested wherever its optimiser stopped (leaving
# such refits out would make large statistics rarer among the replicates
# than among fits of the data); a refit that warns is kept, its warnings
# counted, not shown.  The p-value of a statistic t is
# (1 + #{t_b >= t}) / (1 + number of refits kept), which never gives 0 from
# a finite bootstrap.
gof_bootstrap <- function(fit, B, refit, test = complete_test(fit)) {
  whole <- function(estimate) whole_lambda(estimate, fit$fixed, fit$param)
  observed <- test$statistics(list(data = fit$data, weights = fit$weights), whole(fit$estimate))
  outcomes <- run_replicates(B, function(i) {
    sample <- test$draw(whole(fit$estimate))
    outcome <- try_refit(function() refit(sample), fit$param, fit$fixed, unconverged = "kept")
    if (outcome$status != "failed")
      outcome$value <- test$statistics(sample, whole(outcome$fit$estimate))
    outcome$fit <- NULL
    outcome
  })
  table <- collect_outcomes(outcomes, names(observed))
  unconverged <- sum(vapply(outcomes, function(o) isTRUE(o$unconverged), NA))
  kept <- table$status != "failed"
  replicates <- table$values[kept, , drop = FALSE]
  exceed <- colSums(replicates >= rep(observed, each = nrow(replicates)))
  p.value <- if (nrow(replicates)) (1 + exceed) / (1 + nrow(replicates)) else
    rep(NA_real_, length(observed))
  names(p.value) <- names(observed)
  structure(c(list(statistic = c(observed), p.value = p.value, B = B,
                   replicates = replicates, failed = sum(!kept),
                   warned = sum(table$status == "warned"), unconverged = unconverged,
                   failures = table$failures,
                   param = fit$param, method = fit$method, n = fit$n, kind = test$kind),
              test$extra(observed)),
            class = "qx_gof")
}

# The tests of each data kind.
complete_test <- function(fit) {
  weighted <- !is.null(fit$weights)
  list(kind = if (weighted) "weighted" else "complete",
       statistics = function(sample, lambda)
         weighted_statistics(sample$data, sample$weights, lambda, fit$param),
       draw = function(lambda) if (weighted) draw_weighted(fit, lambda)
                               else list(data = rqx(fit$n, lambda, fit$param)),
       extra = function(observed) list())
}

censored_test <- function(fit) {
  ends <- censored_ends(fit$data)
  w <- if (is.null(fit$weights)) rep(1, length(ends$left)) else fit$weights
  design <- censoring_design(ends$left, ends$right)
  list(kind = paste0(design, "-censored"),
       statistics = function(sample, lambda) {
         e <- censored_ends(sample$data)
         sw <- if (is.null(sample$weights)) rep(1, length(e$left)) else sample$weights
         censored_statistics(e$left, e$right, sw, lambda, fit$param)
       },
       draw = function(lambda) draw_censored(fit, lambda, ends, w),
       extra = function(observed)
         list(estimator = if (design == "right") "Kaplan-Meier" else "Turnbull",
              range = attr(observed, "range")))
}

# Grouped data: the cells are merged once, by the expected counts of the
# fit, and every replicate is scored on the same cells.
grouped_test <- function(fit) {
  breaks <- fit$data$breaks
  counts <- fit$data$counts
  lambda <- whole_lambda(fit$estimate, fit$fixed, fit$param)
  expected <- sum(counts) * grouped_probabilities(breaks, lambda, fit$param)
  cell <- merge_bins(expected)
  free <- length(qx_par_names[[fit$param]]) - length(fit$fixed)
  df <- max(cell) - 1L - free
  list(kind = "grouped",
       statistics = function(sample, lambda)
         grouped_statistics(sample$data$counts, breaks, cell, lambda, fit$param),
       draw = function(lambda) {
         prob <- grouped_probabilities(breaks, lambda, fit$param)
         list(data = regroup(fit$data, as.double(stats::rmultinom(1L, sum(counts), prob))))
       },
       extra = function(observed) {
         k <- length(cell)
         list(df = df, bins = k, cells = data.frame(
           from = breaks[c(1L, which(diff(cell) > 0) + 1L)],
           to = breaks[c(which(diff(cell) > 0) + 1L, k + 1L)],
           observed = rowsum(counts, cell)[, 1L], expected = rowsum(expected, cell)[, 1L],
           row.names = NULL),
           asymptotic = if (df > 0)
             stats::pchisq(observed, df, lower.tail = FALSE) else observed * NA_real_)
       })
}

qx_gof <- function(fit, B = 200) {
  check_fit(fit)
  B <- check_B(B, 0L)
  kind <- data_kind(fit$data)
  test <- switch(kind, complete = complete_test(fit), censored = censored_test(fit),
                 grouped = grouped_test(fit))
  gof_bootstrap(fit, B, function(sample) refit_sample(fit, sample), test)
}

gof_kind_labels <- c(complete = "values", weighted = "weighted values",
                     "right-censored" = "right-censored values",
                     "left-censored" = "left-censored values",
                     "interval-censored" = "interval-censored values",
                     grouped = "grouped values")

# The print's sentences, wrapped within 80 columns.
gof_line <- function(...) cat(strwrap(sprintf(...), width = 80L, exdent = 2L), sep = "\n")

# Where the censored data's estimate is compared with F, in words.
range_words <- function(range, digits) {
  v <- format(range, digits = digits)
  if (is.infinite(range[1L]) && is.infinite(range[2L])) "over the whole line"
  else if (is.infinite(range[1L])) paste("up to", v[2L])
  else if (is.infinite(range[2L])) paste("from", v[1L])
  else sprintf("from %s to %s", v[1L], v[2L])
}

print.qx_gof <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  kind <- if (is.null(x$kind)) "complete" else x$kind
  gof_line("Goodness of fit: %s by %s, %s %s", toupper(x$param),
           method_labels[[x$method]], format(x$n), gof_kind_labels[[kind]])
  table <- cbind(statistic = x$statistic, `p-value` = x$p.value)
  if (kind == "grouped")
    table <- cbind(statistic = x$statistic, df = x$df, `asymptotic p` = x$asymptotic,
                   `bootstrap p` = x$p.value)
  rownames(table) <- gof_names[names(x$statistic)]
  print(table, digits = digits)
  if (kind == "grouped") {
    cells <- nrow(x$cells)
    merged <- x$bins - cells
    gof_line("%d bins%s: %d cells, %d - 1 - %d = %d df", x$bins,
             if (merged > 0) sprintf(", %d merged to expect %g or more each", merged,
                                     least_expected) else "",
             cells, cells, cells - 1L - x$df, x$df)
    if (x$df <= 0) gof_line("no degrees of freedom are left: no asymptotic p-values")
    else if (merged > 0)
      gof_line(paste("The fit is to the bins, not the cells: the asymptotic p-values",
                     "are too small, the bootstrap's hold"))
  }
  if (!is.null(x$estimator))
    gof_line("%s estimate against the fitted F %s%s", x$estimator,
             range_words(x$range, digits),
             if (all(is.infinite(x$range))) "" else ", where the estimate is defined")
  used <- nrow(x$replicates)
  if (x$B == 0L) {
    gof_line("No bootstrap (B = 0): no bootstrap p-values")
  } else {
    gof_line("Bootstrap p-values from %d samples, each refitted by %s", used,
             method_labels[[x$method]])
    gof_line("(the smallest p-value it can give is %.2g)", 1 / (used + 1))
    if (x$failed > 0L) {
      gof_line("%d of %d refits failed and were left out", x$failed, x$B)
      print_failures(x$failures)
    }
    if (x$warned > 0L)
      gof_line("%d refits gave warnings", x$warned)
    if (isTRUE(x$unconverged > 0L))
      gof_line("%d refits stopped short of convergence and are kept where they stopped, as the fit of the data is",
               x$unconverged)
  }
  invisible(x)
}
