// Distribution function, density and quantile function of one parameter
// set.  Special values come first, in a fixed order: NaN, then the ends of
// the support (exact 0 and 1), then the side of the median; only then is
// anything solved.
#include "distribution.h"

namespace qxe {

// Above this t, e^t is a normal double.
constexpr double min_exponent = -708;

distribution::distribution(int family, const double* lambda, bool)
    : q_(make_qform(family, lambda)), lower_(q_), upper_(mirrored(q_)),
      lower_end_(end_at(q_.a, lower_.end())), upper_end_(end_at(q_.a, -upper_.end())),
      beyond_doubles_(std::isnan(shape_part(q_, t_median, t_median)) &&
                      !std::isnan(shape_part_scaled(q_, t_median, t_median))) {}

// An end a + e as a double and its rounding error, so that x - (a + e) is
// formed with one rounding, however far the end lies from a (Knuth's
// two-sum); NaN for an infinite end.
distribution::end_point distribution::end_at(double a, double e) {
  const double s = a + e;
  if (!std::isfinite(s)) return {s, 0};
  const double e_part = s - a;
  return {s, (a - (s - e_part)) + (e - e_part)};
}

double distribution::above_lower_end(double x) const {
  if (std::isinf(x) && x == lower_end_.x) return 0;  // at an infinite end
  return (x - lower_end_.x) - lower_end_.rounding;
}

double distribution::below_upper_end(double x) const {
  if (std::isinf(x) && x == upper_end_.x) return 0;
  return (upper_end_.x - x) + upper_end_.rounding;
}

distribution::location distribution::locate(double x, double* slope, double hint) const {
  const double d = x - q_.a;
  if (d <= lower_.median()) return {false, lower_.solve(d, above_lower_end(x), nullptr, slope, hint)};
  return {true, upper_.solve(-d, below_upper_end(x), nullptr, slope, hint)};
}

bool distribution::special_probability(double x, bool lower_tail, bool log_p, double& p) const {
  if (std::isnan(x)) {
    p = x;  // NA stays NA, NaN stays NaN
    return true;
  }
  const double zero = log_p ? -INFINITY : 0, one = log_p ? 0 : 1;
  // The ends are compared with x exactly, not as a + T(0) rounded: with a
  // large location that may round onto values inside the support.
  if (!(above_lower_end(x) > 0)) {
    p = lower_tail ? zero : one;
    return true;
  }
  if (!(below_upper_end(x) > 0)) {
    p = lower_tail ? one : zero;
    return true;
  }
  return false;
}

double distribution::probability_at(const location& at, bool lower_tail, bool log_p) {
  // t is the log of the solved side's probability; the other side is its
  // complement, taken without cancellation.
  if (at.upper != lower_tail) return log_p ? at.t : std::exp(at.t);
  return log_p ? log1mexp(at.t) : -std::expm1(at.t);
}

double distribution::probability(double x, bool lower_tail, bool log_p, double hint) const {
  double p;
  if (special_probability(x, lower_tail, log_p, p)) return p;
  return probability_at(locate(x, nullptr, hint), lower_tail, log_p);
}

bool distribution::special_density(double x, bool give_log, double& f) const {
  if (std::isnan(x)) {
    f = x;
    return true;
  }
  double log_f;
  const double above = above_lower_end(x), below = below_upper_end(x);  // as in probability()
  if (above < 0 || below < 0) {
    log_f = -INFINITY;
  } else if (above == 0) {
    log_f = -log_dquantile(q_, -INFINITY, 0);  // the limit from inside
  } else if (below == 0) {
    log_f = -log_dquantile(q_, 0, -INFINITY);
  } else {
    return false;
  }
  f = give_log ? log_f : std::exp(log_f);
  return true;
}

double distribution::density_at(const location& at, double slope, bool give_log) const {
  // f = 1/Q'(u) = s / T'(t) with s = e^t, from the solver's last slope
  // where it is accurate, else formed anew on the log scale.
  double log_f;
  if (std::isnan(slope)) {
    log_f = -(at.upper ? upper_ : lower_).log_dquantile_at(at.t);
  } else if (!give_log && at.t > min_exponent) {
    return std::exp(at.t) / slope;  // as cheap as the probability itself
  } else {
    log_f = at.t - std::log(slope);
  }
  return give_log ? log_f : std::exp(log_f);
}

double distribution::density(double x, bool give_log, double hint) const {
  double f;
  if (special_density(x, give_log, f)) return f;
  double slope;
  const location at = locate(x, &slope, hint);
  return density_at(at, slope, give_log);
}

// The first stage of locate() for a value inside the support, in `s`;
// returns whether x lies above the median.
bool distribution::stage(double x, double hint, side_solver::staged& s) const {
  const double d = x - q_.a;
  if (d <= lower_.median()) {
    lower_.stage(d, above_lower_end(x), hint, s);
    return false;
  }
  upper_.stage(-d, below_upper_end(x), hint, s);
  return true;
}

// Values beyond the guide have nothing to stage and are solved alone; the
// others are staged first, then finished, so that their evaluations overlap.
template <class Special, class Answer>
void distribution::solve_block(const double* x, const double* hints, int n, bool want_slope,
                               const Special& special, const Answer& answer, double* out) const {
  side_solver::staged staged[block_values];
  signed char side[block_values];  // -1: answered, 0: below the median, 1: above it
  for (int i = 0; i < n; ++i) {
    if (special(x[i], out[i])) {
      side[i] = -1;
    } else if (std::isnan(hints[i])) {
      double slope = NAN;
      const location at = locate(x[i], want_slope ? &slope : nullptr);
      out[i] = answer(at, slope);
      side[i] = -1;
    } else {
      side[i] = stage(x[i], hints[i], staged[i]);
    }
  }
  for (int i = 0; i < n; ++i) {
    if (side[i] < 0) continue;
    const bool upper = side[i] == 1;
    double slope = NAN;
    const double t =
        (upper ? upper_ : lower_).finish(staged[i], nullptr, want_slope ? &slope : nullptr);
    out[i] = answer({upper, t}, slope);
  }
}

void distribution::probabilities(const double* x, const double* hints, int n, bool lower_tail,
                                 bool log_p, double* out) const {
  solve_block(
      x, hints, n, false,
      [&](double v, double& p) { return special_probability(v, lower_tail, log_p, p); },
      [&](const location& at, double) { return probability_at(at, lower_tail, log_p); }, out);
}

void distribution::densities(const double* x, const double* hints, int n, bool give_log,
                             double* out) const {
  solve_block(
      x, hints, n, true, [&](double v, double& f) { return special_density(v, give_log, f); },
      [&](const location& at, double slope) { return density_at(at, slope, give_log); }, out);
}

distribution::point distribution::evaluate(double x, double hint) const {
  if (std::isnan(x)) return {x, x, x};
  const double above = above_lower_end(x), below = below_upper_end(x);  // as in density()
  if (above < 0) return {-INFINITY, 0, -INFINITY};
  if (below < 0) return {0, -INFINITY, -INFINITY};
  if (above == 0) return {-INFINITY, 0, -log_dquantile(q_, -INFINITY, 0)};
  if (below == 0) return {0, -INFINITY, -log_dquantile(q_, 0, -INFINITY)};
  double slope;
  const location at = locate(x, &slope, hint);
  const double log_f = std::isnan(slope) ? -(at.upper ? upper_ : lower_).log_dquantile_at(at.t)
                                         : at.t - std::log(slope);
  if (at.upper) return {log1mexp(at.t), at.t, log_f};
  return {at.t, log1mexp(at.t), log_f};
}

double distribution::quantile(double p, bool lower_tail, bool log_p) const {
  if (std::isnan(p)) return p;
  double lp, lq;  // log of the probability below and above the quantile
  if (log_p) {
    lp = p;
    lq = log1mexp(p);
  } else {
    lp = std::log(p);
    lq = std::log1p(-p);
  }
  return lower_tail ? quantile_at(lp, lq) : quantile_at(lq, lp);
}

double distribution::quantile_of(double u) const {
  return quantile_at(std::log(u), std::log1p(-u));
}

// Where both terms of Q overflow at the median (Inf - Inf there), Q is
// formed at a scale of the weights; the test is made once, in the
// constructor, so that the usual path stays as short as it was.
double distribution::quantile_at(double lu, double lv) const {
  return beyond_doubles_ ? q_.a + shape_part_scaled(q_, lu, lv) : qxe::quantile(q_, lu, lv);
}

}  // namespace qxe
