// The fitting objectives and their gradients (fitting.h), and the .Call
// routines that hand them to the R layer: one threaded call per evaluation.
#include "fitting.h"

#include <R_ext/Utils.h>

#include <algorithm>
#include <cstring>

#include "../parallel.h"
#include "arguments.h"
#include "qxengine.h"
#include "validity.h"

namespace qxe {

void form_jacobian(int family, const double* l, double J[form_size][max_parameters]) {
  for (int i = 0; i < form_size; ++i)
    for (int j = 0; j < max_parameters; ++j) J[i][j] = 0;
  J[0][0] = 1;  // a is the first parameter in every family
  switch (family) {
    case FMKL:  // (l1, 1/l2, l3, 1/l2, l4)
      J[1][1] = J[3][1] = -1 / (l[1] * l[1]);
      J[2][2] = 1;
      J[4][3] = 1;
      break;
    case RS:  // (l1, l3/l2, l3, l4/l2, l4)
      J[1][1] = -l[2] / (l[1] * l[1]);
      J[1][2] = 1 / l[1];
      J[2][2] = 1;
      J[3][1] = -l[3] / (l[1] * l[1]);
      J[3][3] = 1 / l[1];
      J[4][3] = 1;
      break;
    case FM5:  // (l1, (1-l5)/l2, l3, (1+l5)/l2, l4)
      J[1][1] = -(1 - l[4]) / (l[1] * l[1]);
      J[1][4] = -1 / l[1];
      J[2][2] = 1;
      J[3][1] = -(1 + l[4]) / (l[1] * l[1]);
      J[3][4] = 1 / l[1];
      J[4][3] = 1;
      break;
    default:  // VSK (alpha, beta(1-delta), lambda, beta delta, lambda)
      J[1][1] = 1 - l[2];
      J[1][2] = -l[1];
      J[2][3] = 1;
      J[3][1] = l[2];
      J[3][2] = l[1];
      J[4][3] = 1;
  }
}

// Below this |p l| the closed form (p l e^(p l) - expm1(p l))/p^2 cancels;
// the series l^2 sum_{n >= 2} (n - 1) x^(n - 2)/n!, x = p l, cut after its
// x^6 term, is then accurate to 1e-13.
constexpr double boxcox_series_limit = 0.05;

double boxcox_dp(double l, double p) {
  if (l == 0) return 0;
  if (l == -INFINITY) return p > 0 ? 1 / (p * p) : INFINITY;
  const double x = p * l;
  if (std::fabs(x) < boxcox_series_limit)
    return l * l *
           (1.0 / 2 + x * (1.0 / 3 + x * (1.0 / 8 + x * (1.0 / 30 + x * (1.0 / 144 +
                                                                         x * (1.0 / 840 + x / 5760))))));
  return (x * std::exp(x) - std::expm1(x)) / (p * p);
}

void quantile_gradient(const qform& q, double lu, double lv, double dq[form_size]) {
  dq[0] = 1;
  dq[1] = boxcox(lu, q.p1);
  dq[2] = q.w1 == 0 ? 0 : q.w1 * boxcox_dp(lu, q.p1);
  dq[3] = -boxcox(lv, q.p2);
  dq[4] = q.w2 == 0 ? 0 : -q.w2 * boxcox_dp(lv, q.p2);
}

// a b, with 0 where b is 0 whatever a is (a log at an end times a power
// that vanishes there).
static inline double times(double a, double b) { return b == 0 ? 0 : a * b; }

void log_density_gradient(const qform& q, const distribution::point& at, double g[form_size]) {
  const double log_dq = -at.log_f;
  // u^(p1 - 1)/Q' and (1 - u)^(p2 - 1)/Q': each term's share of Q', over w.
  const double r1 = std::exp(power_exponent(q.p1, at.lu) - log_dq);
  const double r2 = std::exp(power_exponent(q.p2, at.lv) - log_dq);
  g[0] = 0;
  g[1] = -r1;
  // An absent term (w = 0) has no exponent to move, though its weight may
  // have an infinite derivative where its power is unbounded.
  g[2] = q.w1 == 0 ? 0 : -q.w1 * times(at.lu, r1);
  g[3] = -r2;
  g[4] = q.w2 == 0 ? 0 : -q.w2 * times(at.lv, r2);
  if (at.lu == -INFINITY || at.lv == -INFINITY) return;  // u held at the end
  // Q''/Q' = (p1 - 1) w1 u^(p1 - 2)/Q' - (p2 - 1) w2 (1 - u)^(p2 - 2)/Q'
  const double curvature = times((q.p1 - 1) * r1 * std::exp(-at.lu), q.w1) -
                           times((q.p2 - 1) * r2 * std::exp(-at.lv), q.w2);
  double dq[form_size];
  quantile_gradient(q, at.lu, at.lv, dq);
  const double f = std::exp(at.log_f);
  for (int i = 0; i < form_size; ++i) g[i] += curvature * dq[i] * f;
}

double log_difference(const distribution::point& left, const distribution::point& right) {
  const double d = right.lu <= t_median ? right.lu + log1mexp(left.lu - right.lu)
                                        : left.lv + log1mexp(right.lv - left.lv);
  return std::isnan(d) ? -INFINITY : d;  // both points beyond the same end
}

}  // namespace qxe

