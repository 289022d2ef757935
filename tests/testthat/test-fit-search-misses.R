# Fits the search once stopped short of, each against the log-likelihood
# that an independent maximiser reaches (bench/own-maximum.R: random
# starts, Nelder-Mead and BFGS on log L written from dqx and pqx, sharing
# no code with the search).  Each case names the phase that failed:
#  - tobin: the upper-pinned starts that lead to the optimum (l3 on the
#    shape bound) all counted as copies of one that stalls, since the
#    shapes' spread squeezed the held side's exponents (at 1 or more) into
#    one kind;
#  - the FM5 sample: the first stage's thinned sample put the optimum's
#    run 6 units behind a pinned point with a vanishing term (l5 = 1),
#    which the data put 2.6 behind it, and it was not carried on (the fit
#    missed by 0.76);
#  - the FMKL samples (both ends on the extremes): the both-ends
#    sub-problem, whose exponents are all held, had one start, (1.2, 1.2),
#    and its runs' differenced gradient was noise (the extremes evaluated a
#    few ulps off the ends), which stalled a run from (1.2, 12) at l4 = 13
#    on the way to the optimum's l4 = 25 (seed 1), and another short of its
#    optimum (seed 7).

test_that("fits the search once missed reach the independent maximum", {
  skip_if_not_installed("survival")
  durable <- survival::tobin$durable
  set.seed(41)
  bounded <- rqx(500, c(0, 1, 0.6, 1.5, 0.2), "fm5")
  fmkl <- lapply(c(1, 7), function(seed) {
    set.seed(seed)
    rqx(500, c(0, 1, 1.5, 1.5), "fmkl")
  })
  # note: what the fit's one note must say (the FM5 sample's likelihood
  # rises without bound as l5 -> 1 with its upper end pinned; the maximum
  # reported is the bounded one both maximisers reach); on_bound: the shape
  # on the bound (none: no note, no warning)
  cases <- list(
    list(name = "tobin, 13 of 20 left-censored at 0", param = "fmkl",
         data = data.frame(left = ifelse(durable > 0, durable, NA), right = durable),
         loglik = -28.30696, note = "shape.bound = 25", on_bound = "l3"),
    list(name = "FM5 (0, 1, 0.6, 1.5, 0.2), n = 500", param = "fm5", data = bounded,
         loglik = -310.0422, note = "the likelihood is unbounded"),
    list(name = "FMKL (0, 1, 1.5, 1.5), n = 500, seed 1", param = "fmkl", data = fmkl[[1L]],
         loglik = -139.7213, note = "shape.bound = 25", on_bound = "l4"),
    list(name = "FMKL (0, 1, 1.5, 1.5), n = 500, seed 7", param = "fmkl", data = fmkl[[2L]],
         loglik = -138.2323, note = NULL))
  for (case in cases) {
    warned <- character(0)
    fit <- withCallingHandlers(qx_fit(case$data, case$param), warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_gte(fit$loglik, case$loglik - 1e-4, label = case$name)
    expect_length(fit$notes, length(case$note))
    expect_length(warned, length(case$note))
    if (!is.null(case$note)) expect_match(fit$notes, case$note, fixed = TRUE, label = case$name)
    if (!is.null(case$on_bound)) expect_equal(fit$estimate[[case$on_bound]], 25)
  }
})

# Held off spikes on the values, a censored fit can still stop on one at
# its pinned end: a term's weight vanishing (RS's l4, VSK's delta) sends
# the density at the end, 1 / Q'(0), far above the spike bound 1e4 / IQR,
# while at the first death, a few ulps inside, it stays below.  Where such
# a run stops depends on rounding (Melanoma: log L -553.2 at one build,
# -556.9 at the next), and the fit says it is no maximum.
test_that("a fit stopped on a spike at its pinned end says that it is no maximum", {
  skip_if_not_installed("survival")
  skip_if_not_installed("MASS")
  melanoma <- MASS::Melanoma
  ovarian <- survival::ovarian
  # end_density: 1 / Q'(0) from the estimate, written from each law's Q
  cases <- list(
    list(name = "Melanoma RS", param = "rs", time = melanoma$time, event = melanoma$status == 1,
         end_density = function(l) l[[2L]] / l[[4L]]),
    list(name = "ovarian VSK", param = "vsk", time = ovarian$futime, event = ovarian$fustat == 1,
         end_density = function(l) 1 / (l[[2L]] * l[[3L]])))
  for (case in cases) {
    y <- survival::Surv(as.double(case$time), case$event)
    expect_warning(fit <- qx_fit(y, case$param), "the point reported is where the optimiser stopped")
    expect_true(fit$unbounded_path, label = case$name)
    expect_equal(qqx(0, fit$estimate, case$param), min(case$time[case$event]),
                 tolerance = 1e-12, label = case$name)
    expect_gt(case$end_density(fit$estimate) * IQR(case$time) / 1e4, 1, label = case$name)
  }
})
