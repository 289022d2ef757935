\name{qx_gof}
\alias{qx_gof}
\alias{print.qx_gof}
\title{Goodness of Fit with Bootstrap p-Values}
\description{
  Kolmogorov-Smirnov, Cramer-von Mises and Anderson-Darling statistics of
  a fit, with p-values from a parametric bootstrap that refits each sample
  by the method of the fit.
}
\usage{
qx_gof(fit, B = 200)
\method{print}{qx_gof}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{fit}{an object of class \code{"qx_fit"}, as made by \code{qx_fit}.}
  \item{B}{the number of bootstrap samples, a whole number \eqn{\ge 0}{>= 0};
    0 gives the statistics without p-values.}
  \item{x}{an object of class \code{"qx_gof"}.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{further arguments, not used.}
}
\details{
  With \eqn{u_{(i)} = F(x_{(i)})}{u(i) = F(x(i))} for the sorted data and
  the fitted distribution function \eqn{F}, the statistics are
  \deqn{D = \max_i \max(i/n - u_{(i)}, u_{(i)} - (i-1)/n),}{D = max over i of max(i/n - u(i), u(i) - (i - 1)/n),}
  \deqn{W^2 = \frac{1}{12n} + \sum_i \left(u_{(i)} - \frac{2i-1}{2n}\right)^2,}{W2 = 1/(12 n) + sum((u(i) - (2i - 1)/(2n))^2),}
  \deqn{A^2 = -n - \frac{1}{n}\sum_i (2i-1)\left(\log u_{(i)} + \log(1 - u_{(n+1-i)})\right).}{A2 = -n - (1/n) sum((2i - 1)(log u(i) + log(1 - u(n + 1 - i)))).}
  The logarithms come from \code{\link{pqx}} on the log scale, and are
  taken no lower than \code{log(.Machine$double.eps)}, so that a value at
  an end of a bounded fitted support gives a large but finite
  \eqn{A^2}{A2}.

  The textbook null distributions of these statistics hold for parameters
  fixed in advance, not estimated from the same data. Here each of the
  \code{B} bootstrap samples is drawn by \code{\link{rqx}} from the
  estimate, refitted by \code{qx_fit} as \code{\link{qx_boot}} refits
  (the fit's parameterisation, method, \code{control} and
  \code{shape.bound}, from the method's own starting points), and its
  statistics computed against its own fit. The p-value of a statistic
  \eqn{t} is \eqn{(1 + \#\{t_b \ge t\}) / (1 + B')}{(1 + #(t_b >= t)) /
  (1 + B')}, with \eqn{B'} the number of refits that succeeded. Refits
  that fail (an error, an estimate that defines no distribution, an optimiser
  that did not converge, a likelihood fit whose support leaves out data)
  are left out and counted with their messages; refits that warn are kept,
  their warnings counted and not shown.

  The replicates run as those of \code{\link{qx_boot}} do: wherever the
  user's \code{future} plan puts them, each with its own parallel-safe
  random stream, so that after \code{\link{set.seed}} the result is the
  same under every plan; with progress reported through \code{progressr}
  when it is installed. The statistics need complete, unweighted data.
}
\value{
  An object of class \code{"qx_gof"}: a list with the named vectors
  \code{statistic} and \code{p.value} (elements \code{KS}, \code{CvM},
  \code{AD}), \code{B}, the matrix \code{replicates} of the bootstrap
  statistics (one row for each successful refit), the counts
  \code{failed} and \code{warned}, \code{failures} (the messages of the
  failed refits, counted), and the fit's \code{param}, \code{method} and
  \code{n}.
}
\references{
  Anderson, T. W. and Darling, D. A. (1954). A test of goodness of fit.
  \emph{Journal of the American Statistical Association}, \bold{49},
  765-769.

  Stephens, M. A. (1974). EDF statistics for goodness of fit and some
  comparisons. \emph{Journal of the American Statistical Association},
  \bold{69}, 730-737.

  D'Agostino, R. B. and Stephens, M. A., eds. (1986).
  \emph{Goodness-of-Fit Techniques}. Marcel Dekker, New York.

  Stute, W., Gonzalez Manteiga, W. and Presedo Quindimil, M. (1993).
  Bootstrap based goodness-of-fit-tests. \emph{Metrika}, \bold{40},
  243-256.
}
\seealso{\code{\link{qx_boot}}, \code{\link{plot.qx_fit}}; \code{\link{ks.test}}.}
\examples{
\donttest{
set.seed(1)
x <- rqx(200, c(0, 1, 0.1, -0.2))
fit <- qx_fit(x, "fmkl", "lmom")
qx_gof(fit, B = 9)     # a quick look; use B = 200 or more in earnest
}}
\keyword{htest}
