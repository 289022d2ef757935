# The objectives of the iterative fits: the value at many parameter sets in
# one engine call against one call per set, and quantile least squares by
# weight against the sample written out.

ns <- asNamespace("qxdist")

# Fit data in the internal form, as the optimiser sees them.
internal <- function(x, weights = NULL) {
  ns$fit_data(ns$check_fit_input(x, FALSE), weights)
}

objective_cases <- local({
  set.seed(31)
  x <- rqx(2500, c(0, 1, 0.1, 0.2))  # enough values for the engine's guides
  small <- round(rqx(60, c(0, 1, -0.1, 0.3)), 1)  # ties
  cens <- data.frame(left = c(x[1:300], 1, 2, -Inf), right = c(x[1:300], Inf, 3, -1))
  list(
    list(name = "mle exact", data = internal(x), method = "mle"),
    list(name = "mle weighted", data = internal(small, seq_along(small) %% 3 + 0.5), method = "mle"),
    list(name = "mle censored", data = internal(cens), method = "mle"),
    list(name = "mle grouped", data = internal(qx_grouped(c(-5, -1, 0, 1, 8), c(3, 10, 12, 4))),
         method = "mle"),
    list(name = "mps ties", data = internal(small), method = "mps"),
    list(name = "qls ranks", data = internal(small), method = "qls"),
    list(name = "qls positions", data = internal(small, rep(0.7, 60)), method = "qls"),
    list(name = "ad", data = internal(small), method = "distance", distance = "ad"),
    list(name = "cvm", data = internal(x), method = "distance", distance = "cvm"),
    list(name = "ks", data = internal(small), method = "distance", distance = "ks"))
})

test_that("the objective at many sets is, set by set, the one-set objective", {
  # Valid sets near and far from the data, sets that are no parameter set,
  # and one whose support leaves out data.
  sets <- rbind(c(0, 1, 0.1, 0.2), c(0.2, 0.8, -0.2, 0.4), c(0, 1.5, 1.3, 2),
                c(-1, 0.3, 0, 0), c(0, -1, 0.1, 0.1), c(0, 1, NaN, 0.1), c(0, 1, 0.5, 0.5))
  saved <- Sys.getenv("QXDIST_NUM_THREADS", unset = NA)
  on.exit(if (is.na(saved)) Sys.unsetenv("QXDIST_NUM_THREADS") else
    Sys.setenv(QXDIST_NUM_THREADS = saved))
  for (case in objective_cases) {
    control <- list(distance = case$distance)
    one <- ns$method_objective(case$data, "fmkl", case$method, control)
    many <- ns$method_objective_sets(case$data, "fmkl", case$method, control)
    expected <- apply(sets, 1L, function(l) one(l, FALSE, "none"))
    expect_true(any(is.finite(expected)) && any(!is.finite(expected)), label = case$name)
    for (threads in c(1, 2)) {
      Sys.setenv(QXDIST_NUM_THREADS = threads)
      expect_identical(many(sets), expected, label = paste(case$name, threads, "threads"))
    }
  }
  fm5 <- objective_cases[[3]]$data
  one <- ns$method_objective(fm5, "fm5", "mle", list())
  sets5 <- rbind(c(0, 1, 0.1, 0.2, 0.3), c(0, 1, 0.1, 0.2, 1), c(0, 1, 0.1, 0.2, 2))
  expect_identical(ns$method_objective_sets(fm5, "fm5", "mle", list())(sets5),
                   apply(sets5, 1L, function(l) one(l, FALSE, "none")))
})

test_that("quantile least squares by weight is the objective of the sample written out", {
  # Few values, each tied many times, and a heavy-tailed set whose
  # plotting positions near 0 and 1 weigh most.
  x <- c(-1, 0, 0.5, 2, 3)
  w <- c(3e4, 1e5, 7, 2e5, 12345)
  N <- sum(w)
  u <- (seq_len(N) - 0.5) / N
  for (lambda in list(c(0.1, 1.1, 0.15, 0.1), c(0, 1, -0.4, -0.3), c(0.5, 0.2, 3, 0.01))) {
    by_weight <- .Call(ns$engine$qxe_qls, "fmkl", lambda, x, NULL, w, TRUE)
    r <- rep(x, w) - qqx(u, lambda)
    h <- 1e-6
    slope <- vapply(1:4, function(j) {
      up <- replace(lambda, j, lambda[j] + h)
      down <- replace(lambda, j, lambda[j] - h)
      (sum((rep(x, w) - qqx(u, up))^2) - sum((rep(x, w) - qqx(u, down))^2)) / (2 * h)
    }, 0)
    expect_equal(by_weight[1L], sum(r^2), tolerance = 1e-12)
    expect_equal(by_weight[-1L], slope, tolerance = 1e-6)
  }
})

