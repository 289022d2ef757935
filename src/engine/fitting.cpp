// The fitting objectives and their gradients (fitting.h), and the .Call
// routines that hand them to the R layer: one threaded call per evaluation.
#include "fitting.h"

#include <R_ext/Utils.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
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

// threaded_range_sum's sums on the calling thread alone, block by block and
// added in the same order: the same value to the last bit.  For a call that
// shares parameter sets, not values, out over the threads (qxe_objective_sets).
template <class Terms>
void serial_range_sum(R_xlen_t n, int width, double* total, const Terms& terms) {
  for (int j = 0; j < width; ++j) total[j] = 0;
  double acc[1 + form_size];
  for (R_xlen_t begin = 0; begin < n; begin += summation_block) {
    for (int j = 0; j < width; ++j) acc[j] = 0;
    terms(begin, std::min<R_xlen_t>(n, begin + summation_block), acc);
    for (int j = 0; j < width; ++j) total[j] += acc[j];
  }
}

// The two ways of summing, as objects the objectives take: across the
// threads (one parameter set) or on this thread (one of many sets).
struct threaded_summer {
  template <class Terms>
  void range(R_xlen_t n, int width, double* total, const Terms& terms) const {
    threaded_range_sum(n, width, total, terms);
  }
  template <class Term>
  void each(R_xlen_t n, int width, double* total, const Term& term) const {
    threaded_sum(n, width, total, term);
  }
};
struct serial_summer {
  template <class Terms>
  void range(R_xlen_t n, int width, double* total, const Terms& terms) const {
    serial_range_sum(n, width, total, terms);
  }
  template <class Term>
  void each(R_xlen_t n, int width, double* total, const Term& term) const {
    serial_range_sum(n, width, total, [&](R_xlen_t begin, R_xlen_t end, double* acc) {
      for (R_xlen_t i = begin; i < end; ++i) term(i, acc);
    });
  }
};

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


// ---- The objectives' sums, for one parameter set ------------------------------
// Each takes its summer (threaded_summer for a call on one set, serial_summer
// for one set of many), and fills out[0] with the value and, with grad,
// out[1..5] with its gradient in the form's coordinates.

// Exact values x with weights w, and intervals (left, right] with weights wi.
struct likelihood_data {
  const double *x, *w, *left, *right, *wi;
  R_xlen_t n, m;
};

// The extreme exact values whose gradient terms are taken on the support's
// ends, where the optimiser holds them (a pinned sub-problem): the lowest
// value's (first) and the highest's (last) on Q(0) and Q(1), their values
// still those of the data.
struct held_extremes {
  bool lower = false, upper = false;
};

template <class Sum>
void loglik_sums(const distribution& dist, const likelihood_data& d, bool grad, const Sum& sum,
                 double* out, held_extremes held = held_extremes()) {
  const qxe::qform& q = dist.form();
  const int width = grad ? 1 + form_size : 1;
  double interval[1 + form_size];
  if (grad) {
    // The ends' values, solved as data values are.  (Rounding in Q(0) or
    // Q(1) may put one just outside the support, where its term is
    // skipped, as for a value there.)
    const double lower_end = qxe::quantile(q, -INFINITY, 0), upper_end = qxe::quantile(q, 0, -INFINITY);
    sum.each(d.n, width, out, [&](R_xlen_t i, double* acc) {
      const distribution::point at = dist.evaluate_guided(d.x[i]);
      acc[0] += d.w[i] * at.log_f;
      // (where the data have one value, the upper end holds it)
      const bool on_upper = held.upper && i == d.n - 1, on_lower = held.lower && i == 0;
      const distribution::point held_at =
          on_upper ? dist.evaluate_guided(upper_end) : on_lower ? dist.evaluate_guided(lower_end) : at;
      if (!std::isfinite(held_at.log_f)) return;
      double g[form_size];
      qxe::log_density_gradient(q, held_at, g);
      for (int j = 0; j < form_size; ++j) acc[1 + j] += d.w[i] * g[j];
    });
  } else {
    // The value alone: log f a block of values at a time, solved in the
    // solver's two stages (as dqx), with the same answers as evaluate().
    sum.range(d.n, 1, out, [&](R_xlen_t begin, R_xlen_t end, double* acc) {
      constexpr int block = distribution::block_values;
      double hints[block], log_f[block];
      for (R_xlen_t start = begin; start < end; start += block) {
        const int count = static_cast<int>(std::min<R_xlen_t>(block, end - start));
        for (int j = 0; j < count; ++j) hints[j] = dist.hint(d.x[start + j]);
        dist.densities(d.x + start, hints, count, true, log_f);
        for (int j = 0; j < count; ++j) acc[0] += d.w[start + j] * log_f[j];
      }
    });
  }
  sum.each(d.m, width, interval, [&](R_xlen_t i, double* acc) {
    const distribution::point lo = dist.evaluate_guided(d.left[i]),
                              hi = dist.evaluate_guided(d.right[i]);
    const double diff = qxe::log_difference(lo, hi);
    acc[0] += d.wi[i] * diff;
    if (grad && std::isfinite(diff))
      add_difference_gradient(q, d.left[i], lo, d.right[i], hi, diff, d.wi[i], acc);
  });
  for (int j = 0; j < width; ++j) out[j] += interval[j];
}

