// The quantile function of every parameterisation in one form,
//
//   Q(u) = a + w1 g(u; p1) - w2 g(1 - u; p2),   g(s; p) = (s^p - 1)/p  (log s at p = 0),
//
// evaluated from ls = log(s), so that neither tail forms 1 - u where u is tiny:
// g(s; p) = B(log s; p) with B(l; p) = expm1(p l)/p.  The maps from the
// parameters:
//   FMKL (l1, 1/l2, l3, 1/l2, l4)          RS  (l1, l3/l2, l3, l4/l2, l4)
//   FM5  (l1, (1-l5)/l2, l3, (1+l5)/l2, l4) VSK (alpha, beta(1-delta), lambda, beta delta, lambda)
// A term whose weight is 0 is absent, so it puts no 0 * Inf at an end.
#ifndef QXDIST_ENGINE_QFORM_H
#define QXDIST_ENGINE_QFORM_H

#include <cfloat>
#include <cmath>

namespace qxe {

enum family_code { FMKL = 0, RS = 1, FM5 = 2, VSK = 3 };

struct qform {
  double a;       // location: Q is formed as a + T(u)
  double w1, p1;  // the term in u, which governs the lower tail
  double w2, p2;  // the term in 1 - u, which governs the upper tail
  // w2/p2 - w1/p1, formed from the parameters themselves so that it is 0
  // exactly where the two are equal (RS, and symmetric shapes); NaN where
  // not known.  With it, T = (w1/p1)(u^p1 - (1-u)^p2) - gap ((1-u)^p2 - 1):
  // for positive exponents the constants of the two terms then cancel
  // before rounding, not after (see the solver's central form).
  double gap = NAN;
};

inline qform make_qform(int family, const double* l) {
  switch (family) {
    case FMKL:  // gap = (l3 - l4) / (l2 l3 l4)
      return {l[0], 1 / l[1], l[2], 1 / l[1], l[3], (l[2] - l[3]) / l[2] / l[3] / l[1]};
    case RS:  // both terms are u^p / l2 - 1 / l2
      return {l[0], l[2] / l[1], l[2], l[3] / l[1], l[3], 0};
    case FM5:  // gap = ((1 + l5) l3 - (1 - l5) l4) / (l2 l3 l4): the products keep
               // their digits where one weight is tiny (l5 near 1 or -1)
      return {l[0], (1 - l[4]) / l[1], l[2], (1 + l[4]) / l[1], l[3],
              ((1 + l[4]) * l[2] - (1 - l[4]) * l[3]) / l[2] / l[3] / l[1]};
    default:  // gap = beta (2 delta - 1) / lambda
      return {l[0], l[1] * (1 - l[2]), l[3], l[1] * l[2], l[3], l[1] * (2 * l[2] - 1) / l[3]};
  }
}

// The same distribution seen from the other end: Q~(u) = -Q(1 - u).  The
// upper tail of Q is the lower tail of Q~, so one lower-tail solver serves
// both sides.
inline qform mirrored(const qform& q) { return {-q.a, q.w2, q.p2, q.w1, q.p1, -q.gap}; }

// log(1 - exp(l)) for l <= 0, accurate on both sides of -log 2.
inline double log1mexp(double l) {
  return l > -M_LN2 ? std::log(-std::expm1(l)) : std::log1p(-std::exp(l));
}

// Below this size p l is formed with less than full precision (or is 0),
// and B(l; p) is its limit l to far better than an ulp.
constexpr double tiny_product = DBL_MIN * 0x1p53;

// B(l; p) = expm1(p l)/p, with its limit l for an exponent of any size down
// to the smallest subnormal.
inline double boxcox(double l, double p) {
  if (p == 0) return l;
  const double pl = p * l;
  if (std::fabs(pl) < tiny_product) return l;
  return std::expm1(pl) / p;
}

// w B(l; p) without premature overflow: where exp(p l) overflows but the
// product with the weight need not, it is taken on the log scale (the -1 of
// expm1 is then far below an ulp).
// exp(p l) may be formed up to this p l: far from overflow (709.78), and
// far enough out that the -1 of expm1 lies below an ulp (e^-700 << 2^-52).
constexpr double largest_power_exponent = 700;

inline double weighted_boxcox(double w, double l, double p) {
  if (w == 0) return 0;
  if (p == 0) return w * l;
  if (l == -INFINITY && p > 0) return -(w / p);  // the end, where 1/p may overflow
  const double pl = p * l;
  if (pl > largest_power_exponent) return std::copysign(std::exp(pl + std::log(std::fabs(w / p))), w / p);
  return w * boxcox(l, p);
}

// T(u) = Q(u) - a from lu = log u and lv = log(1 - u).
inline double shape_part(const qform& q, double lu, double lv) {
  return weighted_boxcox(q.w1, lu, q.p1) - weighted_boxcox(q.w2, lv, q.p2);
}

// Weights are scaled by this power of 2 where both terms of T overflow
// with one sign although their difference need not (weights near the
// largest doubles with large exponents): terms up to 2^1536 are then formed.
constexpr double overflow_scale = 0x1p-512;

// T where shape_part() gives Inf - Inf: the terms at overflow_scale.
inline double shape_part_scaled(const qform& q, double lu, double lv) {
  return (weighted_boxcox(q.w1 * overflow_scale, lu, q.p1) -
          weighted_boxcox(q.w2 * overflow_scale, lv, q.p2)) / overflow_scale;
}

inline double quantile(const qform& q, double lu, double lv) {
  return q.a + shape_part(q, lu, lv);
}

// log |w| + e, the log of one term of Q' (e the log of its power); -Inf for
// an absent term.
inline double log_term(double w, double e) {
  return w == 0 ? -INFINITY : std::log(std::fabs(w)) + e;
}

// (p - 1) l for the power s^(p - 1) = exp((p - 1) l); at p = 1 the power is
// 1 even at s = 0, where l = -Inf.
inline double power_exponent(double p, double l) { return p == 1 ? 0 : (p - 1) * l; }

// log Q'(u) from lu and lv: Q'(u) = w1 u^(p1-1) + w2 (1-u)^(p2-1), summed on
// the log scale so that neither term overflows.  A negative weight (allowed
// where the other term dominates) is subtracted.
inline double log_dquantile(const qform& q, double lu, double lv) {
  const double e1 = log_term(q.w1, power_exponent(q.p1, lu));
  const double e2 = log_term(q.w2, power_exponent(q.p2, lv));
  const double m = e1 > e2 ? e1 : e2;
  if (m == -INFINITY) return -INFINITY;
  if (m == INFINITY) return INFINITY;
  const double s1 = q.w1 < 0 ? -1 : 1, s2 = q.w2 < 0 ? -1 : 1;
  return m + std::log(s1 * std::exp(e1 - m) + s2 * std::exp(e2 - m));
}

// The lower end of the support relative to a, T(0): -w1/p1 for p1 > 0, 0
// without a lower term, -Inf for p1 <= 0 (w1 > 0 in every valid parameter
// set with p1 <= 0).  Formed as Q(0) is, so that the two agree to the bit.
inline double lower_end(const qform& q) { return weighted_boxcox(q.w1, -INFINITY, q.p1); }

}  // namespace qxe

#endif
