// The search shared by the four families: for each data value x it
// solves Q(u) = x inside the bracket [u1, u2] by Newton-Raphson steps,
// falling back to bisection whenever a Newton step would leave the bracket or
// not shrink fast enough.
#include "qxdist.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <R_ext/Utils.h>

#include "parallel.h"

namespace qx {
namespace {

// Whether fl * fh, taken exactly, is negative or NaN.  Signs are compared
// rather than the rounded product, which could underflow to zero for two
// tiny values of opposite sign.  An exact zero at either end fails; zero times
// an infinity is NaN and passes, as does any NaN.
bool brackets_root(double fl, double fh) {
  if (std::isnan(fl * fh)) return true;
  if (fl == 0 || fh == 0) return false;
  return std::signbit(fl) != std::signbit(fh);
}

// Moves a bracket end that sits on 0 or 1 in by xacc, where Q may be infinite.
// Only u1 is compared with 0 and only u2 with 1, so reversed ends stay put.
void pull_in(double& u1, double& u2, double xacc) {
  if (u1 == 0) u1 = xacc;
  if (u2 == 1) u2 = 1 - xacc;
}

struct outcome {
  bool converged;
  double u;
};

// The search for one data value, from the midpoint of a bracket that passed
// the bracket test.  fl and fh are f at u1 and u2; f, df the values at the
// midpoint.
outcome search(const family& fam, const double* const* par, double x,
               double u1, double u2, double fl, double fh, double f,
               double df, double xacc, int max_it) {
  // Orient so that f(xl) < 0 < f(xh).  A NaN fl (a zero weight times an
  // infinite term at u1, say) tells nothing, and fh decides; taking u2 as
  // xl regardless would label a rising f backwards and send the search to
  // the wrong end.  With both NaN, the choice does not matter.
  const bool rising = fl < 0 || (std::isnan(fl) && fh > 0);
  double xl = u1, xh = u2;
  if (!rising) {
    xl = u2;
    xh = u1;
  }
  double rts = 0.5 * (u1 + u2);
  double dxold = std::fabs(u2 - u1);
  double dx = dxold;

  // Counting completed iterations from 0 keeps the counter below max_it, so
  // max_it = INT_MAX cannot overflow it.
  for (int done = 0; done < max_it; ++done) {
    // Bisect when the Newton step would leave (xl, xh) or would not halve the
    // step before last.  NaN makes both comparisons false: a Newton step.
    const bool bisect =
        ((rts - xh) * df - f) * ((rts - xl) * df - f) >= 0 ||
        std::fabs(f + f) > std::fabs(dxold * df);
    if (bisect) {
      dxold = dx;
      dx = 0.5 * (xh - xl);
      rts = xl + dx;
      if (rts == xl) return {true, rts};
    } else {
      dxold = dx;
      dx = f / df;
      const double temp = rts;
      rts -= dx;
      if (rts == temp) return {true, rts};
    }
    if (std::fabs(dx) < xacc) return {true, rts};
    fam.eval(rts, x, &f, &df, par);
    if (f < 0)
      xl = rts;
    else
      xh = rts;  // f == 0 and NaN both move xh
  }
  return {false, 0};
}

// Q and Q' at a point that does not depend on the data value.
struct fixed_point {
  double q, dq;
};

fixed_point evaluate_q(const family& fam, const double* const* par, double u) {
  fixed_point at;
  fam.eval(u, 0.0, &at.q, &at.dq, par);
  return at;
}

// The per-call constants of the search: the (pulled-in) bracket, the
// tolerance, and Q with Q' where they do not depend on the data value.
struct call_setup {
  double u1, u2, xacc;
  fixed_point lower, upper, middle;
};

// The result of one data value that passed the bracket test: the root the
// search found, or 0 when it ran out of iterations.
double solve(const family& fam, const block& args, const call_setup& s,
             double x) {
  const outcome found =
      search(fam, args.par, x, s.u1, s.u2, s.lower.q - x, s.upper.q - x,
             s.middle.q - x, s.middle.dq, s.xacc, *args.max_it);
  return found.converged ? found.u : 0;
}

// The family's report on data value i, x, which ends in Rf_error.  x is
// passed as read: result[i] may share its memory and hold 0 by now.
void fail(const family& fam, const block& args, const call_setup& s, int i,
          double x) {
  fam.report(failure{args.par, i, x, s.lower.q - x, s.upper.q - x, s.u1, s.u2,
                     s.upper.dq});
}

// The reference loop: one value after the other, each written before the
// next is read.  It is the only order that is right when the result slots
// share memory with the data or with the arguments read through pointers.
void run_in_order(const family& fam, const block& args, const call_setup& s) {
  for (int i = 0; i < *args.n; ++i) {
    const double x = args.data[i];
    if (fam.begin_value) fam.begin_value(x);
    args.result[i] = 0;
    if (!brackets_root(s.lower.q - x, s.upper.q - x)) fail(fam, args, s, i, x);
    args.result[i] = solve(fam, args, s, x);
  }
}

// Whether the bytes [a, a + a_size) and [b, b + b_size) share any.
bool overlap(const void* a, std::size_t a_size, const void* b,
             std::size_t b_size) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a);
  const auto b0 = reinterpret_cast<std::uintptr_t>(b);
  return a0 < b0 + b_size && b0 < a0 + a_size;
}

