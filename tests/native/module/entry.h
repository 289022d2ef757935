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
  if (family == fam::rs) run(fam::rs, p, {x}, 0);  // the state RS's evaluator reads
  funcd_of(family, p, u, x, &f, df);
  return f;
}

#endif
