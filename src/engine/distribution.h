// One parameter set of any family, with what its distribution function,
// density and quantile function need per data value.  Plain values only:
// safe to share between threads, nothing to destroy.
#ifndef QXDIST_ENGINE_DISTRIBUTION_H
#define QXDIST_ENGINE_DISTRIBUTION_H

#include <new>

#include "qform.h"
#include "solver.h"

namespace qxe {

class distribution {
 public:
  // Every value is solved on its own, the same way whatever the call: its
  // answer depends on it and lambda alone.  The flag is accepted so that
  // callers written for an earlier version compile; it has no effect.
  distribution(int family, const double* lambda, bool /* unused */ = false);

  // F(x), or 1 - F(x) when !lower_tail; logs when log_p.  `hint`, where
  // given, is hint(x): the same answer, sooner.
  double probability(double x, bool lower_tail, bool log_p, double hint = NAN) const;
  // f(x) = 1/Q'(F(x)), or its log.
  double density(double x, bool give_log, double hint = NAN) const;
  // probability() and density() of n <= block_values values x with their
  // hints, into out: the same answers, solved in the solver's two stages
  // (side_solver::staged) so that the values' evaluations overlap.
  static constexpr int block_values = 32;
  void probabilities(const double* x, const double* hints, int n, bool lower_tail, bool log_p,
                     double* out) const;
  void densities(const double* x, const double* hints, int n, bool give_log, double* out) const;

  // Q of the probability p given as lower_tail and log_p say, for a valid p.
  double quantile(double p, bool lower_tail, bool log_p) const;
  // Q(u) for u in [0, 1].
  double quantile_of(double u) const;

  // Where x lies, from one solve: lu = log F(x), lv = log(1 - F(x)) and
  // log_f = log f(x), each exactly as probability() and density() give it.
  struct point {
    double lu, lv, log_f;
  };
  point evaluate(double x, double hint = NAN) const;
  // evaluate(x) with the guides' guess, where there are guides.
  point evaluate_guided(double x) const { return evaluate(x, hint(x)); }
  const qform& form() const { return q_; }

  // Guides for both sides (solver.h), for a call with at least
  // guided_length values; answers are the same with or without them.  The
  // caller provides guide_bytes(values) bytes aligned for a double, kept
  // for the call: R's transient memory, which R reclaims after the call and
  // after an interrupt alike.
  static constexpr long guided_length = 2048;
  std::size_t guide_bytes(long values) const {
    return 2 * sizeof(guide) + guide::bytes_for(lower_, values) + guide::bytes_for(upper_, values);
  }
  void guide_in(void* room, long values) {
    unsigned char* at = static_cast<unsigned char*>(room);
    guide* both = reinterpret_cast<guide*>(at);
    at += 2 * sizeof(guide);
    lower_guide_ = new (both) guide(lower_, values, at);
    at += guide::bytes_for(lower_, values);
    upper_guide_ = new (both + 1) guide(upper_, values, at);
  }
  // The guides' guess at where x lies, NaN without guides.  Formed for a
  // block of values before they are solved, the guesses cost a share of
  // their time alone, off the solves' chain of dependent operations.
  double hint(double x) const {
    if (!lower_guide_) return NAN;
    const double d = x - q_.a;
    return d <= lower_.median() ? lower_guide_->guess(d) : upper_guide_->guess(-d);
  }

  // Whether p is a probability on the scale given (NaN aside).
  static bool valid_probability(double p, bool log_p) {
    return log_p ? p <= 0 : p >= 0 && p <= 1;
  }

 private:
  // Where x lies: on which side of the median, and t = log of that side's
  // tail probability.
  struct location {
    bool upper;
    double t;
  };
  // slope, when not null, receives what the solver gives (solver.h).
  location locate(double x, double* slope = nullptr, double hint = NAN) const;
  // locate()'s first stage (side_solver::stage); whether x is above the median.
  bool stage(double x, double hint, side_solver::staged& s) const;
  // probabilities() and densities(): special(x, out) answers a value without
  // the solver where it can, answer(location, slope) inside the support (the
  // slope NaN unless want_slope).
  template <class Special, class Answer>
  void solve_block(const double* x, const double* hints, int n, bool want_slope,
                   const Special& special, const Answer& answer, double* out) const;

  // The answer at NaN and at or beyond the ends, into the last argument;
  // false for a value inside the support.
  bool special_probability(double x, bool lower_tail, bool log_p, double& p) const;
  bool special_density(double x, bool give_log, double& f) const;
  // The answer inside the support from where x lies (and the solver's slope).
  static double probability_at(const location& at, bool lower_tail, bool log_p);
  double density_at(const location& at, double slope, bool give_log) const;

  // An end of the support as a double plus its rounding error.
  struct end_point {
    double x, rounding;
  };
  static end_point end_at(double a, double e);
  // Q from lu = log u and lv = log(1 - u).
  double quantile_at(double lu, double lv) const;
  // x - Q(0) and Q(1) - x with one rounding (the error of Q(0) and Q(1)
  // included); 0 at an end, +Inf for an infinite end and a finite x.
  double above_lower_end(double x) const;
  double below_upper_end(double x) const;

  qform q_;
  side_solver lower_;  // solves u below the median
  side_solver upper_;  // solves 1 - u above it, on the mirror image
  end_point lower_end_, upper_end_;  // Q(0) and Q(1)
  bool beyond_doubles_;  // both terms of Q overflow at the median
  const guide* lower_guide_ = nullptr;
  const guide* upper_guide_ = nullptr;
};

}  // namespace qxe

#endif
