\name{qx_dist}
\alias{qx_dist}
\alias{format.qx_dist}
\alias{print.qx_dist}
\alias{plot.qx_dist}
\title{A Parameter Set of the Family}
\description{
  Holds a parameter set of one parameterisation; prints its support,
  quartiles, moments and L-moment ratios, and plots its density,
  distribution function and quantile function.
}
\usage{
qx_dist(lambda, param = "fmkl")
\method{format}{qx_dist}(x, digits = 4, ...)
\method{print}{qx_dist}(x, digits = 4, ...)
\method{plot}{qx_dist}(x, which = 1:3, col = "#0072B2", lwd = 2, ...)
}
\arguments{
  \item{lambda}{the parameter vector, as for \code{\link{pqx}}; or a fit
    made by \code{\link{qx_fit}}, whose estimate and parameterisation are
    taken.}
  \item{param}{the parameterisation (ignored for a fit).}
  \item{x}{an object made by \code{qx_dist}.}
  \item{digits}{significant digits.}
  \item{which}{the panels: 1 the density, 2 the distribution function, 3
    the quantile function.}
  \item{col, lwd}{colour and width of the curves.}
  \item{\dots}{further arguments to \code{\link{format}} or, for
    \code{plot}, to \code{\link{plot.default}} for each panel.}
}
\details{
  The plot spans the quantiles from 0.001 to 0.999 and reaches out to a
  finite end of the support that lies within a tenth of that width; an end
  within the plot is a dotted line.  The title gives the parameter set and
  its support.
}
\value{
  \code{qx_dist}: an object of class \code{"qx_dist"}, a list with
  \code{lambda} (named) and \code{param}.  \code{format}: a string.
  \code{print} and \code{plot}: \code{x}, invisibly.
}
\seealso{\code{\link{qx_lmrd}}, \code{\link{dist_qx}}.}
\examples{
d <- qx_dist(c(0, 1, 0.1, -0.2))
d
plot(d)
plot(qx_dist(c(0, 1, 0.5, 2), "fmkl"), which = 1)
}
\keyword{distribution}
\keyword{hplot}