namespace {

using qxe::distribution;
using qxe::form_size;

// Values per summation block.  Each block's sum is formed by one thread, and
// the blocks' sums are added in order on the calling thread, so that a value
// does not depend on the thread count.
constexpr std::int64_t summation_block = 512;

// Calls with fewer values than this stay on the calling thread, as for the
// distribution functions (routines.cpp).
constexpr std::int64_t min_threaded_values = 2000;

// Blocks between two checks for a user interrupt, per thread: about 30 ms.
constexpr std::int64_t blocks_between_checks = 128;

// The sums over [0, n) of the width terms that terms(begin, end, acc) adds
// to acc for the indices [begin, end), into total[0 .. width), a summation
// block at a time.  terms runs on worker threads: no R API.
template <class Terms>
void threaded_range_sum(R_xlen_t n, int width, double* total, const Terms& terms) {
  const std::int64_t blocks = (n + summation_block - 1) / summation_block;
  double* partial = reinterpret_cast<double*>(R_alloc(blocks > 0 ? blocks * width : 1, sizeof(double)));
  auto body = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t k = begin; k < end; ++k) {
      double* acc = partial + k * width;
      for (int j = 0; j < width; ++j) acc[j] = 0;
      const std::int64_t last = (k + 1) * summation_block < n ? (k + 1) * summation_block : n;
      terms(static_cast<R_xlen_t>(k * summation_block), static_cast<R_xlen_t>(last), acc);
    }
  };
  auto between = [] {
    if (qx_parallel::on_main_thread()) R_CheckUserInterrupt();
    return true;
  };
  const int threads = qx_parallel::threads_for(n, min_threaded_values);
  qx_parallel::for_blocks(blocks, threads, body, between, blocks_between_checks);
  for (int j = 0; j < width; ++j) total[j] = 0;
  for (std::int64_t k = 0; k < blocks; ++k)
    for (int j = 0; j < width; ++j) total[j] += partial[k * width + j];
}

// The same with the terms that term(i, acc) adds for each index i.
template <class Term>
void threaded_sum(R_xlen_t n, int width, double* total, const Term& term) {
  threaded_range_sum(n, width, total, [&](R_xlen_t begin, R_xlen_t end, double* acc) {
    for (R_xlen_t i = begin; i < end; ++i) term(i, acc);
  });
}

using qxe_arguments::family_of;
using qxe_arguments::is_flag;
using qxe_arguments::is_parameter_set;
using qxe_arguments::parameter_count;

bool is_doubles(SEXP x, R_xlen_t n) { return TYPEOF(x) == REALSXP && XLENGTH(x) == n; }

// c(value, gradient in the family's parameters) from the value and the
// gradient in the form's coordinates; the value alone without want_grad.
SEXP value_and_gradient(int family, const double* lambda, const double* sums, bool want_grad) {
  const int k = parameter_count(family);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, want_grad ? 1 + k : 1));
  double* o = REAL(out);
  o[0] = sums[0];
  if (want_grad) {
    double J[form_size][qxe::max_parameters];
    qxe::form_jacobian(family, lambda, J);
    for (int j = 0; j < k; ++j) {
      double s = 0;
      for (int i = 0; i < form_size; ++i)
        if (J[i][j] != 0) s += sums[1 + i] * J[i][j];
      o[1 + j] = s;
    }
  }
  UNPROTECT(1);
  return out;
}

