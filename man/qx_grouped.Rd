\name{qx_grouped}
\alias{qx_grouped}
\alias{print.qx_grouped}
\title{Grouped Data}
\description{
  Data given as counts in bins, for fitting by multinomial maximum
  likelihood with \code{\link{qx_fit}}.
}
\usage{
qx_grouped(breaks, counts)
\method{print}{qx_grouped}(x, ...)
}
\arguments{
  \item{breaks}{the bin edges, strictly increasing; the first may be
    \code{-Inf} and the last \code{Inf}, no other edge infinite.  A fit
    needs two finite edges among those of the bins with counts, to set the
    data's scale.}
  \item{counts}{the number (or weight) of observations in each bin, one
    fewer than \code{breaks}, non-negative and not all zero.}
  \item{x}{a \code{"qx_grouped"} object.}
  \item{\dots}{not used.}
}
\value{
  An object of class \code{"qx_grouped"}, a list with \code{breaks} and
  \code{counts}.  Each bin contributes its count times \eqn{\log(F(b_{k+1})
  - F(b_k))}{log(F(b[k+1]) - F(b[k]))} to the log-likelihood.
}
\references{
  Turnbull, B. W. (1976). The empirical distribution function with
  arbitrarily grouped, censored and truncated data. \emph{Journal of the
  Royal Statistical Society, Series B}, \bold{38}, 290-295.

  Kalbfleisch, J. D. and Prentice, R. L. (2002). \emph{The Statistical
  Analysis of Failure Time Data}, 2nd ed. Wiley, Hoboken.
}
\seealso{\code{\link{qx_fit}}.}
\examples{
set.seed(2)
x <- rqx(500, c(0, 1, 0.1, 0.2), "fmkl")
breaks <- c(-Inf, seq(-2, 2, by = 0.25), Inf)
g <- qx_grouped(breaks, as.vector(table(cut(x, breaks))))
g
fit <- qx_fit(g)
fit$estimate
plot(fit)                        # histogram, counts, distribution function
if (requireNamespace("ggplot2", quietly = TRUE)) {
  # one of the same panels as a ggplot, by its name
  ggplot2::autoplot(fit, which = "counts") + ggplot2::theme_bw()
}
}
\keyword{distribution}
