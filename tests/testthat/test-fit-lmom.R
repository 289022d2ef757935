# The L-moment equations: known parameter sets -> their L-moments -> the
# solutions must include the parameter set, and every solution must be valid
# and reproduce the L-moments.

solution_matrix <- function(s) as.matrix(s[, setdiff(names(s), c("approximate", "residual"))])

expect_reproduces <- function(s, lmom, param, tol = 1e-10) {
  for (k in seq_len(nrow(s))) {
    lambda <- solution_matrix(s)[k, ]
    expect_true(qx_valid(lambda, param))
    got <- qx_lmoments(lambda, param, order = length(lmom))
    expect_lt(max(abs(got - lmom) / c(lmom[2], lmom[2], rep(1, length(lmom) - 2))), tol)
  }
}

includes <- function(s, lambda, tol = 1e-8) {
  d <- apply(solution_matrix(s), 1, function(r) max(abs(r - lambda) / pmax(1, abs(lambda))))
  any(d < tol)
}

test_that("every family: the solutions include the parameter set and reproduce its L-moments", {
  cases <- list(
    list("fmkl", c(0, 1, 0, 0)),
    list("fmkl", c(1, 2, 3, 0.5)),                # one of three solutions
    list("fmkl", c(0, 1, 0.1, -0.2)),
    list("fmkl", c(-1, 0.5, -0.5, 1.5)),
    list("fmkl", c(0, 1, 20, 0.05)),
    list("rs", c(0, 0.1975, 0.1349, 0.1349)),     # one of four
    list("rs", c(0, -1, -0.2, -0.1)),
    list("rs", c(0, -1, -0.3, 5)),
    list("rs", c(1, 2, 0.003, 0.4)),              # next to RS's spurious root at l3 = 0
    list("fm5", c(0, 1, 0.2, 0.3, 0.4)),
    list("fm5", c(0, 1, -0.0374, 3.75, -0.92)),   # a weight near 0 once hid this one
    list("fm5", c(2, 0.5, 1.5, 0.1, 0)),
    list("vsk", c(0, 1, 0.3, -0.1)),
    list("vsk", c(-2, 3, 0.8, 2)),
    list("vsk", c(1, 1, 0, 0.5)))
  for (cs in cases) {
    param <- cs[[1]]
    lambda <- cs[[2]]
    lmom <- qx_lmoments(lambda, param, order = if (param == "fm5") 5 else 4)
    s <- lmom_solutions(lmom, param)
    expect_false(any(s$approximate))
    expect_true(includes(s, lambda), info = paste(param, toString(lambda)))
    expect_reproduces(s, lmom, param)
  }
})

test_that("the logistic L-moments have the FMKL shapes (0, 0) and (5, 5); one uniform law has two", {
  s <- lmom_solutions(c(0, 1, 0, 1 / 6), "fmkl")
  expect_equal(unname(solution_matrix(s)[, 3:4]), rbind(c(0, 0), c(5, 5)), tolerance = 1e-10)
  s <- lmom_solutions(c(0, 1 / 3, 0, 0), "fmkl")
  expect_true(includes(s, c(0, 1, 1, 1)) && includes(s, c(0, 1 / 2, 2, 2)))
  s <- lmom_solutions(c(0, 1 / 3, 0, 0), "vsk")    # lambda = 1 and 2, delta = 1/2
  expect_true(includes(s, c(0, 2, 0.5, 1)) && includes(s, c(0, 4, 0.5, 2)))
})

test_that("unattainable L-moments give the nearest attainable point, flagged approximate", {
  # t4 below what FMKL and VSK reach; FMKL's nearest point is compared with
  # a brute-force scan over its exponents.
  near <- function(lmom, param, grid_ratios) {
    s <- lmom_solutions(lmom, param)
    expect_identical(nrow(s), 1L)
    expect_true(s$approximate)
    lambda <- solution_matrix(s)[1, ]
    expect_true(qx_valid(lambda, param))
    got <- qx_lmoments(lambda, param)
    expect_equal(unname(got[1:2]), lmom[1:2], tolerance = 1e-12)
    found <- sqrt(sum((got[3:4] - lmom[3:4])^2))
    best <- sqrt(min(colSums((grid_ratios - lmom[3:4])^2)))
    expect_lt(found, best + 1e-6)
    expect_gt(found, 0.01)
  }
  p <- expm1(seq(-3, 4, length.out = 150))
  fmkl <- expand.grid(l3 = p, l4 = p)
  fmkl_grid <- vapply(seq_len(nrow(fmkl)), function(k)
    qx_lmoments(c(0, 1, fmkl$l3[k], fmkl$l4[k]))[3:4], numeric(2))
  near(c(0, 1, 0, -0.2), "fmkl", fmkl_grid)
  near(c(1, 2, 0.4, -0.1), "fmkl", fmkl_grid)
  vsk <- expand.grid(delta = seq(0, 1, length.out = 51), lambda = p)
  vsk_grid <- vapply(seq_len(nrow(vsk)), function(k)
    qx_lmoments(c(0, 1, vsk$delta[k], vsk$lambda[k]), "vsk")[3:4], numeric(2))
  near(c(0, 1, 0.5, 0.1), "vsk", vsk_grid)
})