// Adds weight times d log(F(right) - F(left)) to acc[1..5]: F at a point
// inside the support moves by -dQ f; at an end or beyond it, not at all.
void add_difference_gradient(const qxe::qform& q, double x_left, const distribution::point& left,
                             double x_right, const distribution::point& right,
                             double log_width, double weight, double* acc) {
  double dq[form_size];
  auto add = [&](double x, const distribution::point& at, double sign) {
    if (!std::isfinite(x) || at.lu == -INFINITY || at.lv == -INFINITY) return;
    qxe::quantile_gradient(q, at.lu, at.lv, dq);
    const double share = -sign * weight * std::exp(at.log_f - log_width);
    for (int i = 0; i < form_size; ++i) acc[1 + i] += share * dq[i];
  };
  add(x_right, right, 1);
  add(x_left, left, -1);
}

}  // namespace

SEXP qxe_form(SEXP param, SEXP lambda) {
  const int family = family_of(param);
  // Any parameter vector: the map is algebra, valid set or not.
  if (family < 0 || TYPEOF(lambda) != REALSXP || XLENGTH(lambda) != parameter_count(family))
    return R_NilValue;
  const qxe::qform q = qxe::make_qform(family, REAL(lambda));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, form_size));
  const double values[form_size] = {q.a, q.w1, q.p1, q.w2, q.p2};
  std::memcpy(REAL(out), values, sizeof values);
  UNPROTECT(1);
  return out;
}

SEXP qxe_log_dquantile(SEXP u, SEXP param, SEXP lambda) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(u) != REALSXP || !is_parameter_set(lambda, family)) return R_NilValue;
  const qxe::qform q = qxe::make_qform(family, REAL(lambda));
  const R_xlen_t n = XLENGTH(u);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const double v = REAL(u)[i];
    REAL(out)[i] = qxe::log_dquantile(q, std::log(v), std::log1p(-v));
  }
  UNPROTECT(1);
  return out;
}

SEXP qxe_support(SEXP param, SEXP lambda) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family)) return R_NilValue;
  const double* l = REAL(lambda);
  const qxe::qform q = qxe::make_qform(family, l);
  const int k = parameter_count(family);
  // Rows: the lower end Q(0) = a + w1 B(-Inf; p1), the upper end Q(1) =
  // a - w2 B(-Inf; p2); columns: the end, then its gradient.
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, 2, 1 + k));
  double* o = REAL(out);
  const double dp1 = q.w1 == 0 ? 0 : q.w1 * qxe::boxcox_dp(-INFINITY, q.p1);
  const double dp2 = q.w2 == 0 ? 0 : -q.w2 * qxe::boxcox_dp(-INFINITY, q.p2);
  double grad[2][form_size] = {{1, qxe::boxcox(-INFINITY, q.p1), dp1, 0, 0},
                               {1, 0, 0, -qxe::boxcox(-INFINITY, q.p2), dp2}};
  o[0] = qxe::quantile(q, -INFINITY, 0);
  o[1] = qxe::quantile(q, 0, -INFINITY);
  double J[form_size][qxe::max_parameters];
  qxe::form_jacobian(family, l, J);
  for (int e = 0; e < 2; ++e)
    for (int j = 0; j < k; ++j) {
      double s = 0;
      for (int i = 0; i < form_size; ++i)
        if (J[i][j] != 0) s += grad[e][i] * J[i][j];
      o[2 * (1 + j) + e] = s;
    }
  UNPROTECT(1);
  return out;
}

