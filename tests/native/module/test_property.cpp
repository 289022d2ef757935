// Every entry point against the plain per-value search of
// reference_search.h, over many random calls: results bit for bit, the
// failure and its report, and the RS module state afterwards.
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "entry.h"
#include "reference_search.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Random doubles that favour the values the search treats specially.
struct generator {
  std::mt19937_64 rng{20261221};
  double uniform(double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  }
  int pick(int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); }
  double parameter() {
    switch (pick(12)) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return nan;
      case 3: return pick(2) ? inf : -inf;
      case 4: return 1.0;
      case 5: return -1.0;
      case 6: return uniform(-1e-3, 1e-3);
      default: return uniform(-3, 3);
    }
  }
  void bracket(double* u1, double* u2) {
    switch (pick(6)) {
      case 0: *u1 = 1; *u2 = 0; break;                          // swapped
      case 1: *u1 = uniform(0, 0.5); *u2 = uniform(0.5, 1); break;  // interior
      case 2: *u1 = *u2 = uniform(0, 1); break;                  // equal
      default: *u1 = 0; *u2 = 1;
    }
  }
  double tolerance() {
    switch (pick(6)) {
      case 0: return 0;
      case 1: return 1e-300;
      case 2: return -1e-3;
      case 3: return 0.1;
      default: return 1e-10;
    }
  }
  int iterations() {
    switch (pick(5)) {
      case 0: return 0;
      case 1: return -2;
      case 2: return 1 + pick(3);
      default: return 1 + pick(60);
    }
  }
  double datum(fam family, const std::vector<double>& p) {
    switch (pick(8)) {
      case 0: return nan;
      case 1: return uniform(-1e6, 1e6);  // mostly outside a bounded support
      case 2: return pick(2) ? inf : -inf;
      default: {
        // inside the support, from Q at a random u
        double f, df;
        const double u = uniform(0, 1);
        const double x = 0;
        switch (family) {
          case fam::fmkl: fmkl_funcd(u, x, &f, &df, &p[0], &p[1], &p[2], &p[3]); break;
          case fam::fm5: fm5_funcd(u, x, &f, &df, &p[0], &p[1], &p[2], &p[3], &p[4]); break;
          case fam::vsk: vsk_funcd(u, x, &f, &df, &p[0], &p[1], &p[2], &p[3]); break;
          case fam::rs: return uniform(-3, 3);
        }
        return f;
      }
    }
  }
};

// Sets the RS module state to these parameters and data value, through the
// only writer there is.  Standard error is silenced by the caller.
void set_rs_state(const std::vector<double>& p, double x) {
  const double u1 = 0, u2 = 1, xacc = 0;
  const int max_it = 0, n = 1;
  double result;
  rdouble::ends_in_rf_error([&] {
    qx_rs_distfunc(&p[0], &p[1], &p[2], &p[3], &u1, &u2, &xacc, &max_it, &x,
                   &result, &n);
  });
}

reference_outcome reference(fam family, const std::vector<double>& p,
                            double u1, double u2, double xacc, int max_it,
                            const std::vector<double>& data) {
  std::function<void(double, double, double*, double*)> eval;
  switch (family) {
    case fam::fmkl:
      eval = [&](double u, double x, double* f, double* df) {
        fmkl_funcd(u, x, f, df, &p[0], &p[1], &p[2], &p[3]);
      };
      break;
    case fam::fm5:
      eval = [&](double u, double x, double* f, double* df) {
        fm5_funcd(u, x, f, df, &p[0], &p[1], &p[2], &p[3], &p[4]);
      };
      break;
    case fam::vsk:
      eval = [&](double u, double x, double* f, double* df) {
        vsk_funcd(u, x, f, df, &p[0], &p[1], &p[2], &p[3]);
      };
      break;
    case fam::rs: {
      eval = [&](double u, double x, double* f, double* df) {
        set_rs_state(p, x);
        funcd(u, f, df);
      };
      break;
    }
  }
  const bool pull_in = family != fam::rs && (p[2] < 0 || p[3] < 0);
  return reference_search(eval, pull_in, u1, u2, xacc, max_it, data, 7);
}

TEST(Property, EntryPointsMatchThePlainSearchBitForBit) {
  generator g;
  int failures = 0, converged = 0;
  for (fam family : {fam::fmkl, fam::rs, fam::fm5, fam::vsk}) {
    for (int call = 0; call < 1500; ++call) {
      std::vector<double> p(family == fam::fm5 ? 5 : 4);
      for (double& v : p) v = g.parameter();
      if (g.pick(6) == 0) {
        // sets whose f is NaN at one bracket end only: zero weight times an
        // infinite logarithm
        if (family == fam::fm5) p = {g.uniform(-1, 1), 1, 0, 0, g.pick(2) ? 1.0 : -1.0};
        if (family == fam::vsk) p = {g.uniform(-1, 1), 1, g.pick(2) ? 1.0 : 0.0, 0};
        if (family == fam::fmkl) p = {0, 1, 0, 0};
      } else if (g.pick(3) == 0) {  // often a well-behaved set
        p[1] = g.uniform(0.1, 3);
        p[2] = g.uniform(-1, 2);
        p[3] = g.uniform(-1, 2);
        if (family == fam::vsk) p[2] = g.uniform(0, 1);
      }
      double u1, u2;
      g.bracket(&u1, &u2);
      const double xacc = g.tolerance();
      const int max_it = g.iterations();
      std::vector<double> data(1 + g.pick(6));
      for (double& x : data) x = g.datum(family, p);

      // the reference first: for RS it sets the state, which the entry
      // point then overwrites
      reference_outcome want;
      rdouble::with_stderr_discarded(
          [&] { want = reference(family, p, u1, u2, xacc, max_it, data); });

      const call_outcome got = run(family, p, data, max_it, u1, u2, xacc, 7);
      SCOPED_TRACE(testing::Message() << name(family) << " call " << call);
      ASSERT_EQ(got.failed, want.failed);
      for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_TRUE(same_bits(got.result[i], want.result[i]))
            << "slot " << i << ": " << got.result[i] << " vs " << want.result[i];
      if (got.failed) {
        ++failures;
        // the report names the failing index and the search state
        EXPECT_NE((got.err + got.message).find(std::to_string(want.fail_index)),
                  std::string::npos);
        if (family == fam::vsk) {
          char tail[256];
          std::snprintf(tail, sizeof tail,
                        " iteration 0, fl: %f fh: %f u1: %f u2: %f df: %f",
                        want.fl, want.fh, want.u1, want.u2, want.df);
          EXPECT_NE(got.message.find(tail), std::string::npos) << got.message;
        }
      } else {
        converged += 1;
      }
      if (family == fam::rs && !data.empty()) {
        // the state: this call's parameters, and the last value searched
        double f1, df1, f2, df2;
        funcd(0.3, &f1, &df1);
        const double last = data[got.failed ? want.fail_index : data.size() - 1];
        rdouble::with_stderr_discarded([&] { set_rs_state(p, last); });
        funcd(0.3, &f2, &df2);
        EXPECT_TRUE(same_bits(f1, f2) && same_bits(df1, df2));
      }
    }
  }
  // both paths were exercised
  EXPECT_GT(failures, 500);
  EXPECT_GT(converged, 500);
}

}  // namespace
