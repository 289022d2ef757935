// One parameter set of any family, with what its distribution function,
// density and quantile function need per data value.  Plain values only:
// safe to share between threads, nothing to destroy.
#ifndef QXDIST_ENGINE_DISTRIBUTION_H
#define QXDIST_ENGINE_DISTRIBUTION_H

#include "qform.h"
#include "solver.h"

namespace qxe {

// Calls with at least this many values build the solvers' tables: their
// cost, up to 100 evaluations, is then repaid by the 2-3 evaluations that
// each central value saves.
constexpr long tabulate_from = 128;

class distribution {
 public:
  // tabulate: whether to build the solvers' tables, which pays from about
  // a hundred values on (see tabulate_from); the answers are the same.
  distribution(int family, const double* lambda, bool tabulate = false);

  // F(x), or 1 - F(x) when !lower_tail; logs when log_p.
  double probability(double x, bool lower_tail, bool log_p) const;
  // f(x) = 1/Q'(F(x)), or its log.
  double density(double x, bool give_log) const;
  // Q of the probability p given as lower_tail and log_p say, for a valid p.
  double quantile(double p, bool lower_tail, bool log_p) const;
  // Q(u) for u in [0, 1].
  double quantile_of(double u) const;

  // Where x lies, from one solve: lu = log F(x), lv = log(1 - F(x)) and
  // log_f = log f(x), the last exactly as density(x, true) gives it.
  struct point {
    double lu, lv, log_f;
  };
  point evaluate(double x) const;
  const qform& form() const { return q_; }

  // Whether p is a probability on the scale given (NaN aside).
  static bool valid_probability(double p, bool log_p) {
    return log_p ? p <= 0 : p >= 0 && p <= 1;
  }

 private:
  // Where x lies: on which side of the median, and t = log of that side's
  // tail probability.
  struct location {
    bool upper;
    double t;
  };
  // slope, when not null, receives what the solver gives (solver.h).
  location locate(double x, double* slope = nullptr) const;

  qform q_;
  tail_solver lower_;  // solves u below the median
  tail_solver upper_;  // solves 1 - u above it, on the mirror image
  double q0_, q1_;     // the ends of the support, Q(0) and Q(1)
};

}  // namespace qxe

#endif
