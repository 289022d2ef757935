// FM5 parameterisation:
//   Q(u) = l1 + ((1 - l5) T3(u) - (1 + l5) T4(u)) / l2,
// T3(u) = (u^l3 - 1)/l3 or ln u when l3 == 0,
// T4(u) = ((1 - u)^l4 - 1)/l4 or ln(1 - u) when l4 == 0.
// The weights always multiply their terms: a zero weight times an infinite
// term is NaN, never skipped.
#include "qxdist.h"

#include <cmath>
#include <cstdio>

#include <R_ext/Error.h>

namespace {

// The formulas, shared by fm5_funcd and the search (see fmkl.cpp).
inline void fm5_eval(double u, double x, double* f, double* df,
                     const double* l1, const double* l2, const double* l3,
                     const double* l4, const double* l5) {
  const double v = 1 - u;
  if (*l3 != 0) {
    if (*l4 != 0) {
      *f = *l1 +
           ((1 - *l5) * (std::pow(u, *l3) - 1) / *l3 -
            (1 + *l5) * (std::pow(v, *l4) - 1) / *l4) / *l2 - x;
      *df = ((1 - *l5) * std::pow(u, *l3 - 1) +
             (1 + *l5) * std::pow(v, *l4 - 1)) / *l2;
    } else {
      *f = *l1 +
           ((1 - *l5) * (std::pow(u, *l3) - 1) / *l3 -
            (1 + *l5) * std::log(v)) / *l2 - x;
      *df = ((1 - *l5) * std::pow(u, *l3 - 1) + (1 + *l5) / v) / *l2;
    }
  } else if (*l4 != 0) {
    *f = *l1 +
         ((1 - *l5) * std::log(u) -
          (1 + *l5) * (std::pow(v, *l4) - 1) / *l4) / *l2 - x;
    *df = ((1 - *l5) / u + (1 + *l5) * std::pow(v, *l4 - 1)) / *l2;
  } else {
    *f = *l1 + ((1 - *l5) * std::log(u) - (1 + *l5) * std::log(v)) / *l2 - x;
    *df = ((1 - *l5) / u + (1 + *l5) / v) / *l2;
  }
}

void eval(double u, double x, double* f, double* df, const double* const* p) {
  fm5_eval(u, x, f, df, p[0], p[1], p[2], p[3], p[4]);
}

void report(const qx::failure& s) {
  std::fprintf(stderr, "Program aborted at parameter values %f, %f, %f, %f %f\n",
               *s.par[0], *s.par[1], *s.par[2], *s.par[3], *s.par[4]);
  qx::print_data_value(s.index, s.x);
  Rf_error("C code failure - see error message printed above");
}

// A negative l3 or l4 makes Q infinite at an end: pull both ends in.
const qx::family fm5 = {eval, 5, {2, 3}, nullptr, report};

}  // namespace

void fm5_funcd(double u, double x, double* f, double* df, const double* l1,
               const double* l2, const double* l3, const double* l4,
               const double* l5) {
  fm5_eval(u, x, f, df, l1, l2, l3, l4, l5);
}

void qx_fm5_distfunc(const double* l1, const double* l2, const double* l3,
                     const double* l4, const double* l5, const double* u1,
                     const double* u2, const double* xacc, const int* max_it,
                     const double* data, double* result, const int* n) {
  const double* const par[] = {l1, l2, l3, l4, l5};
  qx::run(fm5, {par, u1, u2, xacc, max_it, data, result, n});
}
