\name{qxdist-package}
\alias{qxdist-package}
\docType{package}
\title{qxdist: Distributions Defined by Their Quantile Function}
\description{
  A family of continuous distributions defined by a quantile function
  \deqn{Q(u) = a + w_1 g(u; p_1) - w_2 g(1 - u; p_2), \qquad
    g(u; p) = (u^p - 1)/p \ (\log u \mbox{ at } p = 0),}{Q(u) = a + w1 g(u; p1) - w2 g(1 - u; p2),
    g(u; p) = (u^p - 1)/p (log u at p = 0),}
  in four parameterisations: FMKL, RS, FM5 and VSK. With two shape
  exponents it reaches bounded, exponential and heavy tails, each side on
  its own, and so covers most of the shapes that the classical two- and
  three-parameter families cover.
}
\section{Where to start}{
  \describe{
    \item{Distribution functions}{\code{\link{dqx}}, \code{\link{pqx}},
      \code{\link{qqx}}, \code{\link{rqx}} for any parameterisation, and
      per-family functions with scalar parameters
      (\code{\link{dfmkl}} and so on) for packages that find a
      distribution by its name; \code{\link{qx_valid}} tells whether a
      parameter set defines a distribution.}
    \item{Summaries}{\code{\link{qx_moments}}, \code{\link{qx_lmoments}},
      \code{\link{sample_lmoments}}.}
    \item{Fitting}{\code{\link{qx_fit}} with its methods
      (\code{\link{summary.qx_fit}}, \code{\link{plot.qx_fit}}) and
      \code{\link{qx_gof}} for goodness of fit.}
    \item{Pictures}{\code{\link{qx_lmrd}} and \code{\link{qx_mrd}}, the
      ratio diagrams with the region each parameterisation attains;
      \code{plot(\link{qx_dist}(lambda, param))} for a parameter set's
      density, distribution function and quantile function.}
    \item{Other packages}{\code{\link{dist_qx}} makes distribution objects
      for the \pkg{distributional} package.}
    \item{Threads}{\code{\link{qx_threads}}.}
  }
  The vignette, \code{vignette("qxdist")}, goes through choosing a
  parameterisation and a method and fits a real data set end to end.
}
\references{
  Hosking, J. R. M. (1990). L-moments: analysis and estimation of
  distributions using linear combinations of order statistics.
  \emph{Journal of the Royal Statistical Society, Series B},
  \bold{52}, 105-124.

  Hosking, J. R. M. and Wallis, J. R. (1997). \emph{Regional Frequency
  Analysis: An Approach Based on L-Moments}. Cambridge University Press.

  Cheng, R. C. H. and Amin, N. A. K. (1983). Estimating parameters in
  continuous univariate distributions with a shifted origin.
  \emph{Journal of the Royal Statistical Society, Series B},
  \bold{45}, 394-403.

  Ranneby, B. (1984). The maximum spacing method. An estimation method
  related to the maximum likelihood method. \emph{Scandinavian Journal of
  Statistics}, \bold{11}, 93-112.

  Efron, B. (1987). Better bootstrap confidence intervals. \emph{Journal
  of the American Statistical Association}, \bold{82}, 171-185.

  Stephens, M. A. (1974). EDF statistics for goodness of fit and some
  comparisons. \emph{Journal of the American Statistical Association},
  \bold{69}, 730-737.
}
\seealso{
  \code{\link{qxdist}} for the distribution functions and the accuracy
  they guarantee.
}
\examples{
lambda <- c(0, 1, 0.1, -0.2)
qqx(c(0.05, 0.5, 0.95), lambda)
qx_moments(lambda)
}
\keyword{package}
\keyword{distribution}
