\name{qx_valid}
\alias{qx_valid}
\title{Parameter Sets That Define a Distribution}
\description{
  Whether a parameter vector makes the quantile function non-decreasing on
  (0, 1), that is, whether it defines a distribution.
}
\usage{
qx_valid(lambda, param = c("fmkl", "rs", "fm5", "vsk"))
}
\arguments{
  \item{lambda}{the parameter vector, as for \code{\link{pqx}}.}
  \item{param}{the parameterisation.}
}
\details{
  Each condition is \eqn{Q'(u) \ge 0}{Q'(u) >= 0} for all \eqn{0 < u < 1},
  solved exactly, with every parameter finite. A parameter set is also
  refused when the weights of its two terms (such as
  \eqn{\lambda_3/\lambda_2}{l3/l2} for RS) overflow in double precision,
  since its distribution cannot then be computed. Write \eqn{M(p, q) =
  p^p q^q / (p + q)^{p + q}}{M(p, q) = p^p q^q / (p + q)^(p + q)}, the largest
  value of \eqn{u^p (1 - u)^q} on (0, 1).
  \describe{
    \item{FMKL}{\eqn{\lambda_2 > 0}{l2 > 0}.}
    \item{RS}{one of: \eqn{\lambda_2 > 0}{l2 > 0} with \eqn{\lambda_3,
      \lambda_4 \ge 0}{l3, l4 >= 0}; \eqn{\lambda_2 < 0}{l2 < 0} with
      \eqn{\lambda_3, \lambda_4 \le 0}{l3, l4 <= 0}; \eqn{\lambda_2 <
      0}{l2 < 0}, \eqn{\lambda_3 < 0}{l3 < 0}, \eqn{\lambda_4 \ge 1}{l4 >= 1}
      and \eqn{M(1 - \lambda_3, \lambda_4 - 1) \le -\lambda_3/\lambda_4}{M(1
      - l3, l4 - 1) <= -l3/l4}; or the mirror image \eqn{\lambda_2 < 0}{l2 <
      0}, \eqn{\lambda_4 < 0}{l4 < 0}, \eqn{\lambda_3 \ge 1}{l3 >= 1} and
      \eqn{M(\lambda_3 - 1, 1 - \lambda_4) \le -\lambda_4/\lambda_3}{M(l3 -
      1, 1 - l4) <= -l4/l3}. \eqn{\lambda_3 = \lambda_4 = 0}{l3 = l4 = 0}
      (a point mass) is excluded. The two middle regions contain
      \eqn{\lambda_3 \le -1, \lambda_4 \ge 1}{l3 <= -1, l4 >= 1} and its
      mirror image.}
    \item{FM5}{with \eqn{r = (|\lambda_5| - 1)/(|\lambda_5| + 1)}{r = (|l5|
      - 1)/(|l5| + 1)}: \eqn{\lambda_2 > 0}{l2 > 0} and \eqn{|\lambda_5| \le
      1}{|l5| <= 1}; or \eqn{\lambda_2 > 0}{l2 > 0}, \eqn{\lambda_5 >
      1}{l5 > 1}, \eqn{\lambda_3 \ge 1 \ge \lambda_4}{l3 >= 1 >= l4}; or
      \eqn{\lambda_2 > 0}{l2 > 0}, \eqn{\lambda_5 < -1}{l5 < -1},
      \eqn{\lambda_4 \ge 1 \ge \lambda_3}{l4 >= 1 >= l3}; or \eqn{\lambda_2
      < 0}{l2 < 0}, \eqn{\lambda_5 > 1}{l5 > 1}, \eqn{\lambda_3 < 1 <
      \lambda_4}{l3 < 1 < l4} and \eqn{M(\lambda_4 - 1, 1 - \lambda_3) \le
      r}{M(l4 - 1, 1 - l3) <= r}; or \eqn{\lambda_2 < 0}{l2 < 0},
      \eqn{\lambda_5 < -1}{l5 < -1}, \eqn{\lambda_4 < 1 < \lambda_3}{l4 < 1
      < l3} and \eqn{M(\lambda_3 - 1, 1 - \lambda_4) \le r}{M(l3 - 1, 1 -
      l4) <= r}.}
    \item{VSK}{\eqn{\beta > 0}{beta > 0} and either \eqn{0 \le \delta \le
      1}{0 <= delta <= 1} or \eqn{\lambda = 1}{lambda = 1}.}
  }
}
\value{\code{TRUE} or \code{FALSE}. A parameter vector of the wrong length
  or with \code{NA} is an error.}
\seealso{\code{\link{pqx}}}
\examples{
qx_valid(c(0, 1, -0.5, 2))               # FMKL: any exponents with l2 > 0
qx_valid(c(0, -1, -1.5, 2), "rs")        # an RS region with l3 < 0 < l4
qx_valid(c(0, -1, -0.2, 2), "rs")        # just outside it
qx_valid(c(0, 1, 0.5, 0.5, 2), "fm5")
}
\keyword{distribution}
