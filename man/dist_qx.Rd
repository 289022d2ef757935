\name{dist_qx}
\alias{dist_qx}
\title{Distribution Objects for the distributional Package}
\description{
  A vector of distributions of the family for the \pkg{distributional}
  package, so that its functions, and the packages built on it, work with
  any of the four parameterisations.
}
\usage{
dist_qx(lambda, param = "fmkl")
}
\arguments{
  \item{lambda}{one parameter vector, as for \code{\link{pqx}}; a matrix
    with one parameter set per row; or a list of parameter vectors.}
  \item{param}{the parameterisation of each set: one name, or one per set.}
}
\details{
  Needs the \pkg{distributional} package.  Each set must define a
  distribution (see \code{\link{qx_valid}}).  The methods for
  \pkg{distributional}'s generics call the functions of this package:
  \code{density} and \code{log_density} call \code{\link{dqx}},
  \code{cdf} \code{\link{pqx}}, \code{quantile} \code{\link{qqx}},
  \code{generate} \code{\link{rqx}}; \code{mean}, \code{variance},
  \code{skewness} and \code{kurtosis} come from \code{\link{qx_moments}}
  (\code{kurtosis} as the excess over 3, as \pkg{distributional} gives it,
  and \code{NA} where the moment does not exist); \code{support} is the
  interval from \eqn{Q(0)} to \eqn{Q(1)}.
}
\value{
  A \code{distribution} vector of class \code{"dist_qx"} elements.
}
\seealso{\code{\link{qx_dist}} for one parameter set with plots.}
\examples{
if (requireNamespace("distributional", quietly = TRUE)) {
  d <- dist_qx(list(c(0, 1, 0.1, -0.2), c(0, 1, 0.3, -0.1)), c("fmkl", "vsk"))
  d
  distributional::cdf(d, 0)
  quantile(d, 0.9)
  mean(d)
}
}
\keyword{distribution}
