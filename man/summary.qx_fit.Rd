\name{summary.qx_fit}
\alias{summary.qx_fit}
\alias{print.summary.qx_fit}
\alias{print.qx_fit}
\alias{coef.qx_fit}
\alias{vcov.qx_fit}
\alias{logLik.qx_fit}
\alias{nobs.qx_fit}
\alias{confint.qx_fit}
\alias{quantile.qx_fit}
\alias{anova.qx_fit}
\alias{print.qx_logLik}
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
\method{confint}{qx_fit}(object, parm, level = 0.95, method = c("wald", "boot"), ...)
\method{quantile}{qx_fit}(x, probs = c(0.1, 0.25, 0.5, 0.75, 0.9),
         interval = c("none", "delta", "boot"), level = 0.95, ...)
\method{anova}{qx_fit}(object, ...)
\method{print}{qx_logLik}(x, ...)
}
\arguments{
  \item{x, object}{a fit from \code{\link{qx_fit}}, or for
    \code{print.summary.qx_fit} its summary, or for \code{print.qx_logLik}
    the result of \code{logLik}.}
  \item{digits}{the number of significant digits to print.}
  \item{parm}{the parameters to give intervals for, by name or position;
    all by default.}
  \item{level}{the confidence level, a number between 0 and 1.}
  \item{method}{\code{"wald"} for intervals from the standard errors,
    \code{"boot"} for bootstrap intervals.}
  \item{probs}{probabilities in \eqn{[0, 1]}.}
  \item{interval}{\code{"none"} for the fitted quantiles alone,
    \code{"delta"} for delta-method standard errors and intervals,
    \code{"boot"} for bootstrap intervals.}
  \item{\dots}{for \code{anova}, further fits to compare; for the
    bootstrap, arguments passed to \code{\link{qx_boot}}, and
    \code{ci = "percentile"}, \code{"bca"} or \code{"basic"} for the kind
    of interval (\code{"basic"} where the fit has a support end on a
    sample extreme), \code{boot =} a \code{qx_boot} object already run;
    otherwise passed to or from other methods.}
}
\details{
  \code{print} and \code{summary} say what the distribution was fitted to:
  the number of values, and for censored data how many of them are exact,
  right-, left- and interval-censored (\dQuote{to 228 values (165 exact, 63
  right-censored)}); for grouped data the number of observations and of
  bins.  With weights that are all whole numbers, the counts are of the
  observations the weights stand for (\dQuote{to 1200 observations (as
  500 weighted values)}); with other weights, of the values of positive
  weight, with the total weight.

  \code{summary} gives the estimates with their standard errors, the
  log-likelihood with AIC and BIC, the Kolmogorov-Smirnov statistic
  \eqn{\sup_x |F_n(x) - F(x)|}{sup |Fn(x) - F(x)|} between the data and the
  fitted distribution, and the fitted against the sample moments (mean,
  variance, skewness, kurtosis) and L-moments.  The statistic is
  descriptive: with estimated parameters, the usual Kolmogorov-Smirnov
  p-values do not apply.  Censored and grouped data have no sample moments,
  L-moments or statistic: those are \code{NA}.

  \code{print} shows each problem the fit found (non-convergence, an
  estimate on a boundary, observations outside the fitted support) on a
  line beginning \dQuote{Note:}.

  \code{logLik} gives the log-likelihood at the estimate whatever the
  method, with the number of free parameters as \code{df} and the sample
  size as \code{nobs}, so that \code{\link{AIC}} and \code{\link{BIC}}
  work.  Its attribute \code{method} names the estimate, and printing it
  says when that estimate does not maximise the likelihood: AIC compares
  fits fairly only when all are by maximum likelihood.

  \code{vcov} is always a matrix named by the parameters.  Where standard
  errors do not exist it is all \code{NA}, with the reason as its attribute
  \code{"reason"}.

  \code{confint} gives Wald intervals, estimate \eqn{\pm z}{+- z} standard
  error, as \code{\link{confint.default}} does, or bootstrap intervals.
  Without standard errors the Wald intervals are \code{NA}, with a warning
  that gives the reason.

  \code{quantile} gives the fitted quantiles \eqn{Q(p)}.  With
  \code{interval = "delta"} their standard errors are
  \eqn{\sqrt{g^T V g}}{sqrt(g' V g)}, \eqn{g} the gradient of \eqn{Q(p)} in
  the parameters (by central differences) and \eqn{V} the covariance of
  the estimate, with the intervals \eqn{Q(p) \pm z}{Q(p) +- z} standard
  error.

  \code{anova} compares nested maximum-likelihood fits to the same data by
  likelihood-ratio tests: each against the one with fewer free parameters
  before it, twice the difference in log-likelihood against the chi-square
  law with the difference in free parameters as degrees of freedom.  FMKL
  nests in FM5 (\eqn{\lambda_5 = 0}{l5 = 0}), and so does VSK
  (\eqn{\lambda_3 = \lambda_4}{l3 = l4}); a fit with parameters held fixed
  nests in the free fit of its parameterisation.  Where the larger model's
  fit is the less likely, its optimiser missed the maximum: the statistic is
  set to 0, with a warning.
}
\value{
  \code{summary}: an object of class \code{"summary.qx_fit"} with
  components \code{coefficients} (estimates and standard errors),
  \code{counts} (the numbers of observations: \code{total}, and
  \code{by_kind} exact, right-, left- and interval-censored, or for grouped
  data \code{bins}),
  \code{loglik}, \code{aic}, \code{bic}, \code{ks}, \code{moments},
  \code{lmoments} (each a two-row matrix, fitted and sample), and
  \code{se_reason}.  \code{coef}: the named estimate.  \code{vcov}: the
  covariance matrix.  \code{logLik}: an object of class
  \code{c("qx_logLik", "logLik")}.  \code{nobs}: the sample size.
  \code{confint}: a matrix with a row per parameter and columns for the
  lower and upper limits.  \code{quantile}: a named vector, or with
  intervals a matrix with a row per probability and columns
  \code{estimate}, \code{std. error} and the limits.  \code{anova}: an
  object of class \code{"anova"}, a data frame with a row per fit.
}
\seealso{\code{\link{qx_fit}}}
\examples{
set.seed(2)
fit <- qx_fit(rqx(200, c(1, 2, 0.3, 0.2), "vsk"), "vsk")
summary(fit)
coef(fit)
sqrt(diag(vcov(fit)))
BIC(fit)
confint(fit, "lambda", level = 0.9)
quantile(fit, c(0.01, 0.99), interval = "delta")
# A likelihood-ratio test between regular nested fits: FMKL is FM5 with
# l5 = 0, and both tails here are unbounded
set.seed(1)
x <- rqx(300, c(0, 1, -0.05, 0.05, 0.4), "fm5")
anova(qx_fit(x, "fmkl"), qx_fit(x, "fm5"))
logLik(qx_fit(x, "fmkl", "lmom"))
}
\keyword{models}