// The spacings' value alone, in one pass on this thread: the sums of
// qxe_spacings (its ties, then its spacings), block by block in its order.
double spacings_value(const distribution& dist, const double* x, const double* w, R_xlen_t n) {
  double ties = 0, spacings = 0, tie_block = 0, spacing_block = 0;
  distribution::point before = dist.evaluate(-INFINITY);
  for (R_xlen_t i = 0; i <= n; ++i) {
    const distribution::point at = i < n ? dist.evaluate_guided(x[i]) : dist.evaluate(INFINITY);
    if (i < n && w[i] - 1 != 0) tie_block += (w[i] - 1) * at.log_f;
    spacing_block += qxe::log_difference(before, at);
    before = at;
    const bool block_ends = (i + 1) % summation_block == 0;
    if (i < n && (block_ends || i == n - 1)) {
      ties += tie_block;
      tie_block = 0;
    }
    if (block_ends || i == n) {
      spacings += spacing_block;
      spacing_block = 0;
    }
  }
  return ties + spacings;
}

// Quantile least squares.  With positions u, value i is one term
// w_i (x_i - Q(u_i))^2.  Without (u null), the weights are counts of tied
// values, and value i stands for the ranks ranks[i-1] + 1 .. ranks[i] of
// the sample of N = ranks[n-1] values, each with its own plotting position
// (k - 1/2)/N, as the tied values themselves would: the same objective as
// for the sample written out, without writing it out.
struct qls_data {
  const double *x, *w, *u;
  const std::int64_t* ranks;
  R_xlen_t n;
};

// Ranks are summed one by one in pieces of at most this many ...
constexpr std::int64_t explicit_ranks = 16;
// ... and a longer piece by a discrete Gauss rule of rank_rule_nodes nodes
// where at least rule_distance times its length in ranks lies between it
// and each end of (0, 1), else in halves.  The summand is analytic but at
// u = 0 and 1, which then lie at least 5 half-lengths from the piece's
// centre: the rule's error is about rho^-16 ~ 1e-16 of the summand (rho =
// 5 + sqrt(24), the ellipse of analyticity), and a tie of R ranks costs
// O(log R) evaluations.  (rule_distance 4 would give 1e-20 for twice the
// pieces.)
constexpr int rank_rule_nodes = 8;
constexpr std::int64_t rule_distance = 2;

