// The .Call routines: argument checks and R objects on the calling thread,
// then one plain loop over the values with no R API inside it.
#include "qxengine.h"

#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include <R_ext/Utils.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "../parallel.h"
#include "arguments.h"
#include "distribution.h"
#include "regression.h"
#include "validity.h"

namespace {

using qxe::distribution;

// The arguments are taken only in the form that the R layer's checks
// produce; anything else gives NULL, and the R layer then checks the
// arguments itself, with messages that name them, and calls again.  So a
// call with ordinary arguments costs one R-level check of nothing.

using qxe_arguments::family_of;
using qxe_arguments::is_flag;
using qxe_arguments::is_parameter_set;
using qxe_arguments::is_parameter_vector;

// A result vector shaped like x (names, dim and the rest).
SEXP result_like(SEXP x) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(x)));
  SHALLOW_DUPLICATE_ATTRIB(out, x);
  UNPROTECT(1);
  return out;
}

// Calls with fewer values stay on the calling thread (see parallel.h).
constexpr std::int64_t min_threaded_values = qx_parallel::default_min_threaded_values;

// Applies f to every index of [0, n), on as many threads as are in force.
// f runs on worker threads, so it must not touch the R API; every index is
// written by exactly one call, so the results do not depend on the thread
// count.  Between chunks the calling thread, alone, checks for a user
// interrupt, which leaves by longjmp: nothing here has a destructor, and
// the result vector is R's to reclaim.
template <class F>
void for_each_range(R_xlen_t n, const F& f) {
  const int threads = qx_parallel::threads_for(n, min_threaded_values);
  auto body = [&f](std::int64_t begin, std::int64_t end) {
    f(static_cast<R_xlen_t>(begin), static_cast<R_xlen_t>(end));
  };
  auto between = [] {
    if (qx_parallel::on_main_thread()) R_CheckUserInterrupt();
    return true;
  };
  qx_parallel::for_blocks(n, threads, body, between);
}

template <class F>
void for_each_value(R_xlen_t n, const F& f) {
  for_each_range(n, [&f](R_xlen_t begin, R_xlen_t end) {
    for (R_xlen_t i = begin; i < end; ++i) f(i);
  });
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

// As map_values, for a distribution's values: the guides' guesses for a
// block of values are formed first, then of(values, hints, count, results)
// solves the block.
template <class F>
SEXP map_guided_values(SEXP x, const distribution& dist, const F& of) {
  constexpr R_xlen_t block = distribution::block_values;
  SEXP out = PROTECT(result_like(x));
  const double* in = REAL(x);
  double* result = REAL(out);
  for_each_range(XLENGTH(x), [&](R_xlen_t begin, R_xlen_t end) {
    double hints[block];
    for (R_xlen_t start = begin; start < end; start += block) {
      const R_xlen_t stop = std::min(end, start + block);
      for (R_xlen_t i = start; i < stop; ++i) hints[i - start] = dist.hint(in[i]);
      of(in + start, hints, static_cast<int>(stop - start), result + start);
    }
  });
  UNPROTECT(1);
  return out;
}

// R's NA_real_: a NaN whose low word is 1954.  Tested by its bits, so that
// worker threads need no R API.
bool is_na_real(double x) {
  if (!std::isnan(x)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0xFFFFFFFFu) == 1954;
}

// What a per-family routine computes.
enum family_function { DENSITY = 0, PROBABILITY = 1, QUANTILE = 2 };

// The answer of one value under one parameter set, with base R's
// conventions for what is not a number: NA in the parameters gives NA (NaN
// where they hold only NaN and the value is not NA); a set that defines no
// distribution gives NaN, an NA or NaN value staying as it is; a probability
// outside [0, 1] gives NaN.  `produced` is set where NaN comes from numbers.
struct family_value {
  family_function what;
  int family;
  bool flag_a, flag_b;  // log for the density; lower.tail, log.p otherwise

  double operator()(const distribution* dist, bool valid, int nan_in_set, double x,
                    bool& produced) const {
    if (nan_in_set) return nan_in_set > 1 || is_na_real(x) ? NA_REAL : R_NaN;
    if (!valid) {
      if (std::isnan(x)) return x;
      produced = true;
      return R_NaN;
    }
    double out;
    switch (what) {
      case DENSITY: out = dist->density(x, flag_a); break;
      case PROBABILITY: out = dist->probability(x, flag_a, flag_b); break;
      default:
        out = std::isnan(x) || distribution::valid_probability(x, flag_b)
                  ? dist->quantile(x, flag_a, flag_b)
                  : R_NaN;
    }
    if (std::isnan(out) && !std::isnan(x)) produced = true;
    return out;
  }
};

}  // namespace

