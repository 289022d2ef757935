// The engine's solver on its own: the answer's definition, its accuracy on
// every scale against a long-double reference, its cost, and the special
// values of the distribution functions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "distribution.h"
#include "reference.h"
#include "solver.h"
#include "validity.h"

using qxe::distribution;
using qxe::qform;
using qxe::side_solver;

namespace {

struct shape_case {
  const char* name;
  int family;
  std::vector<double> lambda;
};

// Symmetric and skewed, bounded and heavy ends, logarithmic terms, tiny and
// large exponents, a negative weight, and a location far from 0.
const std::vector<shape_case> shapes = {
    {"logistic", qxe::FMKL, {0, 1, 0, 0}},
    {"fmkl skewed", qxe::FMKL, {0, 1, 0.1, 0.2}},
    {"fmkl heavy", qxe::FMKL, {0, 1, -0.2, -0.3}},
    {"fmkl uniform", qxe::FMKL, {0, 1, 1, 1}},
    {"fmkl peaked", qxe::FMKL, {0, 1, 5, 5}},
    {"fmkl tiny exponent", qxe::FMKL, {0, 1, 1e-300, -1e-20}},
    {"fmkl far overflow", qxe::FMKL, {0, 1e6, -2, 1}},
    {"rs", qxe::RS, {0, 0.2, 0.13, 0.13}},
    {"rs negative", qxe::RS, {0, -1, -0.3, -0.2}},
    {"fm5", qxe::FM5, {0, 1, 0.2, 0.1, 0.3}},
    {"fm5 negative weight", qxe::FM5, {0, 1, 2, 0.4, 1.5}},
    {"vsk", qxe::VSK, {0, 1, 0.3, -0.1}},
    {"vsk exponential", qxe::VSK, {0, 1, 1, 0}},
    {"vsk peaked", qxe::VSK, {0, 20.27, 0.217, 34}},  // Q flat to 1e-10 in the centre
    {"large location", qxe::FMKL, {1e9, 1, 0.1, -0.1}},
};

// Tail probabilities from the median down to the smallest doubles.
std::vector<double> tail_probabilities() {
  std::vector<double> s;
  for (double e = 0.31; e <= 320; e *= 1.37) s.push_back(std::pow(10.0, -e));
  s.push_back(4.9e-324);
  return s;
}

// Visits each side's lower-tail view with data values d from tail
// probabilities s, as f(solver, view, d, s).
template <class F>
void for_each_side_and_value(const shape_case& c, F f) {
  const qform q = qxe::make_qform(c.family, c.lambda.data());
  for (const qform& view : {q, qxe::mirrored(q)}) {
    side_solver solver(view);
    for (double s : tail_probabilities()) {
      const double d = qxe::shape_part(view, std::log(s), std::log1p(-s));
      if (!std::isfinite(d) || d >= solver.median()) continue;
      if (d <= qxe::lower_end(view)) continue;
      f(solver, view, d, s);
    }
  }
}

}  // namespace

TEST(Solver, TailProbabilityMatchesTheLongDoubleReference) {
  for (const shape_case& c : shapes) {
    for_each_side_and_value(c, [&](const side_solver& solver, const qform& view,
                                         double d, double s) {
      // where Q is that flat, an ulp of x moves F by 1e-6: no reference
      if (c.name == std::string("vsk peaked") && s > 1e-6) return;
      const double t = solver.solve(d);
      ASSERT_TRUE(std::isfinite(t)) << c.name << " d=" << d;
      // Near a finite end T cancels against the end, and both sides solve
      // relative to the end as a double: its rounding shifts the data
      // value, as ?pqx says.
      const double end = qxe::lower_end(view);
      const bool near_end = std::isfinite(end) && view.p1 > 0 && std::fabs(d - end) < std::fabs(d);
      const reference::real want =
          near_end ? reference::solve(view, d - end, t, reference::shape_above_end)
                   : reference::solve(view, d, t, reference::shape);
      // relative error in s = e^t, and in log s where s underflows
      const double err = static_cast<double>(std::fabs(std::expm1(t - want)));
      EXPECT_LE(err, 1e-12 * std::fmax(1.0, std::fabs(t) / 700)) << c.name << " d=" << d;
    });
  }
}