SEXP qxe_loglik(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP left, SEXP right, SEXP w_interval,
                SEXP want_grad) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(x) != REALSXP ||
      !is_doubles(w, XLENGTH(x)) || TYPEOF(left) != REALSXP || !is_doubles(right, XLENGTH(left)) ||
      !is_doubles(w_interval, XLENGTH(left)) || !is_flag(want_grad))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const R_xlen_t n = XLENGTH(x), m = XLENGTH(left);
  distribution dist(family, REAL(lambda));
  if (n + 2 * m >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(n + 2 * m), 1), n + 2 * m);
  const qxe::qform& q = dist.form();
  const double *xs = REAL(x), *ws = REAL(w), *ls = REAL(left), *rs = REAL(right),
               *wi = REAL(w_interval);
  const int width = grad ? 1 + form_size : 1;
  double exact[1 + form_size], interval[1 + form_size];
  if (grad) {
    threaded_sum(n, width, exact, [&](R_xlen_t i, double* acc) {
      const distribution::point at = dist.evaluate_guided(xs[i]);
      acc[0] += ws[i] * at.log_f;
      if (!std::isfinite(at.log_f)) return;
      double g[form_size];
      qxe::log_density_gradient(q, at, g);
      for (int j = 0; j < form_size; ++j) acc[1 + j] += ws[i] * g[j];
    });
  } else {
    // The value alone: log f a block of values at a time, solved in the
    // solver's two stages (as dqx), with the same answers as evaluate().
    threaded_range_sum(n, 1, exact, [&](R_xlen_t begin, R_xlen_t end, double* acc) {
      constexpr int block = distribution::block_values;
      double hints[block], log_f[block];
      for (R_xlen_t start = begin; start < end; start += block) {
        const int count = static_cast<int>(std::min<R_xlen_t>(block, end - start));
        for (int j = 0; j < count; ++j) hints[j] = dist.hint(xs[start + j]);
        dist.densities(xs + start, hints, count, true, log_f);
        for (int j = 0; j < count; ++j) acc[0] += ws[start + j] * log_f[j];
      }
    });
  }
  threaded_sum(m, width, interval, [&](R_xlen_t i, double* acc) {
    const distribution::point lo = dist.evaluate_guided(ls[i]), hi = dist.evaluate_guided(rs[i]);
    const double d = qxe::log_difference(lo, hi);
    acc[0] += wi[i] * d;
    if (grad && std::isfinite(d)) add_difference_gradient(q, ls[i], lo, rs[i], hi, d, wi[i], acc);
  });
  for (int j = 0; j < width; ++j) exact[j] += interval[j];
  return value_and_gradient(family, REAL(lambda), exact, grad);
}

SEXP qxe_spacings(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP want_grad) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(x) != REALSXP ||
      !is_doubles(w, XLENGTH(x)) || !is_flag(want_grad))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const R_xlen_t n = XLENGTH(x);
  distribution dist(family, REAL(lambda));
  if (n >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(n), 1), n);
  const qxe::qform& q = dist.form();
  const double *xs = REAL(x), *ws = REAL(w);
  // Every point once; then the n + 1 spacings between them, with the ends
  // of the line beyond the first and last.
  distribution::point* at =
      reinterpret_cast<distribution::point*>(R_alloc(n + 2, sizeof(distribution::point)));
  at[0] = dist.evaluate(-INFINITY);
  at[n + 1] = dist.evaluate(INFINITY);
  const int width = grad ? 1 + form_size : 1;
  // A tied value's further weight falls on its density, as a spacing of
  // zero width between copies of one value would.
  double ties[1 + form_size], spacings[1 + form_size];
  threaded_sum(n, width, ties, [&](R_xlen_t i, double* acc) {
    at[i + 1] = dist.evaluate_guided(xs[i]);
    const double extra = ws[i] - 1;
    if (extra == 0) return;
    acc[0] += extra * at[i + 1].log_f;
    if (!grad || !std::isfinite(at[i + 1].log_f)) return;
    double g[form_size];
    qxe::log_density_gradient(q, at[i + 1], g);
    for (int j = 0; j < form_size; ++j) acc[1 + j] += extra * g[j];
  });
  threaded_sum(n + 1, width, spacings, [&](R_xlen_t i, double* acc) {
    const double d = qxe::log_difference(at[i], at[i + 1]);
    acc[0] += d;
    const double x_left = i == 0 ? -INFINITY : xs[i - 1], x_right = i == n ? INFINITY : xs[i];
    if (grad && std::isfinite(d)) add_difference_gradient(q, x_left, at[i], x_right, at[i + 1], d, 1, acc);
  });
  for (int j = 0; j < width; ++j) ties[j] += spacings[j];
  return value_and_gradient(family, REAL(lambda), ties, grad);
}