SEXP qxe_probability(SEXP q, SEXP param, SEXP lambda, SEXP lower_tail, SEXP log_p) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(q) != REALSXP || !is_parameter_set(lambda, family) ||
      !is_flag(lower_tail) || !is_flag(log_p))
    return R_NilValue;
  const bool lower = LOGICAL(lower_tail)[0], logp = LOGICAL(log_p)[0];
  distribution dist(family, REAL(lambda));
  if (XLENGTH(q) >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(XLENGTH(q)), 1), XLENGTH(q));
  return map_guided_values(q, dist, [&](const double* x, const double* hints, int n, double* out) {
    dist.probabilities(x, hints, n, lower, logp, out);
  });
}

SEXP qxe_density(SEXP x, SEXP param, SEXP lambda, SEXP give_log) {
  const int family = family_of(param);
  if (family < 0 || TYPEOF(x) != REALSXP || !is_parameter_set(lambda, family) ||
      !is_flag(give_log))
    return R_NilValue;
  const bool lg = LOGICAL(give_log)[0];
  distribution dist(family, REAL(lambda));
  if (XLENGTH(x) >= distribution::guided_length)
    dist.guide_in(R_alloc(dist.guide_bytes(XLENGTH(x)), 1), XLENGTH(x));
  return map_guided_values(x, dist, [&](const double* values, const double* hints, int n,
                                        double* out) { dist.densities(values, hints, n, lg, out); });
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

SEXP qxe_family(SEXP what, SEXP data, SEXP param, SEXP pars, SEXP flag_a, SEXP flag_b,
                SEXP warn) {
  const int family = family_of(param);
  const int k = family == qxe::FM5 ? 5 : 4;
  if (family < 0 || TYPEOF(what) != INTSXP || XLENGTH(what) != 1 || TYPEOF(data) != REALSXP ||
      TYPEOF(pars) != VECSXP || XLENGTH(pars) != k || !is_flag(flag_a) || !is_flag(flag_b) ||
      !is_flag(warn))
    return R_NilValue;
  const int kind = INTEGER(what)[0];
  if (kind < DENSITY || kind > QUANTILE) return R_NilValue;
  const double* column[5];
  R_xlen_t length[5];
  R_xlen_t n = XLENGTH(data);
  for (int j = 0; j < k; ++j) {
    SEXP v = VECTOR_ELT(pars, j);
    if (TYPEOF(v) != REALSXP || XLENGTH(v) == 0) return R_NilValue;
    column[j] = REAL(v);
    length[j] = XLENGTH(v);
    if (length[j] > n) n = length[j];
  }
  const R_xlen_t n_data = XLENGTH(data);
  if (n_data == 0) return R_NilValue;
  SEXP longest = data;  // the first of the longest arguments
  for (int j = 0; j < k && XLENGTH(longest) < n; ++j)
    if (length[j] == n) longest = VECTOR_ELT(pars, j);

  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  SHALLOW_DUPLICATE_ATTRIB(out, longest);
  const double* x = REAL(data);
  double* result = REAL(out);
  const family_value value{static_cast<family_function>(kind), family,
                           static_cast<bool>(LOGICAL(flag_a)[0]),
                           static_cast<bool>(LOGICAL(flag_b)[0])};
  std::atomic<bool> any_produced{false};
  // Each block keeps the distribution of the set it met last: runs of one
  // set (a shared set above all) build it once.  The answers do not depend
  // on it, since a distribution is a function of its set alone.
  auto body = [&](std::int64_t begin, std::int64_t end) {
    std::optional<distribution> dist;
    double last[5];
    bool valid = false, produced = false;
    int nan_in_set = 0;  // 0 none, 1 NaN only, 2 an NA among them
    for (std::int64_t i = begin; i < end; ++i) {
      double l[5];
      for (int j = 0; j < k; ++j) l[j] = column[j][length[j] == n ? i : i % length[j]];
      bool same = i > begin;  // as the set before, compared bit for bit
      for (int j = 0; j < k && same; ++j) same = std::memcmp(&l[j], &last[j], sizeof l[j]) == 0;
      if (!same) {
        std::memcpy(last, l, sizeof l);
        nan_in_set = 0;
        for (int j = 0; j < k; ++j)
          if (std::isnan(l[j])) nan_in_set = std::max(nan_in_set, is_na_real(l[j]) ? 2 : 1);
        valid = !nan_in_set && qxe::valid_parameters(family, l);
        if (valid) dist.emplace(family, l);
      }
      result[i] = value(valid ? &*dist : nullptr, valid, nan_in_set,
                        x[n_data == n ? i : i % n_data], produced);
    }
    if (produced) any_produced.store(true, std::memory_order_relaxed);
  };
  auto between = [] {
    if (qx_parallel::on_main_thread()) R_CheckUserInterrupt();
    return true;
  };
  qx_parallel::for_blocks(n, qx_parallel::threads_for(n, min_threaded_values), body, between);
  if (LOGICAL(warn)[0] && any_produced.load()) Rf_warningcall(R_NilValue, "NaNs produced");
  UNPROTECT(1);
  return out;
}

SEXP qxe_threads() { return Rf_ScalarInteger(qx_parallel::configured_threads()); }

SEXP qxe_thread_settings() {
  const char* names[] = {"in_force", "max_threads", "QXDIST_NUM_THREADS", "OMP_NUM_THREADS",
                         "OMP_THREAD_LIMIT"};
  const int values[] = {qx_parallel::configured_threads(), qx_parallel::max_threads,
                        qx_parallel::detail::count_from("QXDIST_NUM_THREADS"),
                        qx_parallel::detail::omp_num_threads(),
                        qx_parallel::detail::count_from("OMP_THREAD_LIMIT")};
  constexpr int k = sizeof values / sizeof values[0];
  SEXP out = PROTECT(Rf_allocVector(INTSXP, k));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, k));
  for (int i = 0; i < k; ++i) {
    INTEGER(out)[i] = values[i];
    SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(out, R_NamesSymbol, labels);
  UNPROTECT(2);
  return out;
}

