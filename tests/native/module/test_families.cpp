// The four evaluators, their special values, the failure reports and the RS
// module state.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "entry.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Compares doubles as values, with NaN equal to NaN and a relative
// tolerance for values given in decimal.
void expect_value(double got, double want, double rel) {
  // NaN is tested first because it compares unequal to itself. An infinite want must go to the
  // exact comparison below, since its relative tolerance would itself be infinite and accept a
  // finite got.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else if (std::isinf(want) || rel == 0) {
    // EXPECT_EQ on doubles takes 0 and -0 as equal, so the sign of a zero is not checked here.
    EXPECT_EQ(got, want);
  } else {
    // The added 1e-300 keeps the tolerance above zero when want is 0.
    EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-300);
  }
}

// One evaluator call and its expected outcome: f is Q(u) - x and df is the slope of Q at u.
struct eval_case {
  fam family;
  // In the order the evaluator takes them: five values for FM5, four for the other families.
  std::vector<double> par;
  double u, x, f, df;
  // Applies to f and df alike, so a row with 0 needs both to be exact in binary.
  double rel;  // 0: exact
};

// Used with their signs turned: ln(0.25) is -ln4 and ln(0.75) is -ln43. They stand before the
// table because namespace-scope objects in one source file are initialised in order of definition.
const double ln2 = std::log(2.0), ln4 = std::log(4.0), ln43 = std::log(4.0 / 3);

const eval_case eval_cases[] = {
    // FMKL, each of the four forms
    {fam::fmkl, {0, 1, 0, 0}, 0.5, 0, 0, 4, 0},
    {fam::fmkl, {0, 1, 0, 0}, 0, 0, -inf, inf, 0},
    {fam::fmkl, {0, 1, 0, 0}, 1, 0, inf, inf, 0},
    {fam::fmkl, {1, 2, 1, 1}, 0.25, 0, 0.75, 1, 0},
    {fam::fmkl, {0, 1, 0, 1}, 0.25, 0, -ln4 + 0.25, 5, 1e-15},
    {fam::fmkl, {0, 1, 1, 0}, 0.25, 0, -0.75 + ln43, 1 + 4.0 / 3, 1e-15},
    {fam::fmkl, {0, 1, 0, 0}, 0.75, 1, std::log(3.0) - 1, 16.0 / 3, 1e-14},
    {fam::fmkl, {0, 1, -1, 2}, 0, 0, -inf, inf, 0},  // 0 to a negative power
    {fam::fmkl, {0, 1, nan, 0}, 0.5, 0, nan, nan, 0},
    {fam::fmkl, {0, 1, 0, nan}, 0.5, 0, nan, nan, 0},
    {fam::fmkl, {0, 0, 1, 1}, 0.25, 0, -inf, inf, 0},  // l2 = 0
    // RS, its four branches and their ends
    {fam::rs, {0, 1, 1, 1}, 0.25, 0, -0.5, 2, 0},
    {fam::rs, {0, 2, 1, 1}, 0, 0, -0.5, 1, 0},
    {fam::rs, {0, 2, 1, 1}, 1, 0, 0.5, 1, 0},
    {fam::rs, {0, 1, 2, 0}, 0.5, 0, -0.75, 1, 0},
    {fam::rs, {0, 1, 2, 0}, 1, 0.5, -0.5, 2, 0},
    {fam::rs, {0, 1, 0, 2}, 0, 0.5, -0.5, 2, 0},
    {fam::rs, {3, 1, 0, 0}, 0.7, 1, 2, 0, 0},
    {fam::rs, {0, -1, -0.5, -0.5}, 0, 0, -inf, inf, 0},
    {fam::rs, {0, 1, nan, 0}, 1, 0, 0, nan, 0},   // second branch: 1^NaN = 1
    {fam::rs, {0, 1, 0, nan}, 0, 0, 0, nan, 0},   // third branch
    {fam::rs, {0, 1, nan, nan}, 1, 0, nan, nan, 0},
    // FM5: the weights, the four forms, and zero weight times infinity
    {fam::fm5, {0, 1, 1, 1, 0}, 0.25, 0, -0.5, 2, 0},
    {fam::fm5, {0, 1, 1, 1, 0.5}, 0.25, 0, 0, 2, 0},
    {fam::fm5, {0, 1, 0, 0, 0}, 0.5, 0, 0, 4, 0},
    {fam::fm5, {0, 1, 0, 1, 0}, 0.25, 0, -ln4 + 0.25, 5, 1e-15},
    {fam::fm5, {0, 1, 1, 0, 0}, 0.25, 0, -0.75 + ln43, 1 + 4.0 / 3, 1e-15},
    {fam::fm5, {0, 1, 1, 1, 1}, 0, 0, 0, 2, 0},
    {fam::fm5, {0, 1, 1, 1, -1}, 1, 0, 0, 2, 0},
    {fam::fm5, {0, 1, 0, 0, 1}, 0, 0, nan, nan, 0},
    {fam::fm5, {0, 1, 0, 0, -1}, 1, 0, nan, nan, 0},
    {fam::fm5, {0, 1, nan, 1, 0}, 0.5, 0, nan, nan, 0},
    // VSK, both forms and the ends
    {fam::vsk, {0, 1, 0.5, 1}, 0.75, 0.25, 0, 1, 0},
    {fam::vsk, {0, 1, 0.5, 0}, 0.5, 0, 0, 2, 0},
    {fam::vsk, {0, 1, 1, 0}, 0.5, 0, ln2, 2, 0},
    {fam::vsk, {0, 1, 0.5, 0}, 0, 0, -inf, inf, 0},
    {fam::vsk, {0, 1, 0.5, 0}, 1, 0, inf, inf, 0},
    {fam::vsk, {0, 1, 1, 0}, 0, 0, nan, nan, 0},
    {fam::vsk, {0, 1, 0, 0}, 1, 0, nan, nan, 0},
    {fam::vsk, {0, 1, 1, -1}, 0, 0, nan, nan, 0},
    {fam::vsk, {0, 1, 0.5, -1}, 1, 0, inf, inf, 0},
    {fam::vsk, {0, 1, 0.5, nan}, 0.5, 0, nan, nan, 0},
    {fam::vsk, {2, 3, 0.25, 2}, 0.5, 0, 1.4375, 1.5, 0},
};