// The eigenvalues d of the symmetric tridiagonal matrix with diagonal d
// and off-diagonal e[0 .. n-2], and the first components z of its
// normalised eigenvectors (z the first row of the identity on entry): the
// implicit QL iterations with Wilkinson's shift.
void tridiagonal_eigen(double* d, double* e, double* z, int n) {
  e[n - 1] = 0;
  for (int l = 0; l < n; ++l) {
    for (int iteration = 0; iteration < 60; ++iteration) {
      int m = l;
      for (; m < n - 1; ++m)
        if (std::fabs(e[m]) <= DBL_EPSILON * (std::fabs(d[m]) + std::fabs(d[m + 1]))) break;
      if (m == l) break;
      double g = (d[l + 1] - d[l]) / (2 * e[l]);
      double r = std::hypot(g, 1.0);
      g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
      double s = 1, c = 1, p = 0;
      int i = m - 1;
      for (; i >= l; --i) {
        double f = s * e[i];
        const double b = c * e[i];
        r = std::hypot(f, g);
        e[i + 1] = r;
        if (r == 0) {
          d[i + 1] -= p;
          e[m] = 0;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        f = z[i + 1];
        z[i + 1] = s * z[i] + c * f;
        z[i] = c * z[i] - s * f;
      }
      if (r == 0 && i >= l) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0;
    }
  }
}

// The Gauss rule of rank_rule_nodes nodes for sums over the L > nodes
// points 0 .. L-1 (Golub and Welsch, from the recurrence of the discrete
// Chebyshev polynomials, on the scale (t - (L-1)/2)/L): exact for
// polynomials of degree below twice the nodes.
void discrete_gauss_rule(std::int64_t points, double* node, double* weight) {
  constexpr int m = rank_rule_nodes;
  const double L = static_cast<double>(points);
  double d[m], e[m], z[m];
  for (int i = 0; i < m; ++i) {
    d[i] = 0;
    z[i] = i == 0 ? 1 : 0;
    const double k = i + 1, r = k / L;
    e[i] = std::sqrt(k * k * (1 - r) * (1 + r) / (4 * (4 * k * k - 1)));
  }
  tridiagonal_eigen(d, e, z, m);
  for (int i = 0; i < m; ++i) {
    node[i] = (L - 1) / 2 + L * d[i];
    weight[i] = L * z[i] * z[i];
  }
}

// The rules last formed on this thread, by their count of points: the
// pieces of a tie are the same at every evaluation, so a fit forms each
// rule once.  (Plain values in static storage, nothing to destroy; a rule
// is the same whether formed now or taken from here.)
struct formed_rule {
  std::int64_t points;  // 0: none yet
  double node[rank_rule_nodes], weight[rank_rule_nodes];
};
constexpr int formed_rules = 256;
thread_local formed_rule rule_store[formed_rules];

const formed_rule& rule_for(std::int64_t points) {
  formed_rule& r = rule_store[points % formed_rules];
  if (r.points != points) {
    discrete_gauss_rule(points, r.node, r.weight);
    r.points = points;
  }
  return r;
}

// term(lu, lv, weight) at the plotting positions of ranks first .. last of
// N, their sum through rules where they are smooth (see rule_distance).
template <class Term>
void sum_ranks(std::int64_t first, std::int64_t last, std::int64_t N, const Term& term) {
  const std::int64_t L = last - first + 1;
  const double total = static_cast<double>(N);
  if (L <= explicit_ranks) {
    for (std::int64_t k = first; k <= last; ++k) {
      const double u = (static_cast<double>(k) - 0.5) / total;
      term(std::log(u), std::log1p(-u), 1.0);
    }
    return;
  }
  if (std::min(first - 1, N - last) >= rule_distance * L) {
    const formed_rule& rule = rule_for(L);
    for (int i = 0; i < rank_rule_nodes; ++i) {
      const double u = (static_cast<double>(first) - 0.5 + rule.node[i]) / total;
      term(std::log(u), std::log1p(-u), rule.weight[i]);
    }
    return;
  }
  const std::int64_t middle = first + L / 2;
  sum_ranks(first, middle - 1, N, term);
  sum_ranks(middle, last, N, term);
}

// The cumulative counts of whole-number weights, or null where a weight
// is not a whole number or the total exceeds what doubles count exactly.
const std::int64_t* qls_ranks(const double* w, R_xlen_t n) {
  constexpr double most = 9007199254740992.0;  // 2^53
  std::int64_t* ranks = reinterpret_cast<std::int64_t*>(R_alloc(n > 0 ? n : 1, sizeof(std::int64_t)));
  double total = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!(w[i] >= 0) || w[i] != std::floor(w[i])) return nullptr;
    total += w[i];
    if (total > most) return nullptr;
    ranks[i] = static_cast<std::int64_t>(total);
  }
  return ranks;
}

