# Goodness of fit of a fitted distribution: the Kolmogorov-Smirnov,
# Cramer-von Mises and Anderson-Darling statistics of the data against the
# fitted distribution function, with p-values from a parametric bootstrap.
# The textbook null distributions of these statistics assume parameters
# fixed in advance; with estimated parameters they are too conservative, so
# each bootstrap sample is refitted by the method that made the fit, with its
# control settings and shape bound.

# The Anderson-Darling logarithms are taken no closer to 0 than
# log(double.eps): 1 - u cannot be resolved finer than that near u = 1, and
# the same floor at the lower end treats both ends alike.  A value at a
# fitted support end (u exactly 0 or 1, as when a fit sits on the sample's
# extreme) then adds a large finite term rather than making the statistic
# infinite.
ad_log_floor <- log(.Machine$double.eps)

gof_names <- c(KS = "Kolmogorov-Smirnov", CvM = "Cramer-von Mises",
               AD = "Anderson-Darling")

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

# The statistics of `fit` and their bootstrap distribution: B samples drawn
# from the estimate, each refitted by refit(sample), run through the
# bootstrap's replicates (one random stream each, where the user's plan()
# puts them).  A refit that fails (an error, an estimate that defines no
# distribution, an optimiser that did not converge) is left out and counted; a
# refit that warns is kept, its warnings counted, not shown.  The p-value of
# a statistic t is (1 + #{t_b >= t}) / (1 + number of refits kept), which
# never gives 0 from a finite bootstrap.
gof_bootstrap <- function(fit, B, refit) {
  whole <- function(estimate) whole_lambda(estimate, fit$fixed, fit$param)
  observed <- gof_statistics(fit$data, whole(fit$estimate), fit$param)
  outcomes <- run_replicates(B, function(i) {
    sample <- rqx(fit$n, whole(fit$estimate), fit$param)
    outcome <- try_refit(function() refit(sample), fit$param, fit$fixed)
    if (outcome$status != "failed")
      outcome$value <- gof_statistics(sample, whole(outcome$fit$estimate), fit$param)
    outcome$fit <- NULL
    outcome
  })
  table <- collect_outcomes(outcomes, names(observed))
  kept <- table$status != "failed"
  replicates <- table$values[kept, , drop = FALSE]
  exceed <- colSums(replicates >= rep(observed, each = nrow(replicates)))
  p.value <- if (nrow(replicates)) (1 + exceed) / (1 + nrow(replicates)) else
    rep(NA_real_, length(observed))
  names(p.value) <- names(observed)
  structure(list(statistic = observed, p.value = p.value, B = B,
                 replicates = replicates, failed = sum(!kept),
                 warned = sum(table$status == "warned"), failures = table$failures,
                 param = fit$param, method = fit$method, n = fit$n),
            class = "qx_gof")
}

qx_gof <- function(fit, B = 200) {
  check_fit(fit)
  if (data_kind(fit$data) != "complete" || !is.null(fit$weights))
    stop("argument 'fit': the goodness-of-fit statistics need complete, unweighted data",
         call. = FALSE)
  gof_bootstrap(fit, check_B(B, 0L), function(sample) refit_sample(fit, list(data = sample)))
}

print.qx_gof <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Goodness of fit of the %s fit by %s to %d values\n",
              toupper(x$param), method_labels[[x$method]], x$n))
  table <- cbind(statistic = x$statistic, `p-value` = x$p.value)
  rownames(table) <- gof_names[names(x$statistic)]
  print(table, digits = digits)
  used <- nrow(x$replicates)
  if (x$B == 0L) {
    cat("No bootstrap (B = 0): no p-values\n")
  } else {
    cat(sprintf("p-values from a parametric bootstrap: %d samples, each refitted by %s\n",
                used, method_labels[[x$method]]))
    cat(sprintf("(the smallest p-value it can give is %.2g)\n", 1 / (used + 1)))
    if (x$failed > 0L) {
      cat(sprintf("%d of %d refits failed and were left out\n", x$failed, x$B))
      print_failures(x$failures)
    }
    if (x$warned > 0L)
      cat(sprintf("%d refits gave warnings\n", x$warned))
  }
  invisible(x)
}
