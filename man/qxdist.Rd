\name{qxdist}
\alias{qxdist}
\alias{dqx}
\alias{pqx}
\alias{qqx}
\alias{rqx}
\title{Distributions Defined by Their Quantile Function}
\description{
  Density, distribution function, quantile function and random generation
  for four parameterisations of a family of continuous distributions that
  are defined by their quantile function \eqn{Q(u)}.
}
\usage{
dqx(x, lambda, param = "fmkl", log = FALSE, tol = 1e-10, max.iter = 1000L)
pqx(q, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE,
    tol = 1e-10, max.iter = 1000L)
qqx(p, lambda, param = "fmkl", lower.tail = TRUE, log.p = FALSE)
rqx(n, lambda, param = "fmkl")
}
\arguments{
  \item{x, q}{vector of quantiles.}
  \item{p}{vector of probabilities.}
  \item{n}{number of observations. If \code{length(n) > 1}, the length is
    taken to be the number required. As in \code{rnorm}, \code{TRUE}
    counts as 1 and a fractional \code{n} is rounded down; at most
    \eqn{2^{52} - 1}{2^52 - 1} draws fit in one vector.}
  \item{lambda}{the parameter vector of the parameterisation: four numbers
    \eqn{\lambda_1, \dots, \lambda_4}{lambda1, ..., lambda4} for
    \code{"fmkl"} and \code{"rs"}, five for \code{"fm5"}, and
    \eqn{(\alpha, \beta, \delta, \lambda)}{(alpha, beta, delta, lambda)}
    for \code{"vsk"} (logical values count as 0 and 1, as in \code{pnorm}).
    It must define a distribution: see
    \code{\link{qx_valid}}.}
  \item{param}{the parameterisation: one of \code{"fmkl"}, \code{"rs"},
    \code{"fm5"}, \code{"vsk"}.}
  \item{log, log.p}{logical; if \code{TRUE}, densities and probabilities
    are given as their logarithms.}
  \item{lower.tail}{logical; if \code{TRUE}, probabilities are
    \eqn{P[X \le x]}{P[X <= x]}, otherwise \eqn{P[X > x]}.}
  \item{tol, max.iter}{accepted so that existing code keeps working, and
    without effect: every value is solved to the last bit.}
}
\details{
  The quantile functions are, for \eqn{0 \le u \le 1}{0 <= u <= 1},
  \describe{
    \item{FMKL}{\eqn{Q(u) = \lambda_1 + ((u^{\lambda_3} - 1)/\lambda_3 -
      ((1-u)^{\lambda_4} - 1)/\lambda_4)/\lambda_2}{Q(u) = l1 + ((u^l3 - 1)/l3
      - ((1-u)^l4 - 1)/l4)/l2}}
    \item{RS}{\eqn{Q(u) = \lambda_1 + (u^{\lambda_3} - (1-u)^{\lambda_4})/\lambda_2}{Q(u)
      = l1 + (u^l3 - (1-u)^l4)/l2}}
    \item{FM5}{\eqn{Q(u) = \lambda_1 + ((1 - \lambda_5)(u^{\lambda_3} - 1)/\lambda_3 -
      (1 + \lambda_5)((1-u)^{\lambda_4} - 1)/\lambda_4)/\lambda_2}{Q(u) = l1 +
      ((1 - l5)(u^l3 - 1)/l3 - (1 + l5)((1-u)^l4 - 1)/l4)/l2}}
    \item{VSK}{\eqn{Q(u) = \alpha + \beta((1 - \delta)(u^\lambda - 1)/\lambda -
      \delta((1-u)^\lambda - 1)/\lambda)}{Q(u) = alpha + beta((1 - delta)(u^lambda - 1)/lambda
      - delta((1-u)^lambda - 1)/lambda)}}
  }
  where a term \eqn{(t^p - 1)/p} with \eqn{p = 0} is \eqn{\log t}{log(t)}.

  \code{pqx} solves \eqn{Q(u) = x} for \eqn{u} in compiled code, by
  safeguarded Newton steps on the scale of \eqn{\log u}{log(u)} below the
  median and of \eqn{\log(1 - u)}{log(1 - u)} above it, each answer being
  the largest \eqn{u} whose computed \eqn{Q(u)} is at most \eqn{x}.
  Each value is solved on its own: its answer depends on it and
  \code{lambda} alone, not on the other values of the call, their order or
  the number of threads (\code{\link{qx_threads}}).
  \code{dqx} is \eqn{1/Q'(u)} at that \eqn{u}. \code{qqx} evaluates
  \eqn{Q} from \eqn{\log u}{log(u)} and \eqn{\log(1 - u)}{log(1 - u)}, and
  \code{rqx} returns \eqn{Q(U)} for \eqn{U} drawn as \code{\link{runif}}
  draws it, so that \code{\link{set.seed}} reproduces a draw.

  Values at or beyond an end of the support give probability exactly 0 or
  1. The density at a closed end of the support is its limit from inside
  (as \code{\link{dunif}} and \code{\link{dexp}} give it), and 0 beyond.
}
\section{Accuracy}{
  With \eqn{\epsilon}{eps} = \code{.Machine$double.eps} and \eqn{f} the
  density (the tests check each statement against a 256-bit reference; the
  header of the package's \file{tests/testthat/test-accuracy.R} names the
  test for each):
  \itemize{
    \item On a side where the support is unbounded, \eqn{F(x)} and
    \eqn{1 - F(x)} and their logarithms have a relative error of at most
    \eqn{10^{-12}}{1e-12} wherever the probability of that tail is a normal
    double (at least \eqn{2.2 \times 10^{-308}}{2.2e-308}), and the
    logarithms for \eqn{|x|} up to the largest double; so has the density
    where it is a normal double, and its logarithm everywhere.  Where
    \eqn{F} is very sensitive to \eqn{x} (\eqn{|x| f(x) / F(x) > 10^3}{|x|
    f(x) / F(x) > 1e3}), the effect of an ulp of \eqn{x} comes on top:
    the error of a probability \eqn{p} is at most \eqn{10^{-12} p + 64
    \epsilon |x| f(x)}{1e-12 p + 64 eps |x| f(x)}.
    \item The data value enters as \eqn{x - \lambda_1}{x - l1}, so a large
    location costs no accuracy, and the ends of the support are compared
    with \eqn{x} exactly rather than as rounded numbers (with a location of
    \eqn{10^9}{1e9} and a scale of \eqn{10^{-10}}{1e-10}, \code{pqx} at the
    location is 0.5).
    \item Near the median \eqn{Q} is formed relative to its median value,
    and where both exponents are positive without the constants of its two
    terms, so equal large exponents (RS (0, 1, 50, 50)) cost no accuracy;
    nor do exponents down to the smallest subnormal (RS exponents of
    \eqn{\pm 10^{-300}}{+-1e-300} far out), terms whose power or factor
    would overflow (FMKL (0, 100, -1e-6, 0.1) at \eqn{-10^{307}}{-1e307}),
    nor log densities far below -700.
    \item The weights of the two terms of \eqn{Q} (\eqn{1/\lambda_2}{1/l2}
    for FMKL, \eqn{\lambda_3/\lambda_2}{l3/l2} and
    \eqn{\lambda_4/\lambda_2}{l4/l2} for RS, \eqn{(1 \mp
    \lambda_5)/\lambda_2}{(1 -+ l5)/l2} for FM5, \eqn{\beta (1 - \delta)}{beta
    (1 - delta)} and \eqn{\beta \delta}{beta delta} for VSK) cost no accuracy
    down to \eqn{2.2 \times 10^{-308}}{2.2e-308}; below it a weight
    \eqn{w} is rounded to a multiple of \eqn{4.9 \times
    10^{-324}}{4.9e-324} (to 0, the term then being absent, below
    \eqn{2.5 \times 10^{-324}}{2.5e-324}), and in the tail that its term
    governs that rounding, \eqn{r = 2.5 \times 10^{-324} / w}{r = 2.5e-324
    / w} at most, acts as a relative change of \eqn{x - \lambda_1}{x - l1}:
    the error of a probability \eqn{p} is at most \eqn{10^{-12} p + (64
    \epsilon + r) |x - \lambda_1| f(x)}{1e-12 p + (64 eps + r) |x - l1| f(x)}.
    \item Where both terms of \eqn{Q} overflow at the median while \eqn{Q}
    does not (weights near \eqn{10^{300}}{1e300} with exponents below -50,
    as VSK (0, 1e300, 0.5, -50)), \eqn{Q} is formed at a power of 2 below
    them.  Where the exponents differ, the terms can cancel away from the
    median, beyond that scale (FM5 (0, 1e-6, -2000, -700, 0.5)): there
    \eqn{F} is not accurate.
    \item Near a finite end \eqn{e} of the support the error of a
    probability \eqn{p} is at most \eqn{4 \epsilon p + 64 \epsilon (|x -
    \lambda_1| + |e - \lambda_1|) f(x)}{4 eps p + 64 eps (|x - l1| + |e -
    l1|) f(x)}: the end itself is known only to its rounding.
    \item \code{pqx} is non-decreasing in \code{q} over every pair of
    neighbouring doubles (non-increasing with \code{lower.tail = FALSE}).
    Where one of the two terms of \eqn{Q} has a negative weight (FM5 with
    \eqn{|\lambda_5| > 1}{|l5| > 1}, RS with shapes of opposite signs), the
    computed \eqn{Q} itself may step back by an ulp, and so may
    \eqn{F}.
  }
  Where \eqn{Q} is nearly flat (very large exponents), an ulp of \eqn{x}
  moves \eqn{F} by much more than \eqn{10^{-12}}{1e-12}: that is the
  term \eqn{64 \epsilon |x| f(x)}{64 eps |x| f(x)} above, and the answer is
  as good as the problem's conditioning allows.
}
\value{
  \code{dqx} gives the density, \code{pqx} the distribution function,
  \code{qqx} the quantile function and \code{rqx} random deviates. The
  length of the result is that of the first argument (\code{n} for
  \code{rqx}), whose names and dimensions are kept; \code{NA} and
  \code{NaN} stay as they are. \code{qqx} gives \code{NaN} with a warning
  for probabilities outside [0, 1].
}
\seealso{\code{\link{qx_valid}} for the parameter sets that define a distribution.}
\examples{
x <- c(-3, 0, 2)
pqx(x, c(0, 1, 0, 0))                     # logistic: equal to plogis(x)
pqx(-800, c(0, 1, 0, 0), log.p = TRUE)    # far tails on the log scale
dqx(x, c(0, 1, 0.1, -0.2))
pqx(1, c(0, 0.1975, 0.1349, 0.1349), "rs", lower.tail = FALSE)
qqx(c(0.05, 0.5, 0.95), c(0, 1, 0.2, 0.3, 0.4), "fm5")
set.seed(1)
rqx(5, c(0, 1, 0.3, -0.2), "vsk")
}
\keyword{distribution}
