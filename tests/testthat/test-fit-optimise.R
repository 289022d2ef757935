# The optimiser and the global optimum: real data against an independent
# many-start Nelder-Mead (helper-fit-reference.R), samples from laws with a
# bounded side, awkward inputs, fixed parameters and the method chooser.

test_that("fits of real data reach the optimum an independent optimiser finds", {
  # Data sets and parameterisations on which the earlier optimiser fell short
  # by 10 to 80 units of log-likelihood.  bench/fit-datasets.R runs the
  # whole table.
  cases <- list(
    list(data = "faithful$eruptions", x = faithful$eruptions, param = "fmkl", method = "mle"),
    list(data = "faithful$eruptions", x = faithful$eruptions, param = "vsk", method = "mps"),
    list(data = "precip", x = unname(precip), param = "fm5", method = "mle"),
    list(data = "islands", x = unname(islands), param = "vsk", method = "mle"),
    list(data = "mtcars$mpg", x = mtcars$mpg, param = "rs", method = "qls"),
    # its optimum on RS's edge, an exponent -> 0+ with its term's weight
    list(data = "islands", x = unname(islands), param = "rs", method = "qls"))
  for (cs in cases) {
    label <- paste(cs$data, cs$param, cs$method)
    fit <- suppressWarnings(qx_fit(cs$x, cs$param, cs$method))
    ours <- if (cs$method == "mle") -fit$loglik else fit$objective
    ref <- reference_fit(cs$x, cs$param, cs$method, tries = 3L)
    slack <- if (cs$method == "qls") 1e-3 * ref$value else 0.5
    expect_lte(ours, ref$value + slack, label = label)
  }
})

test_that("spacings unbounded on a tied extreme give the best bounded fit and say so", {
  # 12 values tie at the minimum: with the lower end nearing them, their
  # density, and with it the product of spacings, grows without bound.
  expect_warning(fit <- qx_fit(quakes$depth, "rs", "mps"), "product of spacings is unbounded")
  expect_true(all(is.na(fit$vcov)))
  # held near the bound on the density that marks a spike, 1e4 / IQR
  expect_lt(max(dqx(quakes$depth, coef(fit), "rs")), 2e4 / IQR(quakes$depth))
})

test_that("on samples from laws with a bounded side the fit is at least as likely as the truth", {
  # A shape above 1 gives a density positive at a finite end: the optimum
  # has that end on the sample's extreme.
  sets <- list(
    list(param = "fmkl", lambda = c(0, 1, 1.5, 0.2)),
    list(param = "rs", lambda = c(0, 1, 1.5, 2)),
    list(param = "fm5", lambda = c(0, 1, 0.2, 2, 0.3)),
    list(param = "vsk", lambda = c(0, 1, 0.5, 1.5)))
  # (bench/fit-bench.R runs n = 500 and 2000 for each)
  for (i in seq_along(sets)) for (n in if (i == 1L) c(500, 2000) else 500) {
    s <- sets[[i]]
    set.seed(100 * i + n)
    x <- rqx(n, s$lambda, s$param)
    fit <- suppressWarnings(qx_fit(x, s$param))
    expect_gte(fit$loglik, sum(dqx(x, s$lambda, s$param, log = TRUE)),
               label = sprintf("%s n = %d", s$param, n))
  }
})

test_that("a fit whose optimiser stalls near its optimum on a pinned end goes on to it", {
  # On this sample nlminb stops short ("false convergence") in the sub-problem
  # with the lower end on the minimum, 0.006 below its optimum.  The
  # reference: that sub-problem written directly, l1 set by the end
  # l1 - 1/(l2 l3) = min(x), maximised by Nelder-Mead from the fit.
  set.seed(2)
  x <- rqx(200, c(0, 1, 1.5, -0.1))
  expect_no_warning(fit <- qx_fit(x, "fmkl"))
  expect_match(fit$message, "lower end is on the sample minimum")
  m <- min(x)
  pinned <- function(p) {
    if (p[1L] <= 0 || p[2L] <= 0) return(Inf)
    lambda <- c(m + 1 / (p[1L] * p[2L]) - 1e-13 * abs(m), p)
    -sum(dqx(x, lambda, log = TRUE))
  }
  best <- Inf
  par <- coef(fit)[2:4]
  for (round in 1:3) {
    res <- optim(par, pinned, control = list(maxit = 4000, reltol = 1e-14))
    par <- res$par
    best <- min(best, res$value)
  }
  expect_gte(fit$loglik, -best - 1e-6)
})

