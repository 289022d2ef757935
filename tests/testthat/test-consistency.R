# pqx, qqx, dqx and rqx agree with one another.

shapes <- list(list("fmkl", c(0, 1, 0.1, -0.2)), list("fmkl", c(0, 2, 1.5, 1)),
               list("rs", c(0, 0.2, 0.1, 0.3)), list("rs", c(0, -1, -0.3, -0.2)),
               list("fm5", c(1, 2, 0.2, -0.1, 0.4)), list("fm5", c(0, 1, 1.5, 0.5, 2)),
               list("vsk", c(0, 1, 0.3, -0.2)), list("vsk", c(2, 0.5, 0, 0.5)))

test_that("pqx(qqx(p)) is p on both tails and on the log scale", {
  p <- c(1e-250, 1e-40, 1e-9, 1e-3, 0.1, 0.5, 0.8)
  for (s in shapes) {
    for (lt in c(TRUE, FALSE)) {
      x <- qqx(p, s[[2]], s[[1]], lower.tail = lt)
      ok <- is.finite(x) & x > qqx(0, s[[2]], s[[1]]) & x < qqx(1, s[[2]], s[[1]])
      back <- pqx(x[ok], s[[2]], s[[1]], lower.tail = lt)
      # qqx rounds x; the round trip is as exact as the slope allows
      slope <- dqx(x[ok], s[[2]], s[[1]]) * abs(x[ok]) * .Machine$double.eps
      expect_true(all(abs(back - p[ok]) <= 1e-12 * p[ok] + 4 * slope),
                  label = paste(s[[1]], paste(s[[2]], collapse = ",")))
      lx <- qqx(log(p), s[[2]], s[[1]], lower.tail = lt, log.p = TRUE)
      expect_equal(lx, x, tolerance = 4 * .Machine$double.eps)
    }
  }
})

test_that("dqx integrates to 1", {
  for (s in shapes) {
    ends <- qqx(c(0, 1), s[[2]], s[[1]])
    total <- integrate(function(x) dqx(x, s[[2]], s[[1]]), ends[1], ends[2],
                       rel.tol = 1e-10, subdivisions = 1000L)$value
    expect_equal(total, 1, tolerance = 1e-7,
                 label = paste(s[[1]], paste(s[[2]], collapse = ",")))
  }
})

test_that("rqx draws pass a Kolmogorov-Smirnov test against pqx", {
  set.seed(20261221)
  for (s in shapes) {
    draws <- rqx(2000, s[[2]], s[[1]])
    test <- ks.test(draws, function(q) pqx(q, s[[2]], s[[1]]))
    expect_gt(test$p.value, 0.001)
  }
})
