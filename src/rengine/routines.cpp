// The .Call routines: argument checks and R objects on the calling thread,
// then one plain loop over the values with no R API inside it.
#include "qxengine.h"

#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "distribution.h"

namespace {

using qxe::distribution;

// The family code, checked against the length of lambda.  Rf_error is
// called before any C++ object exists.
int checked_family(SEXP family, SEXP lambda) {
  if (TYPEOF(family) != INTSXP || XLENGTH(family) != 1)
    Rf_error("'family' must be a single integer");
  const int code = INTEGER(family)[0];
  if (code < qxe::FMKL || code > qxe::VSK) Rf_error("'family' must be 0, 1, 2 or 3");
  const R_xlen_t want = code == qxe::FM5 ? 5 : 4;
  if (TYPEOF(lambda) != REALSXP || XLENGTH(lambda) != want)
    Rf_error("'lambda' must be a double vector of length %d", static_cast<int>(want));
  return code;
}

bool checked_flag(SEXP flag, const char* name) {
  if (TYPEOF(flag) != LGLSXP || XLENGTH(flag) != 1 || LOGICAL(flag)[0] == NA_LOGICAL)
    Rf_error("'%s' must be TRUE or FALSE", name);
  return LOGICAL(flag)[0] != 0;
}

void check_doubles(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP) Rf_error("'%s' must be a double vector", name);
}

// A result vector shaped like x (names, dim and the rest).
SEXP result_like(SEXP x) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(x)));
  SHALLOW_DUPLICATE_ATTRIB(out, x);
  UNPROTECT(1);
  return out;
}

// Applies f to every index of [0, n).  The body must not touch the R API.
template <class F>
void for_each_value(R_xlen_t n, const F& f) {
  for (R_xlen_t i = 0; i < n; ++i) f(i);
}

}  // namespace

SEXP qxe_probability(SEXP q, SEXP family, SEXP lambda, SEXP lower_tail, SEXP log_p) {
  const int code = checked_family(family, lambda);
  check_doubles(q, "q");
  const bool lower = checked_flag(lower_tail, "lower.tail");
  const bool logp = checked_flag(log_p, "log.p");
  SEXP out = PROTECT(result_like(q));
  const double* x = REAL(q);
  double* p = REAL(out);
  const distribution dist(code, REAL(lambda));
  for_each_value(XLENGTH(q), [&](R_xlen_t i) { p[i] = dist.probability(x[i], lower, logp); });
  UNPROTECT(1);
  return out;
}

SEXP qxe_density(SEXP x, SEXP family, SEXP lambda, SEXP give_log) {
  const int code = checked_family(family, lambda);
  check_doubles(x, "x");
  const bool lg = checked_flag(give_log, "log");
  SEXP out = PROTECT(result_like(x));
  const double* xs = REAL(x);
  double* f = REAL(out);
  const distribution dist(code, REAL(lambda));
  for_each_value(XLENGTH(x), [&](R_xlen_t i) { f[i] = dist.density(xs[i], lg); });
  UNPROTECT(1);
  return out;
}

SEXP qxe_quantile(SEXP p, SEXP family, SEXP lambda, SEXP lower_tail, SEXP log_p) {
  const int code = checked_family(family, lambda);
  check_doubles(p, "p");
  const bool lower = checked_flag(lower_tail, "lower.tail");
  const bool logp = checked_flag(log_p, "log.p");
  SEXP out = PROTECT(result_like(p));
  const double* ps = REAL(p);
  double* x = REAL(out);
  const R_xlen_t n = XLENGTH(p);
  bool produced_nan = false;
  for (R_xlen_t i = 0; i < n && !produced_nan; ++i)
    produced_nan = !std::isnan(ps[i]) && !distribution::valid_probability(ps[i], logp);
  const distribution dist(code, REAL(lambda));
  for_each_value(n, [&](R_xlen_t i) {
    const bool valid = std::isnan(ps[i]) || distribution::valid_probability(ps[i], logp);
    x[i] = valid ? dist.quantile(ps[i], lower, logp) : NAN;
  });
  if (produced_nan) Rf_warning("NaNs produced");
  UNPROTECT(1);
  return out;
}

SEXP qxe_random(SEXP n, SEXP family, SEXP lambda) {
  const int code = checked_family(family, lambda);
  if (TYPEOF(n) != REALSXP || XLENGTH(n) != 1 || !(REAL(n)[0] >= 0) ||
      REAL(n)[0] > R_XLEN_T_MAX)
    Rf_error("'n' must be a single non-negative number");
  const R_xlen_t count = static_cast<R_xlen_t>(REAL(n)[0]);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  double* x = REAL(out);
  // The uniforms come from R's generator on this thread, as runif draws
  // them, so that set.seed reproduces a sample.
  GetRNGstate();
  for (R_xlen_t i = 0; i < count; ++i) x[i] = unif_rand();
  PutRNGstate();
  const distribution dist(code, REAL(lambda));
  for_each_value(count, [&](R_xlen_t i) { x[i] = dist.quantile_of(x[i]); });
  UNPROTECT(1);
  return out;
}

extern "C" attribute_visible void R_init_qxengine(DllInfo* dll) {
  static const R_CallMethodDef routines[] = {
      {"qxe_probability", reinterpret_cast<DL_FUNC>(&qxe_probability), 5},
      {"qxe_density", reinterpret_cast<DL_FUNC>(&qxe_density), 4},
      {"qxe_quantile", reinterpret_cast<DL_FUNC>(&qxe_quantile), 5},
      {"qxe_random", reinterpret_cast<DL_FUNC>(&qxe_random), 3},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