TEST(Solver, CentralValuesTakeFewEvaluations) {
  for (const shape_case& c : shapes) {
    if (c.name == std::string("fm5 negative weight")) continue;  // T rounds non-monotonically
    if (c.name == std::string("vsk peaked")) continue;  // T flat to rounding in the centre
    int total = 0, values = 0;
    const qform q = qxe::make_qform(c.family, c.lambda.data());
    side_solver solver(q);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> band(std::log(1e-3), std::log(0.5));
    for (int i = 0; i < 2000; ++i) {
      const double t0 = band(rng);
      const double d = qxe::shape_part(q, t0, qxe::log1mexp(t0));
      if (!(d < solver.median())) continue;
      int evaluations;
      solver.solve(d, &evaluations);
      total += evaluations;
      ++values;
      EXPECT_LE(evaluations, 16) << c.name << " d=" << d;
    }
    if (values) {
      EXPECT_LE(total, 9 * values) << c.name;  // 3 to 6 a value, 8 for the uniform law
    }
  }
}

TEST(Solver, AnswerIsTheLargestTWhoseResidualIsNotAbove) {
  // Two neighbouring data values never get answers in the wrong order, and
  // a data value between two answers' values gets an answer between them.
  for (const shape_case& c : shapes) {
    for_each_side_and_value(c, [&](const side_solver& solver, const qform&, double d,
                                          double) {
      const double below = std::nextafter(d, -INFINITY), above = std::nextafter(d, INFINITY);
      EXPECT_LE(solver.solve(below), solver.solve(d)) << c.name << " d=" << d;
      EXPECT_LE(solver.solve(d), solver.solve(above)) << c.name << " d=" << d;
    });
  }
}

TEST(Solver, AGuideChangesNoAnswerAndLeavesOneEvaluationAValue) {
  // The guide is only a start: with it every answer keeps its bits, and a
  // central value costs one evaluation of T (two now and then, where the
  // guess falls beside its cell).
  for (const shape_case& c : shapes) {
    const qform q = qxe::make_qform(c.family, c.lambda.data());
    for (const qform& view : {q, qxe::mirrored(q)}) {
      side_solver solver(view);
      std::vector<double> room(qxe::guide::bytes_for(solver, 1000000) / sizeof(double));
      const qxe::guide guide(solver, 1000000, room.data());
      std::mt19937_64 rng(11);
      std::uniform_real_distribution<double> band(std::log(1e-3), std::log(0.5));
      int total = 0, values = 0;
      for (int i = 0; i < 2000; ++i) {
        const double t0 = band(rng);
        const double d = qxe::shape_part(view, t0, qxe::log1mexp(t0));
        if (!(d < solver.median())) continue;
        int plain_count, guided_count;
        double plain_slope, guided_slope;
        const double plain = solver.solve(d, d - solver.end(), &plain_count, &plain_slope);
        const double guided =
            solver.solve(d, d - solver.end(), &guided_count, &guided_slope, guide.guess(d));
        EXPECT_EQ(std::memcmp(&plain, &guided, sizeof plain), 0) << c.name << " d=" << d;
        EXPECT_EQ(std::isnan(plain_slope), std::isnan(guided_slope)) << c.name << " d=" << d;
        if (!std::isnan(plain_slope)) {
          EXPECT_EQ(plain_slope, guided_slope) << c.name;
        }
        total += guided_count;
        ++values;
      }
      if (values) {
        EXPECT_LE(total, 1.2 * values) << c.name;
      }
    }
  }
}