bool result_overlaps_inputs(const family& fam, const block& args, int n) {
  const std::size_t slots = sizeof(double) * static_cast<std::size_t>(n);
  if (overlap(args.result, slots, args.data, slots) ||
      overlap(args.result, slots, args.max_it, sizeof *args.max_it) ||
      overlap(args.result, slots, args.n, sizeof *args.n))
    return true;
  for (int k = 0; k < fam.parameters; ++k)
    if (overlap(args.result, slots, args.par[k], sizeof *args.par[k]))
      return true;
  return false;
}

// The same outcome as run_in_order, on several threads.  The calling thread
// runs every bracket test first, in data order (two subtractions a value,
// since the ends are evaluated once), which finds the first failing value
// before any search starts; the threads then solve only the values before
// it.  The failure is reported after the last worker has been joined, so no
// worker runs when Rf_error leaves the call.
void run_in_blocks(const family& fam, const block& args, const call_setup& s,
                   int threads) {
  const int n = *args.n;
  int first_failure = n;
  for (int i = 0; i < n; ++i) {
    const double x = args.data[i];
    if (fam.begin_value) fam.begin_value(x);
    if (!brackets_root(s.lower.q - x, s.upper.q - x)) {
      first_failure = i;
      break;
    }
  }

  const auto solve_block = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i)
      args.result[i] = solve(fam, args, s, args.data[i]);
  };
  // Runs with every worker joined, and nothing in these frames needs a
  // destructor: an interrupt may leave the call from here.  A call from a
  // thread other than R's cannot be interrupted.
  const bool interruptible = qx_parallel::on_main_thread();
  const auto check_interrupt = [interruptible] {
    if (interruptible) R_CheckUserInterrupt();
    return true;
  };
  qx_parallel::for_blocks(first_failure, threads, solve_block,
                          check_interrupt, tuning.values_between_checks);

  if (first_failure < n) {
    args.result[first_failure] = 0;
    fail(fam, args, s, first_failure, args.data[first_failure]);
  }
}

}  // namespace

// Measured with `make bench`: two threads beat one from about 250 values
// (1.3 times as fast) and reach 1.8 times at 2000.  Threads start at 2000,
// where each of two has its 1000 values: with less, a thread that waits for
// a core on a loaded machine can make the call slower than one thread.
thread_tuning tuning = {2000, qx_parallel::default_values_per_thread,
                        qx_parallel::default_values_between_checks};

void run(const family& fam, const block& args) {
  call_setup s{*args.u1, *args.u2, *args.xacc, {}, {}, {}};
  for (int position : fam.pull_in)
    if (position >= 0 && *args.par[position] < 0) pull_in(s.u1, s.u2, s.xacc);
  const int n = *args.n;
  if (n < 1) return;

  // Every family forms f = Q(u) - x with x subtracted last, so Q(u) - x is
  // exactly the evaluator's f at x = 0, minus x.  The bracket ends and the
  // midpoint are the same for every data value: evaluate them once.
  s.lower = evaluate_q(fam, args.par, s.u1);
  s.upper = evaluate_q(fam, args.par, s.u2);
  s.middle = evaluate_q(fam, args.par, 0.5 * (s.u1 + s.u2));

  const int threads =
      qx_parallel::threads_for(n, tuning.min_values, tuning.values_per_thread);
  const bool short_call = threads == 1 && n <= tuning.values_between_checks;
  if (short_call || result_overlaps_inputs(fam, args, n))
    run_in_order(fam, args, s);
  else
    run_in_blocks(fam, args, s, threads);
}

void print_data_value(int index, double x) {
  std::fprintf(stderr, "The data value being investigated was index %d", index);
  std::fprintf(stderr, " value: %f\n", x);
}

}  // namespace qx
