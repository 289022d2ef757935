// The exact validity regions.  Q is non-decreasing on (0, 1) exactly when
// Q'(u) >= 0 there.  Every family has Q'(u) = s (w1 u^a + w2 (1 - u)^b) for
// constants s, w1, w2, a, b, so the conditions come from the signs of w1 and
// w2 and, where they differ, from the extreme values of u^a (1 - u)^(-b) on
// (0, 1).  Q' identically 0 (a point mass) does not count.
#include "validity.h"

#include <cmath>

#include "qform.h"

namespace qxe {
namespace {

double xlogx(double z) { return z == 0 ? 0 : z * std::log(z); }

// max over u in (0, 1) of u^p (1 - u)^q, for p, q >= 0, on the log scale.
double log_max_beta_kernel(double p, double q) { return xlogx(p) + xlogx(q) - xlogx(p + q); }

// RS: Q'(u) = (l3 u^(l3 - 1) + l4 (1 - u)^(l4 - 1)) / l2.
bool valid_rs(double l2, double l3, double l4) {
  if (l3 == 0 && l4 == 0) return false;
  if (l3 >= 0 && l4 >= 0) return l2 > 0;
  if (l3 <= 0 && l4 <= 0) return l2 < 0;
  // Opposite signs: the negative term must dominate everywhere, so l2 < 0.
  // For l3 < 0 < l4 that needs -l3 u^(l3 - 1) >= l4 (1 - u)^(l4 - 1) on
  // (0, 1): impossible for l4 < 1, and otherwise max u^(1 - l3) (1 - u)^(l4 - 1)
  // <= -l3 / l4.  The other case is its mirror image.
  if (l2 >= 0) return false;
  if (l3 < 0) return l4 >= 1 && log_max_beta_kernel(1 - l3, l4 - 1) <= std::log(-l3 / l4);
  return l3 >= 1 && log_max_beta_kernel(l3 - 1, 1 - l4) <= std::log(-l4 / l3);
}

// FM5: Q'(u) = ((1 - l5) u^(l3 - 1) + (1 + l5) (1 - u)^(l4 - 1)) / l2.
bool valid_fm5(double l2, double l3, double l4, double l5) {
  if (l2 == 0) return false;
  if (std::fabs(l5) <= 1) return l2 > 0;  // both weights >= 0, not both 0
  // One weight is negative; r < 1 is the ratio of the weights' sizes.
  const double r = (std::fabs(l5) - 1) / (std::fabs(l5) + 1);
  // pos and neg: exponents of the positive- and the negative-weight term.
  const double neg = l5 > 1 ? l3 - 1 : l4 - 1;
  const double pos = l5 > 1 ? l4 - 1 : l3 - 1;
  // l2 > 0: the positive term must dominate everywhere.  Its weight exceeds
  // the other's, so it does when t^pos >= 1 >= s^neg throughout; if pos > 0
  // it vanishes as t -> 0, and if neg < 0 the other term grows without bound.
  if (l2 > 0) return pos <= 0 && neg >= 0;
  // l2 < 0: the negative-weight term must dominate: max t^pos s^(-neg) <= r,
  // which is finite and below 1 only for pos > 0 > neg.
  return pos > 0 && neg < 0 && log_max_beta_kernel(pos, -neg) <= std::log(r);
}

bool in_region(int family, const double* l) {
  switch (family) {
    case FMKL: return l[1] > 0;
    case RS: return valid_rs(l[1], l[2], l[3]);
    case FM5: return valid_fm5(l[1], l[2], l[3], l[4]);
    default: return l[1] > 0 && ((l[2] >= 0 && l[2] <= 1) || l[3] == 1);
  }
}

}  // namespace

bool valid_parameters(int family, const double* l) {
  const int k = family == FM5 ? 5 : 4;
  for (int i = 0; i < k; ++i)
    if (!std::isfinite(l[i])) return false;
  if (!in_region(family, l)) return false;
  // A scale so small that the terms' weights overflow (l3/l2 > DBL_MAX, say)
  // cannot be computed in doubles.
  const qform q = make_qform(family, l);
  return std::isfinite(q.w1) && std::isfinite(q.w2);
}

}  // namespace qxe