TEST(Solver, AnswersStayInOrderWhereTheyCrossFromCellToCell) {
  // Each answer comes from the cell of the grid that holds it; where the
  // answers of neighbouring data values lie in neighbouring cells, the
  // order must survive the change of cell.  Bisection on d finds the two
  // neighbouring doubles whose answers lie on either side of a node.
  constexpr double step = 0x1p-26;
  for (const shape_case& c : shapes) {
    for_each_side_and_value(c, [&](const side_solver& solver, const qform&, double d, double) {
      const double t = solver.solve(d);
      if (!(t > -1e4)) return;
      const double node = (std::floor(t / step) + 1) * step;
      if (!(node < qxe::t_median)) return;
      double lo = d, hi = d;
      for (double up = 1e-12 * std::fmax(1, std::fabs(d)); solver.solve(hi) < node; up *= 2)
        hi = d + up;
      if (!(solver.solve(hi) >= node)) return;
      while (std::nextafter(lo, hi) < hi) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (solver.solve(mid) < node ? lo : hi) = mid;
      }
      double previous = solver.solve(std::nextafter(lo, -INFINITY));
      double x = std::nextafter(lo, -INFINITY);
      for (int k = 0; k < 6; ++k, x = std::nextafter(x, INFINITY)) {
        const double answer = solver.solve(x);
        EXPECT_LE(previous, answer) << c.name << " d=" << x;
        previous = answer;
      }
    });
  }
}

TEST(Solver, AFarTermWhoseExponentUnderflowsStillCounts) {
  // FMKL (a, 1e-10, DBL_MAX, 1.4e-154): below the median the near term is
  // its constant -c1 = -1e10/DBL_MAX and p2 L(t) underflows, yet the far
  // term is w2 u to first order: F(x) = (x - a + c1) / 1e10.  (x - a
  // cancels against c1 at the first value, so F is checked to 1e-6.)
  const double lambda[4] = {8.2009685999462162e-304, 1e-10, DBL_MAX, 1.4452476968743734e-154};
  const distribution dist(qxe::FMKL, lambda);
  const double c1 = 1e10 / DBL_MAX;
  for (double x : {1.549362250328753e-303, 1e-250, 5.3318152242735985e-169}) {
    const double u = (x - lambda[0] + c1) / 1e10;
    EXPECT_NEAR(dist.probability(x, true, false) / u, 1, 1e-6) << x;
  }
}

TEST(Solver, TailValuesTakeFewEvaluations) {
  for (const shape_case& c : shapes) {
    for_each_side_and_value(c, [&](const side_solver& solver, const qform&, double d,
                                          double s) {
      if (c.name == std::string("vsk peaked") && s > 1e-6) return;  // T flat to rounding
      int evaluations;
      solver.solve(d, &evaluations);
      if (s < 1e-3) {
        EXPECT_LE(evaluations, 12) << c.name << " d=" << d;
      }
      EXPECT_LE(evaluations, 40) << c.name << " d=" << d;
    });
  }
}

TEST(Distribution, SpecialValuesComeFirst) {
  const double uniform[] = {0, 1, 1, 1};  // FMKL: uniform on [-1, 1]
  const distribution dist(qxe::FMKL, uniform);
  // NA's payload survives
  double na;
  const uint64_t na_bits = 0x7FF00000000007A2ULL;
  std::memcpy(&na, &na_bits, sizeof na);
  const double got = dist.probability(na, true, false);
  EXPECT_EQ(0, std::memcmp(&got, &na, sizeof na));
  EXPECT_TRUE(std::isnan(dist.density(NAN, false)));
  // exact ends, both tails, both scales
  EXPECT_EQ(dist.probability(-1, true, false), 0);
  EXPECT_EQ(dist.probability(-1, false, false), 1);
  EXPECT_EQ(dist.probability(-1, true, true), -INFINITY);
  EXPECT_EQ(dist.probability(1, true, false), 1);
  EXPECT_EQ(dist.probability(1, false, true), -INFINITY);
  EXPECT_EQ(dist.probability(-INFINITY, true, false), 0);
  EXPECT_EQ(dist.probability(INFINITY, false, false), 0);
  // density: the limit from inside at a closed end, 0 beyond
  EXPECT_DOUBLE_EQ(dist.density(-1, false), 0.5);
  EXPECT_DOUBLE_EQ(dist.density(1, false), 0.5);
  EXPECT_EQ(dist.density(1.5, false), 0);
  EXPECT_EQ(dist.density(-1.5, true), -INFINITY);
  // the median exactly, and a value just inside an end without cancellation
  EXPECT_EQ(dist.probability(0, true, false), 0.5);
  EXPECT_NEAR(dist.probability(std::nextafter(-1.0, 0.0), true, false) / 0x1p-54, 1, 1e-14);
}

