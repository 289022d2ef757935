# Answers that were once wrong without a word, and errors that once spoke
# R's internals: each a row of a table, which gives a right answer, a
# warning that says what is wrong, or an error in the user's words.

set.seed(1)
x <- rqx(100, c(5, 1, 0.1, 0.2))
set.seed(1)
x0 <- rqx(200, c(0, 1, 0.1, 0.2))
f <- qx_fit(x)
fixed_fit <- qx_fit(x, fixed = c(l3 = 0.1))
shapes <- function(fit) unname(coef(fit)[3:4])

test_that("answers once wrong without a word are right, or say what is wrong", {
  future::plan(future::sequential)
  rows <- list(
    "a fixed-parameter fit is nested in the free one" = function() {
      table <- anova(fixed_fit, f)
      expect_identical(table$Df, c(3L, 4L))
      expect_equal(table$Chisq[2], 2 * (f$loglik - fixed_fit$loglik))
    },
    "moment fits of income-like data have standard errors" = function() {
      se <- sqrt(diag(vcov(qx_fit(50000 + 20000 * x0, method = "moments"))))
      expect_true(all(is.finite(se) & se > 0))
    },
    "the L-moment root does not depend on the data's location" = function() {
      at_zero <- shapes(qx_fit(x0, method = "lmom"))
      # once "no solution" at 1e7, and another root (l3 4.6, l4 4.0) at 1e12
      expect_equal(shapes(qx_fit(x0 + 1e7, method = "lmom")), at_zero, tolerance = 1e-6)
      expect_equal(shapes(qx_fit(x0 + 1e12, method = "lmom")), at_zero, tolerance = 1e-3)
    },
    "a time limit ends the bootstrap instead of counting as a failed refit" = function() {
      on.exit(setTimeLimit())
      expect_error({
        setTimeLimit(elapsed = 0.5, transient = TRUE)
        qx_boot(f, B = 1e5, bca = FALSE)
      }, "time limit")
    },
    "an interval from too few replicates is NA, saying how many it needs" = function() {
      boot <- qx_boot(f, B = 2, bca = FALSE)
      expect_warning(ci <- confint(boot), "need at least 39 successful replicates, and 2 are")
      expect_true(all(is.na(ci)))
    },
    "failures of the statistic are counted and printed" = function() {
      set.seed(3)
      odd <- function(l) if (l[["l3"]] > coef(f)[["l3"]]) stop("too skewed") else c(s = 1)
      boot <- qx_boot(f, B = 40, statistic = odd, bca = FALSE)
      failed <- sum(is.na(boot$replicates[, "s"]))
      expect_gt(failed, 0)
      expect_identical(boot$statistic_failed, failed)
      shown <- capture.output(suppressWarnings(print(boot)))
      expect_match(shown, sprintf("the statistic failed on %d of them", failed), all = FALSE)
      expect_match(shown, sprintf("%d x too skewed", failed), all = FALSE)
      # a statistic named as a parameter gets a column of its own
      named_l3 <- qx_boot(f, B = 1, statistic = function(l) l["l3"], bca = FALSE)
      expect_identical(colnames(named_l3$replicates), c("l1", "l2", "l3", "l4", "l3.1"))
    },
    "standard errors that overflow the data's scale are NA with the reason" = function() {
      for (data in list(x0 * 1e300, data.frame(left = x0 * 1e300, right = x0 * 1e300 + c(1e300, 0)),
                        qx_grouped(quantile(x0, 0:20 / 20) * 1e300, rep(10, 20)))) {
        fit <- suppressWarnings(qx_fit(data))
        expect_true(all(is.na(vcov(fit))))
        expect_match(attr(vcov(fit), "reason"), "leaves the range of doubles on the data's scale")
      }
    },
    "a matrix with columns left and right is censored data" = function() {
      m <- cbind(left = x, right = x + 1)
      expect_identical(suppressWarnings(qx_fit(m))$data,
                       data.frame(left = x, right = x + 1))
    },
    "quantile intervals of a fixed-parameter fit by the delta method" = function() {
      q <- quantile(fixed_fit, 0.5, interval = "delta")
      G <- matrix(qxdist:::quantile_gradient(0.5, unname(coef(fixed_fit)), "fmkl"), 1)[, -3, drop = FALSE]
      expect_equal(q[, "std. error"], sqrt(drop(G %*% vcov(fixed_fit) %*% t(G))))
    },
    "L-moment fits with weights of 1e300" = function() {
      expect_equal(coef(qx_fit(x, method = "lmom", weights = rep(1e300, 100))),
                   coef(qx_fit(x, method = "lmom", weights = rep(1e12, 100))), tolerance = 1e-9)
    },
    "the interval of a fixed parameter says it is fixed" = function() {
      expect_warning(confint(fixed_fit, parm = "l3"), "l3 held fixed at 0.1, not estimated")
    },
    "a thread count above the cap warns" = function() {
      # (R CMD check's core limit and a thread limit would cap it further)
      withr::local_envvar(QXDIST_NUM_THREADS = "1000", OMP_THREAD_LIMIT = NA,
                          `_R_CHECK_LIMIT_CORES_` = "false")
      expect_warning(n <- qx_threads(), "QXDIST_NUM_THREADS = \"1000\" is above the most threads")
      expect_identical(n, 256L)
    })
  for (row in rows) row()
})

