\name{predict.qx_reg}
\alias{predict.qx_reg}
\alias{print.qx_reg}
\alias{summary.qx_reg}
\alias{print.summary.qx_reg}
\alias{coef.qx_reg}
\alias{vcov.qx_reg}
\alias{confint.qx_reg}
\alias{logLik.qx_reg}
\alias{nobs.qx_reg}
\alias{anova.qx_reg}
\alias{fitted.qx_reg}
\alias{residuals.qx_reg}
\alias{simulate.qx_reg}
\alias{model.frame.qx_reg}
\alias{formula.qx_reg}
\alias{plot.qx_reg}
\alias{autoplot.qx_reg}
\title{Methods for Regression Fits}
\description{
  Prediction, residuals, tests and summaries of a \code{\link{qx_reg}} fit.
}
\usage{
\method{predict}{qx_reg}(object, newdata = NULL,
        type = c("quantile", "median", "mean", "lp", "scale", "survival", "density"),
        p = c(0.1, 0.5, 0.9), q = NULL, x = NULL, se.fit = FALSE, ...)
\method{print}{qx_reg}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{qx_reg}(object, ...)
\method{print}{summary.qx_reg}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{qx_reg}(object, ...)
\method{vcov}{qx_reg}(object, ...)
\method{confint}{qx_reg}(object, parm, level = 0.95, ...)
\method{logLik}{qx_reg}(object, ...)
\method{nobs}{qx_reg}(object, ...)
\method{anova}{qx_reg}(object, ...)
\method{fitted}{qx_reg}(object, ...)
\method{residuals}{qx_reg}(object, type = c("response", "uniform", "cox-snell"), ...)
\method{simulate}{qx_reg}(object, nsim = 1, seed = NULL, ...)
\method{model.frame}{qx_reg}(formula, ...)
\method{formula}{qx_reg}(x, ...)
\method{plot}{qx_reg}(x, which = NULL, covariate = NULL, ...)
\method{autoplot}{qx_reg}(object, which = NULL, covariate = NULL, ...)
}
\arguments{
  \item{object, x, formula}{a fit from \code{\link{qx_reg}} (for
    \code{print.summary.qx_reg}, its summary).}
  \item{newdata}{a data frame of covariates; the fit's own rows when
    \code{NULL}.}
  \item{type}{for \code{predict}: \code{"quantile"} (a matrix, one column
    per \code{p}), \code{"median"}, \code{"mean"}, \code{"lp"} (the
    location \eqn{x'\beta}), \code{"scale"}, \code{"survival"} (a matrix,
    one column per value of \code{q}) or \code{"density"} (one column per
    value of \code{x}).  For \code{residuals}: \code{"response"} (each row's
    value less its fitted median; a censored row's value is the finite end
    of a half-open interval or the middle of a closed one), \code{"uniform"}
    (\eqn{F_i(y_i)}, for a censored row the middle of \eqn{F_i} at its two
    ends) or \code{"cox-snell"} (\eqn{-\log S_i(y_i)}, at the censoring
    value for a censored row).}
  \item{p}{probabilities of the quantiles.}
  \item{q}{values at which to give the survival function.}
  \item{se.fit}{whether to give standard errors by the delta method (a
    list of \code{fit} and \code{se.fit}).}
  \item{digits}{significant digits to print.}
  \item{parm}{the parameters for \code{confint}, by name or position.}
  \item{level}{the confidence level.}
  \item{nsim, seed}{the number of responses to simulate from the fit, and
    an optional seed.}
  \item{which}{the panels to draw, by number or name: \code{"uniform"}
    (complete data: the uniform residuals against uniform plotting
    positions), \code{"cox-snell"} (censored data: the Kaplan--Meier
    cumulative hazard of the Cox--Snell residuals of the exact and
    right-censored rows, against the unit exponential's) and
    \code{"quantiles"} (the 0.1, 0.5 and 0.9 quantile curves against one
    covariate, the others at their median or most common level).}
  \item{covariate}{the numeric covariate of the location that the
    quantile curves run along; the first by default.}
  \item{...}{further fits for \code{anova}; for \code{plot} and
    \code{autoplot} the data points' style, as for
    \code{\link{plot.qx_fit}}; otherwise not used.}
}
\details{
  \code{logLik} is the log-likelihood of the response as written in the
  formula (of log time for \code{Surv(log(time), status)}), with the number
  of free parameters as its \code{df}, so \code{AIC} and \code{BIC} work;
  \code{summary} also gives, for a log response, the value on the scale of
  the exponentiated response, which is what \code{survreg} reports.
  \code{anova} gives likelihood-ratio tests of nested fits to the same
  response.  \code{fitted} gives each row's median.  Standard errors of a
  shape resting on its bound are not given, and the others are computed
  with it held.
}
\value{
  \code{predict}: a vector or matrix (a list with \code{se.fit}).
  \code{residuals}, \code{fitted}: a vector.  \code{simulate}: a data frame
  with one column per simulation.  \code{anova}: an anova table.
  \code{autoplot}: a patchwork of ggplots, or one ggplot for one panel.
}
\seealso{\code{\link{qx_reg}}}
\examples{
fit <- qx_reg(Hwt ~ Bwt, data = MASS::cats, scale = ~ Bwt)
nd <- data.frame(Bwt = c(2, 2.5, 3))
predict(fit, nd, p = c(0.1, 0.5, 0.9), se.fit = TRUE)
predict(fit, nd, type = "survival", q = 10)
anova(update(fit, scale = ~ 1), fit)
head(residuals(fit, "uniform"))
}
\keyword{models}
