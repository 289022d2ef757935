# The bootstrap of a fit: its samples for each kind of data, the counts of
# failed refits, the intervals, and the same result under every plan.

lambda0 <- c(l1 = 0, l2 = 1, l3 = 0.1, l4 = -0.2)

# A stand-in for qx_fit that records what it is given and fits the
# weighted mean as l1 (the rest of lambda0 kept), or for grouped data the
# mean of the finite bin ends, weighted by the counts.
recording_fit <- function(seen) {
  function(x, param = "fmkl", method = "mle", weights = NULL, ...) {
    seen$calls <- c(seen$calls, list(list(x = x, weights = weights, method = method,
                                          param = param, extras = list(...))))
    if (inherits(x, "qx_grouped")) {
      ends <- pmin(pmax(x$breaks, -2), 2)
      centre <- sum(x$counts * (head(ends, -1) + tail(ends, -1)) / 2) / sum(x$counts)
    } else {
      values <- if (is.data.frame(x)) ifelse(is.na(x$left), x$right, x$left) else x
      centre <- if (is.null(weights)) mean(values) else sum(weights * values) / sum(weights)
    }
    structure(list(estimate = replace(lambda0, "l1", centre), convergence = 0L),
              class = "qx_fit")
  }
}

test_that("one seed gives the same bootstrap under sequential and multisession plans", {
  skip_on_cran()
  skip_if_not_installed("future")
  set.seed(21)
  fit <- qx_fit(rqx(30, unname(lambda0)), "fmkl", "mle")
  threads <- function(l) c(threads = qx_threads())
  withr::local_envvar(QXDIST_NUM_THREADS = "12")
  run <- function() {
    set.seed(4)
    list(boot = qx_boot(fit, B = 8, type = "nonparametric", statistic = threads, bca = FALSE),
         gof = qx_gof(fit, B = 4))
  }
  future::plan(future::sequential)
  withr::defer(future::plan(future::sequential))
  alone <- run()
  future::plan(future::multisession, workers = 2)
  shared <- run()
  future::plan(future::sequential)

  params <- names(lambda0)
  expect_identical(shared$boot$replicates[, params], alone$boot$replicates[, params])
  expect_identical(shared$gof[c("replicates", "p.value")], alone$gof[c("replicates", "p.value")])
  expect_identical(alone$boot$failed, 0L)
  # each of two workers has its share of the cores; one worker keeps the count in force
  share <- min(12, max(1, floor(future::availableCores() / 2)))
  expect_true(all(shared$boot$replicates[, "threads"] == share))
  expect_true(all(alone$boot$replicates[, "threads"] == 12))
  expect_identical(qx_threads(), 12L)
})

test_that("progress goes through progressr, one step per refit", {
  skip_if_not_installed("progressr")
  future::plan(future::sequential)
  local_fake_fit(recording_fit(new.env()))
  withr::local_options(progressr.enable = TRUE)
  fit <- stand_in_fit(c(-1, 0.2, 0.5, 1), lambda0, "fmkl")
  types <- character()
  withCallingHandlers(qx_boot(fit, B = 5, bca = FALSE),
                      progression = function(p) types <<- c(types, p$type))
  expect_identical(types, c("initiate", rep("update", 5), "finish"))
})

