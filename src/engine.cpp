// The inversion engine shared by the four families: for each data value x it
// solves Q(u) = x inside the bracket [u1, u2] by Newton-Raphson steps,
// falling back to bisection whenever a Newton step would leave the bracket or
// not shrink fast enough.
#include "qxdist.h"

#include <cmath>
#include <cstdio>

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

}  // namespace

void run(const family& fam, const block& args) {
  double u1 = *args.u1, u2 = *args.u2;
  const double xacc = *args.xacc;
  for (int position : fam.pull_in)
    if (position >= 0 && *args.par[position] < 0) pull_in(u1, u2, xacc);
  if (*args.n < 1) return;

  // Every family forms f = Q(u) - x with x subtracted last, so Q(u) - x is
  // exactly the evaluator's f at x = 0, minus x.  The bracket ends and the
  // midpoint are the same for every data value: evaluate them once.
  const fixed_point lower = evaluate_q(fam, args.par, u1);
  const fixed_point upper = evaluate_q(fam, args.par, u2);
  const fixed_point middle = evaluate_q(fam, args.par, 0.5 * (u1 + u2));

  for (int i = 0; i < *args.n; ++i) {
    const double x = args.data[i];
    if (fam.begin_value) fam.begin_value(x);
    args.result[i] = 0;

    const double fl = lower.q - x, fh = upper.q - x;
    if (!brackets_root(fl, fh))
      fam.report(failure{args.par, i, x, fl, fh, u1, u2, upper.dq});

    const outcome found = search(fam, args.par, x, u1, u2, fl, fh,
                                 middle.q - x, middle.dq, xacc, *args.max_it);
    if (found.converged) args.result[i] = found.u;
  }
}

void print_data_value(int index, double x) {
  std::fprintf(stderr, "The data value being investigated was index %d", index);
  std::fprintf(stderr, " value: %f\n", x);
}

}  // namespace qx
