\name{qx_reg}
\alias{qx_reg}
\title{Regression: Location and Scale Following Covariates}
\description{
  Fits, by maximum likelihood, a model in which each observation follows a
  member of the family whose location is linear in the covariates of
  \code{formula} and whose log-scale is linear in those of \code{scale},
  the shapes being the same for every row.  Every conditional quantile
  comes from the one fit, so predicted quantile curves never cross.
  Responses may be complete or censored (right, left or interval).
}
\usage{
qx_reg(formula, data, scale = ~ 1, param = "fmkl", weights, subset, na.action,
       offset, fixed = NULL, support = c("regular", "unbounded", "free"),
       shape.bound = 25, model = TRUE, ...)
}
\arguments{
  \item{formula}{a two-sided formula: the response, then the covariates of
    the location.  The response is a numeric vector, a
    \code{survival::Surv} object (types \code{"right"}, \code{"left"},
    \code{"interval"}, \code{"interval2"}) or a two-column matrix
    \code{cbind(left, right)} with \code{-Inf} and \code{Inf} for open
    ends.  \code{offset()} terms are allowed.}
  \item{data}{a data frame holding the variables.}
  \item{scale}{a one-sided formula for the log of the scale; \code{~ 1} (the
    default) gives a constant scale.}
  \item{param}{the parameterisation: \code{"fmkl"}, \code{"rs"},
    \code{"fm5"} or \code{"vsk"}.}
  \item{weights}{optional case weights, as \code{lm} takes them.}
  \item{subset, na.action}{as for \code{lm}.}
  \item{offset}{an optional offset of the location, evaluated in \code{data}.}
  \item{fixed}{a named numeric vector of parameters held at given values:
    any coefficient (by the names \code{coef()} gives) or shape;
    \code{fixed = c(l3 = 0, l4 = 0)} with FMKL gives the logistic law, so on
    a log response the log-logistic accelerated failure time model.}
  \item{support}{which shapes are allowed, since a finite end of the
    support moves with the covariates.  \code{"regular"} (the default):
    an end may be finite only where the density falls to zero there as a
    power of the distance of at least 1 (exponents at most 1/2), so that no
    observation can rest on an end and the likelihood is regular.
    \code{"unbounded"}: both ends infinite in every row.  \code{"free"}: any
    shapes within \code{shape.bound}; an observation on an end is then said
    in a note, and standard errors are withheld.}
  \item{shape.bound}{a bound on the size of the exponents.}
  \item{model}{whether to keep the model frame in the fit.}
  \item{...}{not used; an error if given.}
}
\details{
  Row \eqn{i} has location \eqn{l_{1i} = x_i'\beta} (plus any offset) and
  scale \eqn{s_i = \exp(z_i'\gamma)}{s_i = exp(z_i' gamma)}: its law is that
  of \eqn{l_{1i} + s_i Y}, with \eqn{Y} the standard member (location 0,
  scale 1) of the shapes, so that for an exact value
  \eqn{\log f(y_i) = \log f_0((y_i - l_{1i})/s_i) - \log s_i}{log f(y_i) =
  log f0((y_i - l1_i)/s_i) - log s_i}.  In the FMKL, RS and FM5
  parameterisations the row's \eqn{\lambda_2} is \eqn{\pm 1/s_i}, in VSK its
  \eqn{\beta} is \eqn{s_i}.

  The search starts from weighted least squares and the log-logistic fit
  from there, fits the family to that fit's standardised residuals, ranks
  a coarse grid of shapes, and runs a local optimiser from the best starts
  (listed in \code{fit$runs}).  A likelihood without a maximum (a density
  spike, or the scale of some rows running to zero, as for a group with one
  event under a scale covariate) is said in a note and a warning.
}
\value{
  An object of class \code{"qx_reg"}, with methods \code{print},
  \code{summary}, \code{coef}, \code{vcov}, \code{confint}, \code{logLik},
  \code{nobs}, \code{anova}, \code{predict}, \code{fitted},
  \code{residuals}, \code{simulate}, \code{plot}, \code{autoplot},
  \code{model.frame}, \code{formula} and \code{update}: see
  \code{\link{predict.qx_reg}}.  Its elements include \code{coefficients},
  \code{vcov}, \code{loglik} (of the response as written in the formula),
  \code{notes}, \code{remarks} (shapes on a bound) and \code{runs}.
}
\seealso{\code{\link{qx_fit}} for one sample; \code{\link{predict.qx_reg}}.}
\examples{
fit <- qx_reg(Hwt ~ Bwt + Sex, data = MASS::cats, scale = ~ Bwt)
summary(fit)
predict(fit, data.frame(Bwt = c(2, 3), Sex = "M"), p = c(0.1, 0.5, 0.9))
\donttest{
if (requireNamespace("survival", quietly = TRUE)) {
  lung <- survival::lung
  fit <- qx_reg(survival::Surv(log(time), status == 2) ~ age + sex + ph.ecog,
                data = lung, scale = ~ sex)
  summary(fit)
}
}
}
\keyword{models}
\keyword{regression}
\keyword{survival}
