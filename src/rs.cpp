// RS parameterisation:
//   Q(u) = l1 + (u^l3 - (1 - u)^l4) / l2,
// where a zero exponent makes its power 1 and drops its derivative term.
#include "qxdist.h"

#include <cmath>
#include <cstdio>

#include <R_ext/Error.h>

namespace {

// The parameters and data value of the last RS call; funcd evaluates
// against them.  Written only by qx_rs_distfunc.
struct rs_state {
  double l1, l2, l3, l4, x;
};
rs_state state = {0, 0, 0, 0, 0};

// The RS formulas, shared by funcd and by the entry point's search so that
// both give the same bits.
inline void rs_eval(double u, double x, double* f, double* df, double l1,
                    double l2, double l3, double l4) {
  const double v = 1 - u;
  if (l3 != 0) {
    if (l4 != 0) {
      *f = (std::pow(u, l3) - std::pow(v, l4)) / l2 + l1 - x;
      *df = (l3 * std::pow(u, l3 - 1) + l4 * std::pow(v, l4 - 1)) / l2;
    } else {
      *f = (std::pow(u, l3) - 1) / l2 + l1 - x;
      *df = l3 * std::pow(u, l3 - 1) / l2;
    }
  } else if (l4 != 0) {
    *f = (1 - std::pow(v, l4)) / l2 + l1 - x;
    *df = l4 * (std::pow(v, l4 - 1) / l2);
  } else {
    *f = l1 - x;
    *df = 0;
  }
}

void eval(double u, double x, double* f, double* df, const double* const*) {
  rs_eval(u, x, f, df, state.l1, state.l2, state.l3, state.l4);
}

void begin_value(double x) { state.x = x; }

void report(const qx::failure& s) {
  static const char lead[] = "Program aborted during calculation of F(x)";
  std::fwrite(lead, 1, sizeof lead - 1, stderr);
  std::fprintf(stderr, "at parameter values %f, %f, %f, %f\n", *s.par[0],
               *s.par[1], *s.par[2], *s.par[3]);
  std::fprintf(stderr, "The x value being investigated was index: %d",
               s.index);
  std::fprintf(stderr, " value: %f\n", state.x);
  Rf_error("C code numerical failure");
}

// RS has no bracket pull-in.
const qx::family rs = {eval, 4, {-1, -1}, begin_value, report};

}  // namespace

void funcd(double u, double* f, double* df) {
  rs_eval(u, state.x, f, df, state.l1, state.l2, state.l3, state.l4);
}

void qx_rs_distfunc(const double* l1, const double* l2, const double* l3,
                    const double* l4, const double* u1, const double* u2,
                    const double* xacc, const int* max_it, const double* data,
                    double* result, const int* n) {
  state.l1 = *l1;
  state.l2 = *l2;
  state.l3 = *l3;
  state.l4 = *l4;
  const double* const par[] = {l1, l2, l3, l4};
  qx::run(rs, {par, u1, u2, xacc, max_it, data, result, n});
}
