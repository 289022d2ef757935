\name{qx_lmrd}
\alias{qx_lmrd}
\alias{qx_mrd}
\alias{plot.qx_ratio_diagram}
\alias{autoplot.qx_ratio_diagram}
\title{Ratio Diagrams of the Family}
\description{
  The L-moment ratio diagram \eqn{(\tau_3, \tau_4)}{(tau3, tau4)} and the
  moment ratio diagram (skewness, kurtosis), with the region that each
  parameterisation attains, the curves and points of classical families for
  reference, and the point of a sample, a fit or a parameter set.
}
\usage{
qx_lmrd(x = NULL, param = c("fmkl", "rs", "fm5", "vsk"), families = TRUE,
        xlim = c(-0.8, 0.8), ylim = c(-0.25, 0.8),
        main = "L-moment ratio diagram", legend = TRUE, plot = TRUE)
qx_mrd(x = NULL, param = c("fmkl", "rs", "fm5", "vsk"), families = TRUE,
       xlim = c(-3, 3), ylim = c(1, 13),
       main = "Moment ratio diagram", legend = TRUE, plot = TRUE)
\method{plot}{qx_ratio_diagram}(x, \dots)
\method{autoplot}{qx_ratio_diagram}(object, \dots)
}
\arguments{
  \item{x}{\code{NULL}, a numeric sample, a fit made by
    \code{\link{qx_fit}} (its point and, for complete data, the sample's),
    or a parameter set made by \code{\link{qx_dist}}.}
  \item{param}{the parameterisations whose regions are drawn; \code{NULL}
    or \code{character(0)} for none.}
  \item{families}{logical: draw the classical families?}
  \item{xlim, ylim}{the ranges of the axes.}
  \item{main}{the title.}
  \item{legend}{logical: draw the key in the right margin?}
  \item{plot}{logical: draw the diagram now?  With \code{FALSE} the
    diagram is only returned, to be drawn by \code{plot} or, with
    \pkg{ggplot2}, by \code{autoplot}.}
  \item{object}{for \code{plot} and \code{autoplot}, a diagram returned
    by \code{qx_lmrd} or \code{qx_mrd}.}
  \item{\dots}{not used.}
}
\details{
  Below the lower bound, \eqn{\tau_4 \ge (5\tau_3^2 - 1)/4}{tau4 >= (5
  tau3^2 - 1)/4} for L-moments and kurtosis \eqn{\ge}{>=} skewness\eqn{^2}{^2}
  \eqn{+ 1} for moments, no distribution lies; it is shaded grey.

  Each region is the set of ratios of the parameter sets with shapes from
  the lowest at which the ratios exist (exponents above \eqn{-1} for
  L-moments, above \eqn{-1/4} for the kurtosis) to 1000, and, for FM5,
  \eqn{\lambda_5}{l5} in \eqn{[-1, 1]}, the range of its iterative
  fits.  The outlines were computed once from \code{\link{qx_lmoments}}
  and \code{\link{qx_moments}} over a fine grid of shapes and are stored in
  the package; they are accurate to about a hundredth of the window.  A
  single region is filled; several are filled lightly under outlines of
  decreasing width, so that outlines that coincide show as a band of their
  colours (within these windows the four regions coincide).

  The curves are those of the generalised logistic, generalised extreme
  value, generalised Pareto, lognormal and Pearson type III families (for
  L-moments, the polynomial approximations of Hosking and Wallis, 1997,
  valid for \eqn{|\tau_3| \le 0.9}{|tau3| <= 0.9}), and the points those of
  the normal, uniform, logistic, exponential and Gumbel laws.  Sample
  skewness and kurtosis are the moments of the empirical distribution; the
  sample L-moments are those of \code{\link{sample_lmoments}}.

  \code{autoplot} (a method for \pkg{ggplot2}'s generic, available when
  \pkg{ggplot2} is installed) draws the same diagram as a ggplot object,
  to be themed and added to as any other.
}
\value{
  \code{qx_lmrd}, \code{qx_mrd} and \code{plot}: invisibly, the diagram,
  an object of class \code{c("qx_ratio_diagram", "data.frame")}: a data
  frame of the marked points, \code{x}, \code{y}, \code{label} and
  \code{kind} (\code{"sample"}, \code{"fit"} or \code{"set"}), with the
  diagram's settings as attributes.  \code{autoplot}: a ggplot object.
}
\references{
  Hosking, J. R. M. and Wallis, J. R. (1997). \emph{Regional Frequency
  Analysis: An Approach Based on L-Moments}. Cambridge University Press.
}
\seealso{\code{\link{qx_dist}} and its \code{plot} method.}
\examples{
qx_lmrd()
set.seed(1)
x <- rqx(300, c(0, 1, 0.1, -0.2))
qx_lmrd(x, param = "fmkl")
qx_mrd(qx_dist(c(0, 1, 0.3, -0.1), "vsk"), param = c("fmkl", "vsk"))
if (requireNamespace("ggplot2", quietly = TRUE)) {
  library(ggplot2)
  autoplot(qx_lmrd(x, param = "fmkl", plot = FALSE)) + theme_minimal()
}
}
\keyword{hplot}
\keyword{distribution}
