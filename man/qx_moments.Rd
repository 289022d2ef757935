\name{qx_moments}
\alias{qx_moments}
\alias{qx_lmoments}
\alias{qx_sample_lmoments}
\alias{sample_lmoments}
\title{Moments and L-Moments}
\description{
  The mean, variance, skewness and kurtosis, and the L-moments, of a
  distribution given by its parameter set; the sample L-moments of data.
}
\usage{
qx_moments(lambda, param = "fmkl")
qx_lmoments(lambda, param = "fmkl", order = 4)
qx_sample_lmoments(x, order = 4, weights = NULL)
sample_lmoments(x, order = 4, weights = NULL)
}
\arguments{
  \item{lambda}{the parameter vector, as for \code{\link{pqx}}.}
  \item{param}{the parameterisation: one of \code{"fmkl"}, \code{"rs"},
    \code{"fm5"}, \code{"vsk"}.}
  \item{order}{the number of L-moments wanted, a positive whole number: at
    most 100 for \code{qx_lmoments} and 12 for \code{qx_sample_lmoments},
    the orders computed accurately (beyond 12, the rounding of a sample's
    weights, alternating sums whose terms grow as \eqn{4^r}{4^r}, reaches
    \eqn{10^{-3}}{1e-3} of \eqn{l_2}{l2} by order 20).}
  \item{x}{a numeric vector of data.}
  \item{weights}{optional non-negative case weights, one per value, not
    all zero.}
}
\details{
  Every parameterisation can be written as
  \deqn{X = a + w_1 g(U; p_1) - w_2 g(1 - U; p_2), \quad
    g(u; p) = (u^p - 1)/p \ (\log u \mbox{ at } p = 0),}{X = a + w1 g(U;
    p1) - w2 g(1 - U; p2), g(u; p) = (u^p - 1)/p (log u at p = 0),}
  with \eqn{U} uniform on (0, 1), where \eqn{(a, w_1, p_1, w_2, p_2)}{(a,
  w1, p1, w2, p2)} is \eqn{(\lambda_1, 1/\lambda_2, \lambda_3, 1/\lambda_2,
  \lambda_4)}{(l1, 1/l2, l3, 1/l2, l4)} for FMKL, \eqn{(\lambda_1,
  \lambda_3/\lambda_2, \lambda_3, \lambda_4/\lambda_2, \lambda_4)}{(l1,
  l3/l2, l3, l4/l2, l4)} for RS, \eqn{(\lambda_1, (1 - \lambda_5)/\lambda_2,
  \lambda_3, (1 + \lambda_5)/\lambda_2, \lambda_4)}{(l1, (1 - l5)/l2, l3,
  (1 + l5)/l2, l4)} for FM5 and \eqn{(\alpha, \beta(1 - \delta), \lambda,
  \beta\delta, \lambda)}{(alpha, beta (1 - delta), lambda, beta delta,
  lambda)} for VSK.

  \strong{Existence.} The \eqn{k}-th moment exists exactly when each
  exponent \eqn{p_i} whose weight \eqn{w_i} is not zero satisfies \eqn{p_i
  > -1/k}{p_i > -1/k}: the mean needs \eqn{p_i > -1}{p_i > -1}, the
  variance \eqn{p_i > -1/2}{p_i > -1/2}, the skewness \eqn{p_i > -1/3}{p_i >
  -1/3} and the kurtosis \eqn{p_i > -1/4}{p_i > -1/4}. All L-moments exist
  exactly when the mean does, \eqn{p_i > -1}{p_i > -1}. A term with weight
  zero puts no condition on its exponent. Whatever does not exist is
  \code{NA}.

  \strong{L-moments.} \eqn{\lambda_r = \int_0^1 Q(u) P^*_{r-1}(u)\,du}{l_r
  = integral of Q(u) P*_(r-1)(u) du}, with \eqn{P^*_n}{P*_n} the shifted
  Legendre polynomials, and \eqn{\int_0^1 g(u; p) P^*_n(u)\,du =
  \prod_{j=1}^{n-1}(p - j) / \prod_{j=1}^{n+1}(p + j)}{integral of g(u; p)
  P*_n(u) du = prod_(j=1)^(n-1) (p - j) / prod_(j=1)^(n+1) (p + j)} for
  \eqn{n \ge 1}{n >= 1}: the L-moments are rational functions of the
  exponents.

  \strong{Moments} are computed from the mixed moments \eqn{E[g(U;
  p_1)^i g(1 - U; p_2)^j]}{E[g(U; p1)^i g(1 - U; p2)^j]}, divided
  differences of the Beta function \eqn{B(1 + s, 1 + t)}, evaluated as
  averages of its derivatives so that they stay accurate at and near zero
  exponents.

  \code{qx_sample_lmoments} (also available under its first name,
  \code{sample_lmoments}) gives the unbiased estimators of the L-moments,
  computed from the probability-weighted moments.  With case weights they
  are those of the sample in which each value is repeated as often as its
  weight says; fractional weights extend this smoothly (the sums over the
  positions a value holds are polynomials in the cumulative weights). \eqn{l_r}{l_r} needs at
  least \eqn{r} observations and is \code{NA} otherwise; data with
  \code{NA} give \code{NA}.
}
\value{
  \code{qx_moments}: the named vector \code{c(mean, variance, skewness,
  kurtosis)}, where the kurtosis is \eqn{E[(X - \mu)^4]/\sigma^4}{E[(X -
  mu)^4] / sigma^4}, not the excess over 3 (the logistic law has 4.2, the
  uniform 1.8).

  \code{qx_lmoments} and \code{sample_lmoments}: the named vector
  \code{c(l1, l2, t3, t4, ...)} of length \code{order}: \eqn{\lambda_1}{l1},
  \eqn{\lambda_2}{l2} and the L-moment ratios \eqn{\tau_r =
  \lambda_r/\lambda_2}{t_r = l_r / l2} from \eqn{r = 3} on.

  An invalid parameter set or parameterisation is an error, the same as for
  \code{\link{pqx}}.
}
\references{
  Hosking, J. R. M. (1990). L-moments: analysis and estimation of
  distributions using linear combinations of order statistics.
  \emph{Journal of the Royal Statistical Society, Series B},
  \bold{52}, 105-124.
}
\seealso{\code{\link{pqx}}, \code{\link{qx_valid}}, \code{\link{qx_lmrd}} for the
  ratio diagrams}
\examples{
qx_moments(c(0, 1, 0, 0))           # logistic: variance pi^2/3, kurtosis 4.2
qx_lmoments(c(0, 1, 0, 0))          # l2 = 1, t3 = 0, t4 = 1/6
qx_moments(c(0, 1, -0.3, 0.1))      # no fourth moment: kurtosis is NA

# The L-moments of a parameter set and the sample L-moments of draws from it
lambda <- c(0, 1, 0.3, -0.1)
qx_lmoments(lambda, "vsk")
set.seed(1)
qx_sample_lmoments(rqx(10000, lambda, "vsk"))
qx_sample_lmoments(c(1, 2, 4, 8), weights = c(2, 1, 1, 1))
}
\keyword{distribution}
