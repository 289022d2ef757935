// Solving Q(u) = x on one side of the median, on the scale t = log(s) of
// that side's tail probability s (u below the median, 1 - u above it).
//
// The upper side of Q is the lower side of its mirror image (qform.h), so
// the solver works on a lower tail only: T(t) = w1 B(t; p1) - w2 B(L(t); p2)
// with L(t) = log(1 - e^t), increasing in t on (-Inf, log 0.5], and the data
// value enters as d = x - a, so that a large location costs no accuracy.
//
// The answer is defined on a fixed grid of t: in the cell between the two
// nodes whose computed T lie either side of d, it is the root of T's
// expansion at the lower node (solver.cpp, grid_step).  So it is a monotone
// function of d, and hence of x, and depends on d and the parameters alone,
// not on where the solve started.  Where T's rounding is too coarse for the
// grid's nodes to be in order, it is the largest double t with computed
// T(t) <= d instead.  Far out, T changes
// form (see `side_solver`); each form serves a fixed interval of t, chosen
// by comparing d with T at the interval's end, and its answer is clamped to
// that interval, so the seams keep the answer monotone too.
#ifndef QXDIST_ENGINE_SOLVER_H
#define QXDIST_ENGINE_SOLVER_H

#include <cstddef>

#include "qform.h"

namespace qxe {

// log 0.5 as a double: the top of every tail's t range.
constexpr double t_median = -M_LN2;

// The median's u, odds and powers, for the median-relative form.
struct median_point {
  double u;     // e^(log 0.5)
  double odds;  // u / (1 - u)
  double e1;    // e^(p1 log 0.5)
  double e2;    // e^(p2 L(log 0.5))
  // w1 e1 / p1 and w2 e2 / p2 where normal doubles, else NaN: the factors
  // of the terms' changes from the median
  double ratio1 = NAN, ratio2 = NAN;
};

class guide;

// A residual and its derivatives at one t.
struct value {
  double g;        // the residual, increasing in t
  double dg;       // its derivative in t
  double scale;    // a bound on the terms of dg, whose rounding errors it bounds
  double d2g = 0;  // its second derivative, for Halley's correction (0: Newton)
  double size = INFINITY;  // a bound on the terms of T in g, whose rounding errors it bounds
                           // (not d's: so that it is the same for every d at one t)
};

class side_solver {
 public:
  explicit side_solver(const qform& q);

  // T at the median, relative to a: values d above it lie on the other side.
  double median() const { return median_value_; }

  // T(0), the side's end relative to a: finite or -Inf.
  double end() const { return end_value_; }

  // The t <= log 0.5 with T(t) = d, defined as above, for d above the
  // side's end (-Inf where it lies deeper than the doubles reach).
  // evaluations, when not null, receives the number of residuals formed;
  // slope, when not null, receives T'(t) = s Q'(s) if it was formed at t
  // and is accurate to a few ulps, else NaN.
  double solve(double d, int* evaluations = nullptr, double* slope = nullptr) const {
    return solve(d, d - end_value_, evaluations, slope);
  }
  // The same, with r = d - T(0) formed by the caller from x with less
  // rounding than d itself (x near a finite end far from a).
  // With a hint (a guide's guess at t, or NaN for none) the solve starts
  // there: the answer is the same, found with fewer evaluations.
  double solve(double d, double r, int* evaluations, double* slope, double hint = NAN) const;

  // solve(d, r, evaluations, slope, hint) in two stages, for a block of
  // values: stage() evaluates the residual at the lower node of the hint's
  // cell, where the solve would start, and finish() takes the answer from
  // it, or solves anew where that cell does not hold the root.  The answer
  // is solve()'s to the bit; the stages of a block's values do not depend
  // on one another, so that their evaluations overlap in the processor.
  struct staged {
    double d, r, hint;
    double at;      // the node, NaN where the first stage does not apply
    double top;     // the largest answer the node's form gives without a further check
    value at_node;  // the residual there
  };
  void stage(double d, double r, double hint, staged& s) const;
  double finish(const staged& s, int* evaluations, double* slope) const;

  // log Q'(s) at t = log(s), for the density.
  double log_dquantile_at(double t) const { return log_dquantile(form_, t, log1mexp(t)); }

  const qform& form() const { return form_; }

 private:
  // How T is formed near the median, on [t_switch_, log 0.5].
  enum class inner_form {
    boxcox,   // w1 B(t; p1) - w2 B(L(t); p2), the terms as they are
    central,  // both exponents and weights positive: c1 (e^(p1 t) - e^(p2 L)) - gap expm1(p2 L),
              // which has no constants to cancel where both powers are small
  };
  // How T is formed beyond t_switch_ (toward s = 0).
  enum class outer_form {
    none,          // the inner form serves the whole side
    end_relative,  // finite end: T - T(0) = c1 e^(p1 t) - w2 B(L(t); p2), no cancellation
    power_law,     // p1 < 0: T = -(w1/|p1|) e^(p1 t) to far below an ulp, solved in closed form
  };

