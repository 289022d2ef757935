\name{qxdist-families}
\alias{qxdist-families}
\alias{dfmkl}
\alias{pfmkl}
\alias{qfmkl}
\alias{rfmkl}
\alias{drs}
\alias{prs}
\alias{qrs}
\alias{rrs}
\alias{dfm5}
\alias{pfm5}
\alias{qfm5}
\alias{rfm5}
\alias{dvsk}
\alias{pvsk}
\alias{qvsk}
\alias{rvsk}
\title{The Four Parameterisations with Named Parameters}
\description{
  Density, distribution function, quantile function and random generation
  for each parameterisation, with the parameters as separate arguments, so
  that fitting tools which find a distribution by its name (such as
  \code{"fmkl"} for \code{dfmkl}, \code{pfmkl}, \code{qfmkl}) can use them.
}
\usage{
dfmkl(x, l1 = 0, l2 = 1, l3, l4, log = FALSE)
pfmkl(q, l1 = 0, l2 = 1, l3, l4, lower.tail = TRUE, log.p = FALSE)
qfmkl(p, l1 = 0, l2 = 1, l3, l4, lower.tail = TRUE, log.p = FALSE)
rfmkl(n, l1 = 0, l2 = 1, l3, l4)

drs(x, l1 = 0, l2, l3, l4, log = FALSE)
prs(q, l1 = 0, l2, l3, l4, lower.tail = TRUE, log.p = FALSE)
qrs(p, l1 = 0, l2, l3, l4, lower.tail = TRUE, log.p = FALSE)
rrs(n, l1 = 0, l2, l3, l4)

dfm5(x, l1 = 0, l2 = 1, l3, l4, l5, log = FALSE)
pfm5(q, l1 = 0, l2 = 1, l3, l4, l5, lower.tail = TRUE, log.p = FALSE)
qfm5(p, l1 = 0, l2 = 1, l3, l4, l5, lower.tail = TRUE, log.p = FALSE)
rfm5(n, l1 = 0, l2 = 1, l3, l4, l5)

dvsk(x, alpha = 0, beta = 1, delta, lambda, log = FALSE)
pvsk(q, alpha = 0, beta = 1, delta, lambda, lower.tail = TRUE, log.p = FALSE)
qvsk(p, alpha = 0, beta = 1, delta, lambda, lower.tail = TRUE, log.p = FALSE)
rvsk(n, alpha = 0, beta = 1, delta, lambda)
}
\arguments{
  \item{x, q}{vector of quantiles.}
  \item{p}{vector of probabilities.}
  \item{n}{number of observations. If \code{length(n) > 1}, the length is
    taken to be the number required.}
  \item{l1, l2, l3, l4, l5}{vectors of parameters: location \code{l1},
    scale \code{l2} and shapes \code{l3}, \code{l4} (and \code{l5} for
    FM5), as \code{lambda} of \code{\link{dqx}}.}
  \item{alpha, beta, delta, lambda}{vectors of the VSK parameters:
    location, scale, skewness and shape.}
  \item{log, log.p}{logical; if \code{TRUE}, probabilities p are given as
    log(p).}
  \item{lower.tail}{logical; if \code{TRUE} (default), probabilities are
    \eqn{P[X \le x]}{P[X <= x]}, otherwise, \eqn{P[X > x]}.}
}
\details{
  \code{dfmkl(x, l1, l2, l3, l4)} is \code{dqx(x, c(l1, l2, l3, l4),
  "fmkl")}, and likewise for the other functions and parameterisations;
  see \code{\link{dqx}} for the quantile functions and the accuracy.

  The location and the scale have the defaults 0 and 1, except the RS
  scale \code{l2}, whose sign depends on the shapes; the shapes have no
  defaults.

  As for R's own distributions, the numerical arguments other than
  \code{n} are recycled to the length of the longest. A parameter set that
  does not define a distribution (see \code{\link{qx_valid}}) gives
  \code{NaN} with a warning, not an error, so that an optimiser can step
  back from it; so do probabilities outside [0, 1] in the quantile
  functions. \code{NA} in the data or the parameters gives \code{NA}.
  The random generators recycle the parameters to \code{n}; \code{rfmkl(n,
  l1, l2, l3, l4)} draws the same values as \code{rqx(n, c(l1, l2, l3, l4),
  "fmkl")} after the same \code{\link{set.seed}}.
}
\value{
  \code{d*} gives the density, \code{p*} the distribution function,
  \code{q*} the quantile function, and \code{r*} generates random
  deviates. The length of the result is that of the longest numerical
  argument (\code{n} for the random generators), whose attributes it
  takes.
}
\seealso{\code{\link{dqx}}, \code{\link{qx_valid}}.}
\examples{
pfmkl(c(-1, 0, 1), 0, 1, 0, 0)                 # the logistic law
dfmkl(0.5, l3 = c(-0.2, 0, 0.2), l4 = 0.1)     # one value per shape l3
qvsk(c(0.1, 0.9), 0, 1, 0.3, -0.1)
pfmkl(0, 0, -1, 0, 0)                          # scale < 0: NaN, a warning
set.seed(1)
rrs(3, 0, 0.1975, 0.1349, 0.1349)

## Fitting tools find the functions by name
\donttest{
if (requireNamespace("fitdistrplus", quietly = TRUE)) {
  set.seed(2)
  x <- rfmkl(300, 1, 2, 0.2, 0.1)
  fitdistrplus::fitdist(x, "fmkl",
                        start = list(l1 = 0.8, l2 = 1.5, l3 = 0.1, l4 = 0.1))
}}
}
\keyword{distribution}
