// The .Call routines: argument checks and R objects on the calling thread,
// then one plain loop over the values with no R API inside it.
#include "qxengine.h"

#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include <R_ext/Utils.h>

#include <cmath>
#include <cstring>

#include "../parallel.h"
#include "distribution.h"
#include "validity.h"

namespace {

using qxe::distribution;

// The arguments are taken only in the form that the R layer's checks
// produce; anything else gives NULL, and the R layer then checks the
// arguments itself, with messages that name them, and calls again.  So a
// call with ordinary arguments costs one R-level check of nothing.

// The family named by param ("fmkl", "rs", "fm5", "vsk"), or -1.
int family_of(SEXP param) {
  if (TYPEOF(param) != STRSXP || XLENGTH(param) != 1) return -1;
  static const char* const names[] = {"fmkl", "rs", "fm5", "vsk"};
  const char* name = CHAR(STRING_ELT(param, 0));
  for (int code = qxe::FMKL; code <= qxe::VSK; ++code)
    if (std::strcmp(name, names[code]) == 0) return code;
  return -1;
}

bool is_parameter_vector(SEXP lambda, int family) {
  return TYPEOF(lambda) == REALSXP && XLENGTH(lambda) == (family == qxe::FM5 ? 5 : 4);
}

bool is_parameter_set(SEXP lambda, int family) {
  return is_parameter_vector(lambda, family) && qxe::valid_parameters(family, REAL(lambda));
}

bool is_flag(SEXP flag) {
  return TYPEOF(flag) == LGLSXP && XLENGTH(flag) == 1 && LOGICAL(flag)[0] != NA_LOGICAL;
}

// A result vector shaped like x (names, dim and the rest).
SEXP result_like(SEXP x) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(x)));
  SHALLOW_DUPLICATE_ATTRIB(out, x);
  UNPROTECT(1);
  return out;
}

// Calls with fewer values stay on the calling thread: below this, starting
// threads costs more than they save (as for the module's entry points).
constexpr std::int64_t min_threaded_values = 2000;

// Applies f to every index of [0, n), on as many threads as are in force.
// f runs on worker threads, so it must not touch the R API; every index is
// written by exactly one call, so the results do not depend on the thread
// count.  Between chunks the calling thread, alone, checks for a user
// interrupt, which leaves by longjmp: nothing here has a destructor, and
// the result vector is R's to reclaim.
template <class F>
void for_each_value(R_xlen_t n, const F& f) {
  const int threads = qx_parallel::threads_for(n, min_threaded_values);
  auto body = [&f](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) f(static_cast<R_xlen_t>(i));
  };
  auto between = [] {
    if (qx_parallel::on_main_thread()) R_CheckUserInterrupt();
    return true;
  };
  qx_parallel::for_blocks(n, threads, body, between);
}

// A result shaped like x whose every value is of(the value of x there).
template <class F>
SEXP map_values(SEXP x, const F& of) {
  SEXP out = PROTECT(result_like(x));
  const double* in = REAL(x);
  double* result = REAL(out);
  for_each_value(XLENGTH(x), [&](R_xlen_t i) { result[i] = of(in[i]); });
  UNPROTECT(1);
  return out;
}

}  // namespace

SEXP qxe_probability(SEXP q, SEXP param, SEXP lambda, SEXP lower_tail, SEXP log_p) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(q) != REALSXP || !is_parameter_set(lambda, family) ||
      !is_flag(lower_tail) || !is_flag(log_p))
    return R_NilValue;
  const bool lower = LOGICAL(lower_tail)[0], logp = LOGICAL(log_p)[0];
  const distribution dist(family, REAL(lambda), XLENGTH(q) >= qxe::tabulate_from);
  return map_values(q, [&](double x) { return dist.probability(x, lower, logp); });
}

SEXP qxe_density(SEXP x, SEXP param, SEXP lambda, SEXP give_log) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(x) != REALSXP || !is_parameter_set(lambda, family) ||
      !is_flag(give_log))
    return R_NilValue;
  const bool lg = LOGICAL(give_log)[0];
  const distribution dist(family, REAL(lambda), XLENGTH(x) >= qxe::tabulate_from);
  return map_values(x, [&](double value) { return dist.density(value, lg); });
}