test_that("awkward inputs give a valid fit or a clear error", {
  set.seed(51)
  x <- rqx(200, c(0, 1, 0.1, 0.2), "fmkl")
  cases <- list(
    ties = round(x, 1), integers = round(10 * x), huge = 1e300 * x, tiny = 1e-12 * x,
    offset = 1e12 + x, outlier = c(x, 1e9), five = x[1:5])
  for (name in names(cases)) {
    z <- cases[[name]]
    for (method in if (name %in% c("ties", "huge", "five")) c("mle", "mps", "qls") else "mle") {
      label <- paste(name, method)
      fit <- tryCatch(suppressWarnings(qx_fit(z, "fmkl", method)), error = function(e) e)
      if (inherits(fit, "error")) {
        expect_match(conditionMessage(fit), "argument|optimis|support|overflows on the data's scale",
                     label = label)
        next
      }
      expect_true(qx_valid(coef(fit), "fmkl"), label = label)
      if (fit$convergence == 0L && !length(fit$notes)) {
        expect_true(is.finite(fit$objective), label = label)
        expect_true(is.finite(fit$loglik), label = label)
      } else {
        expect_true(length(fit$notes) > 0, label = label)
      }
    }
  }
})

test_that("fixed parameters stay put in every iterative method", {
  set.seed(52)
  x <- rqx(300, c(0, 1, 0.1, 0.2), "fmkl")
  for (method in c("mle", "mps", "qls", "distance")) {
    fit <- qx_fit(x, "fmkl", method, fixed = c(l1 = 0, l4 = 0.2))
    expect_identical(coef(fit)[c("l1", "l4")], c(l1 = 0, l4 = 0.2), label = method)
    expect_identical(fit$fixed, c(l1 = 0, l4 = 0.2))
    if (method != "distance") expect_identical(rownames(vcov(fit)), c("l2", "l3"))
  }
  # the free ones are optimal: no nearby set of them is more likely
  fit <- qx_fit(x, "fmkl", fixed = c(l1 = 0, l4 = 0.2))
  f <- function(p) {
    l <- c(0, p, 0.2)
    if (qx_valid(l, "fmkl")) -sum(dqx(x, l, log = TRUE)) else Inf
  }
  ref <- optim(coef(fit)[c("l2", "l3")], f)
  expect_gte(ref$value, fit$objective - 1e-6)
})

test_that("the distance method minimises each distance it offers", {
  set.seed(53)
  x <- rqx(300, c(0, 1, 0.1, 0.2), "fmkl")
  statistic <- function(l, kind) {
    u <- sort(pqx(x, l))
    n <- length(u)
    i <- seq_len(n)
    switch(kind,
      ad = -n - mean((2 * i - 1) * (log(u) + log1p(-rev(u)))),
      cvm = 1 / (12 * n) + sum((u - (2 * i - 1) / (2 * n))^2),
      ks = max(i / n - u, u - (i - 1) / n))
  }
  for (kind in c("ad", "cvm", "ks")) {
    fit <- qx_fit(x, method = "distance", control = list(distance = kind))
    expect_equal(fit$objective, statistic(coef(fit), kind), tolerance = 1e-8, label = kind)
    nm <- optim(c(0, 1, 0.1, 0.2), function(l)
      if (qx_valid(l, "fmkl")) statistic(l, kind) else Inf)
    expect_lte(fit$objective, nm$value * (1 + 1e-6), label = kind)
  }
})

test_that("several parameterisations are fitted and ranked in a table", {
  set.seed(54)
  x <- rqx(300, c(0, 1, 0.1, 0.2), "fmkl")
  tab <- qx_fit(x, param = c("fmkl", "rs", "fm5", "vsk"))
  expect_s3_class(tab, "qx_fit_table")
  expect_setequal(tab$param, c("fmkl", "rs", "fm5", "vsk"))
  expect_false(is.unsorted(tab$AIC))
  fits <- attr(tab, "fits")
  expect_equal(tab$AIC[1], AIC(fits[[tab$param[1]]]))
  expect_output(print(tab), "ranked by AIC")
})

# The phases of the search, each on its own.  A small standardised problem
# built the way fit_iterative builds one.
phase_problem <- function(x, param = "fmkl", method = "mle") {
  input <- qxdist:::check_fit_input(x, FALSE)
  raw <- qxdist:::fit_data(input, NULL)
  sc <- qxdist:::data_scale(raw)
  data <- qxdist:::standardise_data(raw, sc[["centre"]], sc[["spread"]])
  k <- qxdist:::qx_npar[[param]]
  qxdist:::fit_problem(data, param, method, rep(0, k), seq_len(k),
                       qxdist:::check_control(list()), 25)
}