test_that("each kind of data is resampled as its observations, and refitted by the fit's method", {
  future::plan(future::sequential)
  seen <- new.env()
  local_fake_fit(recording_fit(seen))
  grouped <- grouped_data(c(-Inf, -1, 0, 1, Inf), c(3, 10, 12, 5))
  counted <- stand_in_fit(c(1, 2, 3), lambda0, "fmkl", "qls", weights = c(2, 3, 5))
  counted$control <- list(rel.tol = 1e-8)
  counted$shape.bound <- 3
  surveyed <- stand_in_fit(c(1, 2, 3), lambda0, "fmkl", weights = c(0.5, 1.5, 2))
  censored <- stand_in_fit(data.frame(left = c(1, 2, NA, 4), right = c(1, 3, 2, NA)),
                           lambda0, "fmkl")
  binned <- stand_in_fit(grouped, lambda0, "fmkl")
  run <- function(fit, type, B = 10) {
    seen$calls <- list()
    qx_boot(fit, B = B, type = type, bca = FALSE)
    seen$calls
  }
  for (call in run(counted, "nonparametric")) {
    expect_true(all(call$x %in% counted$data))
    expect_identical(sum(call$weights), 10)
    expect_identical(call$method, "qls")
    # the fit's own settings, started from the estimate
    expect_identical(call$extras$shape.bound, 3)
    expect_identical(call$extras$control$rel.tol, 1e-8)
    expect_identical(call$extras$near, list(unname(lambda0)))
  }
  for (call in run(counted, "parametric")) {
    expect_length(call$x, 10)
    expect_null(call$weights)
  }
  for (call in run(surveyed, "nonparametric"))
    expect_identical(call$weights, surveyed$weights[match(call$x, surveyed$data)])
  for (call in run(censored, "nonparametric")) {
    rows <- match(call$x$left, censored$data$left)
    expect_identical(call$x$right, censored$data$right[rows])
  }
  for (call in run(binned, "nonparametric")) {
    expect_identical(call$x$breaks, grouped$breaks)
    expect_identical(sum(call$x$counts), 30)
  }
  # parametric counts of the bins: their mean is 30 times the bins' probabilities
  calls <- run(binned, "parametric", B = 200)
  counts <- sapply(calls, function(call) call$x$counts)
  expected <- 30 * diff(pqx(grouped$breaks, unname(lambda0)))
  expect_true(all(abs(rowMeans(counts) - expected) < 4 * sqrt(expected / 200)))

  expect_error(qx_boot(censored, 5, "parametric"), "'type'.*censoring")
  expect_error(qx_boot(surveyed, 5, "parametric"), "'type'.*whole-number")
})

test_that("with fixed parameters the refits keep them, and statistics see the whole set", {
  future::plan(future::sequential)
  seen <- new.env()
  record <- recording_fit(seen)
  local_fake_fit(function(...) {
    fit <- record(...)
    fit$estimate <- fit$estimate[-3]
    fit
  })
  fit <- stand_in_fit(c(-1, 0.2, 0.5, 1), lambda0[-3], "fmkl")
  fit$fixed <- lambda0[3]
  seen$calls <- list()
  median_of <- function(l) c(median = qqx(0.5, l))
  boot <- qx_boot(fit, B = 4, statistic = median_of, bca = FALSE)
  expect_identical(colnames(boot$replicates), c("l1", "l2", "l4", "median"))
  for (call in seen$calls) expect_identical(call$extras$fixed, lambda0[3])
  t <- boot$replicates
  expect_equal(t[, "median"], sapply(1:4, function(i) qqx(0.5, c(t[i, 1:2], 0.1, t[i, 3]))))
  expect_equal(qxdist:::boot_quantile(fit, 0.5, level = 0.5, boot = boot),
               cbind(estimate = qqx(0.5, lambda0), confint(boot, "median", level = 0.5)),
               ignore_attr = TRUE)
})