  // The answer on [lo, hi] by an inner form.
  template <class Residual>
  double solve_inner(const Residual& form, double d, double lo, double hi, int& count,
                     double& slope, double hint) const;
  // The start of a solve for d.
  double start(double d) const;
  double solve_end_relative(double r, int& count, double& slope, double hint) const;
  double solve_power_law(double d) const;
  // The answer for a d that the scale takes beyond the doubles.
  double solve_unscaled(double d, int& count) const;
  // T(t) by the inner form.
  double inner_value(double t) const;
  // A start near the median: the logit z <= 0 where T's expansion there
  // reaches median + delta.
  double logit_guess(double delta) const;
  // Chooses the outer form and where it takes over.
  void setup_outer();

  qform form_;            // the side as given
  double median_value_;   // T(log 0.5) and T(0) of form_
  double end_value_;
  // The solver works on T scaled by a power of 2, exactly, where the
  // weights are so small that w B would be formed in subnormals with few
  // digits, or the terms so large at the median that they overflow: q_ is
  // form_ with T scaled by scale_ (1 for every other shape), and median_,
  // d_switch_ and delta_seam_ are on that scale.
  double scale_;
  qform q_;
  inner_form inner_;
  double c1_;        // w1/p1, the central form's factor
  double ratio1_, ratio2_;  // w1/p1 and w2/p2 where normal doubles, else NaN
  double median_;
  double z_slope_, z_curve_;  // dT/dz and d2T/dz2 at the median, z = logit(u)
  double near_mid_, far_mid_;  // w1 B(log 0.5; p1) and w2 B(log 0.5; p2)
  // The inner form is formed relative to the median (see median_residual)
  // wherever the powers there are normal doubles; median_ is then T at the
  // median by the box-cox or the central form, the better of the two.
  bool relative_to_median_;
  median_point mid_;
  outer_form outer_;
  double t_switch_;  // the inner form serves [t_switch_, log 0.5]
  double d_switch_;  // T(t_switch_): d below it goes to the outer form
  // The median-relative form serves [t_seam_, log 0.5], where d - T(log 0.5)
  // is at least delta_seam_, its value at t_seam_; the box-cox or central
  // form serves [t_switch_, t_seam_].
  double t_seam_, delta_seam_;
  double log_scale_; // power law: log(w1/|p1|)

  friend class guide;
};

// For a long vector of values: T and its first two derivatives at nodes
// spread evenly in z = logit(u) from the median down (to z = -40, u = 4e-18,
// where the nodes suffice), built once.  From them a value's t is guessed by
// quintic Hermite interpolation of the inverse, to far less than a cell of
// the solver's grid, so that one evaluation of T finishes most values.  The
// guess is only a start: every answer is the same with or without a guide.
//
// Its tables live in memory the caller provides (R's, for a .Call), of
// bytes_for() bytes aligned for a double, kept while the guide is used.
class guide {
 public:
  static std::size_t bytes_for(const side_solver& side, long values);
  guide(const side_solver& side, long values, void* room);
  // t for d, or NaN outside the table.
  double guess(double d) const;

 private:
  // How many nodes, and their spacing in z, for a call of `values` values.
  static int node_count(const side_solver& side, long values, double& step);
  // The last node j in [lo, hi) with d_[j] <= d, for d_[lo] <= d.
  int node_below(double d, int lo, int hi) const;

  // The interpolation on [d_j, d_j+1] in s = (d - d_j) / width: t_j plus
  // the quintic Hermite basis times rise, the ends' slopes and curvatures
  // (dt/dT = 1/T', d2t/dT2 = -T''/T'^3) scaled to the interval, in one
  // cache line.
  struct piece {
    double t, inverse_width, rise, slope0, slope1, curve0, curve1, unused;
  };
  int nodes_;
  double scale_;   // the solver's scale of T
  double* d_;      // T at the nodes, increasing
  piece* pieces_;  // the interpolation from each node to the next
  // Buckets of equal width in T over the nodes from central_ up (z >= -6,
  // u >= 0.0025), where most values fall: each holds the last node at or
  // below its start, so that finding a value's node takes a comparison or
  // two there.
  static constexpr int buckets_per_node = 4;
  int central_;
  int buckets_;
  double bucket_scale_;  // buckets per unit of T
  int* bucket_start_;
};

}  // namespace qxe

#endif