test_that("the feasible set of each data kind bounds the support's ends as its observations need", {
  # (exact, left, right): exact values, then intervals with NA for open ends
  d <- function(exact, left = numeric(0), right = numeric(0))
    list(exact = exact, left = ifelse(is.na(left), -Inf, left),
         right = ifelse(is.na(right), Inf, right))
  cases <- list(
    # right-censored times below the first death impose nothing
    right = list(d(c(3, 5), c(1, 2, 9), c(NA, NA, NA)), lower = 3, upper = 9, exact = c(TRUE, FALSE)),
    # a left-censored time below every exact value bounds the lower end, strictly
    left = list(d(c(3, 5), c(NA), c(2)), lower = 2, upper = 5, exact = c(FALSE, TRUE)),
    # grouped: the lower end below the lowest bin's top, the upper above the highest's bottom
    bins = list(d(numeric(0), c(0, 1, 2), c(1, 2, 3)), lower = 1, upper = 2, exact = c(FALSE, FALSE)),
    # an exact value on an interval's end cannot be pinned: that interval would get 0
    tie = list(d(c(1, 4), c(0.5), c(1)), lower = 1, upper = 4, exact = c(FALSE, TRUE)))
  for (name in names(cases)) {
    b <- qxdist:::support_bounds(cases[[name]][[1]])
    expect_identical(c(b$lower, b$upper), c(cases[[name]]$lower, cases[[name]]$upper), label = name)
    expect_identical(c(b$lower_exact, b$upper_exact), cases[[name]]$exact, label = name)
  }
})

test_that("Turnbull's masses of right-censored data are the Kaplan-Meier jumps", {
  skip_if_not_installed("survival")
  time <- c(1, 2, 2, 3, 4, 5, 6, 7, 8, 9)
  event <- c(1, 0, 1, 1, 0, 1, 0, 1, 1, 0)
  y <- survival::Surv(time, event == 1)
  data <- qxdist:::fit_data(qxdist:::check_fit_input(y, FALSE), NULL)
  pos <- qxdist:::plotting_positions(data)
  km <- survival::survfit(y ~ 1)
  jumps <- -diff(c(1, km$surv))
  deaths <- km$time[jumps > 0]
  # the mass beyond the last, censored, time sits on it
  expect_equal(pos$z, c(deaths, 9))
  expect_equal(pos$zw / sum(pos$zw), c(jumps[jumps > 0], tail(km$surv, 1)), tolerance = 1e-5)
})

test_that("each phase returns runs, and a later one never loses the best point", {
  set.seed(71)
  problem <- phase_problem(rqx(300, c(0, 1, 1.5, 2)))
  expect_identical(problem$pins, c("lower", "upper", "both"))
  coarse <- qxdist:::coarse_pass(problem)
  kinds <- vapply(coarse$starts, `[[`, "", "pin")
  expect_true(all(c("none", "lower", "upper", "both") %in% kinds))
  staged <- qxdist:::refine_stages(problem, coarse$starts)
  best <- qxdist:::best_run(staged$runs)
  expect_true(is.finite(best$value))
  # each run's value is the objective at the point it returns
  for (r in staged$runs) if (is.finite(r$value) && r$pin == "none")
    expect_equal(r$value, problem$objective(r$lambda), tolerance = 1e-12)
  across <- qxdist:::continue_across(problem, best)
  expect_lte(across$best$value, best$value)
  settled <- qxdist:::settle(problem, across$best)
  expect_lte(settled$best$value, across$best$value)
  # a refit from the estimate reaches the full search's optimum, or a better one
  near <- qxdist:::search_near(problem, settled$best$lambda, settled$best$pin)
  expect_lte(near$best$value, settled$best$value + 1e-8 * abs(settled$best$value))
})

test_that("the coarse pass's screen on a smaller sample keeps each sub-problem's best candidate", {
  set.seed(73)
  problem <- phase_problem(rqx(3000, c(0, 2, 1.5, 1)))
  everything <- problem
  everything$settings$screen_share <- 1
  best_of_each <- function(starts) {
    pins <- vapply(starts, `[[`, "", "pin")
    lapply(split(starts, pins), function(s) s[[1L]]$lambda)
  }
  screened <- qxdist:::coarse_pass(problem)
  unscreened <- qxdist:::coarse_pass(everything)
  expect_identical(best_of_each(screened$starts), best_of_each(unscreened$starts))
})

