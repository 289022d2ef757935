\name{plot.qx_fit}
\alias{plot.qx_fit}
\alias{autoplot.qx_fit}
\alias{simulate.qx_fit}
\title{Diagnostic Plots of a Fit, and Simulation from It}
\description{
  \code{plot} draws the diagnostics of a fit for its kind of data:
  complete (with weights or not), censored or grouped. \code{autoplot}
  draws the same panels with \pkg{ggplot2}. \code{simulate} draws samples
  of the data's size from the fitted distribution.
}
\usage{
\method{plot}{qx_fit}(x, which = NULL, \dots)
\method{autoplot}{qx_fit}(object, which = NULL, \dots)
\method{simulate}{qx_fit}(object, nsim = 1, seed = NULL, \dots)
}
\arguments{
  \item{x, object}{an object of class \code{"qx_fit"}, as made by
    \code{qx_fit}.}
  \item{which}{the panels to draw, by number or by name (see Details and
    Value); \code{NULL}, the default, draws all the panels of the data's
    kind.}
  \item{\dots}{for \code{plot}, the graphical parameters \code{pch},
    \code{cex}, \code{col}, \code{bg} and \code{lwd} for the points of
    the data; other arguments are ignored. For \code{autoplot}, fixed
    aesthetics of the data's layers (its points and empirical steps):
    \code{colour} (or \code{color}), \code{size}, \code{shape},
    \code{alpha}, \code{linewidth}, \code{linetype}, and \code{fill} for
    the histogram's bars; the fitted curves keep their style. For
    \code{simulate}, not used.}
\item{nsim}{the number of samples, a whole number \eqn{\ge 1}{>= 1}.}
  \item{seed}{an object specifying if and how the random number generator
    should be initialized, as for \code{\link{simulate}}: \code{NULL}, or
    an integer passed to \code{\link{set.seed}}.}
}
\details{
  The panels that \code{which} selects depend on the kind of data:
  \describe{
    \item{complete data}{1 a Q-Q plot, the sorted data against the fitted
      quantiles at the plotting positions; 2 a P-P plot, the fitted
      probabilities of the sorted data against the plotting positions; 3
      the fitted density over a histogram of the data; 4 the fitted
      distribution function over the empirical one. The plotting positions
      are the middles of the empirical distribution function's steps,
      \eqn{(i - 1/2)/n}; with weights, each value counts as its weight in
      the positions, the histogram and the empirical distribution function,
      as the sample the weights stand for would.}
    \item{censored data}{1 the nonparametric estimate with its pointwise
      95\% interval and the fitted curve: the survival function over the
      Kaplan-Meier estimate, with the censoring times marked, where every
      value is exact or right-censored; otherwise the distribution function
      over Turnbull's nonparametric maximum-likelihood estimate. 2 a P-P
      plot and 3 a Q-Q plot against that estimate: for Kaplan-Meier a point
      at the middle of each of its steps; for Turnbull's estimate a
      rectangle over each innermost interval \eqn{[q, p]} holding its mass,
      across from the estimate's \eqn{F(q-)} to \eqn{F(p)} and up from the
      fitted \eqn{F(q)} to \eqn{F(p)} (in the Q-Q plot across between the
      fitted quantiles at those probabilities and up from \eqn{q} to
      \eqn{p}), since the estimate is known at the ends of such an interval
      and not inside it. Both estimates are \pkg{survival}'s
      \code{\link[survival]{survfit}}, which these panels need.}
    \item{grouped data}{1 the fitted density over the histogram of the bins
      with finite edges; 2 the observed counts against the expected ones,
      \eqn{n (F(b) - F(a))} for the bin \eqn{(a, b]}, with the line of
      equality and a band of two binomial standard deviations,
      \eqn{e \pm 2 \sqrt{e (1 - e/n)}}{e +- 2 sqrt(e (1 - e/n))}; 3 the
      fitted distribution function with the observed one at the finite
      bin edges.}
  }
  The P-P and Q-Q plots have the line of equality. More than one panel are
  drawn in one figure (two side by side, else a 2 by 2 layout) under a
  heading naming the parameterisation, the method, the data (how many
  values of each kind) and the estimate; the graphical parameters are
  restored afterwards.

  \code{autoplot} (a method for \pkg{ggplot2}'s generic, registered when
  \pkg{ggplot2} is loaded) computes the same panels and draws each as a
  ggplot with the same content. For one panel it returns that ggplot; for
  several, a \pkg{patchwork} of them in two columns, under the same
  heading as its title and subtitle. Either takes \code{+} and \code{&}
  as any ggplot does (\code{autoplot(fit) & theme_bw()} restyles every
  panel; a complete theme also moves the legends from inside the panels
  to their side, as ggplot2's themes do), prints, and saves with
  \code{ggsave}. Several panels need \pkg{patchwork}.

  \code{simulate} follows \code{\link{simulate}}'s conventions: with a
  \code{seed}, the random number generator's state is restored on exit.
}
\value{
  \code{plot} returns \code{x} invisibly. \code{autoplot} returns a ggplot
  for one panel, else a patchwork object. The panels' names, which
  \code{which} may give, are \code{qq}, \code{pp}, \code{density},
  \code{cdf} for complete data; \code{curve}, \code{pp}, \code{qq} for
  censored data; \code{histogram}, \code{counts}, \code{cdf} for grouped
  data. \code{simulate} returns
  a data frame with \code{nsim} columns \code{sim_1}, \code{sim_2},
  \dots, each a sample of size \code{n} drawn by \code{\link{rqx}} from
  the estimate, with the attribute \code{"seed"}: the seed given (with the
  generator's kind as its attribute \code{"kind"}), or the value of
  \code{.Random.seed} before the draws.
}
\references{
  Wilk, M. B. and Gnanadesikan, R. (1968). Probability plotting methods
  for the analysis of data. \emph{Biometrika}, \bold{55}, 1-17.

  Kaplan, E. L. and Meier, P. (1958). Nonparametric estimation from
  incomplete observations. \emph{Journal of the American Statistical
  Association}, \bold{53}, 457-481.

  Turnbull, B. W. (1976). The empirical distribution function with
  arbitrarily grouped, censored and truncated data. \emph{Journal of the
  Royal Statistical Society, Series B}, \bold{38}, 290-295.
}
\seealso{\code{\link{qx_fits}} to compare several fits in one picture;
  \code{\link{qx_gof}}.}
\examples{
\donttest{
set.seed(1)
x <- rqx(500, c(0, 1, 0.1, -0.2))
fit <- qx_fit(x, "fmkl", "lmom")
plot(fit)
sims <- simulate(fit, nsim = 3, seed = 2)
dim(sims)
# Right-censored data: the study ends at 1, and a value beyond it is
# known only to exceed 1 (a survival::Surv object works too)
censored <- qx_fit(data.frame(left = pmin(x, 1), right = ifelse(x > 1, NA, x)), "fmkl")
plot(censored)                   # survival over Kaplan-Meier, P-P, Q-Q
# The same panels as ggplots, put together by patchwork
if (requireNamespace("ggplot2", quietly = TRUE) &&
    requireNamespace("patchwork", quietly = TRUE)) {
  p <- ggplot2::autoplot(fit, colour = "black") & ggplot2::theme_bw()
  print(p)
  file <- tempfile(fileext = ".png")
  ggplot2::ggsave(file, p, width = 8, height = 6.5, dpi = 72)
  unlink(file)
}
}}
\keyword{hplot}
