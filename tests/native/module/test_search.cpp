// The search as every entry point runs it: the result slots, the
// bracket pull-in, the bracket test, the iteration limit and the search.
#include <climits>
#include <cmath>
#include <limits>

#include "entry.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Per family, parameters for which Q is linear on [0, 1] with Q(0.5) = 0
// and a support inside [-1, 1].
struct linear_case {
  fam family;
  std::vector<double> par;
};
const linear_case linear[] = {
    {fam::fmkl, {0, 2, 1, 1}},     // Q(u) = u - 0.5
    {fam::rs, {0, 1, 1, 1}},       // Q(u) = 2u - 1
    {fam::fm5, {0, 2, 1, 1, 0}},   // Q(u) = u - 0.5
    {fam::vsk, {0, 1, 0.5, 1}},    // Q(u) = u - 0.5
};

TEST(Search, FailureLeavesEarlierSlotsFinalItsSlotZeroAndLaterSlotsAlone) {
  for (const auto& c : linear) {
    SCOPED_TRACE(name(c.family));
    const auto out = run(c.family, c.par, {0, 2, 0.1}, 100, 0, 1, 1e-10, 7);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.result[0], 0.5);
    EXPECT_EQ(out.result[1], 0);
    EXPECT_EQ(out.result[2], 7);
  }
}

TEST(Search, NoDataValueMeansNothingReadOrWritten) {
  for (const auto& c : linear) {
    for (int n : {0, -1, INT_MIN}) {
      SCOPED_TRACE(name(c.family));
      const double u1 = 0, u2 = 1, xacc = 1e-10;
      // null data, result and max_it: any access would crash
      EXPECT_FALSE(rdouble::ends_in_rf_error([&] {
        distfunc(c.family, c.par, &u1, &u2, &xacc, nullptr, nullptr, nullptr,
                 &n);
      }));
    }
  }
}

// Q(u) = 2u - 1 (or u - 0.5) with the root at 0.75: the first Newton step
// lands exactly on it, f = 0 makes every later step-choice product 0, and
// bisection halves towards the root until the step drops below xacc in
// iteration 34.
TEST(Search, LinearSearchEndsInIteration34) {
  const double after34 = 0.75 - 0.75 * std::ldexp(1.0, -33);
  for (const auto& c : linear) {
    SCOPED_TRACE(name(c.family));
    const double x = c.family == fam::rs ? 0.5 : 0.25;
    EXPECT_EQ(run(c.family, c.par, {x}, 34).result[0], after34);
    EXPECT_EQ(run(c.family, c.par, {x}, 1000).result[0], after34);
    EXPECT_EQ(run(c.family, c.par, {x}, 33).result[0], 0);
    // The root at the midpoint: a Newton step of 0 in the first iteration.
    EXPECT_EQ(run(c.family, c.par, {0}, 1).result[0], 0.5);
  }
}

TEST(Search, IterationLimitBelowOneGivesZeroButStillTestsTheBracket) {
  for (const auto& c : linear) {
    for (int max_it : {0, -3, INT_MIN}) {
      SCOPED_TRACE(name(c.family));
      const auto ok = run(c.family, c.par, {0, 0.1}, max_it, 0, 1, 1e-10, 7);
      EXPECT_FALSE(ok.failed);
      EXPECT_EQ(ok.result, std::vector<double>({0, 0}));
      EXPECT_TRUE(run(c.family, c.par, {0, 5}, max_it).failed);
    }
  }
}

TEST(Search, BracketTestFailsOnExactZeroAndEqualEnds) {
  // data values at Q(0) and Q(1), then a bracket of zero width
  EXPECT_TRUE(run(fam::fmkl, {0, 2, 1, 1}, {0.5}).failed);
  EXPECT_TRUE(run(fam::fmkl, {0, 2, 1, 1}, {-0.5}).failed);
  EXPECT_TRUE(run(fam::rs, {0, 1, 1, 1}, {-1}).failed);
  EXPECT_TRUE(run(fam::rs, {0, 1, 1, 1}, {0.1}, 100, 0.3, 0.3).failed);
}

TEST(Search, BracketTestUsesTheSignOfTheExactProduct) {
  // fl = -1e-200 and fh = 1e-200: their rounded product underflows to -0.
  const auto out = run(fam::rs, {0, 1e200, 1, 1}, {0});
  EXPECT_FALSE(out.failed);
  EXPECT_NEAR(out.result[0], 0.5, 1e-10);
}

TEST(Search, NaNDataOrParameterRunsSilentlyToZero) {
  for (const auto& c : linear) {
    SCOPED_TRACE(name(c.family));
    const auto data = run(c.family, c.par, {nan, 0}, 50, 0, 1, 1e-10, 7);
    EXPECT_FALSE(data.failed);
    EXPECT_EQ(data.err, "");
    EXPECT_EQ(data.result, std::vector<double>({0, 0.5}));
    for (std::size_t k = 0; k < c.par.size(); ++k) {
      auto p = c.par;
      p[k] = nan;
      const auto par = run(c.family, p, {0}, 50, 0, 1, 1e-10, 7);
      EXPECT_FALSE(par.failed);
      EXPECT_EQ(par.result[0], 0);
    }
  }
}

TEST(Search, PullInMovesOnlyLocalCopies) {
  // A negative l4 pulls both ends in; the caller's scalars stay as they were.
  const std::vector<double> p = {0, 1, 0.2, -0.1};
  const double u1 = 0, u2 = 1, xacc = 1e-10;
  const int max_it = 100, n = 1;
  const double x = 0;
  double result = 7;
  EXPECT_FALSE(rdouble::ends_in_rf_error([&] {
    qx_fmkl_distfunc(&p[0], &p[1], &p[2], &p[3], &u1, &u2, &xacc, &max_it, &x,
                     &result, &n);
  }));
  EXPECT_EQ(u1, 0);
  EXPECT_EQ(u2, 1);
  EXPECT_EQ(xacc, 1e-10);
  EXPECT_GT(result, 0);
  EXPECT_LT(result, 1);
}

