// The iteration limit, up to INT_MAX, with a test family run by the search
// itself: its evaluator counts the evaluations and can stop a run early.
#include <climits>
#include <cmath>
#include <csetjmp>
#include <limits>

#include "entry.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

long evaluations = 0;
long stop_after = -1;  // evaluations after which the run is cut short
std::jmp_buf cut;

// f = NaN everywhere: no exit test of the search ever holds.
void nan_everywhere(double, double, double* f, double* df,
                    const double* const*) {
  if (++evaluations == stop_after) std::longjmp(cut, 1);
  *f = nan;
  *df = 1;
}

void no_report(const qx::failure&) { ADD_FAILURE() << "bracket test failed"; }

const qx::family nan_family = {nan_everywhere, 1, {-1, -1}, nullptr, no_report};

// Runs the test family over n NaN-searching values; false if cut short.
bool run_nan(int max_it, int n, std::vector<double>* result) {
  const double dummy = 0;
  const double* const par[] = {&dummy};
  const double u1 = 0, u2 = 1, xacc = 1e-10;
  std::vector<double> data(n, 0.5);
  result->assign(n, 7);
  evaluations = 0;
  if (setjmp(cut) != 0) return false;
  qx::run(nan_family, {par, &u1, &u2, &xacc, &max_it, data.data(), result->data(), &n});
  return true;
}

TEST(Limits, ExactlyMaxItIterationsThenZero) {
  for (int max_it : {-5, 0, 1, 2, 3, 17, 1000}) {
    std::vector<double> result;
    stop_after = -1;
    ASSERT_TRUE(run_nan(max_it, 3, &result));
    // three per-call evaluations (both ends and the midpoint), then one per
    // iteration and data value
    EXPECT_EQ(evaluations, 3 + 3L * std::max(max_it, 0)) << max_it;
    EXPECT_EQ(result, std::vector<double>({0, 0, 0}));
  }
}

TEST(Limits, IntMaxKeepsSearching) {
  // The counter must neither wrap nor end the search early at INT_MAX, nor
  // at INT_MAX - 1; a million iterations in, the search is still going.
  for (int max_it : {INT_MAX - 1, INT_MAX}) {
    std::vector<double> result;
    stop_after = 1000000;
    EXPECT_FALSE(run_nan(max_it, 1, &result));
    EXPECT_EQ(evaluations, 1000000);
    EXPECT_EQ(result[0], 0);
  }
  stop_after = -1;
}

TEST(Limits, IntMaxConvergesAsUsual) {
  const double after34 = 0.75 - 0.75 * std::ldexp(1.0, -33);
  EXPECT_EQ(run(fam::rs, {0, 1, 1, 1}, {0.5, 0}, INT_MAX).result,
            std::vector<double>({after34, 0.5}));
  // the VSK report after a value searched with the largest limit
  const auto out = run(fam::vsk, {0, 1, 0.5, 1}, {0.25, 2}, INT_MAX);
  EXPECT_TRUE(out.failed);
  EXPECT_NE(out.message.find("index 1, value: 2.000000\n iteration 0,"),
            std::string::npos);
}

}  // namespace