template <class Sum>
void qls_sums(const qxe::qform& q, const qls_data& d, bool grad, const Sum& sum, double* out) {
  const int width = grad ? 1 + form_size : 1;
  const std::int64_t N = d.n > 0 && d.ranks ? d.ranks[d.n - 1] : 0;
  sum.each(d.n, width, out, [&](R_xlen_t i, double* acc) {
    const double x = d.x[i];
    auto term = [&](double lu, double lv, double weight) {
      const double r = x - qxe::quantile(q, lu, lv);
      acc[0] += weight * r * r;
      if (!grad) return;
      double dq[form_size];
      qxe::quantile_gradient(q, lu, lv, dq);
      for (int j = 0; j < form_size; ++j) acc[1 + j] -= 2 * weight * r * dq[j];
    };
    if (d.u) {
      term(std::log(d.u[i]), std::log1p(-d.u[i]), d.w[i]);
    } else {
      const std::int64_t first = i == 0 ? 1 : d.ranks[i - 1] + 1;
      if (d.ranks[i] >= first) sum_ranks(first, d.ranks[i], N, term);
    }
  });
}

// The distances of the probability-transformed sample from uniform, as
// sums over the sorted distinct values with coefficients c1, c2 and
// offsets o1, o2 from the R layer (which adds the constants):
//   kind 0 (Anderson-Darling) sum c1 (log u - o1) + c2 (log(1 - u) - o2);
//   kind 1 (Cramer-von Mises) sum c1 (u - c2)^2;
//   kind 2 (Kolmogorov-Smirnov) max of c1 - u and u - c2.
// The offsets are the logs at each value's own plotting position, where
// the two terms' first-order changes cancel: each term is then as small as
// the fit's misfit there, and the sum keeps its digits where the plain
// sums, of the order of the sample size squared, would cancel against the
// constant down to a statistic of order 1.
struct distance_data {
  const double *x, *c1, *c2, *o1, *o2;
  R_xlen_t n;
  int kind;
};