TEST(Evaluators, Table) {
  for (const auto& c : eval_cases) {
    SCOPED_TRACE(testing::Message() << name(c.family) << " u=" << c.u);
    double df;
    const double f = evaluate(c.family, c.par, c.u, c.x, &df);
    expect_value(f, c.f, c.rel);
    expect_value(df, c.df, c.rel);
  }
}

TEST(Evaluators, NegativeZeroExponentIsTheLogarithmicForm) {
  // Sets come in neighbouring pairs that differ only in the sign of a zero exponent, so a new set
  // must be added together with its partner.
  const std::vector<std::pair<fam, std::vector<std::vector<double>>>> pairs = {
      {fam::fmkl, {{0, 1, 0, 0.5}, {0, 1, -0.0, 0.5}, {0, 1, 0.5, -0.0}, {0, 1, 0.5, 0}}},
      {fam::fm5, {{0, 1, 0, 0.5, 0.2}, {0, 1, -0.0, 0.5, 0.2}, {0, 1, 0.5, -0.0, 0.2}, {0, 1, 0.5, 0, 0.2}}},
      {fam::vsk, {{1, 2, 0.3, 0}, {1, 2, 0.3, -0.0}}},
      {fam::rs, {{0, 1, 0, 2}, {0, 1, -0.0, 2}}},
  };
  for (const auto& [family, sets] : pairs) {
    for (std::size_t k = 0; k + 1 < sets.size(); k += 2) {
      // Both ends are included because the logarithm is infinite there.
      for (double u : {0.0, 0.3, 1.0}) {
        double df0, df1;
        const double f0 = evaluate(family, sets[k], u, 0.1, &df0);
        const double f1 = evaluate(family, sets[k + 1], u, 0.1, &df1);
        // Equal infinities pass but two NaNs would not. The 0.2 and 0.3 in the FM5 and VSK sets
        // keep both weights nonzero, so zero times infinity does not arise.
        EXPECT_EQ(f0, f1) << name(family) << " u=" << u;
        EXPECT_EQ(df0, df1) << name(family) << " u=" << u;
      }
    }
  }
}

TEST(Evaluators, FM5WithZeroWeightIsFMKL) {
  for (const auto& p : std::vector<std::vector<double>>{
           {1, 2, 0.3, -0.2}, {0, 1, 0, 0}, {0, 1, 0, 0.4}, {-1, 0.5, 1.5, 0}}) {
    for (double u : {0.0, 1e-9, 0.3, 0.999, 1.0}) {
      double f1, df1, f2, df2;
      fmkl_funcd(u, 0.2, &f1, &df1, &p[0], &p[1], &p[2], &p[3]);
      // With l5 = 0 both weights are 1, which leaves the FMKL formula.
      const double l5 = 0;
      fm5_funcd(u, 0.2, &f2, &df2, &p[0], &p[1], &p[2], &p[3], &l5);
      // The FMKL value serves as want, so infinities at the ends must match exactly while finite
      // values may differ by rounding.
      expect_value(f2, f1, 1e-15);
      expect_value(df2, df1, 1e-15);
    }
  }
}

// A call that must fail its bracket test, with the complete text expected on standard error and in
// the error raised.
struct report_case {
  fam family;
  std::vector<double> par;
  std::vector<double> data;
  double xacc;
  const char* err;
  const char* message;
};