test_that("failed refits are counted with their messages and left as NA rows", {
  future::plan(future::sequential)
  seen <- new.env()
  record <- recording_fit(seen)
  # the outcome hangs on the sample, not on the order the replicates run in
  local_fake_fit(function(x, ...) {
    fit <- record(x, ...)
    if (x[1] > 0.4) stop("no fit for this sample")
    if (x[1] < -0.4) fit$convergence <- 1L
    else if (x[2] > 0) warning("an estimate on a bound")
    fit
  })
  set.seed(6)
  fit <- stand_in_fit(rqx(20, unname(lambda0)), lambda0, "fmkl")
  seen$calls <- list()
  boot <- qx_boot(fit, B = 80, type = "nonparametric", bca = FALSE)
  # each refit starts from the estimate
  for (call in seen$calls) expect_identical(call$extras$near, list(unname(lambda0)))
  first <- sapply(seen$calls, function(call) call$x[1])
  second <- sapply(seen$calls, function(call) call$x[2])
  errors <- first > 0.4
  unconverged <- first < -0.4
  failed <- errors | unconverged
  expect_true(any(errors) && any(unconverged))
  expect_identical(boot$failed, sum(failed))
  expect_identical(boot$warned, sum(!failed & second > 0))
  expect_identical(which(is.na(boot$replicates[, "l1"])), which(failed))
  expect_identical(boot$status == "failed", failed)
  expect_identical(as.vector(boot$failures[c("no fit for this sample",
                                             "the optimiser did not converge")]),
                   c(sum(errors), sum(unconverged)))
  # too few refits succeed for 95 % intervals, and print says so
  expect_warning(shown <- capture.output(print(boot)),
                          sprintf("need at least 39 successful replicates, and %d are", sum(!failed)))
  expect_match(shown, sprintf("%d of 80 refits succeeded", 80 - sum(failed)), all = FALSE)
  expect_match(shown, sprintf("%d failed", sum(failed)), all = FALSE)
  # the intervals come from the refits that succeeded
  expect_equal(confint(boot, "l1", level = 0.5)[1, ],
               quantile(boot$replicates[!failed, "l1"], c(0.25, 0.75), type = 6),
               ignore_attr = TRUE)
  # and so do the pictures
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(expect_invisible(plot(boot)), boot)
  plot(boot, "l1", level = 0.9)
  expect_error(plot(boot, "l9"), "argument 'parm' must name or number estimates")
  boot$replicates[-1, ] <- NA
  expect_error(plot(boot), "fewer than 2 refits succeeded")
})

test_that("the jackknife acceleration of a mean is the sample skewness over 6 sqrt(n)", {
  future::plan(future::sequential)
  local_fake_fit(recording_fit(new.env()))
  x <- c(0.1, 0.1, 0.1, 0.4, 0.4, 0.9, 1.3, 2.2, 2.2, 5)
  skewness <- mean((x - mean(x))^3) / mean((x - mean(x))^2)^1.5
  known <- skewness / (6 * sqrt(length(x)))
  values <- as.numeric(names(table(x)))
  # every value once, and the distinct values with their counts as weights
  fits <- list(stand_in_fit(x, lambda0, "fmkl"),
               stand_in_fit(values, lambda0, "fmkl", weights = as.vector(table(x))))
  for (fit in fits) {
    jack <- qxdist:::with_jackknife(qx_boot(fit, B = 1, type = "nonparametric"))$jackknife
    expect_equal(qxdist:::jackknife_acceleration(jack$values[, "l1"], jack$freq), known,
                 tolerance = 1e-12)
  }
})

test_that("BCa gives the exact intervals of normal models with bias and acceleration", {
  # log t* ~ N(phi - z0 s, s^2) about the estimate phi = log(t0): the exact
  # interval is exp(phi + z0 s +- z s), which BCa recovers (no acceleration
  # with symmetric jackknife values), while the percentile interval is
  # exp(phi - z0 s +- z s)
  B <- 99999
  phi <- 0.5
  s <- 0.2
  z0 <- 0.3
  t <- exp(phi - z0 * s + s * qnorm(seq_len(B) / (B + 1)))
  z <- qnorm(0.975)
  bca <- qxdist:::bca_interval(exp(phi), t, c(-1, 0, 1), rep(1, 3), 0.95)
  percentile <- qxdist:::percentile_interval(t, 0.95)
  expect_equal(bca, exp(phi + z0 * s + c(-z, z) * s), tolerance = 1e-4)
  expect_equal(percentile, exp(phi - z0 * s + c(-z, z) * s), tolerance = 1e-4)
  # with acceleration: phi_hat = phi + (1 + a phi)(Z - z0), Z standard
  # normal, has the exact limits where P(phi_hat >= observed) or
  # P(phi_hat <= observed) is 0.05, found here by uniroot
  jack <- c(0, 0, 0, 0, -1)
  a <- qxdist:::jackknife_acceleration(jack, rep(1, 5))
  expect_equal(a, 1 / (4 * sqrt(5)))  # U = -1/5 four times, and 4/5
  observed <- 0.5
  t <- observed + (1 + a * observed) * (qnorm(seq_len(B) / (B + 1)) - z0)
  below <- function(phi) pnorm((observed - phi) / (1 + a * phi) + z0)
  exact <- c(uniroot(function(phi) 0.95 - below(phi), c(-5, observed), tol = 1e-10)$root,
             uniroot(function(phi) below(phi) - 0.05, c(observed, 5), tol = 1e-10)$root)
  expect_equal(qxdist:::bca_interval(observed, t, jack, rep(1, 5), 0.9), exact,
               tolerance = 1e-4)
  # no bias and no acceleration: BCa is the percentile interval
  even <- qxdist:::bca_interval(0, qnorm(seq_len(999) / 1000), c(-1, 0, 1), rep(1, 3), 0.9)
  expect_equal(even, qxdist:::percentile_interval(qnorm(seq_len(999) / 1000), 0.9),
               tolerance = 1e-12)
})

