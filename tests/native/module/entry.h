// Uniform access to the four entry points for table-driven native tests.
#ifndef ENTRY_H
#define ENTRY_H

#include <string>
#include <vector>

#include "entry_points.h"
#include "qxdist.h"
#include "r_error_double.h"

#include <gtest/gtest.h>

// The outcome of one call on the whole data vector.
struct call_outcome {
  bool failed;               // ended in Rf_error
  std::vector<double> result;
  std::string err;           // what went to standard error
  std::string message;       // what Rf_error formatted
};

// One call with the usual bracket [u1, u2]; result slots start as `fill`.
inline call_outcome run(fam f, const std::vector<double>& p,
                        const std::vector<double>& data, int max_it = 100,
                        double u1 = 0, double u2 = 1, double xacc = 1e-10,
                        double fill = 0) {
  call_outcome out{false, std::vector<double>(data.size(), fill), "", ""};
  const int n = static_cast<int>(data.size());
  rdouble::message[0] = '\0';
  testing::internal::CaptureStderr();
  out.failed = rdouble::ends_in_rf_error([&] {
    distfunc(f, p, &u1, &u2, &xacc, &max_it, data.data(), out.result.data(),
             &n);
  });
  out.err = testing::internal::GetCapturedStderr();
  out.message = rdouble::message;
  return out;
}

inline double evaluate(fam family, const std::vector<double>& p, double u,
                       double x, double* df) {
  double f;
  switch (family) {
    case fam::fmkl: fmkl_funcd(u, x, &f, df, &p[0], &p[1], &p[2], &p[3]); break;
    case fam::fm5:
      fm5_funcd(u, x, &f, df, &p[0], &p[1], &p[2], &p[3], &p[4]);
      break;
    case fam::vsk: vsk_funcd(u, x, &f, df, &p[0], &p[1], &p[2], &p[3]); break;
    case fam::rs: {
      // funcd evaluates against the state that the last RS call left.
      run(fam::rs, p, {x}, 0);
      funcd(u, &f, df);
      break;
    }
  }
  return f;
}

#endif
