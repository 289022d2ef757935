\name{qx_fit}
\alias{qx_fit}
\title{Fit a Distribution to Data}
\description{
  Estimates a parameter set of one of the four parameterisations from a
  sample, by maximum likelihood, by matching L-moments, by maximum product
  of spacings or by quantile least squares.
}
\usage{
qx_fit(x, param = "fmkl",
       method = c("mle", "lmom", "mps", "qls", "moments", "percentile"),
       start = NULL, weights = NULL, control = list(), shape.bound = 25,
       na.rm = FALSE)
}
\arguments{
  \item{x}{a numeric vector of data: finite values, at least 5 of them
    distinct.}
  \item{param}{the parameterisation: \code{"fmkl"}, \code{"rs"},
    \code{"fm5"} or \code{"vsk"}.}
  \item{method}{the estimation method; see Details.}
  \item{start}{optional starting parameter set for the iterative methods,
    a numeric vector (or list) as for \code{\link{pqx}}; it must define a
    distribution.  By default the search starts from several points; see
    Details.  Ignored by \code{"lmom"}.}
  \item{weights}{optional non-negative case weights, one per value, not
    all zero: integer weights give the fit of the sample with each value
    repeated that many times.  Used by \code{"lmom"}, \code{"moments"} and
    \code{"percentile"} through weighted sample statistics.}
  \item{control}{for \code{"percentile"}, a list with \code{u}, the lower
    probability of its statistics (default 0.1, below 0.25); for
    \code{"lmom"} and \code{"moments"}, nothing; otherwise a list of control settings for \code{\link{optim}}'s BFGS
    method (such as \code{maxit}, default 500, \code{reltol}, default
    \code{1e-10}, and \code{trace}), and
    \code{starts}, the number of starting points searched from (default 3).}
  \item{shape.bound}{the largest absolute value allowed for a shape
    parameter (\eqn{\lambda_3, \lambda_4}{l3, l4} for FMKL, RS and FM5,
    \eqn{\lambda}{lambda} for VSK).}
  \item{na.rm}{logical: should missing values be removed before fitting?}
}
\details{
  \describe{
    \item{\code{"mle"}}{maximises the log-likelihood \eqn{\sum \log f(x_i)}{sum
      log f(x_i)}, where the density at \eqn{x} is \eqn{1/Q'(F(x))}.  The
      likelihood is unbounded: as both shapes grow, a support fitted to the
      data's range forms a spike on one value.  The shapes are therefore
      kept within \code{shape.bound}, and a local maximum is reported.}
    \item{\code{"lmom"}}{matches the sample L-moments \eqn{l_1, l_2, t_3,
      t_4}{l1, l2, t3, t4} (and \eqn{t_5}{t5} for FM5, which has a fifth
      parameter).  Of several solutions, the one whose support covers the
      data is chosen, then the one of highest likelihood; every solution is
      listed in \code{candidates}.  Where no parameter set attains the sample
      L-moments, the nearest attainable point is returned and flagged as
      approximate.}
    \item{\code{"moments"}}{matches the mean, variance, skewness and
      kurtosis (and the fifth standardised central moment for FM5), among
      parameter sets for which they exist.  Every solution is found by
      scanning the shape parameters on a grid and polishing by Newton's
      method, and the solutions are ranked as for \code{"lmom"}.}
    \item{\code{"percentile"}}{matches the median, the range
      \eqn{Q(1-u) - Q(u)}{Q(1-u) - Q(u)} (the inter-decile range at the
      default \eqn{u = 0.1}), the left-right tail-weight ratio
      \eqn{(Q(1/2) - Q(u)) / (Q(1-u) - Q(1/2))}{(Q(1/2) - Q(u)) / (Q(1-u) - Q(1/2))}
      and the tail-weight factor \eqn{(Q(3/4) - Q(1/4)) / (Q(1-u) - Q(u))}{(Q(3/4) - Q(1/4)) / (Q(1-u) - Q(u))}
      of the sample quantiles (\code{\link{quantile}}'s default type), and
      for FM5 also the quartiles' ratio
      \eqn{(Q(1/2) - Q(1/4)) / (Q(3/4) - Q(1/2))}{(Q(1/2) - Q(1/4)) / (Q(3/4) - Q(1/2))}.
      Solutions are found and ranked as for \code{"moments"}.}
    \item{\code{"mps"}}{maximises \eqn{\sum \log(F(x_{(i+1)}) - F(x_{(i)}))}{sum
      log(F(x(i+1)) - F(x(i)))} over the sorted data, with \eqn{F = 0} and
      \eqn{1} beyond the ends, which stays bounded where the likelihood does
      not.  A zero spacing between tied values is replaced by the density at
      the tied value.}
    \item{\code{"qls"}}{minimises \eqn{\sum (x_{(i)} - Q((i - 1/2)/n))^2}{sum
      (x(i) - Q((i - 1/2)/n))^2}.}
  }
  The iterative methods work on the data standardised by their median and
  interquartile range, with the logarithm of the scale parameter, and use
  the exact gradient of their objective, found by implicit differentiation
  of \eqn{u = F(x)}.  They start from every solution of the L-moment
  equations and from a small grid of shapes (with location and scale
  matching the data's quartiles), each stretched until its support covers
  the data; a short search from the \code{control$starts} most promising
  of these is followed by a full search from the best and from any other
  that heads for a different optimum of similar value.

  For FM5 the iterative methods keep \eqn{\lambda_5}{l5} in \eqn{[-1,
  1]}{[-1, 1]}, where both terms of \eqn{Q} have non-negative weights (a
  \code{start} outside it is an error).  Beyond it the likelihood of a
  small sample often keeps rising along a ridge towards infinite
  \eqn{\lambda_5}{l5}, with no maximum to report.  \code{"lmom"} solves
  its equations over every valid parameter set.

  Standard errors come, for \code{"mle"} and \code{"mps"} (whose estimates
  have the same large-sample distribution), from the observed information:
  the Hessian of the objective by central differences of its gradient.  For
  \code{"qls"} and \code{"lmom"}, whose estimates are smooth functions of
  the order statistics, they come from the large-sample covariance of the
  order statistics, \eqn{\min(u_i, u_j)(1 - \max(u_i, u_j)) Q'(u_i) Q'(u_j)
  / n}{min(u_i, u_j) (1 - max(u_i, u_j)) Q'(u_i) Q'(u_j) / n}, by the
  delta method (a sandwich for \code{"qls"}); likewise for
  \code{"percentile"}, from the covariance of the five sample quantiles it
  uses.  For \code{"moments"} they come from the influence functions of
  the sample moments, whose covariance is estimated from the data; it needs
  the fitted law to have twice as many moments as are matched.

  Standard errors do not exist when the fit is not regular.  For the
  likelihood methods: when a shape parameter is 1 or more, the density is
  positive at a finite end of the support and the fit sits on the data's
  extreme.  For the order-statistic methods: when a tail is too heavy for a
  finite variance (a shape parameter of \eqn{-1/2} or less).  For every
  method: at the shape bound, and for an approximate L-moment fit; for the
  iterative FM5 fits, at either end of \eqn{\lambda_5}{l5}'s range.  Such
  fits have \code{NA} standard errors and a reason in \code{se_reason};
  bootstrap them by refitting resamples with
  \code{qx_fit(xb, fit$param, fit$method)}.  For shapes between 1/2 and 1
  the usual theory of the likelihood methods is at its limit and their
  standard errors are rough.
}
\value{
  An object of class \code{"qx_fit"}, a list with
  \item{estimate}{the named parameter set (\code{l1}, \dots, \code{l4}, and
    \code{l5} for FM5; \code{alpha}, \code{beta}, \code{delta},
    \code{lambda} for VSK).}
  \item{param, method}{as given.}
  \item{data, n}{the data used (missing values removed) and their number.}
  \item{weights}{the case weights, or \code{NULL}.}
  \item{objective}{the method's objective at the estimate, on the data's
    scale: the negative log-likelihood, the negative sum of log spacings,
    the sum of squares, or for \code{"lmom"}, \code{"moments"} and
    \code{"percentile"} the residual of their equations.}
  \item{loglik}{the log-likelihood at the estimate.}
  \item{vcov}{the estimated covariance matrix, always a matrix named by the
    parameters: all \code{NA} where there are no standard errors, with the
    reason as its attribute \code{"reason"}.}
  \item{se_reason}{\code{NULL}, or a sentence saying why there are no
    standard errors.}
  \item{convergence}{0 when the search converged; otherwise
    \code{\link{optim}}'s code.}
  \item{message}{a note on the search.}
  \item{evaluations}{the number of distinct parameter sets at which the
    objective was evaluated (for \code{"lmom"}, the number of solutions).}
  \item{candidates}{a data frame of every local optimum or solution found,
    with its \code{objective} value.  For the iterative methods,
    \code{convergence} and \code{searched} say whether the search from it
    ran to the end (a short search that headed for an optimum already found,
    or lagged far behind, is not continued).  For \code{"lmom"},
    \code{approximate}, \code{residual}, \code{covers} (whether the support
    covers the data) and \code{loglik}.}
  \item{approximate}{for \code{"lmom"}, whether the sample L-moments were
    out of reach; \code{NA} otherwise.}
  \item{control, shape.bound}{as given; \code{\link{qx_gof}} refits its
    bootstrap samples with them.}
  \item{call}{the matched call.}
}
\seealso{
  \code{\link{summary.qx_fit}} and the other methods; \code{\link{pqx}};
  \code{\link{sample_lmoments}}.
}
\examples{
set.seed(1)
x <- rqx(500, c(0, 1, 0.1, 0.2), "fmkl")
fit <- qx_fit(x, "fmkl")
fit
summary(fit)
AIC(fit)
confint(fit)
qx_fit(x, "fmkl", method = "mps")
}
\keyword{distribution}
\keyword{models}