test_that("refits started near the estimate find the resample's own optimum", {
  # a regular fit: the full search's optimum; bounded ones, whose optima
  # have an end on an extreme: at least the likelihood of the law the
  # resample was drawn from
  cases <- list(list(lambda = c(0, 1, -0.1, -0.2), seed = 31),
                list(lambda = c(0, 2, 1.5, 1), seed = 32),
                list(lambda = c(0, 1, 0.7, 0.7), seed = 33))
  for (cs in cases) {
    set.seed(cs$seed)
    fit <- suppressWarnings(qx_fit(rqx(200, cs$lambda)))
    resample <- rqx(200, fit$estimate)
    refit <- qxdist:::refit_sample(fit, list(data = resample))
    expect_identical(refit$convergence, 0L)
    truth <- sum(dqx(resample, fit$estimate, log = TRUE))
    expect_gte(refit$loglik, truth - 1e-8, label = paste(cs$lambda, collapse = " "))
    if (cs$seed == 31)
      expect_equal(refit$loglik, suppressWarnings(qx_fit(resample))$loglik, tolerance = 1e-9)
  }
})

test_that("refits reach the full search where a resample's optimum is of another kind", {
  skip_on_cran()
  skip_if_not_installed("survival")
  # Resamples that refits once missed:
  #  - lung: the estimate is open (l3 = 0.85), the resample's optimum has the
  #    lower end on the first death (l3 = 1.04); the run raised to it stalled;
  #  - a bounded sample: the refit and the full search end on the same
  #    extremes with an exponent just above 1, where the data's scale
  #    ranks them otherwise than the standardised one.
  lung <- survival::Surv(survival::lung$time, survival::lung$status == 2)
  set.seed(12)
  bounded <- rqx(300, c(0, 2, 1.5, 1))
  cases <- list(list(data = lung, seed = 1142), list(data = bounded, seed = 1058))
  for (cs in cases) {
    fit <- suppressWarnings(qx_fit(cs$data, "fmkl"))
    set.seed(cs$seed)
    rows <- sample.int(NROW(cs$data), replace = TRUE)
    resample <- if (is.null(dim(cs$data))) cs$data[rows] else cs$data[rows, ]
    refit <- suppressWarnings(qxdist:::refit_sample(fit, list(data = resample)))
    full <- suppressWarnings(qx_fit(resample, "fmkl"))
    expect_gte(refit$loglik, full$loglik - 1e-6 * abs(full$loglik), label = cs$seed)
  }
  # A parametric sample of a regular fit (both tails open) whose optimum has
  # both ends on its extremes, 4.6 above the regular one: started from the
  # estimate alone, the refit stayed on the regular optimum.
  set.seed(1)
  fit <- qx_fit(rqx(100, lambda0))
  set.seed(33)
  sample <- rqx(100, fit$estimate)
  refit <- qxdist:::refit_sample(fit, list(data = sample))
  expect_equal(unname(qqx(c(0, 1), refit$estimate)), range(sample), tolerance = 1e-9)
  expect_equal(refit$loglik, sum(dqx(sample, refit$estimate, log = TRUE)), tolerance = 1e-9)
  expect_gte(refit$loglik, qx_fit(sample)$loglik - 1e-6)
})

