// Boundary of the qxdist native module.
//
// R calls the four entry points through .C, which passes every argument by
// address: the family parameters, then the bracket ends u1 and u2, the
// absolute tolerance xacc, the iteration limit max_it, n data values, n result
// slots and n.  Each entry point writes F(x) for every data value into the
// result slots.  The four evaluators write f = Q(u) - x and then df = Q'(u)
// through their two output pointers; they take u and x by value, so they are
// for native callers, not for .C.
//
// Only the eight functions declared extern "C" below are visible outside the
// shared library; the build hides everything else.
#ifndef QXDIST_H
#define QXDIST_H

#include <cstdint>

#define R_NO_REMAP
#include <R_ext/Visibility.h>

// a * b + c must round twice, as the formulas are written, or the entry points
// could disagree with a caller evaluating the same formula.  clang honours
// this pragma; GCC ignores it and does not contract on baseline x86-64.
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

extern "C" {

attribute_visible void qx_fmkl_distfunc(const double* l1, const double* l2,
                                        const double* l3, const double* l4,
                                        const double* u1, const double* u2,
                                        const double* xacc, const int* max_it,
                                        const double* data, double* result,
                                        const int* n);
attribute_visible void qx_rs_distfunc(const double* l1, const double* l2,
                                      const double* l3, const double* l4,
                                      const double* u1, const double* u2,
                                      const double* xacc, const int* max_it,
                                      const double* data, double* result,
                                      const int* n);
attribute_visible void qx_fm5_distfunc(const double* l1, const double* l2,
                                       const double* l3, const double* l4,
                                       const double* l5, const double* u1,
                                       const double* u2, const double* xacc,
                                       const int* max_it, const double* data,
                                       double* result, const int* n);
attribute_visible void qx_vsk_distfunc(const double* alpha, const double* beta,
                                       const double* delta, const double* lambda,
                                       const double* u1, const double* u2,
                                       const double* xacc, const int* max_it,
                                       const double* data, double* result,
                                       const int* n);

attribute_visible void fmkl_funcd(double u, double x, double* f, double* df,
                                  const double* l1, const double* l2,
                                  const double* l3, const double* l4);
// RS reads its parameters and x from the module state of the last RS call.
attribute_visible void funcd(double u, double* f, double* df);
attribute_visible void fm5_funcd(double u, double x, double* f, double* df,
                                 const double* l1, const double* l2,
                                 const double* l3, const double* l4,
                                 const double* l5);
attribute_visible void vsk_funcd(double u, double x, double* f, double* df,
                                 const double* alpha, const double* beta,
                                 const double* delta, const double* lambda);

}  // extern "C"

// The search's interface to the families (internal to the module).
namespace qx {

// A family's evaluator as the search calls it: writes f = Q(u) - x, then
// df = Q'(u).  par holds the caller's parameter pointers in argument order;
// RS reads its module state instead, which holds the same values.
using evaluator = void (*)(double u, double x, double* f, double* df,
                           const double* const* par);

// Search state when a data value fails the bracket test.
struct failure {
  const double* const* par;  // the caller's parameter pointers
  int index;                 // 0-based index of the data value
  double x;                  // the data value
  double fl, fh;             // f at u1 and at u2
  double u1, u2;             // the bracket after the pull-in
  double df;                 // df of the evaluation at u2
};

struct family {
  evaluator eval;
  // How many parameter pointers par holds.
  int parameters;
  // 0-based positions of the parameters whose negative value moves a bracket
  // end off 0 or 1, in the order they are tested; -1 marks an unused slot.
  int pull_in[2];
  // Called with each data value before anything else is done for it; may be
  // null.  It lets a family keep the value it is searching.
  void (*begin_value)(double x);
  // Prints or formats the family's diagnostic and calls Rf_error, which does
  // not return.
  void (*report)(const failure& state);
};

// The argument block after the family parameters.
struct block {
  const double* const* par;
  const double* u1;
  const double* u2;
  const double* xacc;
  const int* max_it;
  const double* data;
  double* result;
  const int* n;
};

// Solves Q(u) = data[i] for every i by safeguarded Newton-Raphson with
// bisection fallback.  Writes result[0 .. n-1], or leaves through the
// family's report at the first data value whose bracket does not straddle
// the root.  A large call runs on several threads with the same outcome as
// the loop in data order; between chunks it checks for a user interrupt.
void run(const family& fam, const block& args);

// When the search uses threads (the native tests lower these limits).
struct thread_tuning {
  std::int64_t min_values;             // smaller calls run on one thread
  std::int64_t values_per_thread;      // at most one thread per this many
  std::int64_t values_between_checks;  // per thread, between interrupt checks
};
extern thread_tuning tuning;

// Failure-report helper: the line of the FMKL and FM5 reports that names
// the failing data value, on standard error.
void print_data_value(int index, double x);

}  // namespace qx

#endif
