\name{qx_fits}
\alias{qx_fits}
\alias{print.qx_fits}
\alias{plot.qx_fits}
\alias{autoplot.qx_fits}
\alias{plot.qx_fit_table}
\alias{autoplot.qx_fit_table}
\title{Several Fits of the Same Data Compared in One Picture}
\description{
  \code{plot} and \code{autoplot} of a ranked table (\code{qx_fit} with
  several parameterisations) or of fits bundled by \code{qx_fits} overlay
  the fits: their densities over the histogram of the data, their
  distribution functions over the empirical one (for censored data the
  Kaplan-Meier or Turnbull estimate), and their Q-Q and P-P points, each
  fit in its own colour, line type and symbol, named in a legend.
}
\usage{
qx_fits(\dots)
\method{print}{qx_fits}(x, \dots)
\method{plot}{qx_fits}(x, which = NULL, \dots)
\method{autoplot}{qx_fits}(object, which = NULL, \dots)
\method{plot}{qx_fit_table}(x, which = NULL, \dots)
\method{autoplot}{qx_fit_table}(object, which = NULL, \dots)
}
\arguments{
  \item{\dots}{for \code{qx_fits}, fits made by \code{\link{qx_fit}} of
    the same data (by any parameterisations and methods), or one list of
    them; their names, where given, label them in the legend, else their
    parameterisations do (with the method where a parameterisation comes
    twice). For \code{plot} and \code{autoplot}, as for
    \code{\link{plot.qx_fit}}: graphical parameters of the data's points,
    or aesthetics of the data's layers.}
  \item{x, object}{a ranked table, or what \code{qx_fits} returns.}
  \item{which}{the panels to draw, by number or name; \code{NULL}, the
    default, draws them all.}
}
\details{
  The panels are those of \code{\link{plot.qx_fit}} for the data's kind,
  with the data drawn once and each fit's part drawn in its style:
  \describe{
    \item{complete data}{\code{density}, \code{cdf}, \code{qq},
      \code{pp};}
    \item{censored data}{\code{curve}, the distribution function over the
      nonparametric estimate and its pointwise interval, then \code{qq}
      and \code{pp} (for Turnbull's estimate each innermost interval's
      rectangle is drawn as its centre);}
    \item{grouped data}{\code{histogram}, \code{cdf}, and \code{counts},
      the observed against each fit's expected bin counts.}
  }
  A ranked table's fits are drawn in its order, best first; fits that
  failed are left out. \code{autoplot} returns a ggplot for one panel and
  a \pkg{patchwork} object for several, which takes \code{+} and
  \code{&}, prints and saves with \code{ggsave}.
}
\value{
  \code{qx_fits} returns a named list of the fits, of class
  \code{"qx_fits"}. \code{plot} returns its argument invisibly;
  \code{autoplot} a ggplot or a patchwork object.
}
\seealso{\code{\link{qx_fit}}, \code{\link{plot.qx_fit}}.}
\examples{
set.seed(1)
x <- rqx(300, c(0, 1, 0.1, 0.2))
tab <- qx_fit(x, param = c("fmkl", "rs", "vsk"), method = "lmom")
plot(tab)
# Fits by two methods, compared in their Q-Q and P-P points
both <- qx_fits("L-moments" = qx_fit(x, method = "lmom"),
                "max. likelihood" = qx_fit(x))
plot(both, which = c("qq", "pp"))
if (requireNamespace("ggplot2", quietly = TRUE) &&
    requireNamespace("patchwork", quietly = TRUE))
  print(ggplot2::autoplot(tab) & ggplot2::theme_bw())
}
\keyword{hplot}