test_that("a root that makes no valid parameter set does not count as a solution", {
  # Sample L-moments of 10 FM5 draws: the equations' one root has an invalid
  # l5 and l2, so the nearest attainable valid point is the answer.
  lmom <- c(0.44016592, 0.81651912, -0.05945227, 0.03150983, -0.10240122)
  s <- lmom_solutions(lmom, "fm5")
  expect_identical(nrow(s), 1L)
  expect_true(s$approximate)
  expect_true(qx_valid(solution_matrix(s)[1, ], "fm5"))
  set.seed(1)
  fit <- qx_fit(rqx(10, c(0, 1, 0.1, 0.3, 0.2), "fm5"), "fm5", "lmom")
  expect_true(fit$approximate)
})

test_that("bad L-moments are errors that name the argument", {
  expect_error(lmom_solutions(c(0, 1, 0), "fmkl"), "'lmom'")
  expect_error(lmom_solutions(c(0, 1, 0, 0.1), "fm5"), "'lmom'")
  expect_error(lmom_solutions(c(0, 1, NA, 0.1), "rs"), "'lmom'")
  expect_error(lmom_solutions(c(0, -1, 0, 0.1), "vsk"), "'lmom'")
})

test_that("weighted sample L-moments are those of the replicated sample, and fractions scale freely", {
  set.seed(51)
  x <- round(rqx(40, c(1e6, 1, 0.2, -0.1), "fmkl"), 3)   # far from 0, with ties
  w <- sample(0:4, 40, replace = TRUE)
  expect_equal(qx_sample_lmoments(x, 5, weights = w), qx_sample_lmoments(rep(x, w), 5),
               tolerance = 1e-12)
  expect_equal(qx_sample_lmoments(x, 5, weights = rep(1, 40)), qx_sample_lmoments(x, 5),
               tolerance = 1e-14)
  expect_identical(sample_lmoments, qx_sample_lmoments)
  # Two values of weight 1.5 each stand for three: l2 is defined.
  expect_true(is.finite(qx_sample_lmoments(c(1, 2), 2, weights = c(1.5, 1.5))[["l2"]]))
  for (bad in list(list(w = c(-1, rep(1, 39)), pattern = "negative"),
                   list(w = c(NA, rep(1, 39)), pattern = "NA"),
                   list(w = rep(0, 40), pattern = "all zero"),
                   list(w = rep(1, 39), pattern = "one weight per observation"),
                   list(w = rep("1", 40), pattern = "numeric")))
    expect_error(qx_sample_lmoments(x, weights = bad$w), paste0("'weights'.*", bad$pattern))
})

test_that("matching fits with integer weights are the fits of the replicated sample", {
  set.seed(52)
  cases <- list(list("fmkl", c(0, 1, 0.2, 0.1)), list("vsk", c(0, 1, 0.4, 0.3)),
                list("rs", c(0, 0.2, 0.15, 0.12)), list("fm5", c(0, 1, 0.2, 0.3, 0.3)))
  for (cs in cases) {
    x <- rqx(60, cs[[2]], cs[[1]])
    w <- sample(1:3, 60, replace = TRUE)
    for (method in c("lmom", "moments", "percentile")) {
      if (cs[[1]] == "fm5" && method != "lmom") next   # the slowest; lmom covers it
      weighted <- allow_outside_support(qx_fit(x, cs[[1]], method, weights = w))
      replicated <- allow_outside_support(qx_fit(rep(x, w), cs[[1]], method))
      expect_equal(coef(weighted), coef(replicated), tolerance = 1e-6,
                   label = paste(cs[[1]], method))
      expect_equal(weighted$loglik, replicated$loglik, tolerance = 1e-8)
      expect_equal(vcov(weighted), vcov(replicated), tolerance = 1e-5)
    }
  }
  # Weights that sum to 1 stand for a single observation.
  for (method in c("lmom", "moments", "percentile"))
    expect_error(qx_fit(x, "fmkl", method, weights = rep(1 / 60, 60)), "'weights'.*too few")
})

test_that("the L-moment fit keeps its exponents within shape.bound", {
  # The L-moments of (0, 1, 3, 0.5) have three FMKL solutions; with the bound
  # below 3 the fit is another of them, or the nearest attainable point.
  set.seed(53)
  x <- rqx(2000, c(0, 1, 3, 0.5), "fmkl")
  free <- allow_outside_support(qx_fit(x, "fmkl", "lmom"))
  bounded <- allow_outside_support(qx_fit(x, "fmkl", "lmom", shape.bound = 2))
  expect_gt(max(abs(coef(free)[3:4])), 2)
  expect_lte(max(abs(coef(bounded)[3:4])), 2)
  expect_true(all(abs(as.matrix(bounded$candidates[, c("l3", "l4")])) <= 2))
  expect_error(qx_fit(x, "fmkl", "lmom", control = list(starts = 2)), "'control'.*starts")
})