TEST(Distribution, TinyExponentsBehaveAsTheirLimit) {
  const double limit[] = {0, 1, 0, 0};
  const distribution logistic(qxe::FMKL, limit);
  // (at |p| = 1e-20 the exponent's own effect, t p/2, is below 1e-17 here)
  for (double p : {5e-324, -5e-324, 1e-300, 1e-20, -1e-20}) {
    const double l[] = {0, 1, p, -p};
    const distribution near(qxe::FMKL, l);
    for (double x : {-700.0, -30.0, -1.0, 0.3, 5.0, 100.0}) {
      EXPECT_NEAR(near.probability(x, true, false) / logistic.probability(x, true, false), 1,
                  1e-14)
          << "p=" << p << " x=" << x;
      EXPECT_NEAR(near.quantile(0.3, true, false), logistic.quantile(0.3, true, false), 1e-15);
    }
  }
}

TEST(Distribution, FarTailsNeitherOverflowNorLoseTheLogScale) {
  const double heavy[] = {0, 1e6, -2, 1};  // F(x) ~ 1/sqrt(-2e6 x) as x -> -Inf
  const distribution dist(qxe::FMKL, heavy);
  for (double x : {-1e303, -1e305, -1e308}) {
    const double want = 1 / (std::sqrt(2e6) * std::sqrt(-x));
    EXPECT_NEAR(dist.probability(x, true, false) / want, 1, 1e-13) << x;
    EXPECT_NEAR(dist.quantile(want, true, false) / x, 1, 1e-13) << x;
  }
  const double logistic[] = {0, 1, 0, 0};
  const distribution lg(qxe::FMKL, logistic);
  EXPECT_EQ(lg.probability(-1e300, true, true), -1e300);
  EXPECT_EQ(lg.probability(1e308, false, true), -1e308);
  EXPECT_EQ(lg.probability(-DBL_MAX, true, false), 0);
}

TEST(Validity, RegionsOfEachFamily) {
  struct point {
    int family;
    std::vector<double> lambda;
    bool valid;
  };
  const std::vector<point> points = {
      {qxe::FMKL, {0, 1, -5, 7}, true},     {qxe::FMKL, {0, -1, 0, 0}, false},
      {qxe::FMKL, {0, 1, NAN, 0}, false},   {qxe::RS, {0, 1, 0, 0}, false},
      {qxe::RS, {0, -1, -1.5, 2}, true},    {qxe::RS, {0, -1, -0.5, 0.5}, false},
      {qxe::FM5, {0, 1, 2, 0.4, 1.5}, true}, {qxe::FM5, {0, 1, 0.5, 0.4, 1.5}, false},
      {qxe::VSK, {0, 1, 1.2, 1}, true},     {qxe::VSK, {0, 1, 1.2, 0.5}, false},
      {qxe::VSK, {0, 1, 0.5, INFINITY}, false}};
  for (const point& p : points)
    EXPECT_EQ(qxe::valid_parameters(p.family, p.lambda.data()), p.valid)
        << p.family << " " << p.lambda[1] << " " << p.lambda[2] << " " << p.lambda[3];
}

TEST(Distribution, EvaluateGivesWhatProbabilityAndDensityGive) {
  const double heavy[] = {0, 1, -0.2, 0.3};
  const distribution dist(qxe::FMKL, heavy);
  for (double x : {-1e300, -30.0, -1.0, 0.0, 0.7, 3.0, 3.33, 3.4, double(NAN), double(INFINITY),
                   -double(INFINITY)}) {
    const distribution::point at = dist.evaluate(x);
    const double want[] = {dist.probability(x, true, true), dist.probability(x, false, true),
                           dist.density(x, true)};
    const double got[] = {at.lu, at.lv, at.log_f};
    EXPECT_EQ(0, std::memcmp(got, want, sizeof got)) << "x=" << x;
  }
}