template <class Sum>
void distance_sums(const distribution& dist, const distance_data& d, bool grad, const Sum& sum,
                   double* out) {
  const qxe::qform& q = dist.form();
  const int width = grad ? 1 + form_size : 1;
  const double *a = d.c1, *b = d.c2;
  // d u = -dQ f at a point inside the support, 0 at or beyond an end.
  auto du = [&](const distribution::point& at, double* g) {
    const bool inside = at.lu != -INFINITY && at.lv != -INFINITY;
    if (inside) qxe::quantile_gradient(q, at.lu, at.lv, g);
    const double f = inside ? std::exp(at.log_f) : 0;
    for (int j = 0; j < form_size; ++j) g[j] = inside ? -g[j] * f : 0;
  };
  if (d.kind == 2) {
    // The largest gap, and its gradient, found on the calling thread.
    double best = -INFINITY, dbest[form_size] = {0, 0, 0, 0, 0};
    for (R_xlen_t i = 0; i < d.n; ++i) {
      const distribution::point at = dist.evaluate_guided(d.x[i]);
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
    out[0] = best;
    for (int j = 0; j < form_size && grad; ++j) out[1 + j] = dbest[j];
    return;
  }
  sum.each(d.n, width, out, [&](R_xlen_t i, double* acc) {
    const distribution::point at = dist.evaluate_guided(d.x[i]);
    double g[form_size], scale;
    if (d.kind == 0) {
      acc[0] += a[i] * (at.lu - d.o1[i]) + b[i] * (at.lv - d.o2[i]);
      if (!grad || at.lu == -INFINITY || at.lv == -INFINITY) return;
      du(at, g);
      // d log u = du/u, d log(1 - u) = -du/(1 - u)
      scale = a[i] * std::exp(-at.lu) - b[i] * std::exp(-at.lv);
    } else {
      const double r = std::exp(at.lu) - b[i];
      acc[0] += a[i] * r * r;
      if (!grad) return;
      du(at, g);
      scale = 2 * a[i] * r;
    }
    for (int j = 0; j < form_size; ++j) acc[1 + j] += scale * g[j];
  });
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

// The likelihood (and its gradient) of .Call arguments, or R_NULL where they
// are not a parameter set and fit data; `held` as loglik_sums takes it.
static SEXP loglik_of(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP left, SEXP right,
                      SEXP w_interval, bool grad, held_extremes held) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(x) != REALSXP ||
      !is_doubles(w, XLENGTH(x)) || TYPEOF(left) != REALSXP || !is_doubles(right, XLENGTH(left)) ||
      !is_doubles(w_interval, XLENGTH(left)))
    return R_NilValue;
  const likelihood_data d{REAL(x), REAL(w), REAL(left), REAL(right), REAL(w_interval),
                          XLENGTH(x), XLENGTH(left)};
  distribution dist(family, REAL(lambda));
  if (d.n + 2 * d.m >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(d.n + 2 * d.m), 1), d.n + 2 * d.m);
  double sums[1 + form_size];
  loglik_sums(dist, d, grad, threaded_summer(), sums, held);
  return value_and_gradient(family, REAL(lambda), sums, grad);
}

SEXP qxe_loglik(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP left, SEXP right, SEXP w_interval,
                SEXP want_grad) {
  if (!is_flag(want_grad)) return R_NilValue;
  return loglik_of(param, lambda, x, w, left, right, w_interval, LOGICAL(want_grad)[0],
                   held_extremes());
}

SEXP qxe_loglik_held(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP left, SEXP right,
                     SEXP w_interval, SEXP held_sides) {
  if (TYPEOF(held_sides) != INTSXP) return R_NilValue;
  held_extremes held;
  for (R_xlen_t k = 0; k < XLENGTH(held_sides); ++k) {
    const int side = INTEGER(held_sides)[k];
    if (side != 1 && side != 2) return R_NilValue;
    (side == 1 ? held.lower : held.upper) = true;
  }
  return loglik_of(param, lambda, x, w, left, right, w_interval, true, held);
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
      !(Rf_isNull(u) || is_doubles(u, XLENGTH(x))) || !is_doubles(w, XLENGTH(x)) ||
      !is_flag(want_grad))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const R_xlen_t n = XLENGTH(x);
  qls_data d{REAL(x), REAL(w), Rf_isNull(u) ? nullptr : REAL(u), nullptr, n};
  if (!d.u && !(d.ranks = qls_ranks(d.w, n))) return R_NilValue;
  double sums[1 + form_size];
  qls_sums(qxe::make_qform(family, REAL(lambda)), d, grad, threaded_summer(), sums);
  return value_and_gradient(family, REAL(lambda), sums, grad);
}

// The distances (distance_data above), with their gradients.
SEXP qxe_distance(SEXP param, SEXP lambda, SEXP x, SEXP kind, SEXP c1, SEXP c2, SEXP o1, SEXP o2,
                  SEXP want_grad) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(x) != REALSXP ||
      !is_doubles(c1, XLENGTH(x)) || !is_doubles(c2, XLENGTH(x)) || !is_doubles(o1, XLENGTH(x)) ||
      !is_doubles(o2, XLENGTH(x)) || TYPEOF(kind) != INTSXP || XLENGTH(kind) != 1 ||
      !is_flag(want_grad))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const distance_data d{REAL(x), REAL(c1), REAL(c2), REAL(o1), REAL(o2), XLENGTH(x),
                        INTEGER(kind)[0]};
  distribution dist(family, REAL(lambda));
  if (d.n >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(d.n), 1), d.n);
  double sums[1 + form_size];
  distance_sums(dist, d, grad, threaded_summer(), sums);
  return value_and_gradient(family, REAL(lambda), sums, grad);
}

