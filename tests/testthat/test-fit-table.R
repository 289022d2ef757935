# The ranked table of several parameterisations: fits on an unbounded
# likelihood are never ranked by their AIC, and the print keeps to 80
# columns with the notes as footnotes.

test_that("the lung table ranks FMKL first and marks the three unbounded fits", {
  skip_if_not_installed("survival")
  lung <- survival::lung
  tab <- qx_fit(survival::Surv(lung$time, lung$status == 2),
                param = c("fmkl", "rs", "fm5", "vsk"))
  expect_identical(tab$param[1], "fmkl")
  expect_identical(tab$rank, c(1L, NA, NA, NA))
  expect_identical(tab$bounded, c(TRUE, FALSE, FALSE, FALSE))
  expect_setequal(tab$param[-1], c("rs", "fm5", "vsk"))
  # FM5's AIC is the smallest, and is not rewarded
  expect_lt(min(tab$AIC[-1]), tab$AIC[1])
  fits <- attr(tab, "fits")
  expect_identical(names(fits), tab$param)
  # the unbounded notes advise no method that censored data refuse
  for (f in fits[-1]) {
    expect_true(f$unbounded_path)
    expect_false(any(grepl("mps", f$notes)))
  }
  out <- capture.output(print(tab))
  expect_lte(max(nchar(out)), 80L)
  expect_identical(sum(grepl("^-: not ranked, the likelihood is unbounded", out)), 1L)
  expect_true(any(grepl("^ *\\[1\\] the likelihood is unbounded", out)))
  rows <- utils::read.table(text = out[2:6], header = TRUE, fill = TRUE,
                            stringsAsFactors = FALSE)
  expect_identical(as.character(rows$rank), c("1", "-", "-", "-"))
  expect_identical(rows$notes, c(NA, 1L, 1L, 1L))
})

test_that("a failed fit is listed last, its error as its footnote", {
  set.seed(3)
  x <- rqx(60, c(0, 1, 0.1, 0.2))
  # start fits FMKL only: the others refuse it
  tab <- suppressWarnings(qx_fit(x, param = c("vsk", "fmkl"), start = c(0, 1, 0.1, 0.2)))
  expect_identical(tab$param, c("fmkl", "vsk"))
  expect_identical(tab$rank, c(1L, NA))
  expect_identical(tab$bounded, c(TRUE, NA))
  out <- capture.output(print(tab))
  expect_lte(max(nchar(out)), 80L)
  expect_true(any(grepl("not ranked, the fit failed", out)))
})

test_that("a subset of the table's columns prints as a data frame", {
  set.seed(3)
  tab <- qx_fit(rqx(60, c(0, 1, 0.1, 0.2)), param = c("fmkl", "vsk"))
  out <- capture.output(print(tab[, c("param", "AIC")]))
  expect_match(out[1L], "param")
  expect_length(out, 3L)
})
