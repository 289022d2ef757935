\name{qx_gof}
\alias{qx_gof}
\alias{print.qx_gof}
\title{Goodness of Fit with Bootstrap p-Values}
\description{
  Statistics of the distance between a fit and its data, for every kind of
  data that \code{\link{qx_fit}} takes, with p-values from a parametric
  bootstrap that refits each sample by the method of the fit:
  Kolmogorov-Smirnov, Cramer-von Mises and Anderson-Darling statistics of
  the empirical distribution function (weighted for weighted data), of
  the Kaplan-Meier estimate (right-censored data) or of Turnbull's
  estimate (left- or interval-censored data); Pearson's and the
  likelihood-ratio chi-square for grouped data, with asymptotic p-values
  as well.
}
\usage{
qx_gof(fit, B = 200)
\method{print}{qx_gof}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{fit}{an object of class \code{"qx_fit"}, as made by \code{qx_fit}.}
  \item{B}{the number of bootstrap samples, a whole number \eqn{\ge 0}{>= 0};
    0 gives the statistics without bootstrap p-values.}
  \item{x}{an object of class \code{"qx_gof"}.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{further arguments, not used.}
}
\details{
  \emph{Complete data.} With \eqn{u_{(i)} = F(x_{(i)})}{u(i) = F(x(i))}
  for the sorted data and the fitted distribution function \eqn{F}, the
  statistics are
  \deqn{D = \max_i \max(i/n - u_{(i)}, u_{(i)} - (i-1)/n),}{D = max over i of max(i/n - u(i), u(i) - (i - 1)/n),}
  \deqn{W^2 = \frac{1}{12n} + \sum_i \left(u_{(i)} - \frac{2i-1}{2n}\right)^2,}{W2 = 1/(12 n) + sum((u(i) - (2i - 1)/(2n))^2),}
  \deqn{A^2 = -n - \frac{1}{n}\sum_i (2i-1)\left(\log u_{(i)} + \log(1 - u_{(n+1-i)})\right).}{A2 = -n - (1/n) sum((2i - 1)(log u(i) + log(1 - u(n + 1 - i)))).}
  The logarithms come from \code{\link{pqx}} on the log scale, and are
  taken no lower than \code{log(.Machine$double.eps)}, so that a value at
  an end of a bounded fitted support gives a large but finite
  \eqn{A^2}{A2}. These are the forms, for the empirical distribution
  function \eqn{G}, of
  \deqn{D = \sup |G - u|,\quad W^2 = n\int (G - u)^2\,du,\quad A^2 = n\int \frac{(G - u)^2}{u(1-u)}\,du}{D = sup |G - u|, W2 = n int (G - u)^2 du, A2 = n int (G - u)^2 / (u (1 - u)) du}
  on the probability scale \eqn{u = F(x)}, which give the statistics of
  the other data kinds.

  \emph{Weighted data.} \eqn{G} is the weighted empirical distribution
  function, and \eqn{n} the sum of the weights where they are whole
  numbers (a weight of 3 is three equal values), else Kish's effective
  size \eqn{(\sum w)^2 / \sum w^2}{(sum w)^2 / sum w^2}. Each bootstrap
  sample draws one value from the estimate for each row, and each keeps
  its row's weight.

  \emph{Censored data.} \eqn{G} is the Kaplan-Meier estimate where every
  value is exact or right-censored, else Turnbull's nonparametric maximum
  likelihood estimate (its self-consistency iteration), with the weights.
  The integrals run over the range where the estimate is defined: from
  \eqn{F(p)} where it puts mass on \eqn{(-\infty, p]}{(-Inf, p]} (below
  the smallest value that a right end bounds) to \eqn{F(q)} where it puts
  mass on \eqn{(q, \infty)}{(q, Inf)} (beyond the largest time that ends
  the data censored); the print gives the range. Within an innermost
  interval of Turnbull's estimate the data do not say where its mass lies:
  it is spread as the fitted \eqn{F} spreads its own, so that \eqn{G} rises
  linearly in \eqn{u} across it. Each bootstrap sample draws new values
  \eqn{X} from the estimate, one for each row, and censors them as the data
  were censored:
  \itemize{
    \item right censoring: a censoring time \eqn{C} for each row from the
      reverse Kaplan-Meier estimate (the censoring times' own estimate,
      with the exact values as its censored ones; where it leaves mass
      beyond the data, \eqn{C = \infty}{C = Inf}); \eqn{X} is exact where
      \eqn{X \le C}{X <= C}, else censored at \eqn{C};
    \item left censoring: the same, mirrored: \eqn{C} from the reverse
      estimate of the left-censored times, \eqn{X} exact where
      \eqn{X \ge C}{X >= C}, else \eqn{(-\infty, C]}{(-Inf, C]};
    \item any interval censoring: each row keeps its own inspection times
      and records \eqn{X} as they would: an exact row stays exact, a row
      \eqn{(a, b]} gives \eqn{(-\infty, a]}{(-Inf, a]}, \eqn{(a, b]} or
      \eqn{(b, \infty)}{(b, Inf)} by where \eqn{X} falls. A row censored
      on one side recorded one inspection time of two: \eqn{(-\infty,
      c]}{(-Inf, c]} is a row inspected at \eqn{a = c}, \eqn{(c,
      \infty)}{(c, Inf)} one inspected at \eqn{b = c}, and the time it did
      not record is \eqn{c} plus (minus) the width \eqn{b - a} of a row
      \eqn{(a, b]} drawn at random, so that the gaps between inspections
      are the data's; where there is no such row, the row is inspected at
      \eqn{c} alone. This holds where the inspection
      times do not depend on the values (as in a study's visits); data
      that are values rounded to bins are grouped data, better given as
      \code{\link{qx_grouped}}.
  }
  Turnbull's estimate converges more slowly than the empirical
  distribution function, so that interval-censored data make tests of
  low power.

  \emph{Grouped data.} With bins of fitted probability \eqn{p_j} (the
  first and last bins taking the fitted mass beyond the outer edges) and
  \eqn{N} values, the expected counts are \eqn{E_j = N p_j}. Bins that
  expect fewer than 5 values are merged with their neighbours, as is
  usual: from the left, bins are joined until a cell expects 5, and a
  short remainder joins the last cell; the print says how many were
  merged, and the cells are in \code{cells}. Over the \eqn{k} cells,
  Pearson's \eqn{X^2 = \sum (O_j - E_j)^2 / E_j}{X2 = sum((O - E)^2 / E)}
  and the likelihood ratio \eqn{G^2 = 2 \sum O_j \log(O_j / E_j)}{G2 = 2
  sum(O log(O / E))} have asymptotic p-values from the chi-square law on
  \eqn{k - 1 - p} degrees of freedom, \eqn{p} the number of free
  parameters (none where that is 0 or less). That law holds for a fit to
  the cells themselves; where bins were merged, the fit is to the finer
  bins, and the statistics' law lies between the chi-square laws on
  \eqn{k - 1 - p} and \eqn{k - 1} degrees of freedom (Chernoff and
  Lehmann, 1954), so that the asymptotic p-values are too small, and the
  print says so: the bootstrap's p-values hold in either case. The
  bootstrap draws the
  counts from the multinomial law of the estimate's bin probabilities;
  each sample is scored on the same cells.

  \emph{The bootstrap.} The textbook null distributions of the EDF
  statistics hold for parameters fixed in advance, not estimated from the
  same data. Here each of the \code{B} bootstrap samples is refitted by
  \code{qx_fit} as \code{\link{qx_boot}} refits (the fit's
  parameterisation, method, fixed parameters, \code{control} and
  \code{shape.bound}), and its statistics computed against its own fit.
  The p-value of a statistic \eqn{t} is \eqn{(1 + \#\{t_b \ge t\}) / (1 +
  B')}{(1 + #(t_b >= t)) / (1 + B')}, with \eqn{B'} the number of refits
  that succeeded. Refits that fail (an error, an estimate that defines no
  distribution, a likelihood fit whose support leaves out data) are left
  out and counted with their messages. A refit whose optimiser stopped
  short of convergence is kept where it stopped, as the fit of the data
  is, and counted (\code{unconverged}): left out, such refits would make
  large statistics rarer among the replicates than among fits of the
  data. Refits that warn are kept, their warnings counted and not shown.

  \emph{Small samples.} The bootstrap's p-values hold to the degree that
  the statistics' law at the estimate is their law at the truth.  Where
  the maximum likelihood fit of a sample can put its support's ends on the
  sample's extremes (a law with finite, positive density at both ends
  then covers just the data and has the higher likelihood), that law
  changes with the estimate: from such a fit every bootstrap sample is
  fitted so again, while samples of an unbounded law are so fitted only
  at times; pinned fits have the larger statistics.  The tests are then
  conservative: for FMKL (0, 1, 0.1, -0.2) or (0, 1, -0.1, -0.1) and 100
  values, about one fit in ten is pinned, and the EDF tests at 5 \% reject
  2 to 4 \% of samples from the fitted law (interval-censored data, whose
  fits are never pinned, about 3 \%); the grouped data's bootstrap tests
  keep their level (the package's \file{bench/gof-null.R}).

  The replicates run as those of \code{\link{qx_boot}} do: wherever the
  user's \code{future} plan puts them, each with its own parallel-safe
  random stream, so that after \code{\link{set.seed}} the result is the
  same under every plan; with progress reported through \code{progressr}
  when it is installed; a time limit or an interrupt ends the call.
}
\value{
  An object of class \code{"qx_gof"}: a list with the named vectors
  \code{statistic} and \code{p.value} (elements \code{KS}, \code{CvM},
  \code{AD}; for grouped data \code{Pearson} and \code{LR}), \code{B},
  the matrix \code{replicates} of the bootstrap statistics (one row for
  each successful refit), the counts \code{failed}, \code{warned} and
  \code{unconverged},
  \code{failures} (the messages of the failed refits, counted), the fit's
  \code{param}, \code{method} and \code{n}, and \code{kind}
  (\code{"complete"}, \code{"weighted"}, \code{"right-censored"},
  \code{"left-censored"}, \code{"interval-censored"} or
  \code{"grouped"}). Censored data add \code{estimator}
  (\code{"Kaplan-Meier"} or \code{"Turnbull"}) and \code{range} (the
  values between which the estimate is compared with \eqn{F}); grouped
  data add \code{df}, \code{asymptotic} (the chi-square p-values),
  \code{bins} (the number of bins) and \code{cells} (a data frame of the
  merged cells: \code{from}, \code{to}, \code{observed}, \code{expected}).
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

  Chernoff, H. and Lehmann, E. L. (1954). The use of maximum likelihood
  estimates in \eqn{\chi^2}{chi-square} tests for goodness of fit.
  \emph{Annals of Mathematical Statistics}, \bold{25}, 579-586.

  Turnbull, B. W. (1976). The empirical distribution function with
  arbitrarily grouped, censored and truncated data. \emph{Journal of the
  Royal Statistical Society, Series B}, \bold{38}, 290-295.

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
if (requireNamespace("survival", quietly = TRUE)) {
  lung <- survival::lung
  fit <- qx_fit(survival::Surv(lung$time, lung$status == 2))
  qx_gof(fit, B = 9)   # Kaplan-Meier estimate against the fit
}
h <- hist(x, plot = FALSE)
qx_gof(qx_fit(qx_grouped(h$breaks, h$counts)), B = 9)
}}
\keyword{htest}