test_that("a qls fit by weight reaches the optimum of the sample written out", {
  set.seed(32)
  x <- round(rqx(400, c(0, 1, 0.05, 0.15)), 1)
  fit <- qx_fit(x, method = "qls")
  xs <- sort(x)
  u <- (seq_along(xs) - 0.5) / length(xs)
  written_out <- function(l) {
    if (!isTRUE(qx_valid(l))) return(Inf)
    s <- sum((xs - qqx(u, l))^2)
    if (is.finite(s)) s else Inf
  }
  at_fit <- written_out(fit$estimate)
  better <- optim(fit$estimate, written_out, control = list(reltol = 1e-14, maxit = 4000))
  expect_gt(better$value, at_fit * (1 - 1e-8))
})

test_that("the distances are the classical statistics, with their digits at large n", {
  skip_if_not_installed("goftest")
  lambda <- c(0, 1, 0.1, 0.2)
  set.seed(33)
  x <- rqx(50, c(0.05, 1.1, 0.1, 0.2))
  for (kind in c("ad", "cvm")) {
    ours <- ns$method_objective(internal(x), "fmkl", "distance", list(distance = kind))(lambda)
    test <- if (kind == "ad") goftest::ad.test else goftest::cvm.test
    expect_equal(ours, unname(test(x, "pqx", lambda = lambda)$statistic), tolerance = 1e-12)
  }
  # At 2e5 values the plain sums, of order n^2, cancel down to a statistic
  # of order 1: the reference sums the classical terms from the accurate
  # logs of F and 1 - F, in R's extended-precision sum.
  x <- sort(rqx(2e5, c(0.001, 1.002, 0.1, 0.2)))
  n <- length(x)
  k <- seq_len(n)
  lu <- pqx(x, lambda, log.p = TRUE)
  lv <- pqx(x, lambda, lower.tail = FALSE, log.p = TRUE)
  ad <- -n - sum((2 * k - 1) * lu + (2 * (n - k) + 1) * lv) / n
  ours <- ns$method_objective(internal(x), "fmkl", "distance", list(distance = "ad"))(lambda)
  expect_equal(ours, ad, tolerance = 1e-11)
})

test_that("a thinned sample for qls and the distances keeps the weight and the extremes", {
  set.seed(34)
  x <- c(rep(-3, 40), round(rqx(3000, c(0, 1, 0.1, 0.2)), 2), 9)
  data <- internal(x)
  for (method in c("mle", "qls")) {
    small <- ns$thin_data(data, 200L, method)
    expect_equal(sum(small$exact_w), length(x))
    expect_identical(range(small$exact), range(data$exact))
    expect_true(all(small$exact_w == round(small$exact_w)) && !is.unsorted(small$exact))
  }
  # Centred: each value carries ranks about its own, so that it is the
  # sample's order statistic at the middle of the ranks it carries.
  small <- ns$thin_data(data, 200L, "qls")
  middle <- ceiling(cumsum(small$exact_w) - small$exact_w / 2)
  inner <- 3:(length(middle) - 2L)
  expect_identical(sort(x)[middle][inner], small$exact[inner])
})

test_that("the coarse pass of a qls fit on tied data ranks by the tied ranks", {
  # Boston's median values have ties (16 at 50); a coarse pass that put
  # each thinned value at one plotting position stopped at 1500.6.  The
  # reference: the written-out objective at a known better point.
  skip_if_not_installed("MASS")
  x <- sort(MASS::Boston$medv)
  u <- (seq_along(x) - 0.5) / length(x)
  known <- sum((x - qqx(u, c(32.9194, 0.006114, 5.335871, 9.575719)))^2)
  expect_lte(qx_fit(x, "fmkl", "qls")$objective, known * (1 + 1e-7))
})