SEXP qxe_valid(SEXP lambda, SEXP param) {
  const int family = family_of(param);
  if (family < 0 || !is_parameter_vector(lambda, family)) return R_NilValue;
  return Rf_ScalarLogical(qxe::valid_parameters(family, REAL(lambda)));
}

extern "C" attribute_visible void R_init_qxengine(DllInfo* dll) {
  static const R_CallMethodDef routines[] = {
      {"qxe_probability", reinterpret_cast<DL_FUNC>(&qxe_probability), 5},
      {"qxe_density", reinterpret_cast<DL_FUNC>(&qxe_density), 4},
      {"qxe_quantile", reinterpret_cast<DL_FUNC>(&qxe_quantile), 5},
      {"qxe_random", reinterpret_cast<DL_FUNC>(&qxe_random), 3},
      {"qxe_valid", reinterpret_cast<DL_FUNC>(&qxe_valid), 2},
      {"qxe_threads", reinterpret_cast<DL_FUNC>(&qxe_threads), 0},
      {"qxe_family", reinterpret_cast<DL_FUNC>(&qxe_family), 7},
      {"qxe_thread_settings", reinterpret_cast<DL_FUNC>(&qxe_thread_settings), 0},
      {"qxe_form", reinterpret_cast<DL_FUNC>(&qxe_form), 2},
      {"qxe_log_dquantile", reinterpret_cast<DL_FUNC>(&qxe_log_dquantile), 3},
      {"qxe_support", reinterpret_cast<DL_FUNC>(&qxe_support), 2},
      {"qxe_loglik", reinterpret_cast<DL_FUNC>(&qxe_loglik), 8},
      {"qxe_loglik_held", reinterpret_cast<DL_FUNC>(&qxe_loglik_held), 8},
      {"qxe_spacings", reinterpret_cast<DL_FUNC>(&qxe_spacings), 5},
      {"qxe_qls", reinterpret_cast<DL_FUNC>(&qxe_qls), 6},
      {"qxe_distance", reinterpret_cast<DL_FUNC>(&qxe_distance), 9},
      {"qxe_objective_sets", reinterpret_cast<DL_FUNC>(&qxe_objective_sets), 4},
      {"qxe_coarse_shapes", reinterpret_cast<DL_FUNC>(&qxe_coarse_shapes), 3},
      {"qxe_reg_loglik", reinterpret_cast<DL_FUNC>(&qxe_reg_loglik), 11},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