SEXP qxe_qls(SEXP param, SEXP lambda, SEXP x, SEXP u, SEXP w, SEXP want_grad) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(x) != REALSXP ||
      !is_doubles(u, XLENGTH(x)) || !is_doubles(w, XLENGTH(x)) || !is_flag(want_grad))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const qxe::qform q = qxe::make_qform(family, REAL(lambda));
  const double *xs = REAL(x), *us = REAL(u), *ws = REAL(w);
  const int width = grad ? 1 + form_size : 1;
  double sums[1 + form_size];
  threaded_sum(XLENGTH(x), width, sums, [&](R_xlen_t i, double* acc) {
    const double lu = std::log(us[i]), lv = std::log1p(-us[i]);
    const double r = xs[i] - qxe::quantile(q, lu, lv);
    acc[0] += ws[i] * r * r;
    if (!grad) return;
    double dq[form_size];
    qxe::quantile_gradient(q, lu, lv, dq);
    for (int j = 0; j < form_size; ++j) acc[1 + j] -= 2 * ws[i] * r * dq[j];
  });
  return value_and_gradient(family, REAL(lambda), sums, grad);
}

// The distances of the probability-transformed sample from uniform, as
// sums over the sorted distinct values with coefficients c1, c2 from the R
// layer (which adds the constants):
//   kind 0 (Anderson-Darling) sum c1 log u + c2 log(1 - u);
//   kind 1 (Cramer-von Mises) sum c1 u^2 - c2 u;
//   kind 2 (Kolmogorov-Smirnov) max of c1 - u and u - c2.
SEXP qxe_distance(SEXP param, SEXP lambda, SEXP x, SEXP kind, SEXP c1, SEXP c2, SEXP want_grad) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(x) != REALSXP ||
      !is_doubles(c1, XLENGTH(x)) || !is_doubles(c2, XLENGTH(x)) || TYPEOF(kind) != INTSXP ||
      XLENGTH(kind) != 1 || !is_flag(want_grad))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const int k = INTEGER(kind)[0];
  const R_xlen_t n = XLENGTH(x);
  distribution dist(family, REAL(lambda));
  if (n >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(n), 1), n);
  const qxe::qform& q = dist.form();
  const double *xs = REAL(x), *a = REAL(c1), *b = REAL(c2);
  const int width = grad ? 1 + form_size : 1;
  double sums[1 + form_size];
  // d u = -dQ f at a point inside the support, 0 at or beyond an end.
  auto du = [&](const distribution::point& at, double* d) {
    const bool inside = at.lu != -INFINITY && at.lv != -INFINITY;
    if (inside) qxe::quantile_gradient(q, at.lu, at.lv, d);
    const double f = inside ? std::exp(at.log_f) : 0;
    for (int j = 0; j < form_size; ++j) d[j] = inside ? -d[j] * f : 0;
  };
  if (k == 2) {
    // The largest gap, and its gradient, found on the calling thread.
    double best = -INFINITY, dbest[form_size] = {0, 0, 0, 0, 0};
    for (R_xlen_t i = 0; i < n; ++i) {
      const distribution::point at = dist.evaluate_guided(xs[i]);
      const double u = std::exp(at.lu);
      const double below = a[i] - u, above = u - b[i];
      const double gap = below > above ? below : above;
      if (gap > best) {
        best = gap;
        if (grad) {
          du(at, dbest);
          if (below > above)
            for (int j = 0; j < form_size; ++j) dbest[j] = -dbest[j];
        }
      }
    }
    sums[0] = best;
    for (int j = 0; j < form_size; ++j) sums[1 + j] = dbest[j];
    return value_and_gradient(family, REAL(lambda), sums, grad);
  }
  threaded_sum(n, width, sums, [&](R_xlen_t i, double* acc) {
    const distribution::point at = dist.evaluate_guided(xs[i]);
    double d[form_size], scale;
    if (k == 0) {
      acc[0] += a[i] * at.lu + b[i] * at.lv;
      if (!grad || at.lu == -INFINITY || at.lv == -INFINITY) return;
      du(at, d);
      // d log u = du/u, d log(1 - u) = -du/(1 - u)
      scale = a[i] * std::exp(-at.lu) - b[i] * std::exp(-at.lv);
    } else {
      const double u = std::exp(at.lu);
      acc[0] += a[i] * u * u - b[i] * u;
      if (!grad) return;
      du(at, d);
      scale = 2 * a[i] * u - b[i];
    }
    for (int j = 0; j < form_size; ++j) acc[1 + j] += scale * d[j];
  });
  return value_and_gradient(family, REAL(lambda), sums, grad);
}