// Each failing value lies on or beyond an end of the support. FMKL {0, 2, 1, 1} has Q(1) = 0.5,
// below 0.6; RS {0, 1, 1, 1} has Q(0) = -1, so fl is exactly 0 at index 1. In the last VSK row
// Q(u) = u - 1.5, so at the pulled-in ends 0.25 and 0.75 the value 5 gives -6.25 and -5.75, while
// -1 passes with -0.25 and 0.25.
const report_case reports[] = {
    {fam::fmkl, {0, 2, 1, 1}, {0.6}, 1e-10,
     "C code aborted at parameter values 0.000000, 2.000000, 1.000000, "
     "1.000000\nThe data value being investigated was index 0 value: "
     "0.600000\n",
     "C code numerical failure"},
    {fam::rs, {0, 1, 1, 1}, {0.5, -1}, 1e-10,
     "Program aborted during calculation of F(x)at parameter values "
     "0.000000, 1.000000, 1.000000, 1.000000\nThe x value being "
     "investigated was index: 1 value: -1.000000\n",
     "C code numerical failure"},
    {fam::fm5, {0, 1, 1, 1, 0}, {1}, 1e-10,
     "Program aborted at parameter values 0.000000, 1.000000, 1.000000, "
     "1.000000 0.000000\nThe data value being investigated was index 0 "
     "value: 1.000000\n",
     "C code failure - see error message printed above"},
    {fam::vsk, {0, 1, 0.5, 1}, {2}, 1e-10, "",
     "Program aborted at parameter values 0.000000, 1.000000, 0.500000, "
     "1.000000\n The data value being investigated was index 0, value: "
     "2.000000\n iteration 0, fl: -2.500000 fh: -1.500000 u1: 0.000000 u2: "
     "1.000000 df: 1.000000"},
    // A later failing value still shows iteration 0; u1 and u2 are the
    // pulled-in ends.
    {fam::vsk, {0, 1, -0.5, 1}, {-1, 5}, 0.25, "",
     "Program aborted at parameter values 0.000000, 1.000000, -0.500000, "
     "1.000000\n The data value being investigated was index 1, value: "
     "5.000000\n iteration 0, fl: -6.250000 fh: -5.750000 u1: 0.250000 u2: "
     "0.750000 df: 1.000000"},
};

TEST(Reports, ExactTexts) {
  for (const auto& c : reports) {
    SCOPED_TRACE(name(c.family));
    const auto out = run(c.family, c.par, c.data, 100, 0, 1, c.xacc);
    EXPECT_TRUE(out.failed);
    // Whole strings are compared, so spacing, punctuation and line ends count too.
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.message, c.message);
  }
}

// Exits 0 when funcd writes f = 0 and df = 0 at every u.
void exit_zero_if_state_is_zero() {
  bool all_zero = true;
  for (double u : {0.0, 0.3, 1.0, nan}) {
    // Starting from 1 exposes a funcd that leaves its outputs unwritten.
    double f = 1, df = 1;
    funcd(u, &f, &df);
    all_zero = all_zero && f == 0 && df == 0;
  }
  // The check runs in a child process, so the exit status is what carries its result back.
  std::exit(all_zero ? 0 : 1);
}

TEST(RsState, ZeroBeforeAnyCall) {
  // "threadsafe" runs the check in a freshly started copy of this program,
  // whose module state is as loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_zero_if_state_is_zero(), testing::ExitedWithCode(0), "");
}

// The steps build on each other: each funcd call reads the state left by the entry point call
// before it, so their order matters.
TEST(RsState, HoldsLastCallsParametersAndLastSearchedValue) {
  double f, df;
  // complete call: x is the last data value
  ASSERT_FALSE(run(fam::rs, {0, 1, 1, 1}, {0.5, 0.25}).failed);
  funcd(0.5, &f, &df);
  // Q(0.5) = 0 for these parameters, so f = 0 - 0.25; a state still holding the first value would
  // give -0.5.
  EXPECT_EQ(f, -0.25);
  EXPECT_EQ(df, 2);

  // n = 0 replaces the parameters and keeps x
  const std::vector<double> p = {1, 1, 1, 1};
  const double u1 = 0, u2 = 1, xacc = 1e-10;
  const int n = 0;  // max_it, data and result are not read
  qx_rs_distfunc(&p[0], &p[1], &p[2], &p[3], &u1, &u2, &xacc, nullptr,
                 nullptr, nullptr, &n);
  funcd(0.5, &f, &df);
  // The new parameters give Q(0.5) = 1 and x is still 0.25, hence 0.75; the old parameters would
  // give -0.25 again.
  EXPECT_EQ(f, 0.75);

  // a failure keeps the failing value
  ASSERT_TRUE(run(fam::rs, {0, 1, 1, 1}, {0, -1}).failed);
  funcd(0.5, &f, &df);
  // The value 0 passes and -1 fails, so f = 0 - (-1) = 1; had x stayed at 0, f would be 0.
  EXPECT_EQ(f, 1);
  EXPECT_EQ(df, 2);
}

}  // namespace