test_that("errors speak the user's words", {
  rows <- list(
    list(quote(qx_boot(f, B = 1e12)), "'B' = 1e\\+12 is more replicates than R can count"),
    list(quote(qx_boot(f, B = 2^31)), "'B' = 2147483648 is more replicates"),
    list(quote(qx_gof(f, B = 1e12)), "'B' = 1e\\+12"),
    list(quote(qx_boot(f, B = 2.5)), "'B' must be a single whole number >= 1, not 2.5"),
    list(quote(qx_grouped(c(Inf, Inf), 1)), "'breaks': only the first edge may be -Inf"),
    list(quote(qx_fit(qx_grouped(c(-Inf, Inf), 10))), "bins with counts have no finite edge"),
    list(quote(qx_fit(qx_grouped(c(-Inf, 0, Inf), c(5, 5)))), "one finite edge \\(0\\)"),
    list(quote(qx_fit(x * 1e-320)), "'x': the data's spread, .* is below the range"),
    list(quote(qx_fit(c(x, .Machine$double.xmax, -.Machine$double.xmax))),
         "'x': the data span .* beyond that of doubles"),
    list(quote(qx_fit(x, method = -1)), "'method' must be one of \"mle\", .*, not -1"),
    list(quote(quantile(f, interval = 1)), "'interval' must be one of \"none\", .*, not 1"),
    list(quote(confint(f, method = 1)), "'method' must be one of \"wald\", \"boot\", not 1"),
    list(quote(qx_lmrd(main = function(x) x)), "'main' must be a single string .* a function"),
    list(quote(qx_mrd(main = function(x) x)), "'main' must be a single string"),
    list(quote(qx_fit(data.frame(left = x, left = x, right = x + 1, check.names = FALSE))),
         "more than one column named 'left'"),
    list(quote(qx_fit(cbind(x, x + 1, x + 2))), "'x': a matrix of 3 columns is ambiguous"),
    list(quote(qx_fit(x, weights = rep(1e307, 100))), "'weights': their total overflows"))
  for (row in rows)
    expect_error(eval(row[[1]]), row[[2]], label = deparse(row[[1]]))
})

test_that("standard errors of every method transform with the data, a + s x", {
  future::plan(future::sequential)
  set.seed(11)
  z <- rqx(150, c(0, 1, 0.1, 0.2))
  methods <- c("mle", "mps", "qls", "lmom", "moments", "percentile")
  se_of <- function(data, method) sqrt(diag(vcov(suppressWarnings(qx_fit(data, method = method)))))
  maps <- list(c(1e10, 1), c(5e4, 2e4), c(0, 1e5), c(1, 1e-5), c(0, 1e-10))
  for (method in methods) {
    reference <- se_of(z, method)
    expect_true(all(is.finite(reference)), label = method)
    for (m in maps) {
      y <- m[1] + m[2] * z
      # the data's own rounding: the same values in standard form
      rounded <- (y - m[1]) / m[2]
      base <- if (m[1] > 1e6) se_of(rounded, method) else reference
      expect_equal(se_of(y, method), base * c(m[2], 1 / m[2], 1, 1), tolerance = 1e-6,
                   label = sprintf("%s at a = %g, s = %g", method, m[1], m[2]))
    }
  }
  # minimum distance has no standard errors, and says so at every scale
  expect_match(attr(vcov(qx_fit(1e10 + z, method = "distance")), "reason"), "minimum-distance")
})
