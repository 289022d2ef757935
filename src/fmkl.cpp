// FMKL parameterisation:
//   Q(u) = l1 + ((u^l3 - 1)/l3 - ((1 - u)^l4 - 1)/l4) / l2,
// with ln u, resp. ln(1 - u), for a shape term whose exponent is zero.
#include "qxdist.h"

#include <cmath>
#include <cstdio>

#include <R_ext/Error.h>

namespace {

// The formulas, shared by fmkl_funcd and the search: a call of the exported
// function from inside the library would go through the PLT, since an
// exported symbol may be interposed.
inline void fmkl_eval(double u, double x, double* f, double* df,
                      const double* l1, const double* l2, const double* l3,
                      const double* l4) {
  const double v = 1 - u;
  if (*l3 == 0) {
    if (*l4 == 0) {
      *f = (std::log(u) - std::log(v)) / *l2 + *l1 - x;
      *df = (1 / (u * v)) / *l2;
    } else {
      *f = (std::log(u) - (std::pow(v, *l4) - 1) / *l4) / *l2 + *l1 - x;
      *df = (1 / u + std::pow(v, *l4 - 1)) / *l2;
    }
  } else if (*l4 == 0) {
    *f = ((std::pow(u, *l3) - 1) / *l3 - std::log(v)) / *l2 + *l1 - x;
    *df = (std::pow(u, *l3 - 1) + 1 / v) / *l2;
  } else {
    *f = ((std::pow(u, *l3) - 1) / *l3 - (std::pow(v, *l4) - 1) / *l4) / *l2 +
         *l1 - x;
    *df = (std::pow(u, *l3 - 1) + std::pow(v, *l4 - 1)) / *l2;
  }
}

void eval(double u, double x, double* f, double* df, const double* const* p) {
  fmkl_eval(u, x, f, df, p[0], p[1], p[2], p[3]);
}

void report(const qx::failure& s) {
  std::fprintf(stderr, "C code aborted at parameter values %f, %f, %f, %f\n",
               *s.par[0], *s.par[1], *s.par[2], *s.par[3]);
  qx::print_data_value(s.index, s.x);
  Rf_error("C code numerical failure");
}

// A negative l3 or l4 makes Q infinite at an end: pull both ends in.
const qx::family fmkl = {eval, 4, {2, 3}, nullptr, report};

}  // namespace

void fmkl_funcd(double u, double x, double* f, double* df, const double* l1,
                const double* l2, const double* l3, const double* l4) {
  fmkl_eval(u, x, f, df, l1, l2, l3, l4);
}

void qx_fmkl_distfunc(const double* l1, const double* l2, const double* l3,
                      const double* l4, const double* u1, const double* u2,
                      const double* xacc, const int* max_it, const double* data,
                      double* result, const int* n) {
  const double* const par[] = {l1, l2, l3, l4};
  qx::run(fmkl, {par, u1, u2, xacc, max_it, data, result, n});
}
