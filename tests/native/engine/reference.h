// A long-double reference for the engine's tail probabilities: Newton's
// method on t = log(s) in 64-bit precision, written from the quantile
// function directly, started from the engine's own answer.
#ifndef QXDIST_TEST_RENGINE_REFERENCE_H
#define QXDIST_TEST_RENGINE_REFERENCE_H

#include <cmath>

#include "qform.h"

namespace reference {

using real = long double;

// T(t) = Q(u) - a and T'(t) in long double, for the lower-tail view q.
inline void shape(const qxe::qform& q, real t, real& f, real& df) {
  const real u = std::exp(t), lv = std::log1p(-u);
  f = 0;
  df = 0;
  if (q.w1 != 0) {
    const real p = q.p1;
    f += p == 0 ? q.w1 * t : q.w1 * std::expm1(p * t) / p;
    df += q.w1 * std::exp(p * t);
  }
  if (q.w2 != 0) {
    const real p = q.p2;
    f -= p == 0 ? q.w2 * lv : q.w2 * std::expm1(p * lv) / p;
    df += q.w2 * std::exp((p - 1) * lv) * u;
  }
}

// T(t) - T(0) near a finite lower end (p1 > 0), where T itself would
// cancel: (w1/p1) e^(p1 t) - w2 B(L(t); p2).
inline void shape_above_end(const qxe::qform& q, real t, real& f, real& df) {
  const real u = std::exp(t), lv = std::log1p(-u);
  f = static_cast<real>(q.w1) / q.p1 * std::exp(q.p1 * t);
  df = q.w1 * std::exp(q.p1 * t);
  if (q.w2 != 0) {
    const real p = q.p2;
    f -= p == 0 ? q.w2 * lv : q.w2 * std::expm1(p * lv) / p;
    df += q.w2 * std::exp((p - 1) * lv) * u;
  }
}

// The t with form(t) = d, from t0.
template <class Form>
inline real solve(const qxe::qform& q, real d, real t0, Form form) {
  real t = t0;
  for (int k = 0; k < 30; ++k) {
    real f, df;
    form(q, t, f, df);
    const real step = (f - d) / df;
    if (!std::isfinite(step)) break;
    t -= step;
    if (std::fabs(step) <= 1e-19L * std::fabs(t)) break;
  }
  return t;
}

}  // namespace reference

#endif
