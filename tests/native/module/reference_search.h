// A plain per-value search, written straight from the algorithm and driven
// by an exported evaluator: every evaluation, at the bracket ends and the
// midpoint too, is a call of the evaluator for the current data value.  The
// property test holds the entry points to it bit for bit; the benchmark
// uses it to count evaluations.
#ifndef REFERENCE_SEARCH_H
#define REFERENCE_SEARCH_H

#include <cmath>
#include <functional>
#include <vector>

struct reference_outcome {
  bool failed = false;
  int fail_index = -1;
  double fl = 0, fh = 0, df = 0, u1 = 0, u2 = 0;  // at the failure
  std::vector<double> result;
  long evaluations = 0;          // all of them
  long loop_evaluations = 0;     // those inside the search loops
};

// eval(u, x, &f, &df); pull_in: whether the family's pull-in applies.
inline reference_outcome reference_search(
    const std::function<void(double, double, double*, double*)>& eval,
    bool pull_in, double u1, double u2, double xacc, int max_it,
    const std::vector<double>& data, double fill) {
  reference_outcome out;
  out.result.assign(data.size(), fill);
  if (pull_in) {
    if (u1 == 0) u1 = xacc;
    if (u2 == 1) u2 = 1 - xacc;
  }
  const int n = static_cast<int>(data.size());
  for (int i = 0; i < n; ++i) {
    const double x = data[i];
    out.result[i] = 0;
    double fl, fh, df;
    eval(u1, x, &fl, &df);
    eval(u2, x, &fh, &df);
    out.evaluations += 2;
    const double product = fl * fh;
    const bool passes = std::isnan(product) ||
                        (fl != 0 && fh != 0 && std::signbit(fl) != std::signbit(fh));
    if (!passes) {
      out.failed = true;
      out.fail_index = i;
      out.fl = fl;
      out.fh = fh;
      out.df = df;
      out.u1 = u1;
      out.u2 = u2;
      return out;
    }
    double xl, xh;
    if (fl < 0 || (std::isnan(fl) && fh > 0)) {
      xl = u1;
      xh = u2;
    } else {
      xl = u2;
      xh = u1;
    }
    double rts = 0.5 * (u1 + u2);
    double dxold = std::fabs(u2 - u1);
    double dx = dxold;
    double f;
    eval(rts, x, &f, &df);
    ++out.evaluations;
    for (long j = 1; j <= max_it; ++j) {
      if (((rts - xh) * df - f) * ((rts - xl) * df - f) >= 0 ||
          std::fabs(f + f) > std::fabs(dxold * df)) {
        dxold = dx;
        dx = 0.5 * (xh - xl);
        rts = xl + dx;
        if (rts == xl) { out.result[i] = rts; break; }
      } else {
        dxold = dx;
        dx = f / df;
        const double temp = rts;
        rts -= dx;
        if (rts == temp) { out.result[i] = rts; break; }
      }
      if (std::fabs(dx) < xacc) { out.result[i] = rts; break; }
      eval(rts, x, &f, &df);
      ++out.evaluations;
      ++out.loop_evaluations;
      if (f < 0)
        xl = rts;
      else
        xh = rts;
    }
  }
  return out;
}

#endif
