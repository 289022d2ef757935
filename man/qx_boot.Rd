\name{qx_boot}
\alias{qx_boot}
\alias{print.qx_boot}
\alias{summary.qx_boot}
\alias{print.summary.qx_boot}
\alias{confint.qx_boot}
\alias{plot.qx_boot}
\alias{autoplot.qx_boot}
\title{Bootstrap of a Fitted Distribution}
\description{
  Refits \code{B} bootstrap samples of a fit by the fit's own method and
  data kind, and gives percentile, BCa and basic intervals for the
  parameters and for any function of them. The replicates run wherever the user's
  \code{future} plan puts them, with the same result under every plan.
}
\usage{
qx_boot(fit, B = 999, type = c("parametric", "nonparametric"),
        statistic = NULL, bca = TRUE, \dots)
\method{confint}{qx_boot}(object, parm, level = 0.95,
        ci = c("percentile", "bca", "basic"), \dots)
\method{print}{qx_boot}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{qx_boot}(object, level = 0.95, \dots)
\method{plot}{qx_boot}(x, parm, level = 0.95, \dots)
\method{autoplot}{qx_boot}(object, parm, level = 0.95, \dots)
}
\arguments{
  \item{fit}{an object of class \code{"qx_fit"}, as made by \code{\link{qx_fit}}.}
  \item{B}{the number of bootstrap samples, a whole number \eqn{\ge 1}{>= 1}
    (and within R's integer range and the machine's memory).}
  \item{type}{\code{"parametric"}: samples drawn from the fitted
    distribution; \code{"nonparametric"}: samples drawn from the data.}
  \item{statistic}{\code{NULL}, or a function of the parameter set (a named
    numeric vector) that returns a numeric vector, such as
    \code{function(lambda) qqx(0.99, lambda, "fmkl")}; its values join the
    parameters in the table of refits and get intervals too (unnamed values
    are named \code{statistic1}, ...; a name already a parameter's gets a
    suffix, \code{l3.1}).}
  \item{bca}{whether BCa intervals may be asked for.  Their jackknife is
    not run by \code{qx_boot}: \code{confint(boot, ci = "bca")},
    \code{quantile(fit, interval = "boot", ci = "bca")} and \code{summary}
    run it when they need it (one refit per deletion, at most 100).  With
    \code{FALSE} they refuse BCa, and \code{summary} leaves it out.}
  \item{\dots}{for \code{qx_boot}, further arguments to \code{statistic}
    (an error when \code{statistic} is \code{NULL}); otherwise not used.}
  \item{object, x}{an object of class \code{"qx_boot"}.}
  \item{parm}{the estimates to give intervals for (or to plot), by name or
    number; all of them by default.}
  \item{level}{the confidence level.}
  \item{ci}{the kind of interval: \code{"percentile"}, \code{"bca"} or
    \code{"basic"}.}
  \item{digits}{the number of significant digits to print.}
}
\details{
  Each sample is refitted by \code{qx_fit} with the fit's parameterisation,
  method, fixed parameters, \code{control} and \code{shape.bound}.  An
  iterative refit is the fit's own search started from the local optima
  of the data's search, near which a resample's optima lie: the estimate,
  and the best converged run of each other sub-problem (support ends
  free, or pinned on the extremes) among the fit's \code{candidates}.  From each,
  local runs in its own sub-problem (the ends it pins placed on the
  resample's extremes), and, where an exponent between 1/2 and 1 lets an
  end of the estimate be pinned once raised to 1, there too; from the best
  of them, runs in the other sub-problems.  (Started from the estimate
  alone, a refit of a regular fit would miss the optimum with both ends
  on the extremes that the full search finds for about one parametric
  sample of 100 values in eight.)  Where those runs agree (the best
  converged, in one of those sub-problems, and no run from the estimate
  stopped short), that is the refit: a few milliseconds on regular
  samples.  Where they fail or disagree, the
  resample's optimum may lie elsewhere (data with a bounded side, whose
  optima of different kinds lie close, or far apart as for the lung data's
  resamples), and the full search runs as well, as \code{qx_fit} makes it;
  the refit is the better of the two on the data's scale.  A refit thus
  reaches the resample's own optimum, the full search's or a higher one.
  Refits leave out what a fit computes for its user alone (standard
  errors, notes).

  \emph{Samples.} The nonparametric bootstrap resamples the rows of the
  data (values, or censored intervals) with their weights. When the rows
  are counts (the bins of grouped data, or whole-number weights, a row of
  weight \eqn{k} standing for \eqn{k} equal values), it resamples the
  observations they stand for, by a multinomial draw of the counts. The
  parametric bootstrap draws as many values as the sample holds from the
  estimate, or for grouped data draws the counts of the same bins; it is
  not available for censored data, whose censoring it cannot simulate, nor
  for weights that are not counts.

  \emph{Failures.} A refit that fails (an error, an estimate that defines
  no distribution, an optimiser that did not converge, a likelihood fit whose
  support leaves out data) leaves a row of
  \code{NA} in the table and is counted, with its message; the intervals
  come from the refits that succeeded. A refit that warns is kept, its
  warnings counted and not shown.

  \emph{Intervals.} With the sorted replicates \eqn{t_b}{t_b} of an estimate
  \eqn{\hat\theta}{theta}, the percentile interval of level
  \eqn{1 - 2\alpha}{1 - 2 alpha} is the pair of quantiles at
  \eqn{\alpha}{alpha} and \eqn{1 - \alpha}{1 - alpha}, taken at
  \eqn{(B + 1)p}{(B + 1) p} (\code{quantile} type 6). The BCa interval takes
  them at the levels
  \deqn{\Phi\left(z_0 + \frac{z_0 + z}{1 - a(z_0 + z)}\right),\quad z = \Phi^{-1}(\alpha), \Phi^{-1}(1 - \alpha),}{Phi(z0 + (z0 + z) / (1 - a (z0 + z))),  z = qnorm(alpha), qnorm(1 - alpha),}
  with the bias correction \eqn{z_0 = \Phi^{-1}}{z0 = qnorm} of the share
  of replicates below \eqn{\hat\theta}{theta} and the acceleration
  \eqn{a = \sum U_i^3 / (6 (\sum U_i^2)^{3/2})}{a = sum(U^3) / (6 sum(U^2)^(3/2))}
  from the jackknife values \eqn{\hat\theta_{(i)}}{theta(i)},
  \eqn{U_i = \bar\theta_{(\cdot)} - \hat\theta_{(i)}}{U_i = mean(theta()) - theta(i)}.
  A sample of more than 100 rows is jackknifed by deleting each of 100
  interleaved groups of rows in turn, which estimates the same
  acceleration.  The basic interval is the percentile interval reflected
  about the estimate, \eqn{(2\hat\theta - t_{(1-\alpha)}, 2\hat\theta -
  t_{(\alpha)})}{(2 theta - t(1 - alpha), 2 theta - t(alpha))}: it takes the
  law of \eqn{t_b - \hat\theta}{t_b - theta} for that of the estimate's
  error, and so corrects a bias that the bootstrap reproduces.

  \emph{Quantiles far in a tail.} In a sample of a few hundred, a fit's
  estimate of a quantile far in a tail is spread more widely where it
  is higher, and so are the replicates drawn from it: a sample whose fit
  puts the quantile too low gets an interval that is too short on the
  side of the truth.  BCa's acceleration corrects for this, the
  percentile interval does not.  In simulations of three regular FMKL laws
  at n = 200, fitted by ML or MPS and bootstrapped with B = 199, 95\%
  percentile intervals of the 0.99 quantile held it in 82 to 92\% of the
  samples, and BCa intervals in 86 to 95\%; at n = 2000, in the law
  with the heaviest tail, percentile intervals held it in 96.5\%.  Prefer \code{ci = "bca"} for such
  quantiles in small samples.

  \emph{Irregular fits.} Where the fit has a support end on a sample
  extreme (its message says so: the likelihood then has its maximum on
  that constraint), the estimate of the end, and of quantiles near it,
  lies inside the true one by about its own spread, and the resamples,
  drawn from the estimate, put their ends inside it again.  Percentile
  intervals then lie on the wrong side of the estimate (in a simulation
  with density 1 and 2 at the ends, 95\% intervals of the 0.99 quantile
  held it in less than half of the samples), and BCa's bias correction
  does not reach so far; the basic interval corrects most of it.  That
  holds where the law's density at that end is positive.  Where it
  vanishes there slowly (an end exponent below 1) and the fit still pins
  the end, with a fitted density positive there, the fit's bias is not one
  the bootstrap reproduces, and no interval here is reliable near the end
  (in a simulation with density like \eqn{(x - end)^{3/7}}{(x - end)^(3/7)}
  at both ends, percentile and basic intervals of the 0.99 quantile held
  it in 67\% and 56\% of the samples whose fit pinned an end).
  Quantiles far from the end, such as the median, keep valid percentile
  intervals.  For such fits \code{confint} and
  \code{quantile(fit, interval = "boot")} with \code{ci = "percentile"}
  warn, \code{print} adds the basic intervals beside the percentile ones
  and \code{summary} notes it; prefer \code{ci = "basic"} for the end and
  the quantiles near it.  A fit by maximum product of spacings
  (\code{method = "mps"}) puts no end on the data: it sets an end beyond
  the sample's extreme by about one spacing, and its bootstrap does not
  repeat a bias of that kind.  In the simulation with density 1 and 2 at
  the ends, its percentile intervals held the median in 93.5\% of the
  samples at n = 200 and 96.9\% at n = 2000, and the 0.99 quantile in
  90.5\% and 97.4\%.  At n = 200 that quantile lies two spacings from the
  end, and none of the intervals here, from either fit, held it in as
  many as 93\% of the samples.

  An interval needs enough replicates for its levels: the rule reaches a
  level \eqn{p}{p} of \eqn{m}{m} successful replicates only when
  \eqn{1 \le (m + 1)p \le m}{1 <= (m + 1) p <= m} (39 for a 95\% percentile
  interval; more for BCa when its levels move into a tail).  An interval
  with fewer is \code{NA}, with a warning that says how many it needs.
  A \code{statistic} that fails on a refit (an error, or a result of
  another length) is \code{NA} there; the failures are counted, and
  \code{print} and \code{summary} show them with their messages.

  \emph{Where the replicates run.} The replicates go through
  \code{future.apply::future_lapply} with \code{future.seed = TRUE}: each
  has its own parallel-safe random stream, so that after
  \code{set.seed} the result is the same under \code{plan(sequential)},
  \code{plan(multisession)}, a cluster of machines or a scheduler. The
  package never sets a plan. With several workers, each worker's engine
  uses at most \eqn{\max(1, \lfloor cores / workers \rfloor)}{max(1,
  floor(cores / workers))} threads (see \code{\link{qx_threads}}) during
  the replicates, so that the workers' threads do not oversubscribe the
  machine. A time limit (\code{setTimeLimit}) or an interrupt ends
  the call, and the chunks that the plan's workers still hold end after
  the replicate each is on (workers on this machine look for a mark that
  the ending call leaves; workers on other machines finish their chunks).
  Progress is reported through \code{progressr} when it is
  installed: wrap the call in \code{progressr::with_progress()}, or set
  \code{progressr::handlers(global = TRUE)}.

  \code{plot} shows the refits that succeeded: for one estimate its
  histogram, for several a matrix of their pairs below the diagonal, the
  histograms on it and the correlation of each pair above it.  The fit's
  own estimate is marked in red, and the histograms show the percentile
  interval of \code{level} as dashed lines; a legend names both.

  \code{confint(fit, method = "boot")} and
  \code{quantile(fit, probs, interval = "boot")} run \code{qx_boot} for a
  fit; \code{boot = } gives them one already run.
}
\value{
  \code{qx_boot} gives an object of class \code{"qx_boot"}: a list with
  \code{estimate} (the parameters and the statistic at the fit),
  \code{replicates} (a \code{B}-row matrix with a column for each estimate,
  \code{NA} rows for failed refits), \code{status} (a factor: \code{ok},
  \code{warned} or \code{failed} for each sample), the counts
  \code{failed} and \code{warned}, \code{failures} (the messages of the
  failures, counted), \code{statistic_failed} and
  \code{statistic_failures} (the count and the messages of the refits on
  which \code{statistic} failed), \code{jackknife} (\code{NULL}: the
  jackknife is run when BCa is first asked for, and kept in the environment
  \code{memo}), \code{bca}, \code{B}, \code{type}, \code{statistic},
  the \code{fit} and \code{memo}.

  \code{confint} gives a matrix with a row for each estimate and columns
  for the lower and upper limits. \code{summary} adds the bootstrap bias,
  standard error and every kind of interval (BCa unless \code{bca = FALSE}).  \code{plot} returns \code{x}, invisibly.  \code{autoplot} (a
  method for \pkg{ggplot2}'s generic, available when \pkg{ggplot2} is
  installed) returns the same picture as a ggplot object, to be themed and
  added to as any other (\code{&} too, with \pkg{patchwork} installed),
  and saved with \code{ggsave}.
}
\references{
  Efron, B. (1987). Better bootstrap confidence intervals. \emph{Journal
  of the American Statistical Association}, \bold{82}, 171-185.

  Efron, B. and Tibshirani, R. J. (1993). \emph{An Introduction to the
  Bootstrap}. Chapman and Hall, New York.

  Davison, A. C. and Hinkley, D. V. (1997). \emph{Bootstrap Methods and
  their Application}. Cambridge University Press.
}
\seealso{\code{\link{qx_fit}}, \code{\link{qx_gof}}; \code{future::plan}.}
\examples{
set.seed(1)
fit <- qx_fit(rqx(100, c(0, 1, 0.1, -0.2)), "fmkl", "lmom")
q99 <- function(lambda) c(q99 = qqx(0.99, lambda))
# B = 40 keeps the example quick (a 95 \% interval needs 39 replicates);
# a real run uses the default B = 999, or more for the intervals' tails.
set.seed(2)
boot <- qx_boot(fit, B = 40, statistic = q99)
boot
confint(boot, "q99")
plot(boot)
\donttest{
# The same replicates from two forked workers (where R can fork; on
# Windows the plan runs them in this session)
oplan <- future::plan(future::multicore, workers = 2)
set.seed(2)
again <- qx_boot(fit, B = 40, statistic = q99)
identical(again$replicates, boot$replicates)
future::plan(oplan)
}
# With ggplot2: ggplot2::autoplot(boot), as in the vignette
}
\keyword{htest}
