\name{qx_fit}
\alias{qx_fit}
\alias{print.qx_fit_table}
\title{Fit a Distribution to Data}
\description{
  Estimates a parameter set of one of the four parameterisations from a
  sample, complete, weighted, censored or grouped, by maximum likelihood,
  by matching L-moments or moments, by matching percentiles, by maximum
  product of spacings, by quantile least squares or by minimum distance.
  With several parameterisations it fits each and ranks them.
}
\usage{
qx_fit(x, param = "fmkl",
       method = c("mle", "lmom", "mps", "qls", "moments", "percentile", "distance"),
       start = NULL, fixed = NULL, weights = NULL, control = list(),
       shape.bound = 25, na.rm = FALSE, ...)

\method{print}{qx_fit_table}(x, ...)
}
\arguments{
  \item{x}{the data: a numeric vector of finite values, at least 5 of them
    distinct; or censored data, a \code{survival::Surv} object (types
    \code{"right"}, \code{"left"}, \code{"interval"}, \code{"interval2"})
    or a data frame (or a matrix) with columns \code{left} and \code{right}
    (\code{NA} an open end, \code{left == right} an exact value; a column
    name given twice, or a matrix of several columns without these names, is
    an error); or grouped data made by \code{\link{qx_grouped}}, whose bins
    with counts need two finite edges.  Censored and grouped data are fitted
    by \code{"mle"}; without exact values, data all censored on one side
    (whose likelihood has no maximum) and data with no more cells than the
    parameters fitted (non-empty bins, or masses of Turnbull's estimate)
    are an error.  Data whose range overflows the doubles, or whose
    spread is below about \eqn{10^{-292}}{1e-292}, are refused: rescale
    them.  For \code{print}, the table to print.}
  \item{param}{the parameterisation: \code{"fmkl"}, \code{"rs"},
    \code{"fm5"} or \code{"vsk"}; several of them for a ranked table.}
  \item{method}{the estimation method; see Details.}
  \item{start}{optional starting parameter set for the iterative methods
    (\code{"mle"}, \code{"mps"}, \code{"qls"}, \code{"distance"}), on the
    data's scale; it must define a distribution whose support covers the
    data.  By default the optimiser covers the whole shape plane.}
  \item{fixed}{optional named numeric vector of parameters held fixed in
    the iterative methods, such as \code{c(l1 = 0)}.}
  \item{weights}{optional non-negative case weights, one per observation
    (row).  Whole-number weights give the fit of the replicated sample.}
  \item{control}{a list of settings: \code{starts}, the number of points
    the local optimiser starts from (default 6); \code{maxit} and
    \code{eval.max}, the iteration and evaluation limits of each local
    optimiser (500, 1000: a fit whose best run stops at either has not
    converged, and says so); \code{rel.tol} (1e-10); \code{trace} (0);
    \code{distance}, the distance of \code{"distance"}: \code{"ad"}
    (Anderson-Darling, default), \code{"cvm"} (Cramer-von Mises) or
    \code{"ks"} (Kolmogorov-Smirnov); \code{u}, the tail probability of
    \code{"percentile"} (0.1); \code{coarse}, the coarse pass over the
    shape plane: \code{"full"} (default) or \code{"sparse"} (every other
    exponent, a quarter of the sets); \code{near}, a parameter set near the
    expected optimum (default \code{NULL}), from which the local optimiser
    also starts, with the support's ends free and with each end its shapes
    allow pinned on the data's extremes.  Unknown names are an error.}
  \item{shape.bound}{the largest absolute value allowed for a shape
    parameter (\eqn{\lambda_3, \lambda_4}{l3, l4} for FMKL, RS and FM5,
    \eqn{\lambda}{lambda} for VSK).}
  \item{na.rm}{logical: should missing values be removed before fitting?}
  \item{\dots}{not used; an unused argument is an error.}
}
\details{
  \describe{
    \item{\code{"mle"}}{maximises the log-likelihood \eqn{\sum w_i \log
      f(x_i)}{sum w_i log f(x_i)}, with \eqn{\log(F(r) - F(l))}{log(F(r) -
      F(l))} for a censored observation or a bin, formed on the log scale
      in either tail.  Where the likelihood is unbounded (a spike forming
      on one observation) the fit says so and the best bounded maximum is
      reported; where it is unbounded along a path from the fit (a term's
      weight vanishing next to a pinned support end, whose density then
      grows without bound, even where the values a few ulps inside it stay
      below the spike's bound) the fit says so too.}
    \item{\code{"mps"}}{maximises the sum of the log spacings
      \eqn{\log(F(x_{(i+1)}) - F(x_{(i)}))}{log(F(x(i+1)) - F(x(i)))} with
      \eqn{F = 0} and \eqn{1} beyond the ends; a tied value's further
      weight falls on the density there.  A tie on an extreme makes the
      sum unbounded as a support end nears it; the fit then says so and
      the best bounded maximum is reported, as for \code{"mle"}.}
    \item{\code{"qls"}}{minimises \eqn{\sum (x_{(i)} - Q((i -
      1/2)/n))^2}{sum (x(i) - Q((i - 1/2)/n))^2}.}
    \item{\code{"distance"}}{minimises a distance of the probability
      transformed sample \eqn{F(x_i)} from the uniform (see
      \code{control}).}
    \item{\code{"lmom"}}{matches the sample L-moments \eqn{l_1, l_2, t_3,
      t_4}{l1, l2, t3, t4} (and \eqn{t_5}{t5} for FM5, which has a fifth
      parameter).  Of several solutions, the one whose support covers the
      data is chosen, then the one of highest likelihood; every solution is
      listed in \code{candidates}.  Where no parameter set attains the sample
      L-moments, the nearest attainable point is returned and flagged as
      approximate.}
    \item{\code{"moments"}}{matches the mean, variance, skewness and
      kurtosis (and the fifth standardised central moment for FM5), among
      parameter sets for which they exist.  Every solution is found by
      scanning the shape parameters on a grid and polishing by Newton's
      method, and the solutions are ranked as for \code{"lmom"}.}
    \item{\code{"percentile"}}{matches the median, the range
      \eqn{Q(1-u) - Q(u)}{Q(1-u) - Q(u)} (the inter-decile range at the
      default \eqn{u = 0.1}), the left-right tail-weight ratio
      \eqn{(Q(1/2) - Q(u)) / (Q(1-u) - Q(1/2))}{(Q(1/2) - Q(u)) / (Q(1-u) - Q(1/2))}
      and the tail-weight factor \eqn{(Q(3/4) - Q(1/4)) / (Q(1-u) - Q(u))}{(Q(3/4) - Q(1/4)) / (Q(1-u) - Q(u))}
      of the sample quantiles (\code{\link{quantile}}'s default type), and
      for FM5 also the quartiles' ratio
      \eqn{(Q(1/2) - Q(1/4)) / (Q(3/4) - Q(1/2))}{(Q(1/2) - Q(1/4)) / (Q(3/4) - Q(1/2))}.
      Solutions are found and ranked as for \code{"moments"}.}
  }
  The iterative methods compute their objective and its gradient in the
  compiled engine, on the same code path as \code{\link{dqx}}, so that the
  log-likelihood of a fit is \code{sum(dqx(x, coef(fit), log = TRUE))}.
  Their optimiser works on the data standardised by median and interquartile
  range (for censored and grouped data, those of Turnbull's estimate, never
  the censoring limits themselves).  The objective is finite only where the support fits the data:
  exact values lie inside it, a right-censored time below its upper end, a
  left-censored one above its lower end, and an interval or bin overlaps
  it.  A coarse pass covers the whole valid shape plane (heavy and
  bounded tails, and the edges where one term of \eqn{Q} vanishes), with
  location and scale solved by least squares for each shape on the
  plotting positions (the order statistics; for censored and grouped data,
  Turnbull's estimate, whose coarse pass also tries far heavier tails, to
  the shape bound); the same is done with one or both support ends
  pinned on the smallest and largest exact values, the boundary
  sub-problems where a bounded side's density is positive at its end.  The
  best few of each kind are refined by \code{\link{nlminb}} with the exact
  gradient, on thinned samples of growing size (censored data of more than
  2000 observations too) and then on the data; from
  the best point, runs go on in the other sub-problems, and Nelder-Mead
  steps move a run that stalled.  The estimate is the best run on the data
  (the row of \code{candidates} with the lowest objective and
  \code{data == "full"}).  A refit by \code{\link{qx_boot}} or
  \code{\link{qx_gof}} is the same search started from the fit's estimate,
  in each sub-problem it allows, and the full search as well where those
  runs fail or leave the estimate's sub-problem (the better of the two is
  the refit).  For FM5, \eqn{\lambda_5}{l5}
  is kept in \eqn{[-1, 1]}{[-1, 1]}.

  Problems are reported in \code{notes}, printed, and given as a warning:
  an optimiser that did not converge, an estimate on the bound of the optimisation
  region, observations outside the fitted support, an unbounded
  likelihood.

  Standard errors come from the observed information for \code{"mle"}
  and \code{"mps"}, and from the large-sample covariance of the order
  statistics for \code{"qls"}, \code{"lmom"} and \code{"percentile"}, and
  from the sample moments' influence functions for \code{"moments"}.  Every
  method is solved on the standardised data \eqn{(x - m) / s}{(x - m) / s}
  (median and interquartile range) and carried back exactly, so that the
  estimate, the root chosen and the standard errors transform with the data
  under \eqn{a + s x}{a + s x} (FMKL: those of \code{l1} times \eqn{s}{s},
  of \code{l2} divided by it, the shapes' unchanged).  Where they do not
  exist (a fit that is not regular, a shape at its bound, a minimum-distance
  fit, a covariance beyond the range of doubles on the data's scale)
  \code{vcov} is a matrix of \code{NA} whose attribute \code{"reason"}
  says why.

  With several values of \code{param}, each is fitted with the other
  arguments and the fits are returned as a table of class
  \code{"qx_fit_table"}, ranked by AIC for \code{"mle"} and by the
  objective otherwise. A likelihood fit on an unbounded likelihood
  (\code{unbounded_path} below) reports where the optimiser stopped, not a
  maximum, so its AIC compares with nothing: however small it is, such a
  fit is listed below the ranked fits, without a rank; fits that failed
  come last, with their error as their note. The table is a data frame
  with one row per parameterisation and columns \code{param},
  \code{method}, \code{loglik}, \code{df}, \code{AIC}, \code{objective},
  \code{convergence}, \code{notes} (the fit's notes joined by
  \code{"; "}), \code{bounded} (\code{FALSE} on an unbounded likelihood,
  \code{NA} for a failed fit) and \code{rank} (\code{NA} where unranked);
  the fits themselves (or the errors) are its attribute \code{"fits"}, in
  the same order. Its print keeps within 80 columns, with the notes as
  numbered footnotes under the table and one line saying why a row is
  unranked.
}
\value{
  An object of class \code{"qx_fit"}, a list with
  \item{estimate}{the named parameter set.}
  \item{param, method}{as given.}
  \item{data, weights, fixed}{the checked data (a numeric vector, a data
    frame \code{left}, \code{right}, or a \code{"qx_grouped"} object), the
    weights (or \code{NULL}) and the fixed parameters (or \code{NULL}).}
  \item{n}{the number of observations (rows).}
  \item{loglik}{the log-likelihood at the estimate.}
  \item{objective}{the method's objective at the estimate, on the data's
    scale (the negative log-likelihood for \code{"mle"}).}
  \item{vcov}{the covariance matrix of the estimated parameters, always a
    matrix (see Details).}
  \item{convergence, message}{0 when the optimiser converged, and a note on
    it.}
  \item{notes}{a character vector of the problems found.}
  \item{candidates}{a data frame of the local optima (with the
    \code{pin}ned support ends, their \code{convergence} and
    \code{status} (\code{"converged"}, \code{"stalled"}, \code{"limit"},
    \code{"infeasible"} or \code{"given up"}), and whether they were found
    on the \code{data} or a thinned sample of it) or solutions
    found, with their \code{objective}.}
  \item{pin}{for the iterative methods, the sub-problem of the estimate:
    \code{"none"}, or the support end(s) on the extreme exact values,
    \code{"lower"}, \code{"upper"} or \code{"both"}.}
  \item{unbounded_path}{\code{TRUE} for a likelihood fit whose likelihood
    grows without bound along a path from its estimate (the point reported
    is where the optimiser stopped, not a maximum), else \code{FALSE}.}
  \item{evaluations}{the number of objective evaluations.}
  \item{approximate}{for \code{"lmom"}, whether the sample L-moments were
    out of reach; \code{NA} otherwise.}
  \item{control, shape.bound, call}{as used.}
}
\references{
  Maximum likelihood: Cox, D. R. and Hinkley, D. V. (1974).
  \emph{Theoretical Statistics}. Chapman and Hall, London.

  Maximum product of spacings: Cheng, R. C. H. and Amin, N. A. K. (1983).
  Estimating parameters in continuous univariate distributions with a
  shifted origin. \emph{Journal of the Royal Statistical Society, Series
  B}, \bold{45}, 394-403.

  Maximum product of spacings: Ranneby, B. (1984). The maximum spacing
  method. An estimation method related to the maximum likelihood method.
  \emph{Scandinavian Journal of Statistics}, \bold{11}, 93-112.

  L-moments: Hosking, J. R. M. (1990). L-moments: analysis and estimation
  of distributions using linear combinations of order statistics.
  \emph{Journal of the Royal Statistical Society, Series B}, \bold{52},
  105-124.

  Minimum distance: Wolfowitz, J. (1957). The minimum distance method.
  \emph{Annals of Mathematical Statistics}, \bold{28}, 75-88.

  The Anderson-Darling and Cramer-von Mises distances: Anderson, T. W. and
  Darling, D. A. (1952). Asymptotic theory of certain \dQuote{goodness of
  fit} criteria based on stochastic processes. \emph{Annals of
  Mathematical Statistics}, \bold{23}, 193-212.

  Censored data: Kalbfleisch, J. D. and Prentice, R. L. (2002). \emph{The
  Statistical Analysis of Failure Time Data}, 2nd ed. Wiley, Hoboken.

  Censored data: Klein, J. P. and Moeschberger, M. L. (2003).
  \emph{Survival Analysis: Techniques for Censored and Truncated Data},
  2nd ed. Springer, New York.

  Right-censored data: Kaplan, E. L. and Meier, P. (1958). Nonparametric
  estimation from incomplete observations. \emph{Journal of the American
  Statistical Association}, \bold{53}, 457-481.

  Interval-censored and grouped data: Turnbull, B. W. (1976). The
  empirical distribution function with arbitrarily grouped, censored and
  truncated data. \emph{Journal of the Royal Statistical Society, Series
  B}, \bold{38}, 290-295.

  The bootstrap's percentile and BCa intervals: see \code{\link{qx_boot}}.
}
\seealso{
  \code{\link{qx_grouped}}, \code{\link{summary.qx_fit}} and the other
  methods; \code{\link{pqx}}.
}
\examples{
set.seed(1)
x <- rqx(300, c(0, 1, 0.1, 0.2), "fmkl")
fit <- qx_fit(x, "fmkl")
fit
plot(fit)                                   # its diagnostics
qx_fit(x, "fmkl", fixed = c(l1 = 0))$estimate
# Right-censored at a fixed point: a value above 1 is known only to exceed 1
qx_fit(data.frame(left = pmin(x, 1), right = ifelse(x > 1, NA, x)))$estimate
# The four parameterisations ranked, and compared in one picture
tab <- qx_fit(x, param = c("fmkl", "rs", "fm5", "vsk"))
tab
plot(tab)
}
\keyword{distribution}
\keyword{models}