namespace {

// Methods of qxe_objective_sets, as the R layer codes them.
enum objective_method { ML = 0, SPACINGS = 1, QLS = 2, DISTANCE = 3 };

// Whether the support of q satisfies the feasible set's bounds
// (lower, upper, lower end may equal lower, upper end may equal upper):
// Q(0) < lower and Q(1) > upper, or equal where the bound is an exact value.
bool covers_bounds(const qxe::qform& q, const double* bounds) {
  const double lo = qxe::quantile(q, -INFINITY, 0), hi = qxe::quantile(q, 0, -INFINITY);
  return (lo < bounds[0] || (bounds[2] != 0 && lo == bounds[0])) &&
         (hi > bounds[1] || (bounds[3] != 0 && hi == bounds[1]));
}

// Sets between two checks for a user interrupt, per thread: about this
// many data values' work.
constexpr std::int64_t set_values_between_checks = 65536;

}  // namespace

// The objective's value at each of many parameter sets (the columns of
// lambdas), for the coarse pass: the sets are shared out over the threads,
// each summed on its thread exactly as the one-set routine sums it, so that
// every value is that routine's to the last bit.  data by method:
//   ML        list(x, w, left, right, w_interval)
//   SPACINGS  list(x, w)
//   QLS       list(x, u or NULL, w, bounds)
//   DISTANCE  list(x, c1, c2, o1, o2, kind, bounds)
// with bounds = (lower, upper, lower exact, upper exact) of the feasible set.
// A set that is no parameter set, or (QLS, DISTANCE) whose support leaves
// out data, gives NaN.
SEXP qxe_objective_sets(SEXP param, SEXP lambdas, SEXP method, SEXP data) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(lambdas) != REALSXP || TYPEOF(method) != INTSXP ||
      XLENGTH(method) != 1 || TYPEOF(data) != VECSXP)
    return R_NilValue;
  const int k = parameter_count(family);
  const int how = INTEGER(method)[0];
  if (XLENGTH(lambdas) % k != 0) return R_NilValue;
  const R_xlen_t sets = XLENGTH(lambdas) / k;
  static const int lengths[] = {5, 2, 4, 7};
  if (how < ML || how > DISTANCE || XLENGTH(data) != lengths[how]) return R_NilValue;
  auto item = [&](int i) { return VECTOR_ELT(data, i); };
  SEXP x = item(0);
  if (TYPEOF(x) != REALSXP) return R_NilValue;
  const R_xlen_t n = XLENGTH(x);
  likelihood_data ml{};
  qls_data ls{};
  distance_data dd{};
  const double* bounds = nullptr;
  R_xlen_t cost = n;  // values per set
  switch (how) {
    case ML:
      if (!is_doubles(item(1), n) || TYPEOF(item(2)) != REALSXP ||
          !is_doubles(item(3), XLENGTH(item(2))) || !is_doubles(item(4), XLENGTH(item(2))))
        return R_NilValue;
      ml = {REAL(x), REAL(item(1)), REAL(item(2)), REAL(item(3)), REAL(item(4)), n,
            XLENGTH(item(2))};
      cost += 2 * ml.m;
      break;
    case SPACINGS:
      if (!is_doubles(item(1), n)) return R_NilValue;
      break;
    case QLS:
      if (!(Rf_isNull(item(1)) || is_doubles(item(1), n)) || !is_doubles(item(2), n) ||
          !is_doubles(item(3), 4))
        return R_NilValue;
      ls = {REAL(x), REAL(item(2)), Rf_isNull(item(1)) ? nullptr : REAL(item(1)), nullptr, n};
      if (!ls.u && !(ls.ranks = qls_ranks(ls.w, n))) return R_NilValue;
      bounds = REAL(item(3));
      break;
    default:
      if (!is_doubles(item(1), n) || !is_doubles(item(2), n) || !is_doubles(item(3), n) ||
          !is_doubles(item(4), n) || TYPEOF(item(5)) != INTSXP || XLENGTH(item(5)) != 1 ||
          !is_doubles(item(6), 4))
        return R_NilValue;
      dd = {REAL(x), REAL(item(1)), REAL(item(2)), REAL(item(3)), REAL(item(4)), n,
            INTEGER(item(5))[0]};
      bounds = REAL(item(6));
  }
  const double* w = how == SPACINGS ? REAL(item(1)) : nullptr;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, sets));
  double* value = REAL(out);
  const double* all = REAL(lambdas);
  const serial_summer serial;
  auto body = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t s = begin; s < end; ++s) {
      const double* l = all + s * k;
      value[s] = NAN;
      if (!qxe::valid_parameters(family, l)) continue;
      double sums[1 + form_size];
      if (how == QLS) {
        const qxe::qform q = qxe::make_qform(family, l);
        if (!covers_bounds(q, bounds)) continue;
        qls_sums(q, ls, false, serial, sums);
        value[s] = sums[0];
        continue;
      }
      const distribution dist(family, l);
      switch (how) {
        case ML: loglik_sums(dist, ml, false, serial, sums); break;
        case SPACINGS: sums[0] = spacings_value(dist, REAL(x), w, n); break;
        default:
          if (!covers_bounds(dist.form(), bounds)) continue;
          distance_sums(dist, dd, false, serial, sums);
      }
      value[s] = sums[0];
    }
  };
  auto between = [] {
    if (qx_parallel::on_main_thread()) R_CheckUserInterrupt();
    return true;
  };
  const std::int64_t per_set = cost > 0 ? cost : 1;
  const int threads = std::min<std::int64_t>(
      sets, qx_parallel::threads_for(sets * per_set, min_threaded_values));
  const std::int64_t check_every = std::max<std::int64_t>(1, set_values_between_checks / per_set);
  qx_parallel::for_blocks(sets, threads < 1 ? 1 : threads, body, between, check_every);
  UNPROTECT(1);
  return out;
}

