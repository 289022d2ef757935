# Maximum-likelihood fits of censored and grouped data against the
# independent maximiser of the censored log-likelihood in
# helper-fit-reference.R (reference_censored_fit: log L written from dqx and
# pqx, many-start Nelder-Mead with the boundary sub-problems, shapes within
# shape.bound, spikes excluded).  Its maxima are stored here as numbers, so
# that the tests are quick and the reference stays apart from the code under
# test; bench/censored-references.R recomputes them (the best of its runs
# with 6, 12 and 30 starts per sub-problem; computed with the dqx and pqx of
# commits f2a5537 and e2a8449, whose answers are those of 9489a2c).
#
# The one departure of the reference from sum log dqx(x): an exact value on
# a support end counts with the lower of its density there and just inside
# the end (end_inward in the helper), so that a density that differs only
# on the end itself (FMKL l3 -> 1+ with the end on the first death doubles
# its density) is no optimum.
#
# Written ahead of the optimiser's rework for censored data (issue 25): on
# the optimiser as of commit 9489a2c most of these cases fall short, by up
# to 90 units of log-likelihood, and the estimate is not always the best
# candidate.

# A fit whose notes (warnings) are muffled: what is tested here is where it
# ends, not what it says.
fit_censored <- function(data, param, ...) suppressWarnings(qx_fit(data, param, ...))

# The highest log-likelihood among a fit's candidates, each evaluated on the
# data's scale by the reference's own log L.
best_candidate_loglik <- function(fit, data) {
  names_all <- names(coef(fit))
  f <- reference_censored_objective(reference_censored_data(data), fit$param, shape.bound = Inf)
  sets <- as.matrix(fit$candidates[, names_all, drop = FALSE])
  -min(apply(sets, 1L, function(l) f(unname(l))))
}

censored_reference_loglik <- c(
  "survival::lung/fmkl" = -1153.1294,
  "survival::lung/rs" = -1153.1962,
  "survival::lung/fm5" = -1152.2972,
  "survival::lung/vsk" = -1153.5212,
  "MASS::Melanoma/fmkl" = -560.3767,
  "MASS::Melanoma/rs" = -557.2665,
  "MASS::Melanoma/fm5" = -556.0427,
  "MASS::Melanoma/vsk" = -557.2603,
  "survival::pbc/fmkl" = -1526.3176,
  "survival::pbc/rs" = -1519.8411,
  "survival::pbc/fm5" = -1519.8411,
  "survival::pbc/vsk" = -1519.8411,
  "survival::veteran/fmkl" = -745.3895,
  "survival::veteran/rs" = -745.7818,
  "survival::veteran/fm5" = -745.1486,
  "survival::veteran/vsk" = -745.7818,
  "survival::ovarian/fmkl" = -95.9419,
  "survival::ovarian/rs" = -89.6527,
  "survival::ovarian/fm5" = -88.9860,
  "survival::ovarian/vsk" = -89.5214,
  "survival::kidney/fmkl" = -338.9688,
  "survival::kidney/rs" = -335.5163,
  "survival::kidney/fm5" = -333.4966,
  "survival::kidney/vsk" = -333.5230,
  "MASS::gehan/fmkl" = -113.2911,
  "MASS::gehan/rs" = -102.0807,
  "MASS::gehan/fm5" = -99.9775,
  "MASS::gehan/vsk" = -101.1104,
  "rs_mixed/rs" = -428.7894,
  "vsk_mixed/vsk" = -317.6152,
  "grouped_fmkl/fmkl" = -6630.3912,
  "grouped_vsk/vsk" = -6630.4229,
  "exponential_fmkl/fmkl" = -2335.1558)

# The cases where some run of the reference ends on the spike's bound (a
# density within a factor 2 of 1e4 / IQR at an exact value: a power-law
# end, or a vanishing term's weight next to a pinned end, on the first
# death): there the likelihood grows without bound, the bounded maximum is
# only the spike's threshold, and what a fit must do is say so.
censored_unbounded <- c(
  "MASS::Melanoma/rs",
  "MASS::Melanoma/fm5",
  "MASS::Melanoma/vsk",
  "survival::ovarian/rs",
  "survival::ovarian/fm5",
  "survival::ovarian/vsk",
  "MASS::gehan/rs",
  "MASS::gehan/fm5",
  "MASS::gehan/vsk")

reference_slack <- 0.05  # log-likelihood units a fit may fall short of the reference

test_that("ML fits of right-censored survival times reach the independent maximum", {
  skip_if_not_installed("survival")
  skip_if_not_installed("MASS")
  sets <- censored_datasets()
  for (set in names(sets)) for (param in c("fmkl", "rs", "fm5", "vsk")) {
    label <- paste0(set, "/", param)
    fit <- fit_censored(sets[[set]], param)
    if (label %in% censored_unbounded) {
      expect_true(any(grepl("unbounded", fit$notes)),
                  label = paste(label, "says its likelihood is unbounded"))
    } else {
      expect_gte(fit$loglik, censored_reference_loglik[[label]] - reference_slack, label = label)
    }
  }
})

