// The regression log-likelihood and its gradient (regression.h): one
// threaded call per evaluation, every row under the one standard member.
#include "regression.h"

#include <R_ext/Utils.h>

#include <cmath>
#include <cstdint>

#include "../parallel.h"
#include "arguments.h"
#include "distribution.h"
#include "fitting.h"

namespace {

using qxe::distribution;
using qxe::form_size;

// Rows per summation block: each block's sums are formed by one thread and
// added in order on the calling thread, so a value does not depend on the
// thread count.
constexpr std::int64_t rows_per_block = 512;
// Fewer rows stay on the calling thread, as for the one-sample objectives.
constexpr std::int64_t min_threaded_rows = 2000;
// Blocks between two checks for a user interrupt, per thread.
constexpr std::int64_t blocks_between_checks = 128;

bool is_doubles(SEXP v, R_xlen_t n) { return TYPEOF(v) == REALSXP && XLENGTH(v) == n; }

bool is_matrix_of_rows(SEXP m, R_xlen_t n) {
  return TYPEOF(m) == REALSXP && Rf_isMatrix(m) && Rf_nrows(m) == n;
}

// What one evaluation reads: the rows' data and the coefficients.
struct design {
  R_xlen_t n;
  int p, q;
  const double *x, *z, *offset, *beta, *gamma, *left, *right, *w;
  double location(R_xlen_t i) const {
    double s = offset[i];
    for (int j = 0; j < p; ++j) s += x[i + j * n] * beta[j];
    return s;
  }
  double log_scale(R_xlen_t i) const {
    double s = 0;
    for (int j = 0; j < q; ++j) s += z[i + j * n] * gamma[j];
    return s;
  }
};

// Layout of a block's sums: value, d/dbeta (p), d/dgamma (q), d/dform (5).
struct layout {
  int p, q;
  int width() const { return 1 + p + q + form_size; }
  int form() const { return 1 + p + q; }
};

// Adds row i's term (and its gradient when grad) to acc.  Runs on worker
// threads: no R API.
void add_row(const design& d, const layout& at, const distribution& dist, bool grad,
             R_xlen_t i, double* acc) {
  const double wi = d.w[i];
  if (wi == 0) return;
  const double l1 = d.location(i), log_s = d.log_scale(i), s = std::exp(log_s);
  const qxe::qform& q = dist.form();
  double da = 0, dlog_s = 0, dform[form_size] = {0, 0, 0, 0, 0};
  if (d.left[i] == d.right[i]) {
    const double t = (d.left[i] - l1) / s;
    const distribution::point pt = dist.evaluate_guided(t);
    acc[0] += wi * (pt.log_f - log_s);
    if (!grad || !std::isfinite(pt.log_f)) return;
    qxe::log_density_gradient(q, pt, dform);
    da = dform[0];
    dlog_s = t * da - 1;
  } else {
    const double tl = (d.left[i] - l1) / s, tr = (d.right[i] - l1) / s;
    const distribution::point lo = dist.evaluate_guided(tl), hi = dist.evaluate_guided(tr);
    const double log_width = qxe::log_difference(lo, hi);
    acc[0] += wi * log_width;
    if (!grad || !std::isfinite(log_width)) return;
    // F at a point inside the support moves by -dQ f; at an end or beyond
    // it, not at all.
    auto add = [&](double t, const distribution::point& pt, double sign) {
      if (!std::isfinite(t) || pt.lu == -INFINITY || pt.lv == -INFINITY) return;
      double dq[form_size];
      qxe::quantile_gradient(q, pt.lu, pt.lv, dq);
      const double share = -sign * std::exp(pt.log_f - log_width);
      for (int k = 0; k < form_size; ++k) dform[k] += share * dq[k];
      da += share;  // dq[0] = 1
      dlog_s += share * t;
    };
    add(tr, hi, 1);
    add(tl, lo, -1);
  }
  for (int j = 0; j < d.p; ++j) acc[1 + j] += wi * d.x[i + j * d.n] * da / s;
  for (int j = 0; j < d.q; ++j) acc[1 + d.p + j] += wi * d.z[i + j * d.n] * dlog_s;
  for (int k = 1; k < form_size; ++k) acc[at.form() + k] += wi * dform[k];
}

}  // namespace

SEXP qxe_reg_loglik(SEXP param, SEXP member, SEXP x, SEXP z, SEXP offset, SEXP beta,
                    SEXP gamma, SEXP left, SEXP right, SEXP w, SEXP want_grad) {
  using namespace qxe_arguments;
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(member, family) || TYPEOF(left) != REALSXP ||
      !is_flag(want_grad))
    return R_NilValue;
  const R_xlen_t n = XLENGTH(left);
  if (!is_matrix_of_rows(x, n) || !is_matrix_of_rows(z, n) || !is_doubles(offset, n) ||
      !is_doubles(right, n) || !is_doubles(w, n) || TYPEOF(beta) != REALSXP ||
      TYPEOF(gamma) != REALSXP || XLENGTH(beta) != Rf_ncols(x) || XLENGTH(gamma) != Rf_ncols(z))
    return R_NilValue;
  const bool grad = LOGICAL(want_grad)[0];
  const design d{n, Rf_ncols(x), Rf_ncols(z), REAL(x), REAL(z), REAL(offset), REAL(beta),
                 REAL(gamma), REAL(left), REAL(right), REAL(w)};
  const layout at{d.p, d.q};
  distribution dist(family, REAL(member));
  if (2 * n >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(2 * n), 1), 2 * n);

  const int width = grad ? at.width() : 1;
  const std::int64_t blocks = (n + rows_per_block - 1) / rows_per_block;
  double* partial = reinterpret_cast<double*>(R_alloc(blocks > 0 ? blocks * width : 1, sizeof(double)));
  auto body = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t b = begin; b < end; ++b) {
      double* acc = partial + b * width;
      for (int j = 0; j < width; ++j) acc[j] = 0;
      const std::int64_t last = (b + 1) * rows_per_block < n ? (b + 1) * rows_per_block : n;
      for (std::int64_t i = b * rows_per_block; i < last; ++i)
        add_row(d, at, dist, grad, static_cast<R_xlen_t>(i), acc);
    }
  };
  auto between = [] {
    if (qx_parallel::on_main_thread()) R_CheckUserInterrupt();
    return true;
  };
  qx_parallel::for_blocks(blocks, qx_parallel::threads_for(n, min_threaded_rows), body, between,
                          blocks_between_checks);

  // The standard member's parameters: the form's gradient through its Jacobian.
  const int k = parameter_count(family);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, grad ? 1 + d.p + d.q + k : 1));
  double* o = REAL(out);
  double* sums = reinterpret_cast<double*>(R_alloc(width, sizeof(double)));
  for (int j = 0; j < width; ++j) sums[j] = 0;
  for (std::int64_t b = 0; b < blocks; ++b)
    for (int j = 0; j < width; ++j) sums[j] += partial[b * width + j];
  o[0] = sums[0];
  if (grad) {
    for (int j = 0; j < d.p + d.q; ++j) o[1 + j] = sums[1 + j];
    double J[form_size][qxe::max_parameters];
    qxe::form_jacobian(family, REAL(member), J);
    for (int j = 0; j < k; ++j) {
      double s = 0;
      for (int i = 1; i < form_size; ++i)
        if (J[i][j] != 0) s += sums[at.form() + i] * J[i][j];
      o[1 + d.p + d.q + j] = s;
    }
  }
  UNPROTECT(1);
  return out;
}