test_that("the basic interval is exact where the bootstrap repeats a shift of the estimate", {
  # an end estimate t0 ~ truth - b + s Z whose resamples repeat the shift:
  # t* ~ t0 - b + s Z.  The exact interval of the truth, t0 + b -+ z s,
  # is the basic one; the percentile interval lies 2 b below it.
  B <- 99999
  t0 <- 1
  b <- 0.3
  s <- 0.1
  t <- t0 - b + s * qnorm(seq_len(B) / (B + 1))
  z <- qnorm(0.975)
  expect_equal(qxdist:::basic_interval(t0, t, 0.95), t0 + b + c(-z, z) * s, tolerance = 1e-4)
  expect_equal(qxdist:::percentile_interval(t, 0.95), t0 - b + c(-z, z) * s, tolerance = 1e-4)
})

test_that("a fit with an end on a sample extreme says once that percentile intervals are not valid", {
  future::plan(future::sequential)
  local_fake_fit(recording_fit(new.env()))
  set.seed(8)
  fit <- stand_in_fit(rqx(25, unname(lambda0)), lambda0, "fmkl")
  pinned <- fit
  pinned$message <- "converged; the support's upper end is on the sample maximum"
  pinned$pin <- "upper"
  regular <- qx_boot(fit, B = 40, bca = FALSE)
  boot <- qx_boot(pinned, B = 40, bca = FALSE)
  advice <- "percentile intervals of that end.*not valid.*ci = \"basic\""
  expect_warning(confint(boot, "l1"), advice)
  expect_warning(qxdist:::boot_quantile(pinned, 0.99, boot = boot), advice)
  expect_warning(qxdist:::boot_confint(pinned, "l1", boot = boot), advice)
  expect_no_warning(confint(regular, "l1"))
  expect_no_warning(basic <- confint(boot, "l1", ci = "basic"))
  # print adds the basic intervals and says why; summary shows every kind, with one note
  shown <- capture.output(print(boot))
  expect_identical(sum(grepl("not valid", shown)), 1L)
  expect_match(shown, format(basic[1, 1], digits = 4), all = FALSE, fixed = TRUE)
  expect_no_match(capture.output(print(regular)), "not valid")
  noted <- capture.output(print(summary(boot)))
  expect_identical(sum(grepl("not valid", noted)), 1L)
  expect_match(noted, "basic 2.5 %", all = FALSE, fixed = TRUE)
})

test_that("quantile and confint intervals of a fit equal those of the bootstrap's statistic", {
  future::plan(future::sequential)
  seen <- new.env()
  local_fake_fit(recording_fit(seen))
  set.seed(7)
  x <- rqx(25, c(0, 1, 0.2, 0.2))         # bounded: BCa's levels stay moderate
  # the stand-in's estimate of l1 is the mean, as its refits' are
  estimate <- replace(lambda0, "l1", mean(x))
  fit <- stand_in_fit(x, estimate, "fmkl")
  probs <- c(0.5, 0.99)
  q <- function(l) c(median = qqx(0.5, l), q99 = qqx(0.99, l))
  set.seed(2)
  with_q <- qx_boot(fit, B = 150, type = "nonparametric", statistic = q)
  set.seed(2)
  seen$calls <- list()
  plain <- qx_boot(fit, B = 150, type = "nonparametric")
  # the jackknife waits for BCa, and runs once: 25 deletions of 25 values
  expect_length(seen$calls, 150)
  bca <- confint(plain, ci = "bca")
  expect_length(seen$calls, 175)
  expect_identical(confint(plain, ci = "bca"), bca)
  expect_length(seen$calls, 175)
  expect_identical(with_q$replicates[, names(lambda0)], plain$replicates)
  # further arguments go to the statistic
  set.seed(2)
  with_dots <- qx_boot(fit, B = 150, type = "nonparametric", statistic = function(l, p) c(q = qqx(p, l)), p = 0.99)
  expect_identical(with_dots$replicates[, "q"], with_q$replicates[, "q99"])
  for (ci in c("percentile", "bca", "basic")) {
    from_fit <- qxdist:::boot_quantile(fit, probs, 0.9, boot = plain, ci = ci)
    expect_identical(dimnames(from_fit), list(c("50%", "99%"), c("estimate", "5 %", "95 %")))
    expect_equal(from_fit[, 1], qqx(probs, unname(estimate)), ignore_attr = TRUE)
    expect_equal(from_fit[, -1], confint(with_q, c("median", "q99"), 0.9, ci),
                 ignore_attr = TRUE)
    expect_identical(qxdist:::boot_confint(fit, c("l1", "l2"), 0.9, boot = plain, ci = ci),
                     confint(plain, 1:2, 0.9, ci))
  }
  # a new bootstrap with the arguments given
  set.seed(2)
  expect_identical(qxdist:::boot_confint(fit, "l1", B = 150, type = "nonparametric"), confint(plain, "l1"))
  expect_output(print(summary(with_q)), "BCa acceleration from 25 jackknife refits")
})

