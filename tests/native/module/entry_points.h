// The four entry points and evaluators behind one switch, for the native
// tests and the benchmarks.
#ifndef ENTRY_POINTS_H
#define ENTRY_POINTS_H

#include <vector>

#include "qxdist.h"

enum class fam { fmkl, rs, fm5, vsk };

inline const char* name(fam f) {
  switch (f) {
    case fam::fmkl: return "fmkl";
    case fam::rs: return "rs";
    case fam::fm5: return "fm5";
    case fam::vsk: return "vsk";
  }
  return "?";
}

// Calls the family's entry point with pointers to these values, exactly as
// .C would pass them.  p must hold 5 parameters for FM5 and 4 otherwise.
inline void distfunc(fam f, const std::vector<double>& p, const double* u1,
                     const double* u2, const double* xacc, const int* max_it,
                     const double* data, double* result, const int* n) {
  switch (f) {
    case fam::fmkl:
      qx_fmkl_distfunc(&p[0], &p[1], &p[2], &p[3], u1, u2, xacc, max_it, data,
                       result, n);
      break;
    case fam::rs:
      qx_rs_distfunc(&p[0], &p[1], &p[2], &p[3], u1, u2, xacc, max_it, data,
                     result, n);
      break;
    case fam::fm5:
      qx_fm5_distfunc(&p[0], &p[1], &p[2], &p[3], &p[4], u1, u2, xacc, max_it,
                      data, result, n);
      break;
    case fam::vsk:
      qx_vsk_distfunc(&p[0], &p[1], &p[2], &p[3], u1, u2, xacc, max_it, data,
                      result, n);
      break;
  }
}

// The family's evaluator: f = Q(u) - x and df = Q'(u).  RS's evaluator
// works against the state that the last RS entry-point call left; callers
// set it first.
inline void funcd_of(fam f, const std::vector<double>& p, double u, double x,
                     double* value, double* df) {
  switch (f) {
    case fam::fmkl: fmkl_funcd(u, x, value, df, &p[0], &p[1], &p[2], &p[3]); break;
    case fam::fm5: fm5_funcd(u, x, value, df, &p[0], &p[1], &p[2], &p[3], &p[4]); break;
    case fam::vsk: vsk_funcd(u, x, value, df, &p[0], &p[1], &p[2], &p[3]); break;
    case fam::rs: funcd(u, value, df); break;
  }
}

#endif
