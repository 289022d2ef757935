# Pictures of a regression fit: the panels each kind of data gets, drawn
# both ways, and the covariate argument checked.

test_that("plot and autoplot draw a regression fit's panels", {
  skip_if_not_installed("MASS")
  fit <- qx_reg(Hwt ~ Bwt + Sex, data = MASS::cats, scale = ~ Bwt)
  expect_named(qxdist:::reg_panels(fit), c("uniform", "quantiles"))
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(fit), fit)
  expect_error(plot(fit, covariate = "Sex"), "argument 'covariate'")
  # without the model frame kept, it is rebuilt with the scale's covariates
  lean <- update(fit, model = FALSE)
  expect_identical(dim(model.frame(lean)), dim(model.frame(fit)))
  expect_silent(plot(lean, which = "quantiles"))
  skip_if_not_installed("ggplot2")
  expect_s3_class(ggplot2::autoplot(fit, which = "quantiles"), "ggplot")
})

test_that("a censored fit's Cox-Snell panel is Kaplan-Meier's cumulative hazard", {
  skip_if_not_installed("survival")
  fit <- qx_reg(survival::Surv(log(time), status == 2) ~ sex, data = survival::lung)
  panels <- qxdist:::reg_panels(fit)
  expect_named(panels, c("cox-snell", "quantiles"))
  H <- panels$`cox-snell`$layers[[1]]$data
  cs <- residuals(fit, "cox-snell")
  km <- survival::survfit(survival::Surv(cs, survival::lung$status == 2) ~ 1)
  expect_equal(H$y, -log(km$surv[km$n.event > 0]), tolerance = 1e-12)
})