TEST(Search, PullInAppliesToBothEndsAndSwappedEndsStay) {
  // Q(1) = 5, Q(1 - 1e-10) is about 4.95: 4.975 lies between.  A negative l3
  // also moves u2, so the value is outside the pulled-in bracket ...
  const std::vector<double> p = {0, 1, -0.1, 0.2};
  EXPECT_TRUE(run(fam::fmkl, p, {4.975}).failed);
  // ... but reversed ends are not pulled in and the search reaches it.
  const auto swapped = run(fam::fmkl, p, {4.975}, 100, 1, 0);
  ASSERT_FALSE(swapped.failed);
  EXPECT_GT(swapped.result[0], 1 - 2e-10);
  EXPECT_LT(swapped.result[0], 1);
  // Without a negative exponent nothing moves: the end value 0.5 = Q(1) fails.
  EXPECT_TRUE(run(fam::fmkl, {0, 2, 1, 1}, {0.5}, 100, 0, 1, 0.25).failed);
  EXPECT_FALSE(run(fam::fmkl, {0, 2, -0.0, 1}, {0.4}, 100, 0, 1, 0.25).failed);
}

TEST(Search, PullInParametersPerFamily) {
  // With xacc = 0.25 a pulled-in bracket is [0.25, 0.75]; the data value
  // Q(0.9) is then outside it.  RS never pulls in.
  struct pull_case {
    fam family;
    std::vector<double> par;
    bool pulled;
  };
  const pull_case cases[] = {
      {fam::fmkl, {0, 1, -0.5, 1}, true},  {fam::fmkl, {0, 1, 1, -0.5}, true},
      {fam::fmkl, {0, 1, nan, 1}, false},  {fam::fm5, {0, 1, -0.5, 1, 0}, true},
      {fam::fm5, {0, 1, 1, -0.5, 0}, true}, {fam::fm5, {0, 1, 1, 1, -0.5}, false},
      {fam::vsk, {0, 1, -0.5, 1}, true},    {fam::vsk, {0, 1, 0.5, -0.5}, true},
      {fam::vsk, {0, -1, 0.5, 1}, false},   {fam::rs, {0, -1, -0.5, -0.5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.family));
    double df;
    const double x = evaluate(c.family, c.par, 0.9, 0, &df);
    if (c.family == fam::fmkl && std::isnan(c.par[2])) {
      EXPECT_EQ(run(c.family, c.par, {x}, 100, 0, 1, 0.25).result[0], 0);
      continue;
    }
    EXPECT_EQ(run(c.family, c.par, {x}, 100, 0, 1, 0.25).failed, c.pulled);
  }
}

TEST(Search, LogisticFromInfiniteEnds) {
  // Q(u) = ln(u / (1 - u)): f = -inf at 0 and +inf at 1 pass the bracket test.
  const auto out = run(fam::fmkl, {0, 1, 0, 0}, {0, 1, -2});
  ASSERT_FALSE(out.failed);
  EXPECT_EQ(out.result[0], 0.5);
  EXPECT_NEAR(out.result[1], 1 / (1 + std::exp(-1.0)), 1e-10);
  EXPECT_NEAR(out.result[2], 1 / (1 + std::exp(2.0)), 1e-10);
}

TEST(Search, DecreasingQuantileFunctionIsOriented) {
  const auto out = run(fam::fm5, {0, -1, 1, 1, 0}, {0.5});
  ASSERT_FALSE(out.failed);
  EXPECT_NEAR(out.result[0], 0.25, 1e-10);
}

TEST(Search, NaNAtOneBracketEndIsOrientedByTheOther) {
  // f is NaN at u = 0 (zero weight times ln 0) and rises: the search must
  // still find the root.  Exponential: VSK (0, 1, 1, 0), Q(u) = -ln(1 - u).
  const std::vector<double> x = {0.1, 1, 3};
  const auto expo = run(fam::vsk, {0, 1, 1, 0}, x);
  ASSERT_FALSE(expo.failed);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(expo.result[i], 1 - std::exp(-x[i]), 1e-10) << x[i];
  // FM5 (0, 1, 0, 0, 1), Q(u) = -2 ln(1 - u), and its mirror image with a
  // NaN at u = 1: Q(u) = 2 ln u (l5 = -1), data below 0.
  const auto fm5 = run(fam::fm5, {0, 1, 0, 0, 1}, x);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(fm5.result[i], 1 - std::exp(-x[i] / 2), 1e-10) << x[i];
  const auto mirror = run(fam::fm5, {0, 1, 0, 0, -1}, {-0.1, -1});
  EXPECT_NEAR(mirror.result[0], std::exp(-0.05), 1e-10);
  EXPECT_NEAR(mirror.result[1], std::exp(-0.5), 1e-10);
  // swapped ends: the NaN now sits at u2 and fl decides as usual
  const auto swapped = run(fam::vsk, {0, 1, 1, 0}, x, 100, 1, 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(swapped.result[i], 1 - std::exp(-x[i]), 1e-10) << x[i];
}

TEST(Search, SwappedEndsGiveTheSameRoot) {
  for (const auto& c : linear) {
    SCOPED_TRACE(name(c.family));
    const auto up = run(c.family, c.par, {0.1, -0.2});
    const auto down = run(c.family, c.par, {0.1, -0.2}, 100, 1, 0);
    ASSERT_FALSE(up.failed || down.failed);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(up.result[i], down.result[i], 2e-10);
  }
}

}  // namespace
