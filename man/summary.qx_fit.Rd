\name{summary.qx_fit}
\alias{summary.qx_fit}
\alias{print.summary.qx_fit}
\alias{print.qx_fit}
\alias{coef.qx_fit}
\alias{vcov.qx_fit}
\alias{logLik.qx_fit}
\alias{nobs.qx_fit}
\alias{confint.qx_fit}
\title{Methods for Fitted Distributions}
\description{
  Printing, summarising and extracting from a \code{\link{qx_fit}} object.
}
\usage{
\method{print}{qx_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{qx_fit}(object, ...)
\method{print}{summary.qx_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{qx_fit}(object, ...)
\method{vcov}{qx_fit}(object, ...)
\method{logLik}{qx_fit}(object, ...)
\method{nobs}{qx_fit}(object, ...)
\method{confint}{qx_fit}(object, parm, level = 0.95, ...)
}
\arguments{
  \item{x, object}{a fit from \code{\link{qx_fit}}, or for
    \code{print.summary.qx_fit} its summary.}
  \item{digits}{the number of significant digits to print.}
  \item{parm}{the parameters to give intervals for, by name or position;
    all by default.}
  \item{level}{the confidence level.}
  \item{\dots}{further arguments passed to or from other methods.}
}
\details{
  \code{summary} gives the estimates with their standard errors, the
  log-likelihood with AIC and BIC, the Kolmogorov-Smirnov statistic
  \eqn{\sup_x |F_n(x) - F(x)|}{sup |Fn(x) - F(x)|} between the data and the
  fitted distribution, and the fitted against the sample moments (mean,
  variance, skewness, kurtosis) and L-moments.  The statistic is
  descriptive: with estimated parameters, the usual Kolmogorov-Smirnov
  p-values do not apply.

  \code{logLik} gives the log-likelihood at the estimate whatever the
  method, with the number of parameters as \code{df} and the sample size
  as \code{nobs}, so that \code{\link{AIC}} and \code{\link{BIC}} work.

  \code{confint} gives Wald intervals, estimate \eqn{\pm z}{+- z} standard
  error, as \code{\link{confint.default}} does.  A fit without standard
  errors (see \code{\link{qx_fit}}) has \code{NA} in \code{vcov} and in its
  intervals.
}
\value{
  \code{summary}: an object of class \code{"summary.qx_fit"} with
  components \code{coefficients} (estimates and standard errors),
  \code{loglik}, \code{aic}, \code{bic}, \code{ks}, \code{moments},
  \code{lmoments} (each a two-row matrix, fitted and sample), and
  \code{se_reason}.  \code{coef}: the named estimate.  \code{vcov}: the
  covariance matrix.  \code{logLik}: an object of class \code{"logLik"}.
  \code{nobs}: the sample size.  \code{confint}: a matrix with a row per
  parameter and columns for the lower and upper limits.
}
\seealso{\code{\link{qx_fit}}}
\examples{
set.seed(2)
fit <- qx_fit(rqx(300, c(1, 2, 0.3, 0.2), "vsk"), "vsk")
summary(fit)
coef(fit)
sqrt(diag(vcov(fit)))
BIC(fit)
confint(fit, "lambda", level = 0.9)
}
\keyword{models}