test_that("a run on a thinned sample far behind its stage's best is given up, and costs little", {
  set.seed(3)
  problem <- phase_problem(rqx(1000, c(0, 1, 0.1, -0.2)))
  starts <- qxdist:::coarse_pass(problem)$starts
  staged <- qxdist:::refine_stages(problem, starts)
  first <- Filter(function(r) r$thinned, staged$history)  # (one thinned stage at n = 1000)
  given_up <- vapply(first, function(r) r$status == "given up", NA)
  # the upper end pinned on the maximum of a sample with a heavy upper tail
  expect_true(any(given_up))
  lead <- min(vapply(first, qxdist:::run_value, 0))
  margin <- problem$settings$give_up_margin * abs(lead)
  for (r in first[given_up]) {
    expect_true(r$thinned)
    expect_gt(r$value, lead + margin)
    expect_lte(r$evaluations, problem$settings$give_up_after + 1L)
  }
  # the final stage goes on from the same runs as without those
  dropped <- function(s) any(vapply(first[given_up], function(r)
    identical(r$start, s$lambda) && r$pin == s$pin, NA))
  kept <- qxdist:::refine_stages(problem, Filter(Negate(dropped), starts))
  expect_equal(qxdist:::best_run(staged$runs)$value, qxdist:::best_run(kept$runs)$value)
})

test_that("a pinned likelihood keeps the held side's exponent at 1 or more, and an open end on an extreme is pinned", {
  set.seed(74)
  problem <- phase_problem(rqx(300, c(0, 2, 1.5, 1)))
  # a lower-pinned start with l3 below 1: its density at the end would be 0
  starts <- qxdist:::coarse_pass(problem)$starts
  start <- Filter(function(s) s$pin == "lower", starts)[[1L]]
  start$lambda[3L] <- 0.8
  r <- qxdist:::refine(start, problem)
  expect_gte(r$lambda[3L], 1)
  expect_equal(qxdist:::qqx(0, r$lambda), problem$lo, tolerance = 1e-12)
  # an open point with its lower end a hair inside the minimum's rounding
  # is that sub-problem's point, the end where the pinned runs put it
  # (an unbounded upper tail: only the lower end can be on an extreme)
  point <- c(0, 1, 1.5, -0.1)
  pinned <- qxdist:::optimisation_problem(problem$objective, "fmkl", rep(0, 4), 1:4,
                                          point, "lower", problem$lo, problem$hi)
  on_end <- qxdist:::theta_lambda(pinned, qxdist:::lambda_theta(pinned, point))
  open <- replace(on_end, 1L, on_end[1L] - 1e-13)
  moved <- qxdist:::on_its_ends(list(lambda = open, value = problem$objective(open),
                                     pin = "none", convergence = 0L), problem)
  expect_identical(moved$pin, "lower")
  expect_equal(moved$lambda, on_end, tolerance = 1e-14)
  expect_equal(moved$value, problem$objective(on_end, FALSE, qxdist:::subproblems$lower$sides))
})

test_that("a run that nlminb ends where the objective is infinite keeps its finite start", {
  problem <- phase_problem(faithful$eruptions)
  infinite_beyond <- problem
  start <- list(lambda = qxdist:::best_run(qxdist:::refine_stages(problem,
    qxdist:::coarse_pass(problem)$starts)$runs)$lambda, pin = "none")
  value <- problem$objective(start$lambda)
  # every point but the start (up to the rounding of its coordinates) is infeasible
  infinite_beyond$objective <- function(lambda, grad = FALSE, sides = integer(0), ...) {
    out <- problem$objective(lambda, grad, sides, ...)
    if (max(abs(lambda - start$lambda)) < 1e-12) out else replace(out, 1L, Inf)
  }
  r <- qxdist:::refine(start, infinite_beyond)
  expect_equal(r$lambda, start$lambda, tolerance = 1e-12)
  expect_equal(r$value, value, tolerance = 1e-12)
  expect_false(identical(r$convergence, 0L))
})

