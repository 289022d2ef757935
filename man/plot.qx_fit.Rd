\name{plot.qx_fit}
\alias{plot.qx_fit}
\alias{simulate.qx_fit}
\title{Diagnostic Plots of a Fit, and Simulation from It}
\description{
  \code{plot} draws a Q-Q plot, a P-P plot, the fitted density over a
  histogram of the data and the fitted distribution function over the
  empirical one. \code{simulate} draws samples of the data's size from the
  fitted distribution.
}
\usage{
\method{plot}{qx_fit}(x, which = 1:4, \dots)
\method{simulate}{qx_fit}(object, nsim = 1, seed = NULL, \dots)
}
\arguments{
  \item{x, object}{an object of class \code{"qx_fit"}, as made by
    \code{qx_fit}.}
  \item{which}{the panels to draw, a subset of \code{1:4}: 1 the Q-Q
    plot, 2 the P-P plot, 3 the density, 4 the distribution function.}
  \item{\dots}{for \code{plot}, the graphical parameters \code{pch},
    \code{cex}, \code{col}, \code{bg} and \code{lwd} for the points of
    the Q-Q and P-P plots; other arguments are ignored. For
    \code{simulate}, not used.}
  \item{nsim}{the number of samples, a whole number \eqn{\ge 1}{>= 1}.}
  \item{seed}{an object specifying if and how the random number generator
    should be initialized, as for \code{\link{simulate}}: \code{NULL}, or
    an integer passed to \code{\link{set.seed}}.}
}
\details{
  The Q-Q plot sets the sorted data against the fitted quantiles at
  \eqn{(i - 1/2)/n}, the P-P plot the fitted probabilities of the sorted
  data against \eqn{(i - 1/2)/n}; both have the line of equality. More
  than one panel are drawn in one figure (two side by side, else a 2 by 2
  layout) under a title naming the parameterisation, the method and the
  estimate; the graphical parameters are restored afterwards.

  \code{simulate} follows \code{\link{simulate}}'s conventions: with a
  \code{seed}, the random number generator's state is restored on exit.
}
\value{
  \code{plot} returns \code{x} invisibly. \code{simulate} returns a data
  frame with \code{nsim} columns \code{sim_1}, \code{sim_2}, \dots, each a
  sample of size \code{n} drawn by \code{\link{rqx}} from the estimate,
  with the attribute \code{"seed"}: the seed given (with the generator's
  kind as its attribute \code{"kind"}), or the value of
  \code{.Random.seed} before the draws.
}
\references{
  Wilk, M. B. and Gnanadesikan, R. (1968). Probability plotting methods
  for the analysis of data. \emph{Biometrika}, \bold{55}, 1--17.

  Kaplan, E. L. and Meier, P. (1958). Nonparametric estimation from
  incomplete observations. \emph{Journal of the American Statistical
  Association}, \bold{53}, 457--481.

  Turnbull, B. W. (1976). The empirical distribution function with
  arbitrarily grouped, censored and truncated data. \emph{Journal of the
  Royal Statistical Society, Series B}, \bold{38}, 290--295.
}
\seealso{\code{\link{qx_gof}}.}
\examples{
\donttest{
set.seed(1)
x <- rqx(500, c(0, 1, 0.1, -0.2))
fit <- qx_fit(x, "fmkl", "lmom")
plot(fit)
sims <- simulate(fit, nsim = 3, seed = 2)
dim(sims)
}}
\keyword{hplot}