TEST(Distribution, ABlockSolvedInStagesGivesEachValueItsOwnAnswer) {
  // probabilities() and densities() evaluate a block's first residuals
  // before finishing any value: the answers must be those of one value at a
  // time, with or without the guide, in every tail and at the ends.
  std::vector<shape_case> sets = shapes;
  sets.push_back({"vsk tiny weight", qxe::VSK, {0, 1, 1e-300, -50}});
  sets.push_back({"rs tiny exponents", qxe::RS, {0, -1, -1e-300, -1e-300}});
  sets.push_back({"fmkl bounded", qxe::FMKL, {0, 1, 0.5, 2}});
  for (const shape_case& c : sets) {
    distribution dist(c.family, c.lambda.data());
    const long values = 100000;
    std::vector<double> room(dist.guide_bytes(values) / sizeof(double) + 1);
    dist.guide_in(room.data(), values);
    const distribution plain(c.family, c.lambda.data());
    std::vector<double> x;
    for (double s : tail_probabilities()) {
      x.push_back(dist.quantile_of(s));
      x.push_back(dist.quantile_of(1 - s));
    }
    for (int i = 1; i < 200; ++i) x.push_back(dist.quantile_of(i / 200.0));
    // about where the end-relative form takes over, e^(p t) = 1/2, on each side
    const qform q = qxe::make_qform(c.family, c.lambda.data());
    for (double p : {q.p1, q.p2}) {
      if (!(p > 0)) continue;
      const double t = -M_LN2 / p;
      for (int k = -100; k <= 100; ++k) {
        const double s = std::exp(t + k * 0x1p-14);
        if (!(s < 0.5)) continue;
        x.push_back(dist.quantile_of(p == q.p1 ? s : 1 - s));
      }
    }
    for (double e : {dist.quantile_of(0), dist.quantile_of(1)})
      for (double k : {-1.0, 0.0, 1.0}) x.push_back(std::nextafter(e, k * INFINITY));
    x.push_back(NAN);
    x.push_back(-INFINITY);
    x.push_back(INFINITY);
    const int block = distribution::block_values;
    std::vector<double> hints(x.size()), out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) hints[i] = dist.hint(x[i]);
    auto blocks = [&](auto solve) {
      for (std::size_t start = 0; start < x.size(); start += block) {
        const int n = static_cast<int>(std::min<std::size_t>(block, x.size() - start));
        solve(&x[start], &hints[start], n, &out[start]);
      }
    };
    for (bool flag_a : {true, false}) {
      for (bool flag_b : {true, false}) {
        blocks([&](const double* v, const double* h, int n, double* o) {
          dist.probabilities(v, h, n, flag_a, flag_b, o);
        });
        for (std::size_t i = 0; i < x.size(); ++i) {
          const double want = plain.probability(x[i], flag_a, flag_b);
          EXPECT_EQ(0, std::memcmp(&out[i], &want, sizeof want)) << c.name << " x=" << x[i];
        }
      }
      blocks([&](const double* v, const double* h, int n, double* o) {
        dist.densities(v, h, n, flag_a, o);
      });
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double want = plain.density(x[i], flag_a);
        EXPECT_EQ(0, std::memcmp(&out[i], &want, sizeof want)) << c.name << " x=" << x[i];
      }
    }
  }
}

// Terms at the median beyond any power-of-2 scale (exponents of 1e168 and
// more, weights near the largest doubles) once went to the scaled form,
// which put F out of order: F(-2e280) = 0.5 above F(0) = 0 for the RS set.
TEST(Distribution, TermsBeyondAnyScaleKeepFInOrder) {
  struct Case {
    int family;
    double lambda[5];
    double x1, x2;
  };
  const Case cases[] = {
      {1, {1.6573402380411586e-236, -2.5075185749424731e+284, -2.2274211822203268e+168,
           -2.5075187084135162e+284, 0}, -2.0421052432746611e+280, 0},
      {0, {-DBL_MAX, 1.829945259693425e-303, 1, -DBL_MAX, 0}, 1, DBL_MAX},
      {3, {1e300, 2.5631895428096734e+97, 0.99999999989999999, -DBL_MAX, 0}, -DBL_MAX,
       0.99999999989999999},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qxe::valid_parameters(c.family, c.lambda));
    const qxe::distribution dist(c.family, c.lambda);
    for (bool log_p : {false, true}) {
      EXPECT_LE(dist.probability(c.x1, true, log_p), dist.probability(c.x2, true, log_p))
          << "family " << c.family;
      EXPECT_GE(dist.probability(c.x1, false, log_p), dist.probability(c.x2, false, log_p))
          << "family " << c.family;
    }
  }
}