test_that("mixed-censored, grouped and censored exponential samples reach their maxima", {
  skip_if_not_installed("survival")
  fixtures <- mixed_fixtures()
  for (name in names(fixtures)) {
    fx <- fixtures[[name]]
    label <- paste0(name, "/", fx$param)
    fit <- fit_censored(fx$data, fx$param)
    ref <- censored_reference_loglik[[label]]
    if (label %in% censored_unbounded) {
      expect_true(any(grepl("unbounded", fit$notes)),
                  label = paste(label, "says its likelihood is unbounded"))
    } else {
      expect_gte(fit$loglik, ref - reference_slack, label = label)
    }
    # the estimate is the best point the optimiser found (relative 1e-6)
    expect_gte(fit$loglik, best_candidate_loglik(fit, fx$data) - 1e-6 * abs(ref),
               label = paste(label, "against its candidates"))
  }
})

test_that("a mixed-censored RS fit started at the true parameters reaches the maximum", {
  fx <- mixed_fixtures()$rs_mixed
  fit <- fit_censored(fx$data, "rs", start = fx$truth)
  expect_gte(fit$loglik, censored_reference_loglik[["rs_mixed/rs"]] - reference_slack)
  expect_gte(fit$loglik, best_candidate_loglik(fit, fx$data) - 1e-6 * abs(fit$loglik))
})

# Once broke: three observations censored far in the tails (where 1 - F is
# 1e-300 under the truth) set the scale of the standardised problem and
# every coarse candidate with it; the fit stopped at log L = -66805.4 and
# said it had converged.  The independent maximum is -2488.31 at about
# (-0.113, 2.466, -0.932, -1.147).
test_that("values censored far in the tails do not set the fit's scale", {
  bc <- function(u, l) (u^l - 1) / l
  cpt <- ((1e-300)^(-0.1) - 1) / 0.1
  set.seed(2100)
  u <- runif(1000)
  x <- bc(u, -0.1) - bc(1 - u, -0.1)
  df <- data.frame(left = c(x, cpt, NA, cpt), right = c(x, NA, -cpt, 2 * cpt))
  fit <- qx_fit(df, "fmkl")
  expect_gte(fit$loglik, -2488.31 - reference_slack)
  expect_equal(unname(coef(fit)), c(-0.113, 2.466, -0.932, -1.147), tolerance = 0.01)
})

# Time to relapse, 86 % censored: the maximum (-5600.18 by an independent
# maximiser) has l4 on the shape bound, far heavier than the coarse grid's
# exponents of exact data reach.
test_that("a heavily censored fit reaches its maximum on the shape bound and says so", {
  skip_if_not_installed("survival")
  y <- survival::Surv(survival::nwtco$edrel, survival::nwtco$rel)
  expect_warning(fit <- qx_fit(y, "fmkl"), "shape.bound = 25")
  expect_gte(fit$loglik, -5600.18 - reference_slack)
  expect_equal(coef(fit)[["l4"]], -25)
})

test_that("data without a maximum, or with fewer cells than parameters, are an error in words", {
  skip_if_not_installed("survival")
  x <- c(0.3, 0.8, 1.1, 1.7, 2.2, 2.9, 3.4, 4.0)
  cases <- list(
    list(data = survival::Surv(x, rep(0, 8), type = "left"), error = "every observation is left-censored.*no maximum"),
    list(data = survival::Surv(x, rep(0, 8)), error = "every observation is right-censored.*no maximum"),
    list(data = data.frame(left = c(NA, NA, 5, 6, 7), right = c(1, 2, NA, NA, NA)),
         error = "2 cells with mass .* 1 free probability, fewer than the 4 parameters"),
    list(data = qx_grouped(c(0, 1, 2), c(1e6, 1)),
         error = "2 non-empty bins, which give 1 free probability, fewer than the 4"),
    list(data = qx_grouped(0:4, c(10, 20, 0, 5)), param = "fm5",
         error = "3 non-empty bins, which give 2 free probabilities, fewer than the 5"),
    list(data = qx_grouped(0:4, c(10, 20, 7, 5)), fixed = c(l1 = 0), fit = TRUE),
    list(data = qx_grouped(0:4, c(10, 20, 7, 5)),
         error = "4 non-empty bins, which give 3 free probabilities, fewer than the 4"))
  for (case in cases) {
    param <- if (is.null(case$param)) "fmkl" else case$param
    run <- function() suppressWarnings(qx_fit(case$data, param, fixed = case$fixed))
    if (isTRUE(case$fit)) expect_s3_class(run(), "qx_fit")
    else expect_error(run(), case$error)
  }
})