SEXP qxe_quantile(SEXP p, SEXP param, SEXP lambda, SEXP lower_tail, SEXP log_p) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(p) != REALSXP || !is_parameter_set(lambda, family) ||
      !is_flag(lower_tail) || !is_flag(log_p))
    return R_NilValue;
  const bool lower = LOGICAL(lower_tail)[0], logp = LOGICAL(log_p)[0];
  const double* ps = REAL(p);
  const R_xlen_t n = XLENGTH(p);
  bool produced_nan = false;
  for (R_xlen_t i = 0; i < n && !produced_nan; ++i)
    produced_nan = !std::isnan(ps[i]) && !distribution::valid_probability(ps[i], logp);
  const distribution dist(family, REAL(lambda));
  SEXP out = PROTECT(map_values(p, [&](double prob) {
    const bool valid = std::isnan(prob) || distribution::valid_probability(prob, logp);
    return valid ? dist.quantile(prob, lower, logp) : NAN;
  }));
  if (produced_nan) Rf_warning("NaNs produced");
  UNPROTECT(1);
  return out;
}

SEXP qxe_random(SEXP n, SEXP param, SEXP lambda) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_set(lambda, family) || TYPEOF(n) != REALSXP ||
      XLENGTH(n) != 1 || !(REAL(n)[0] >= 0) || !(REAL(n)[0] <= R_XLEN_T_MAX))
    return R_NilValue;
  const R_xlen_t count = static_cast<R_xlen_t>(REAL(n)[0]);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  double* x = REAL(out);
  // The uniforms come from R's generator on this thread, as runif draws
  // them, so that set.seed reproduces a sample.
  GetRNGstate();
  for (R_xlen_t i = 0; i < count; ++i) x[i] = unif_rand();
  PutRNGstate();
  const distribution dist(family, REAL(lambda));
  for_each_value(count, [&](R_xlen_t i) { x[i] = dist.quantile_of(x[i]); });
  UNPROTECT(1);
  return out;
}

SEXP qxe_threads() { return Rf_ScalarInteger(qx_parallel::configured_threads()); }

SEXP qxe_valid(SEXP lambda, SEXP param) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_vector(lambda, family)) return R_NilValue;
  return Rf_ScalarLogical(qxe::valid_parameters(family, REAL(lambda)));
}

// The common form (a, w1, p1, w2, p2) of any parameter vector of the
// family's length, valid or not: the fitting code solves for shapes and
// checks validity afterwards.
SEXP qxe_form(SEXP lambda, SEXP param) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_vector(lambda, family)) return R_NilValue;
  const qxe::qform q = qxe::make_qform(family, REAL(lambda));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 5));
  double* f = REAL(out);
  f[0] = q.a;
  f[1] = q.w1;
  f[2] = q.p1;
  f[3] = q.w2;
  f[4] = q.p2;
  UNPROTECT(1);
  return out;
}

// log Q'(u) for u in [0, 1] (NaN outside) of a parameter set: 1 - u is
// exact where u is near 1, so log1p(-u) loses nothing there.
SEXP qxe_log_dquantile(SEXP u, SEXP lambda, SEXP param) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(u) != REALSXP || !is_parameter_set(lambda, family))
    return R_NilValue;
  const qxe::qform q = qxe::make_qform(family, REAL(lambda));
  return map_values(u, [&](double p) {
    if (std::isnan(p) || p < 0 || p > 1) return static_cast<double>(NAN);
    return qxe::log_dquantile(q, std::log(p), std::log1p(-p));
  });
}

extern "C" attribute_visible void R_init_qxengine(DllInfo* dll) {
  static const R_CallMethodDef routines[] = {
      {"qxe_probability", reinterpret_cast<DL_FUNC>(&qxe_probability), 5},
      {"qxe_density", reinterpret_cast<DL_FUNC>(&qxe_density), 4},
      {"qxe_quantile", reinterpret_cast<DL_FUNC>(&qxe_quantile), 5},
      {"qxe_random", reinterpret_cast<DL_FUNC>(&qxe_random), 3},
      {"qxe_valid", reinterpret_cast<DL_FUNC>(&qxe_valid), 2},
      {"qxe_threads", reinterpret_cast<DL_FUNC>(&qxe_threads), 0},
      // the common form and log Q', for the moment and L-moment fits
      {"qxe_form", reinterpret_cast<DL_FUNC>(&qxe_form), 2},
      {"qxe_log_dquantile", reinterpret_cast<DL_FUNC>(&qxe_log_dquantile), 3},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
