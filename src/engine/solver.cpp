// The lower-tail solver: T(t) = d for t = log(s), by safeguarded Newton
// steps that keep a bracket from a start (or a guide's guess), finished in
// a cell of a fixed grid of t (see grid_step), or, where T's rounding is
// too coarse for the grid, on the doubles themselves.
#include "solver.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace qxe {

// NaN counts as above the root: the solver then moves down, and never
// returns a t at which the residual is NaN.
static inline bool at_or_below(double g) { return g <= 0; }

// Doubles mapped to integers in the same order, so that neighbouring
// doubles are neighbouring integers (-0 and +0 share 0).
static inline int64_t order_key(double x) {
  int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? -(bits & INT64_MAX) : bits;
}

static inline double from_order_key(int64_t key) {
  const int64_t bits = key < 0 ? (-key) | INT64_MIN : key;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// How many steps from one double to the next lead from lo up to hi, counted
// without overflow (there are fewer than 2^64 doubles).
static inline uint64_t doubles_from(double lo, double hi) {
  return static_cast<uint64_t>(order_key(hi)) - static_cast<uint64_t>(order_key(lo));
}

// Halfway between lo and hi in the order of the doubles: the arithmetic
// mean of nearby ends, the geometric mean of far ones, and never more than
// 64 halvings from any bracket to two neighbouring doubles.
static inline double ordered_midpoint(double lo, double hi) {
  return from_order_key(order_key(lo) + static_cast<int64_t>(doubles_from(lo, hi) / 2));
}

// residual(lo) <= 0 < residual(hi), and the residual at lo where it was
// evaluated (for the slope there).
struct bracket {
  double lo, hi;
  value at_lo;
  bool lo_evaluated;

  bool closed() const { return doubles_from(lo, hi) <= 1; }
  // Moves the end on v's side of the root to t; returns whether t is below.
  bool take(double t, const value& v) {
    if (at_or_below(v.g)) {
      lo = t;
      at_lo = v;
      lo_evaluated = true;
      return true;
    }
    hi = t;
    return false;
  }
};

namespace {

// Newton steps allowed before the solver falls back to bisection alone.
// From the starting guesses below a solve takes 2-5; the cap only bounds
// the cost of a pathological shape.
constexpr int max_newton_steps = 40;

// A Newton step this small, relative to t, means the root is a few doubles
// away: the rest is found by stepping through the doubles themselves.
constexpr double converged_step = 0x1p-51;

// Below this logit (u about 0.018) the dominant term gives the better start.
constexpr double logit_guess_limit = -4;

// Relative steps after which the next iterate lies within a few doubles of
// the root: 2^-17 cubed and 2^-26 squared are below 2^-51.
constexpr double last_halley_step = 0x1p-17;
constexpr double last_newton_step = 0x1p-26;

// Closes the bracket from t, a double within a few steps of the root whose
// side is known, with residual v there: first probes where the tangent at t
// puts the root (rounded toward t), and the double beyond it, which closes
// the bracket where the tangent is exact to an ulp; then, from the last
// probe on t's side, probes at 1, 1, 2, 4, ... doubles toward the other side
// until the sign changes, and bisects in the order of the doubles.
template <class Residual>
void close_bracket(const Residual& residual, bracket& b, double t, const value& v, bool below) {
  const bool upward = below;
  auto move = [upward](double from, uint64_t steps) {
    return from_order_key(upward ? order_key(from) + static_cast<int64_t>(steps)
                                 : order_key(from) - static_cast<int64_t>(steps));
  };
  auto room = [&](double from) { return upward ? doubles_from(from, b.hi) : doubles_from(b.lo, from); };
  const double target = t - v.g / v.dg;
  uint64_t aim = 1;
  if (upward ? target > t : target < t)
    aim = upward ? doubles_from(t, target) : doubles_from(target, t);
  if (aim > 1 && aim < room(t)) {
    const double p = move(t, aim);
    if (b.take(p, residual(p)) == upward) {
      t = p;  // short of the root, as aimed: on to the next double
    } else {
      // beyond it: the double before may still be short of it
      const double before = from_order_key(upward ? order_key(p) - 1 : order_key(p) + 1);
      b.take(before, residual(before));
    }
  }
  // steps of 1, 1, 2, 4, ...: the root is most often one or two doubles on
  for (uint64_t step = 1, taken = 0; !b.closed(); step = ++taken < 2 ? 1 : 2 * step) {
    if (step >= room(t)) break;
    t = move(t, step);
    if (b.take(t, residual(t)) != upward) break;  // crossed the root
  }
  while (!b.closed()) {
    t = ordered_midpoint(b.lo, b.hi);
    b.take(t, residual(t));
  }
}

// Shrinks the bracket to two neighbouring doubles, from the guess t.  Newton
// steps are replaced by bisection where they would leave the bracket or
// fail to halve the step before last.  `known`, when not null, is the
// residual at t, already evaluated.  With `near` > 0 it stops sooner, at the
// first step shorter than `near` that stays in the bracket, and returns where
// that step lands (within about its cube of the root); else it returns NaN.
template <class Residual>
double shrink(const Residual& residual, bracket& b, double t, const value* known = nullptr,
              double near = 0) {
  if (!(t >= b.lo && t <= b.hi)) {
    t = ordered_midpoint(b.lo, b.hi);
    known = nullptr;
  }
  double step_before_last = b.hi - b.lo, last_step = step_before_last;
  for (int k = 0; k < max_newton_steps; ++k) {
    const value v = known ? *known : residual(t);
    known = nullptr;
    const bool below = b.take(t, v);
    if (b.closed()) return NAN;
    // Halley's step: Newton's, corrected by the curvature, so that from
    // the usual starts two steps reach the last bits rather than three or
    // four.  Where the correction is large the step is Newton's alone.
    const double newton = v.g / v.dg;
    const double correction = 1 - 0.5 * newton * (v.d2g / v.dg);
    const bool halley = correction > 0.5 && correction < 2;
    double next = t - (halley ? newton / correction : newton);
    if (near > 0 && next > b.lo && next < b.hi && std::fabs(next - t) <= near) return next;
    if (std::fabs(next - t) <= converged_step * std::fabs(t)) {
      close_bracket(residual, b, t, v, below);
      return NAN;
    }
    // A step this small leaves an error of about its cube (Halley) or its
    // square (Newton), below an ulp: the root is a few doubles from next,
    // and the rest is a walk through the doubles from there.
    if (next > b.lo && next < b.hi &&
        std::fabs(next - t) <= (halley ? last_halley_step : last_newton_step) * std::fabs(t)) {
      const value at_next = residual(next);
      close_bracket(residual, b, next, at_next, b.take(next, at_next));
      return NAN;
    }
    if (!(next > b.lo && next < b.hi) || 2 * std::fabs(next - t) > std::fabs(step_before_last))
      next = ordered_midpoint(b.lo, b.hi);
    step_before_last = last_step;
    last_step = next - t;
    t = next;
  }
  const value last = residual(t);
  close_bracket(residual, b, t, last, b.take(t, last));
  return NAN;
}

// The grid on which answers are finished: the nodes k h, and the ends of the
// interval a form serves.  A value's answer lies in the cell between the two
// nodes whose computed residuals have opposite signs, and is found there
// from T's expansion to second order at the cell's lower node:
//   y = (d - T(node)) / T',  t = node + y - (T'' / 2T') y^2,
// clamped to the cell.  Each operation is monotone in d, and so is the
// choice of cell, so the answer is a monotone function of d; and it depends
// on d and the parameters alone, not on the guess it was reached from.
// h = 2^-26 keeps the expansion's error (about (T''' / T') h^3) far below
// an ulp for curvatures up to those of exponents near 50, and that of the
// slope T' + T'' y (about (T''' / T') h^2) below 2^-45 of it up to about 16
// (expansion_slope_curvature).
constexpr double grid_step = 0x1p-26;

// Below this t the nodes would need more than 53 bits; there the answers
// are found on the doubles themselves.  (e^t underflows long before.)
constexpr double grid_floor = -0x1p20;

// A computed residual is within this share of the size of its terms (a few
// dozen ulps, with room to spare): a predicted answer this much below the
// next node is below it for sure, without evaluating there.
constexpr double residual_noise = 0x1p-40;

// Nodes evaluated where their expansions aim the next, before halving the
// nodes left takes over (from a guess within a cell or two of the root the
// finish takes one or two in all), and in all: enough to halve the 2^47
// nodes of the grid down to one cell.
constexpr int predicted_evaluations = 6;
constexpr int max_grid_evaluations = predicted_evaluations + 50;

inline double clamp(double x, double lo, double hi);

// floor(x) as an integer, for |x| < 2^62: a truncation and a comparison
// (std::floor is a library call on the baseline x86-64).
inline int64_t floor_index(double x) {
  const int64_t k = static_cast<int64_t>(x);
  return k > x ? k - 1 : k;
}

// Whether a slope is a normal double whose terms did not cancel by more than
// 4 bits: only then is the density formed from it (else anew, on the log
// scale, where the slope may overflow or lose digits as a subnormal).
inline bool trusted(const value& v) {
  return v.dg >= DBL_MIN && v.dg <= DBL_MAX && v.scale <= 16 * v.dg;
}

// The slope at the answer, where it was evaluated there and is trusted;
// else NaN, and the density is formed anew.
inline double trusted_slope(const bracket& b) {
  if (!b.lo_evaluated) return NAN;
  return trusted(b.at_lo) ? b.at_lo.dg : NAN;
}

// The step from a node toward the root: Newton's y = (d - T)/T', and where
// the curvature's share is small, the root of T's expansion to second order,
// y - (T''/2T') y^2.  Across a cell (y at most h) that share is small for
// any curvature below 2^24, and the step is monotone in d there.
struct node_step {
  double newton, step;
};
inline node_step expansion_step(const value& v) {
  const double inverse = 1 / v.dg;
  const double y = -v.g * inverse;
  const double correction = (0.5 * v.d2g * inverse) * y;
  return {y, std::fabs(correction) <= 0.25 ? y - correction * y : y};
}

// Whether T is smooth across a cell from a node with residual v there: all
// finite, its slope changing by at most 2^-10 of itself across the cell
// (so the expansion holds there, and its step is monotone in d), and its
// rounding far below the cell's rise (so the nodes' residuals are in
// order).  Only then is the expansion trusted; elsewhere (exponents so
// large that a power over- or underflows within a cell, or T rounded too
// coarsely) the answer is found on the doubles of its cell.
inline bool smooth_cell(const value& v) {
  return v.dg > 0 && std::isfinite(v.dg) && std::isfinite(v.size) &&
         std::fabs(v.d2g) * grid_step <= 0x1p-10 * v.dg &&
         v.dg * grid_step > residual_noise * v.size;
}

// Whether the root lies short of the next node, width on from the node with
// residual v, by enough that the next node's residual is above 0 for sure:
// there the expansion holds to far below an ulp, and Newton's step alone
// falls within the cell too.
inline bool short_of_next_node(const value& v, const node_step& to_root, double width) {
  return v.g <= 0 && smooth_cell(v) && to_root.newton < width && to_root.step < width &&
         v.dg * (width - to_root.step) > residual_noise * v.size;
}

// The expansion's slope T' + T'' y leaves out about T''' y^2 / 2, which for
// T' growing as e^(k t) is (k y)^2 / 2 of T': with k h at most this, below
// 2^-45 (exponents up to about 16; beyond, the density is formed anew).
constexpr double expansion_slope_curvature = 0x1p-22;

// T' at node + step, from the node's expansion; NaN where the slope's terms
// cancel or T' curves too fast for the expansion (it is then formed anew).
inline double slope_from(const value& v, double step) {
  if (!trusted(v) || std::fabs(v.d2g) * grid_step > expansion_slope_curvature * v.dg) return NAN;
  const double slope = v.dg + v.d2g * step;
  return slope >= DBL_MIN && slope <= DBL_MAX ? slope : NAN;
}

// The answer on [lo, hi] from the guess t, as described at grid_step; NaN
// where the grid cannot give it: the residual's rounding is too coarse for
// the nodes to be in order, or the root lies below grid_floor.  lo and hi
// are the ends of the form's interval, where the residual is known to be at
// or below 0 (lo, when finite and above grid_floor) and above 0 (hi).
template <class Residual>
double finish_on_grid(const Residual& residual, double lo, double hi, double t, double& slope) {
  const bool lo_known = lo >= grid_floor;
  const double bottom = lo_known ? lo : grid_floor;
  if (!(hi > bottom)) return NAN;
  // The usual case, taken first: the guess's cell lies inside [lo, hi], its
  // lower node is at or below the root, and the expansion there puts the
  // root inside the cell with room to spare.
  if (t > bottom && t < hi) {
    const double at = static_cast<double>(floor_index(t / grid_step)) * grid_step;
    const double next = at + grid_step;
    if (at >= bottom && next <= hi) {
      const value v = residual(at);
      const node_step to_root = expansion_step(v);
      if (short_of_next_node(v, to_root, grid_step)) {
        const double step = clamp(to_root.step, 0, grid_step);
        slope = slope_from(v, step);
        return at + step;
      }
    }
  }
  auto node = [&](int64_t k) { return clamp(static_cast<double>(k) * grid_step, bottom, hi); };
  auto index = [&](double x) { return floor_index(clamp(x, bottom, hi) / grid_step); };
  // Node indices with residual at or below 0 (`below`) and above 0
  // (`above`); at_below is the residual at node(below) once evaluated.
  int64_t below = index(bottom), above = -floor_index(-hi / grid_step);
  bool below_known = lo_known, below_evaluated = false;
  value at_below{};
  double step_below = 0;
  int64_t k = std::isnan(t) ? below : index(t);
  for (int evaluations = 0; evaluations < max_grid_evaluations; ++evaluations) {
    if (above == below + 1 && below_known && below_evaluated) {
      const double lower = node(below), upper = node(above);
      // Only the answer's cell need be smooth: elsewhere a crossing of d
      // needs an error of T larger than its distance from d, whatever
      // nodes were passed on the way.  Where it is not, the answer is found
      // on the doubles of the cell, from its lower node: it stays in the
      // cell, and so in order with its neighbours' answers.
      if (!smooth_cell(at_below)) {
        bracket cell = {lower, upper, at_below, true};
        shrink(residual, cell, lower, &at_below);
        slope = trusted_slope(cell);
        return cell.lo;
      }
      const double step = clamp(step_below, 0, upper - lower);
      slope = slope_from(at_below, step);
      return lower + step;
    }
    const int64_t first = below + (below_evaluated ? 1 : 0), last = above - 1;
    if (above == below + 1) {
      k = below;  // the cell is known: its lower node is still to be evaluated
    } else if (!(k >= first && k <= last) || evaluations >= predicted_evaluations) {
      k = first + (last - first) / 2;  // halving the nodes left, where prediction fails
    }
    const double at = node(k);
    const value v = residual(at);
    const node_step to_root = expansion_step(v);
    const double predicted = at + to_root.step;
    if (!(v.g <= 0)) {
      if (k == below) return NAN;  // below the grid's floor
      above = k;
      k = index(predicted);
      continue;
    }
    below = k;
    below_known = below_evaluated = true;
    at_below = v;
    step_below = to_root.step;
    if (k + 1 < above && short_of_next_node(v, to_root, node(k + 1) - at)) above = k + 1;
    k = index(predicted);
  }
  return NAN;
}

// Counts the evaluations of a residual, for the tests' bounds on the cost.
template <class Residual>
struct counted {
  const Residual& residual;
  int& count;
  value operator()(double t) const {
    ++count;
    return residual(t);
  }
};

// Finds lo below start with residual(lo) <= 0, going down from start with
// steps that square in size (about ten steps reach -DBL_MAX).  hi must lie
// above start on entry; it ends as the deepest point seen above the root.
// Returns false where even -DBL_MAX lies above the root.  at_start receives
// the residual at start.
template <class Residual>
bool find_lower_end(const Residual& residual, bracket& b, double start, value& at_start) {
  double t = start, step = 1;
  for (;;) {
    const value v = residual(t);
    if (t == start) at_start = v;
    if (b.take(t, v)) return true;
    if (t == -DBL_MAX) return false;
    t = t - step < -DBL_MAX ? -DBL_MAX : t - step;
    step = step < 2 ? 2 : step * step;
  }
}

// The larger of a and b, a where b is NaN: fmax without its library call
// (on the baseline x86-64), for the residuals' inner loops.
inline double larger(double a, double b) { return b > a ? b : a; }

// One term of T and its share of T', from l = log s: w B(l; p) and
// w e^(p l).
struct weighted_power {
  double boxcox;  // w B(l; p) = w expm1(p l)/p
  double value;   // w exp(p l), with exp(p l) formed as 1 + expm1(p l): its
                  // error is below an ulp of max(1, exp(p l))
};

// The term where exp(p l) overflows, or comes near it: on the log scale,
// whose -1 lies far below an ulp there (largest_power_exponent).  log |w/p|
// is taken from w/p itself where that is a normal double, so that it has
// no error beyond its own rounding.
inline weighted_power log_scale_power(double w, double p, double pl) {
  const double ratio = w / p;
  const double log_ratio = std::isnormal(ratio) ? std::log(std::fabs(ratio))
                                                : std::log(std::fabs(w)) - std::log(std::fabs(p));
  return {std::copysign(std::exp(pl + log_ratio), ratio),
          std::copysign(std::exp(pl + std::log(std::fabs(w))), w)};
}

// w B(l; p) and w e^(p l), finite wherever they are representable, with
// ratio = w/p where that is a normal double, else NaN: w B is formed as
// ratio expm1(p l), without a division per value; where B(l; p) alone would
// overflow (1/p huge, as with p = -1e-300 at l = -1e302, or e^(p l) near
// overflow) the weight is applied first, or the log scale taken.
inline weighted_power weighted_power_of(double w, double l, double p, double ratio) {
  if (p == 0) return {w * l, w};
  const double pl = p * l;
  if (std::fabs(pl) < tiny_product) return {w * l, w};
  if (pl > largest_power_exponent) return log_scale_power(w, p, pl);
  const double e = std::expm1(pl);
  if (!std::isnan(ratio)) return {ratio * e, w * (1 + e)};
  const double b = e / p;
  // (|b| > DBL_MAX only where |p| < e^-9: w e has the magnitude of w B times p)
  return {std::fabs(b) <= DBL_MAX ? w * b : (w * e) / p, w * (1 + e)};
}

// x where it is a normal double, else NaN: the terms' factors w/p as
// weighted_power_of takes them (NaN for p = 0 too).
inline double normal_or_nan(double x) { return std::isnormal(x) ? x : NAN; }

// The far term of T and its share of T', the same in both forms: -w2
// B(L(t); p2) and w2 (1 - u)^(p2 - 1) u.
inline void add_far_term(const qform& q, double ratio, double u, double lv, value& v) {
  if (q.w2 == 0) return;
  const weighted_power b = weighted_power_of(q.w2, lv, q.p2, ratio);
  const double odds = u / (1 - u);
  const double slope = b.value * odds;  // w2 (1 - u)^(p2 - 1) u
  v.g -= b.boxcox;
  v.size += std::fabs(b.boxcox);
  v.dg += slope;
  v.scale += larger(std::fabs(q.w2), std::fabs(b.value)) * odds;
  v.d2g += slope * (1 - (q.p2 - 1) * odds);
}

// T(t) - d and T'(t) for the inner form.  An absent term is skipped, so
// that its power cannot make 0 * Inf.
struct inner_residual {
  const qform& q;
  double d;
  double ratio1, ratio2;  // w1/p1 and w2/p2, as weighted_power_of takes them
  value operator()(double t) const {
    const double u = std::exp(t);
    const double lv = std::log1p(-u);  // t <= log 0.5, so u <= 0.5
    value v{0, 0, 0, 0, 0};
    if (q.w1 != 0) {
      const weighted_power a = weighted_power_of(q.w1, t, q.p1, ratio1);
      v = {a.boxcox, a.value, larger(std::fabs(q.w1), std::fabs(a.value)), q.p1 * a.value,
           std::fabs(a.boxcox)};
    }
    add_far_term(q, ratio2, u, lv, v);
    v.g -= d;
    return v;
  }
};

// T(t) - d for the central form, where both weights and both exponents are
// positive: T = c1 (e1 - e2) - gap expm1(p2 L) with e1 = e^(p1 t) and e2 =
// e^(p2 L).  Its terms are bounded by c1 (e1 + e2) and |gap| |expm1(p2 L)|,
// far below the constants c1 and c2 that the box-cox form cancels where the
// exponents are large; the slope's terms are both positive.
struct central_residual {
  const qform& q;
  double c1;  // w1/p1
  double d;
  value operator()(double t) const {
    const double u = std::exp(t);
    const double lv = std::log1p(-u);
    const double e1 = std::exp(q.p1 * t);
    const double b = q.p2 * lv;
    const double e2 = std::exp(b);
    const double odds = u / (1 - u);
    const double far = q.w2 * e2 * odds;
    const double dg = q.w1 * e1 + far;
    double g = c1 * (e1 - e2), size = c1 * (e1 + e2);
    if (q.gap != 0) {
      // where p2 L underflows, expm1 of it is (gap p2) L, gap p2 <= w2
      const double gap_term =
          std::fabs(b) < tiny_product ? (q.gap * q.p2) * lv : q.gap * std::expm1(b);
      g -= gap_term;
      size += std::fabs(gap_term);
    }
    return {g - d, dg, dg, q.p1 * q.w1 * e1 + far * (1 - (q.p2 - 1) * odds), size};
  }
};

// w B(x; p) and w e^(p x) relative to a power e0 = e^(p x0) at x = x0 + y:
// w e0 B(y; p) is the change of w B(x; p) from x0, and the power is formed
// from it where it keeps its digits, else directly from x (which `x()`
// forms only then).  As in weighted_power_of, the weight comes first where
// B(y; p) alone would overflow, and far out the log scale is taken.
struct change {
  double boxcox;  // w e0 B(y; p)
  double power;   // w e^(p x)
  double bound;   // the size that bounds the power's rounding error (for the slope's trust)
};

// ratio is w e0 / p where that is a normal double, else NaN.
template <class Coordinate>
inline change change_of(double w, double y, const Coordinate& x, double p, double e0,
                        double ratio) {
  const double we0 = w * e0;
  const double py = p * y;
  if (p == 0 || std::fabs(py) < tiny_product) return {we0 * y, w * e0, std::fabs(w) * e0};
  if (py > largest_power_exponent) {
    const weighted_power far = log_scale_power(we0, p, py);
    return {far.boxcox, far.value, std::fabs(far.value)};
  }
  const double em = std::expm1(py);
  double boxcox;
  if (!std::isnan(ratio)) {
    boxcox = ratio * em;
  } else {
    const double b = em / p;
    boxcox = std::fabs(b) <= DBL_MAX ? we0 * b : (we0 * em) / p;
  }
  if (em > -0.5) {
    const double power = e0 + e0 * em;
    return {boxcox, w * power, std::fabs(w) * larger(e0, power)};
  }
  const double e = w * std::exp(p * x());
  return {boxcox, e, std::fabs(e)};
}

// (T(t) - T(log 0.5)) - delta, with s = t - log 0.5 (exact near the
// median):
//   w1 e1m B(s; p1) - w2 e2m B(L(t) - L(log 0.5); p2),
//   L(t) - L(log 0.5) = log1p(-odds_m expm1(s)).
// Both terms have the sign of s wherever the weights are positive, so
// nothing cancels: T - T(log 0.5) keeps its relative accuracy however close
// to the median, where T itself may be flat to many digits.
struct median_residual {
  const qform& q;
  const median_point& m;
  double delta;
  value operator()(double t) const {
    const double s = t - t_median;
    const double es = std::expm1(s);
    const double u = m.u + m.u * es;
    const double odds = u / (1 - u);
    value v{0, 0, 0, 0, 0};
    if (q.w1 != 0) {
      const change a = change_of(q.w1, s, [t] { return t; }, q.p1, m.e1, m.ratio1);
      v = {a.boxcox, a.power, a.bound, q.p1 * a.power, std::fabs(a.boxcox)};
    }
    if (q.w2 != 0) {
      const double dlv = std::log1p(-m.odds * es);
      const change b = change_of(q.w2, dlv, [u] { return std::log1p(-u); }, q.p2, m.e2, m.ratio2);
      const double slope = b.power * odds;
      v.g -= b.boxcox;
      v.size += std::fabs(b.boxcox);
      v.dg += slope;
      v.scale += b.bound * odds;
      v.d2g += slope * (1 - (q.p2 - 1) * odds);
    }
    v.g -= delta;
    return v;
  }
};

// (T(t) - T(0)) - r near a finite end, with T - T(0) = (w1/p1) e^(p1 t) -
// w2 B(L(t); p2): no cancellation against the end.
struct end_residual {
  const qform& q;
  double ratio;  // w1/p1
  double r;      // d - T(0)
  double ratio2;  // w2/p2, as weighted_power_of takes it
  value operator()(double t) const {
    const double u = std::exp(t);
    const double lv = std::log1p(-u);
    const double e = std::exp(q.p1 * t);
    value v{ratio * e, q.w1 * e, std::fabs(q.w1 * e), q.p1 * q.w1 * e,
            std::fabs(ratio * e)};
    add_far_term(q, ratio2, u, lv, v);
    v.g -= r;
    return v;
  }
};


// The inverse of w B(.; p): the l with w B(l; p) = y, -Inf beyond the end.
// p y / w is formed as p (y / w), or as (p / w) y where y / w overflows (a
// tiny weight, as VSK's beta delta, with an exponent as tiny).
inline double inverse_boxcox(double y, double w, double p) {
  const double ratio = y / w;
  if (p == 0) return ratio;
  double py = p * ratio;
  if (std::isinf(ratio)) py = (p / w) * y;
  if (py <= -1) return -INFINITY;
  if (std::fabs(py) < tiny_product) return ratio;
  return std::log1p(py) / p;
}

// A Halley step this short lands within about its cube of the root, far
// inside a cell of the grid: the guess the finish starts from.
constexpr double grid_guess_step = 0x1p-14;

// The answer on the form's interval [lo, hi] from the bracket b inside it,
// approached from t (the residual there `known`, when not null): on the
// grid, or where it cannot serve, on the doubles of the bracket.
template <class Residual>
double finish(const Residual& residual, double lo, double hi, bracket& b, double t,
              const value* known, double& slope) {
  const double near = shrink(residual, b, t, known, grid_guess_step);
  const double on_grid = finish_on_grid(residual, lo, hi, std::isnan(near) ? b.lo : near, slope);
  if (!std::isnan(on_grid)) return on_grid;
  if (!b.closed()) shrink(residual, b, std::isnan(near) ? b.lo : near);
  slope = trusted_slope(b);
  return b.lo;
}

// The answer in a bracket, from the guess, with the slope there.
template <class Residual>
double solve_in(const Residual& residual, bracket& b, double guess, double& slope) {
  return finish(residual, b.lo, b.hi, b, guess, nullptr, slope);
}

// The answer below b.hi, where the residual is above 0, when no lower end
// is known: down from the guess to one, then as solve_in.  -Inf where even
// -DBL_MAX lies above the root.
template <class Residual>
double solve_below(const Residual& residual, bracket& b, double guess, double& slope) {
  const double hi = b.hi;
  double start = guess < b.hi ? guess : b.hi - 1;
  if (!(start > -DBL_MAX)) start = -DBL_MAX;
  value at_start;
  if (!find_lower_end(residual, b, start, at_start)) return -INFINITY;
  return finish(residual, -INFINITY, hi, b, start, &at_start, slope);
}

// x limited to [lo, hi]; NaN goes to lo.
inline double clamp(double x, double lo, double hi) {
  return x > hi ? hi : (x >= lo ? x : lo);
}

// Terms far below the ones that decide T, relative to them: where the
// power-law form may drop them.
constexpr double negligible = 0x1p-60;

// An answer of the end-relative form this far below the form's top shows
// that T there lies above r, as a check at the top would find: the answer
// on the grid is the answer.
constexpr double end_form_margin = 0x1p-10;

}  // namespace

// The central form is the better one where its terms at the median,
// c1 (e1 + e2) + |gap| |expm1(p2 L)|, are smaller than the box-cox form's,
// |w1 B(log 0.5; p1)| + |w2 B(log 0.5; p2)|: those bound each form's
// rounding error, and the central form's are small exactly where the
// box-cox form cancels its constants.
static bool central_is_better(const qform& q, double c1) {
  if (!(q.w1 > 0 && q.w2 > 0 && q.p1 > 0 && q.p2 > 0 && std::isfinite(c1) &&
        std::isfinite(q.gap)))
    return false;
  const double e1 = std::exp(q.p1 * t_median), b = q.p2 * t_median;
  const double central = c1 * (e1 + std::exp(b)) + std::fabs(q.gap * std::expm1(b));
  const double boxcox = std::fabs(weighted_boxcox(q.w1, t_median, q.p1)) +
                        std::fabs(weighted_boxcox(q.w2, t_median, q.p2));
  return central < boxcox;
}

// Where the central form hands over to the end-relative one: near the end
// d cancels against T(0), and near the median T - T(0) cancels against
// T(0), so the seam is where T - T(0) is a fraction of |T(0)| = c1.  Each of
// the positive terms c1 e^(p1 t) and c2 (1 - e^(p2 L)) of T - T(0) is at
// most a quarter of c1 below the t returned: there T - T(0) <= c1/2.
static double central_seam(const qform& q, double c1) {
  constexpr double share = 0.25;
  const double by_first = std::log(share) / q.p1;
  const double c2 = c1 + q.gap;
  const double by_second =
      share * c1 < c2 ? log1mexp(std::log1p(-share * c1 / c2) / q.p2) : t_median;
  return std::fmin(t_median, std::fmin(by_first, by_second));
}

// Weights below this size are scaled up (see side_solver::scale_): their
// products with terms of order 1 would be subnormal or nearly so.
constexpr double smallest_unscaled_weight = tiny_product;

// The largest scale: 2^1000 brings the smallest subnormal to 5e-23, and
// keeps the scale itself and its inverse normal doubles.
constexpr int largest_scale_exponent = 1000;

// Terms whose size at the median exceeds 2^this are scaled down (see
// side_solver::scale_): there w B overflows, or comes near it, where T itself
// need not (both weights near the largest doubles, large exponents).
constexpr double largest_median_term_exponent = 1000;

// log2 |w B(log 0.5; p)|, the size of a term at the median, from logs so
// that it is finite where the term overflows; -Inf for an absent term.
static double log2_median_term(double w, double p) {
  if (w == 0) return -INFINITY;
  const double pl = p * t_median;
  const double log_b = pl > largest_power_exponent ? pl - std::log(std::fabs(p))
                                                   : std::log(std::fabs(boxcox(t_median, p)));
  return (std::log(std::fabs(w)) + log_b) / M_LN2;
}

// A power of 2 for T (see side_solver::scale_).  Where both terms at the
// median exceed 2^largest_median_term_exponent, one that brings the smaller
// there: they may cancel, and must not overflow.  Where both weights are
// tiny, one that brings the larger to [1, 2), as near as the largest scale
// goes and the terms at the median stay below that size.  Else 1 (one term
// too large makes T too large: it overflows as it should).
static double scale_for(const qform& q) {
  const double size1 = log2_median_term(q.w1, q.p1), size2 = log2_median_term(q.w2, q.p2);
  const double smaller = std::fmin(size1, size2), larger_size = std::fmax(size1, size2);
  // (A term beyond 2^(largest_median_term_exponent + largest_scale_exponent)
  // at the median, as with an exponent of 1e100, no scale brings back: T is
  // taken as it is, and the box-cox form serves.)
  if (smaller > largest_median_term_exponent &&
      larger_size - largest_median_term_exponent <= largest_scale_exponent)
    return std::ldexp(1.0, -static_cast<int>(std::ceil(smaller - largest_median_term_exponent)));
  const double w = std::fmax(std::fabs(q.w1), std::fabs(q.w2));
  if (!(w > 0 && w < smallest_unscaled_weight)) return 1;
  double up = std::min(-std::ilogb(w), largest_scale_exponent);
  if (larger_size + up > largest_median_term_exponent)
    up = std::fmax(0, std::floor(largest_median_term_exponent - larger_size));
  return std::ldexp(1.0, static_cast<int>(up));
}

static qform scaled(const qform& q, double scale) {
  return {q.a, q.w1 * scale, q.p1, q.w2 * scale, q.p2, q.gap * scale};
}

side_solver::side_solver(const qform& q)
    : form_(q), scale_(scale_for(q)), q_(scaled(q, scale_)), inner_(inner_form::boxcox),
      c1_(q_.w1 / q_.p1), ratio1_(normal_or_nan(c1_)), ratio2_(normal_or_nan(q_.w2 / q_.p2)),
      outer_(outer_form::none), t_switch_(-INFINITY),
      d_switch_(-INFINITY), log_scale_(0) {
  if (central_is_better(q_, c1_)) inner_ = inner_form::central;
  // T and its derivatives at the median, in t and then in z = logit(u) =
  // t - L(t): dt/dz = 1/2 and d2t/dz2 = -1/4 there.
  const value at_median = inner_ == inner_form::central ? central_residual{q_, c1_, 0}(t_median)
                                                        : inner_residual{q_, 0, ratio1_, ratio2_}(t_median);
  median_ = at_median.g;
  near_mid_ = weighted_boxcox(q_.w1, t_median, q_.p1);
  far_mid_ = weighted_boxcox(q_.w2, log1mexp(t_median), q_.p2);
  z_slope_ = at_median.dg / 2;
  z_curve_ = (at_median.d2g - at_median.dg) / 4;
  median_value_ = median_ / scale_;
  end_value_ = lower_end(form_);
  const double um = std::exp(t_median);
  mid_ = {um, um / (1 - um), std::exp(q_.p1 * t_median), std::exp(q_.p2 * std::log1p(-um))};
  mid_.ratio1 = normal_or_nan(q_.w1 * mid_.e1 / q_.p1);
  mid_.ratio2 = normal_or_nan(q_.w2 * mid_.e2 / q_.p2);
  // (where a power at the median overflows or underflows, T is formed as
  // it is; the weights' signs do not matter for the form's correctness)
  // (nor where T at the median overflows, with weights near the largest
  // doubles: every finite d then lies below it, and the box-cox form serves)
  relative_to_median_ = std::isnormal(mid_.e1) && std::isnormal(mid_.e2) && std::isfinite(median_);
  setup_outer();
  if (outer_ != outer_form::none) d_switch_ = inner_value(t_switch_);
  t_seam_ = t_switch_;
  delta_seam_ = -INFINITY;
  if (!relative_to_median_) {
    t_seam_ = t_median;
    return;
  }
  // The median-relative form cancels where d is nearer 0 than the median's
  // T (its difference from T there is then about -T itself), the other
  // forms do not: they take over about where T is half its median value,
  // which lies on this side for a positive median value only.
  if (median_ > 0) t_seam_ = clamp(start(median_ / 2), t_switch_, t_median);
  if (t_seam_ > -INFINITY) delta_seam_ = median_residual{q_, mid_, 0}(t_seam_).g;
}

void side_solver::setup_outer() {
  if (q_.w1 == 0 || q_.p1 == 0) return;

  if (q_.p1 > 0 && std::isfinite(c1_)) {
    outer_ = outer_form::end_relative;
    // Beyond e^(p1 t) = 1/2 the end-relative form is the better conditioned
    // of it and the box-cox form.
    t_switch_ = inner_ == inner_form::central ? central_seam(q_, c1_)
                                              : std::fmin(t_median, -M_LN2 / q_.p1);
  } else if (q_.p1 < 0 && q_.w1 > 0) {
    // Below t the far term is at most its value at t (|B(L; p2)| shrinks
    // with |L|), and the constant c1 is e^-700 of the power.
    const double t = std::fmin(t_median, largest_power_exponent / q_.p1);
    const double d = inner_value(t);
    const double rest = std::fabs(c1_) + std::fabs(weighted_boxcox(q_.w2, log1mexp(t), q_.p2));
    if (!std::isfinite(d) || !(rest <= negligible * std::fabs(d))) return;
    outer_ = outer_form::power_law;
    t_switch_ = t;
    // (w1/|p1| overflows for an exponent below 1/DBL_MAX, or is subnormal)
    log_scale_ = std::isnormal(c1_) ? std::log(-c1_) : std::log(q_.w1) - std::log(-q_.p1);
  }
}

// The root z <= 0 of median + slope z + curve z^2 / 2 = median + delta, for
// delta <= 0, in the form without cancellation; the linear one where the
// parabola does not reach delta.
double side_solver::logit_guess(double delta) const {
  const double disc = z_slope_ * z_slope_ + 2 * z_curve_ * delta;
  const double root = disc > 0 ? std::sqrt(disc) : 0;
  return 2 * delta / (z_slope_ + root);
}

double side_solver::inner_value(double t) const {
  return inner_ == inner_form::central ? central_residual{q_, c1_, 0}(t).g
                                       : inner_residual{q_, 0, ratio1_, ratio2_}(t).g;
}

double side_solver::solve(double d, double r, int* evaluations, double* slope,
                          double hint) const {
  int count = 0;
  double dg = NAN;
  double t;
  if (scale_ != 1 && !(std::fabs(d * scale_) <= DBL_MAX)) {
    // A scale for tiny weights that takes d beyond the doubles: so far out T
    // is no subnormal, and the form as given serves (its terms on the log
    // scale where their powers overflow).
    t = solve_unscaled(d, count);
    if (evaluations) *evaluations = count;
    if (slope) *slope = NAN;
    return t;
  }
  d *= scale_;
  r *= scale_;
  const double delta = d - median_;
  const bool near_median = relative_to_median_ && delta >= delta_seam_;
  if (at_or_below(-delta)) {
    t = t_median;
  } else if (q_.w1 == 0) {
    // With one term T is inverted in closed form, to the last bit even
    // where e^t is subnormal.
    t = clamp(log1mexp(inverse_boxcox(-d, q_.w2, q_.p2)), -INFINITY, t_median);
  } else if (outer_ != outer_form::none && d < d_switch_ && !near_median) {
    t = outer_ == outer_form::end_relative ? solve_end_relative(r, count, dg, hint)
                                           : solve_power_law(d);
  } else if (q_.w2 == 0) {
    t = clamp(inverse_boxcox(d, q_.w1, q_.p1), t_switch_, t_median);
  } else if (near_median) {
    t = solve_inner(median_residual{q_, mid_, delta}, d, t_seam_, t_median, count, dg, hint);
  } else if (inner_ == inner_form::central) {
    t = solve_inner(central_residual{q_, c1_, d}, d, t_switch_, t_seam_, count, dg, hint);
  } else {
    t = solve_inner(inner_residual{q_, d, ratio1_, ratio2_}, d, t_switch_, t_seam_, count, dg, hint);
  }
  if (evaluations) *evaluations = count;
  if (slope) *slope = scale_ == 1 ? dg : NAN;  // a scaled slope is formed anew
  return t;
}

void side_solver::stage(double d, double r, double hint, staged& s) const {
  s = {d, r, hint, NAN, INFINITY, {}};
  const double ds = d * scale_;
  if (std::isnan(hint) || !(std::fabs(ds) <= DBL_MAX)) return;
  const double delta = ds - median_;
  const bool near_median = relative_to_median_ && delta >= delta_seam_;
  // the closed forms and the power law are left to solve()
  if (at_or_below(-delta) || q_.w1 == 0 || q_.w2 == 0) return;
  const bool outer = outer_ != outer_form::none && ds < d_switch_ && !near_median;
  if (outer) {
    const double rs = r * scale_;
    if (outer_ != outer_form::end_relative || !(rs > 0)) return;
    // as solve_end_relative() takes the answer from its grid
    if (!(hint > grid_floor && hint < t_switch_)) return;
    const double at = static_cast<double>(floor_index(hint / grid_step)) * grid_step;
    if (!(at >= grid_floor && at + grid_step <= t_switch_)) return;
    s.at = at;
    s.top = t_switch_ - end_form_margin;
    s.at_node = end_residual{q_, c1_, rs, ratio2_}(at);
    return;
  }
  const double lo = near_median ? t_seam_ : t_switch_, hi = near_median ? t_median : t_seam_;
  // the cell of finish_on_grid's first case
  const double bottom = lo >= grid_floor ? lo : grid_floor;
  if (!(hint > bottom && hint < hi)) return;
  const double at = static_cast<double>(floor_index(hint / grid_step)) * grid_step;
  if (!(at >= bottom && at + grid_step <= hi)) return;
  s.at = at;
  if (near_median) {
    s.at_node = median_residual{q_, mid_, delta}(at);
  } else if (inner_ == inner_form::central) {
    s.at_node = central_residual{q_, c1_, ds}(at);
  } else {
    s.at_node = inner_residual{q_, ds, ratio1_, ratio2_}(at);
  }
}

double side_solver::finish(const staged& s, int* evaluations, double* slope) const {
  if (!std::isnan(s.at)) {
    const node_step to_root = expansion_step(s.at_node);
    if (short_of_next_node(s.at_node, to_root, grid_step)) {
      const double step = clamp(to_root.step, 0, grid_step);
      if (s.at + step <= s.top) {
        if (evaluations) *evaluations = 1;
        if (slope) *slope = scale_ == 1 ? slope_from(s.at_node, step) : NAN;
        return s.at + step;
      }
    }
  }
  return solve(s.d, s.r, evaluations, slope, s.hint);
}

template <class Residual>
double side_solver::solve_inner(const Residual& exact, double d, double lo, double hi,
                                int& count, double& slope, double hint) const {
  const counted<Residual> residual{exact, count};
  if (!std::isnan(hint)) {
    const double t = finish_on_grid(residual, lo, hi, hint, slope);
    if (!std::isnan(t)) return t;
  }
  const double guess = start(d);
  bracket b = {lo, hi, {}, false};
  return b.lo > -INFINITY ? solve_in(residual, b, guess, slope)
                          : solve_below(residual, b, guess, slope);
}

double side_solver::start(double d) const {

  // Near the median, start from T's second-order expansion in z = logit(u)
  // there.  Farther out: both terms of T increase with t, and solving for
  // one of them with the other held at its median value gives a t at or
  // below the root.  Where the near term's is the closer, solving for that
  // term once more, with the other at that t, gives the start (a t at or
  // above the root); else the far term's bound is the start.
  double guess;
  const double z = logit_guess(d - median_);
  if (z > logit_guess_limit) {
    guess = z - std::log1p(std::exp(z));  // log u from its logit
  } else {
    const double by_near = inverse_boxcox(d + far_mid_, q_.w1, q_.p1);
    const double by_far = log1mexp(inverse_boxcox(near_mid_ - d, q_.w2, q_.p2));
    // (false for NaN, from a negative weight, and where the far term alone
    // cannot reach d on this side)
    if (by_far > by_near && by_far <= t_median) {
      guess = by_far;
    } else {
      guess = by_near;
      if (guess > -DBL_MAX && guess < t_median)
        guess = inverse_boxcox(d + weighted_boxcox(q_.w2, log1mexp(guess), q_.p2), q_.w1,
                               q_.p1);
    }
  }

  return guess;
}

double side_solver::solve_end_relative(double r, int& count, double& slope, double hint) const {
  if (!(r > 0)) return -INFINITY;
  const end_residual exact{q_, c1_, r, ratio2_};
  const counted<end_residual> residual{exact, count};
  if (q_.w2 == 0) return clamp(std::log(r / c1_) / q_.p1, -INFINITY, t_switch_);

  // Deep in the tail T - T(0) is about c1 e^(p1 t) + w2 e^t: neither term
  // may exceed r, and the first alone gives a guess within a cell or two of
  // the root once e^((1 - p1) t) is far below an ulp.  fmin passes over a
  // NaN from a negative c1.
  double guess = std::log(r / c1_) / q_.p1;
  if (q_.w2 > 0) guess = std::fmin(guess, std::log(r / q_.w2));

  const double t = finish_on_grid(residual, -INFINITY, t_switch_,
                                  std::isnan(hint) ? guess : hint, slope);
  if (t <= t_switch_ - end_form_margin) return t;

  bracket b = {-INFINITY, t_switch_, {}, false};
  const value at_top = residual(b.hi);
  if (b.take(b.hi, at_top)) {
    slope = trusted_slope(b);
    return b.lo;
  }

  return solve_below(residual, b, guess, slope);
}

double side_solver::solve_unscaled(double d, int& count) const {
  if (form_.w1 == 0) return clamp(log1mexp(inverse_boxcox(-d, form_.w2, form_.p2)), -INFINITY, t_median);
  if (form_.w2 == 0) return clamp(inverse_boxcox(d, form_.w1, form_.p1), -INFINITY, t_median);
  const counted<inner_residual> residual{inner_residual{form_, d, normal_or_nan(form_.w1 / form_.p1), normal_or_nan(form_.w2 / form_.p2)}, count};
  bracket b = {-INFINITY, t_median, {}, false};
  double slope;
  return solve_below(residual, b, inverse_boxcox(d, form_.w1, form_.p1), slope);
}

double side_solver::solve_power_law(double d) const {
  const double t = (std::log(-d) - log_scale_) / q_.p1;
  return t < t_switch_ ? t : t_switch_;
}

// The guide's nodes: z = logit(u) from 0 down in steps of at most
// guide_logit_step, and fewer than that times |p| for the larger exponent,
// so that the powers e^(p t) change by at most e^0.16 from node to node and
// the interpolation keeps its accuracy; down to guide_lowest_logit where the
// nodes allow.  Central values lie above central_logit.
constexpr double guide_logit_step = 0.15625;  // 40 / 256
constexpr double guide_power_step = 0.05;
constexpr double guide_lowest_logit = -40;
constexpr double central_logit = -6;
constexpr long values_per_node = 8;
constexpr long min_guide_nodes = 257;
constexpr long max_guide_nodes = 8193;
// Nodes in one bucket beyond which they are halved rather than scanned.
constexpr int scanned_nodes = 4;

int guide::node_count(const side_solver& side, long values, double& step) {
  const qform& q = side.q_;
  const double spread = std::fmax(1, std::fmax(std::fabs(q.p1), std::fabs(q.p2)));
  step = std::fmin(guide_logit_step, guide_power_step / spread);
  if (!(step > 0)) step = guide_logit_step;  // exponents of Inf: a guide of no use, but sound
  const long affordable = std::max(min_guide_nodes, values / values_per_node);
  long nodes = std::min(max_guide_nodes, affordable);
  const double enough = 1 + std::ceil(-guide_lowest_logit / step);
  if (enough < nodes) nodes = static_cast<long>(enough);
  return static_cast<int>(nodes);
}

std::size_t guide::bytes_for(const side_solver& side, long values) {
  double step;
  const std::size_t nodes = node_count(side, values, step);
  const std::size_t ints = buckets_per_node * nodes + 1;
  // T, then the pieces, then the buckets rounded up to whole doubles, so
  // that tables placed after these stay aligned
  return nodes * (sizeof(double) + sizeof(piece)) +
         (ints * sizeof(int) + sizeof(double) - 1) / sizeof(double) * sizeof(double);
}

guide::guide(const side_solver& side, long values, void* room) : scale_(side.scale_) {
  double step;
  nodes_ = node_count(side, values, step);
  d_ = static_cast<double*>(room);
  pieces_ = reinterpret_cast<piece*>(d_ + nodes_);
  bucket_start_ = reinterpret_cast<int*>(pieces_ + nodes_);
  // A node's t, T, dt/dT and d2t/dT2; each piece joins two in turn.
  struct node {
    double t, d, slope, curve;
  };
  auto node_at = [&side, step, this](int j) {
    const double z = -step * (nodes_ - 1 - j);
    const double t = j == nodes_ - 1 ? t_median : -std::log1p(std::exp(-z));
    const value v = side.inner_ == side_solver::inner_form::central
                        ? central_residual{side.q_, side.c1_, 0}(t)
                        : inner_residual{side.q_, 0, side.ratio1_, side.ratio2_}(t);
    const double slope = 1 / v.dg;
    return node{t, v.g, slope, -v.d2g * slope * slope * slope};
  };
  node from = node_at(0);
  for (int j = 0; j < nodes_; ++j) {
    d_[j] = from.d;
    if (j + 1 == nodes_) {
      pieces_[j] = {from.t, 0, 0, 0, 0, 0, 0, 0};
      break;
    }
    const node to = node_at(j + 1);
    const double width = to.d - from.d;
    pieces_[j] = {from.t,          1 / width,
                  to.t - from.t,   width * from.slope,
                  width * to.slope, width * width * from.curve,
                  width * width * to.curve, 0};
    from = to;
  }
  const double above_central = -central_logit / step;  // nodes from z = -6 to the median
  central_ = above_central < nodes_ - 1 ? nodes_ - 1 - static_cast<int>(above_central) : 0;
  buckets_ = buckets_per_node * (nodes_ - central_);
  const double low = d_[central_], range = d_[nodes_ - 1] - low;
  bucket_scale_ = range > 0 ? buckets_ / range : 0;
  int j = central_;
  for (int b = 0; b <= buckets_; ++b) {
    const double start = low + b / bucket_scale_;
    while (j + 1 < nodes_ && d_[j + 1] <= start) ++j;
    bucket_start_[b] = j;
  }
}

int guide::node_below(double d, int lo, int hi) const {
  for (int length = hi - lo; length > 1;) {  // by halving, without branches
    const int half = length / 2;
    lo = d_[lo + half] <= d ? lo + half : lo;
    length -= half;
  }
  return lo;
}

double guide::guess(double d) const {
  d *= scale_;
  if (!(d >= d_[0] && d < d_[nodes_ - 1])) return NAN;
  int j;
  const double b = (d - d_[central_]) * bucket_scale_;
  if (b >= 0 && b < buckets_) {
    const int k = static_cast<int>(b), first = bucket_start_[k], last = bucket_start_[k + 1];
    if (last - first <= scanned_nodes) {
      j = first;
      while (d_[j + 1] <= d) ++j;  // a node or two, as a rule
    } else {
      j = node_below(d, first, last + 1);  // where T is flat
    }
  } else {
    j = node_below(d, 0, nodes_);
  }
  if (j >= nodes_ - 1) return NAN;
  // quintic Hermite interpolation of t(T) on [d_j, d_j+1]
  const piece& p = pieces_[j];
  const double s = (d - d_[j]) * p.inverse_width, s2 = s * s, s3 = s2 * s;
  const double h01 = s3 * (10 - s * (15 - 6 * s));
  const double h10 = s - s3 * (6 - s * (8 - 3 * s));
  const double h11 = -s3 * (4 - s * (7 - 3 * s));
  const double h20 = 0.5 * s2 - s3 * (1.5 - s * (1.5 - 0.5 * s));
  const double h21 = s3 * (0.5 - s * (1 - 0.5 * s));
  const double guess = p.t + h01 * p.rise + h10 * p.slope0 + h11 * p.slope1 +
                       h20 * p.curve0 + h21 * p.curve1;
  return std::isfinite(guess) ? guess : NAN;
}

}  // namespace qxe
