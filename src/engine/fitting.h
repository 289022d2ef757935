// The objectives that the iterative fits minimise or maximise, with their
// gradients, for one parameter set and one data set.  Each is a sum over
// the data of terms formed from the common form (qform.h) on the log scale,
// through the same distribution code as the density, so that a fit's
// log-likelihood is the sum of dqx(x, log = TRUE) by construction.
//
// Gradients come first in the form's coordinates (a, w1, p1, w2, p2), then
// through the family's Jacobian to its own parameters.  At u = F(x),
// implicit differentiation of Q(u) = x gives
//   du/dtheta       = -(dQ/dtheta) f(x),
//   d log f/dtheta  = -(dQ'/dtheta) / Q' + (Q''/Q') (dQ/dtheta) / Q'.
#ifndef QXDIST_ENGINE_FITTING_H
#define QXDIST_ENGINE_FITTING_H

#include "distribution.h"

namespace qxe {

constexpr int form_size = 5;  // a, w1, p1, w2, p2
constexpr int max_parameters = 5;

// d(a, w1, p1, w2, p2)/d(lambda_j) for the family's parameters lambda.
void form_jacobian(int family, const double* lambda, double jacobian[form_size][max_parameters]);

// d/dp of B(l; p) = expm1(p l)/p, the exponent's share of dQ.
double boxcox_dp(double l, double p);

// dQ/d(a, w1, p1, w2, p2) at u given by lu = log u, lv = log(1 - u).
void quantile_gradient(const qform& q, double lu, double lv, double dq[form_size]);

// d log f(x)/d(a, w1, p1, w2, p2) at a point of the support.  At an end of
// the support (lu or lv = -Inf) u is held there: an observation pinned on
// the end stays on it.
void log_density_gradient(const qform& q, const distribution::point& at,
                          double g[form_size]);

// log(F(right) - F(left)) from the two points, each difference taken on the
// side where it is accurate.
double log_difference(const distribution::point& left, const distribution::point& right);

}  // namespace qxe

#endif