SEXP qxe_coarse_shapes(SEXP param, SEXP units, SEXP u) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(units) != REALSXP || TYPEOF(u) != REALSXP) return R_NilValue;
  const int k = parameter_count(family);
  if (XLENGTH(units) % k != 0) return R_NilValue;
  const R_xlen_t sets = XLENGTH(units) / k, m = XLENGTH(u);
  const double* us = REAL(u);
  for (R_xlen_t i = 0; i < m; ++i)
    if (!(us[i] >= 0 && us[i] <= 1)) return R_NilValue;
  // Rows: valid (1 or 0), Q(0), Q(1), whether each end's density is finite
  // (its term absent or its exponent 1 or more), then Q at u; NaN below the
  // first row of a set that is not valid.
  const R_xlen_t rows = 5 + m;
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(sets)));
  double* o = REAL(out);
  for (R_xlen_t s = 0; s < sets; ++s) {
    const double* l = REAL(units) + s * k;
    double* col = o + s * rows;
    const bool valid = qxe::valid_parameters(family, l);
    col[0] = valid ? 1 : 0;
    for (R_xlen_t r = 1; r < rows; ++r) col[r] = NAN;
    if (!valid) continue;
    const distribution dist(family, l);
    const qxe::qform& q = dist.form();
    col[1] = qxe::quantile(q, -INFINITY, 0);  // as qxe_support gives the ends
    col[2] = qxe::quantile(q, 0, -INFINITY);
    col[3] = q.w1 == 0 || q.p1 >= 1;
    col[4] = q.w2 == 0 || q.p2 >= 1;
    for (R_xlen_t i = 0; i < m; ++i) col[5 + i] = dist.quantile(us[i], true, false);
  }
  UNPROTECT(1);
  return out;
}
