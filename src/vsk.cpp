// VSK parameterisation, location alpha, scale beta, mixing weight delta and
// shape exponent lambda:
//   Q(u) = alpha + beta ((1 - delta) B(u) - delta B(1 - u)),
// with the Box-Cox transform B(t) = (t^lambda - 1)/lambda, ln t at lambda == 0.
#include "qxdist.h"

#include <cmath>

#include <R_ext/Error.h>

namespace {

// The formulas, shared by vsk_funcd and the search (see fmkl.cpp).
inline void vsk_eval(double u, double x, double* f, double* df,
                     const double* alpha, const double* beta,
                     const double* delta, const double* lambda) {
  const double t = 1 - u;
  if (*lambda == 0) {
    *f = (((1 - *delta) * std::log(u) - *delta * std::log(t)) * *beta +
          *alpha) - x;
    *df = ((1 - *delta) / u + *delta / t) * *beta;
  } else {
    const double a = ((std::pow(u, *lambda) - 1) * (1 - *delta)) / *lambda;
    const double b = ((std::pow(t, *lambda) - 1) * *delta) / *lambda;
    *f = ((a - b) * *beta + *alpha) - x;
    *df = ((1 - *delta) * std::pow(u, *lambda - 1) +
           *delta * std::pow(t, *lambda - 1)) * *beta;
  }
}

void eval(double u, double x, double* f, double* df, const double* const* p) {
  vsk_eval(u, x, f, df, p[0], p[1], p[2], p[3]);
}

void report(const qx::failure& s) {
  // The iteration shown is that of the failing value's own search, which has
  // not begun when its bracket is tested: always 0.  (Showing where the
  // previous value's search stopped would describe another data value.)
  const int iteration = 0;
  Rf_error("Program aborted at parameter values %f, %f, %f, %f\n"
           " The data value being investigated was index %d, value: %f\n"
           " iteration %d, fl: %f fh: %f u1: %f u2: %f df: %f",
           *s.par[0], *s.par[1], *s.par[2], *s.par[3], s.index, s.x,
           iteration, s.fl, s.fh, s.u1, s.u2, s.df);
}

// A negative delta or lambda: pull both ends in.
const qx::family vsk = {eval, 4, {2, 3}, nullptr, report};

}  // namespace

void vsk_funcd(double u, double x, double* f, double* df, const double* alpha,
               const double* beta, const double* delta, const double* lambda) {
  vsk_eval(u, x, f, df, alpha, beta, delta, lambda);
}

void qx_vsk_distfunc(const double* alpha, const double* beta,
                     const double* delta, const double* lambda,
                     const double* u1, const double* u2, const double* xacc,
                     const int* max_it, const double* data, double* result,
                     const int* n) {
  const double* const par[] = {alpha, beta, delta, lambda};
  qx::run(vsk, {par, u1, u2, xacc, max_it, data, result, n});
}
