// Solving Q(u) = x on one side of the median, on the scale t = log(s) of
// that side's tail probability s (u below the median, 1 - u above it).
//
// The upper side of Q is the lower side of its mirror image (qform.h), so
// the solver works on a lower tail only: T(t) = w1 B(t; p1) - w2 B(L(t); p2)
// with L(t) = log(1 - e^t), increasing in t on (-Inf, log 0.5], and the data
// value enters as d = x - a, so that a large location costs no accuracy.
//
// The answer is defined as the largest double t with computed T(t) <= d, so
// that it is a monotone function of d and hence of x.  Far out, T changes
// form (see `tail_solver`); each form serves a fixed interval of t, chosen
// by comparing d with T at the interval's end, and its answer is clamped to
// that interval, so the seams keep the answer monotone too.
#ifndef QXDIST_ENGINE_SOLVER_H
#define QXDIST_ENGINE_SOLVER_H

#include "qform.h"

namespace qxe {

struct bracket;

// log 0.5 as a double: the top of every tail's t range.
constexpr double t_median = -M_LN2;

class tail_solver {
 public:
  explicit tail_solver(const qform& q);

  // Tabulates T over the central part of the tail, so that later solves
  // start next to their root: worth its cost (table_nodes evaluations) for
  // calls with many values.  The answers do not change.
  void tabulate();

  // T at the median, relative to a: values d above it lie on the other side.
  double median() const { return median_; }

  // The largest t <= log 0.5 with T(t) <= d, for d above the tail's end
  // (-Inf where it lies deeper than the doubles reach).
  // evaluations, when not null, receives the number of residuals formed;
  // slope, when not null, receives T'(t) = s Q'(s) if it was formed at t
  // and is accurate to a few ulps, else NaN.
  double solve(double d, int* evaluations = nullptr, double* slope = nullptr) const;

  // log Q'(s) at t = log(s), for the density.
  double log_dquantile_at(double t) const { return log_dquantile(q_, t, log1mexp(t)); }

  const qform& form() const { return q_; }

 private:
  // How T is formed beyond t_switch_ (toward s = 0).
  enum class outer_form {
    none,          // T itself serves the whole tail
    end_relative,  // finite end: T - T(0) = c w1/p1 e^(p1 t) - w2 B(L(t); p2), no cancellation
    power_law,     // p1 < 0: T = -(w1/|p1|) e^(p1 t) to far below an ulp, solved in closed form
  };

  double solve_inner(double d, int& count, double& slope) const;
  double solve_end_relative(double d, int& count, double& slope) const;
  double solve_power_law(double d) const;

  qform q_;
  double median_;
  double end_;       // T(0): the tail's end relative to a, finite or -Inf
  outer_form outer_;
  double t_switch_;  // the inner form serves [t_switch_, log 0.5]
  double d_switch_;  // T(t_switch_): d below it goes to the outer form
  double log_scale_; // power law: log(w1/|p1|)

  // A form's values and slopes at evenly spaced t over [bottom, top], the
  // part of the central band (tail probabilities 1e-3 to 0.5) that the form
  // serves.  Empty until tabulate(), or where the form serves too little.
  struct table {
    static constexpr int nodes = 25;
    int size = 0;
    double t[nodes];
    double shape[nodes];
    double slope[nodes];
  };
  template <class Residual>
  static void fill(table& tab, const Residual& form, double bottom, double top);
  static bool look_up(const table& tab, double y, bracket& b, double& guess);

  table inner_table_;  // of T, on [t_switch_, log 0.5]
  table end_table_;    // of T - T(0), below t_switch_
};

}  // namespace qxe

#endif