test_that("bad arguments get an error that names them", {
  future::plan(future::sequential)
  local_fake_fit(recording_fit(new.env()))
  fit <- stand_in_fit(c(-1, 0.2, 0.5, 1), lambda0, "fmkl")
  boot <- qx_boot(fit, B = 3, bca = FALSE)
  cases <- list(
    list(quote(qx_boot(list())), "'fit' must be a \"qx_fit\""),
    list(quote(qx_boot(fit, B = 0)), "'B' must be a single whole number >= 1"),
    list(quote(qx_boot(fit, B = 2.5)), "'B'"),
    list(quote(qx_boot(fit, B = NA)), "'B'"),
    list(quote(qx_boot(fit, B = "9")), "'B'"),
    list(quote(qx_boot(fit, type = "bayes")), "'type' must be"),
    list(quote(qx_boot(fit, bca = NA)), "'bca' must be TRUE or FALSE"),
    list(quote(qx_boot(fit, statistic = 3)), "'statistic' must be a function"),
    list(quote(qx_boot(fit, statistic = function(l) stop("no"))), "'statistic' fails at"),
    list(quote(qx_boot(fit, statistic = function(l) "a")), "'statistic' must return"),
    list(quote(qx_boot(fit, level = 0.9)), "'level': further arguments of qx_boot go to"),
    list(quote(confint(boot, level = 2)), "'level' must be"),
    list(quote(confint(boot, ci = "normal")), "'ci' must be"),
    list(quote(confint(boot, "l9")), "'parm' must name"),
    list(quote(confint(boot, ci = "bca")), "'ci': BCa intervals need the jackknife"),
    list(quote(qxdist:::boot_confint(fit, boot = list())), "'boot' must be a \"qx_boot\""),
    list(quote(qxdist:::boot_quantile(fit, 1.5, boot = boot)), "'probs' must be"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})

test_that("a time limit ends the bootstrap under each plan, and abandoned chunks stop", {
  skip_on_cran()
  set.seed(3)
  fit <- qx_fit(rqx(60, unname(lambda0)), "fmkl", "lmom")
  log <- tempfile()
  # each refit leaves a line, so that work done after the call shows
  mark <- function(l) { cat("x\n", file = log, append = TRUE); c(m = 1) }
  withr::defer(future::plan(future::sequential))
  for (plan in list(future::sequential, future::tweak(future::multisession, workers = 2))) {
    future::plan(plan)
    unlink(log)
    expect_error({
      setTimeLimit(elapsed = 1, transient = TRUE)
      qx_boot(fit, B = 1e5, statistic = mark, bca = FALSE)
    }, "time limit")
    setTimeLimit()
    before <- length(readLines(log))
    # the workers' queues are empty once a new bootstrap of one replicate is done
    qx_boot(fit, B = 1, bca = FALSE)
    after <- length(readLines(log))
    expect_lt(after - before, 2 * future::nbrOfWorkers() + 1)
    expect_lt(before, 1e5)
  }
})