test_that("what a fit reports is true", {
  set.seed(1)
  x <- rqx(300, c(0, 1, 0.1, -0.2))
  # a run stopped by its iteration limit has not converged, in every method
  for (method in c("mle", "mps", "qls", "distance")) {
    expect_warning(fit <- qx_fit(x, method = method, control = list(maxit = 1)),
                   "did not converge.*raise maxit", label = method)
    expect_false(identical(fit$convergence, 0L), label = method)
    expect_output(print(fit), "did not converge", label = method)
  }
  # observations outside the support are counted with their ties
  outside <- "leaves out 5 observation\\(s\\)"
  expect_warning(qx_fit(MASS::cats$Bwt, method = "lmom"), outside)
  # an unbounded likelihood along a vanishing weight next to a pinned end
  set.seed(5)
  expect_warning(fit <- qx_fit(rqx(500, c(0, 1, 0.7, 1.2), "vsk"), "vsk"),
                 "likelihood is unbounded.*\"mps\"")
  # objectives that overflow on the data's scale are refused, naming it (the
  # moment fit, solved on the standardised sample, has no such limit)
  expect_error(qx_fit(1e300 * x, method = "qls"), "overflow.*scale.*rescale")
})

test_that("a user's time limit ends a fit", {
  skip_on_cran()
  set.seed(2)
  x <- rqx(2e5, c(0, 1, 0.1, -0.2))
  on.exit(setTimeLimit(), add = TRUE)
  elapsed <- system.time(err <- tryCatch({
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    qx_fit(x)
  }, error = function(e) e))[["elapsed"]]
  setTimeLimit()
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "time limit")
})

test_that("censored data's open sub-problem gets starts enough to reach its optimum", {
  skip_if_not_installed("survival")
  # Deaths from colon cancer, half of them censored: the optimum is open,
  # with a very heavy upper tail (l4 about -3.8), which six open starts, all
  # drawn to shapes that pin the lower end, once missed by 24 units.  The
  # maximum is the independent maximiser's (reference_censored_fit).
  colon <- survival::colon[survival::colon$etype == 2, ]
  fit <- suppressWarnings(qx_fit(survival::Surv(colon$time, colon$status == 1), "fmkl"))
  expect_gte(fit$loglik, -4092.419 - 0.05)
})

test_that("one feasibility test: exact bounds may be met, censored ones not, and 'all' meets none", {
  b <- list(lower = c(0, 0), upper = c(1, 1), lower_exact = c(TRUE, FALSE),
            upper_exact = c(TRUE, FALSE))
  cases <- list(  # ends, then covers() of the exact and the censored bounds by strictness
    list(ends = c(-1, 2), censored = c(TRUE, TRUE), all = c(TRUE, TRUE), none = c(TRUE, TRUE)),
    list(ends = c(0, 1), censored = c(TRUE, FALSE), all = c(FALSE, FALSE), none = c(TRUE, TRUE)),
    list(ends = c(0.5, 2), censored = c(FALSE, FALSE), all = c(FALSE, FALSE),
         none = c(FALSE, FALSE)))
  for (cs in cases) for (strict in c("censored", "all", "none"))
    expect_identical(qxdist:::covers(cs$ends, b, strict), cs[[strict]],
                     label = paste(paste(cs$ends, collapse = ","), strict))
  # the decoder and the table agree on the ends each sub-problem holds
  for (on in list(c(FALSE, FALSE), c(TRUE, FALSE), c(FALSE, TRUE), c(TRUE, TRUE)))
    expect_identical(qxdist:::subproblem_of(on)$sides, which(on))
})

test_that("censored data thinned for the stages keep their feasible set and their weight", {
  set.seed(9)
  x <- rqx(5000, c(0, 1, 0.1, 0.2))
  kind <- sample(c("exact", "right", "left", "interval"), 5000, TRUE, c(0.6, 0.2, 0.1, 0.1))
  left <- ifelse(kind == "left", NA, x - (kind == "interval") * 0.3 - (kind == "right") * 0.1)
  right <- ifelse(kind == "right", NA, x + (kind == "left") * 0.2)
  data <- qxdist:::fit_data(qxdist:::check_fit_input(data.frame(left = left, right = right),
                                                     FALSE), NULL)
  small <- qxdist:::thin_censored(data, 200)
  expect_lte(qxdist:::observation_count(small), 260)
  expect_identical(qxdist:::support_bounds(small), qxdist:::support_bounds(data))
  expect_equal(sum(small$exact_w) + sum(small$interval_w), 5000)
  # each kind of observation keeps its own weight
  open <- function(d) c(right = sum(d$interval_w[is.infinite(d$right)]),
                        left = sum(d$interval_w[is.infinite(d$left)]))
  expect_equal(open(small), open(data))
})
