// The entry points on several threads against the loop in data order:
// results bit for bit, the first failing value with its report, 0 in its
// slot and nothing written after it, and the RS module state afterwards.
// The search's thread limits are lowered so that small calls use threads,
// with blocks of a few values and many chunks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "entry.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double untouched = -7;  // what the result slots hold before a call

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

struct family_case {
  fam family;
  std::vector<double> p;
  double u1, u2;
  double outside;  // a data value outside the support: fails the bracket test
};

// Bounded supports, so that a large value fails; a negative pull-in
// parameter and an interior bracket among them.
const family_case cases[] = {
    {fam::fmkl, {0, 1, 0.3, 0.2}, 0, 1, 1e3},
    {fam::fmkl, {1, 2, -0.1, 0.4}, 0, 1, -1e3},
    {fam::rs, {0, 0.1975, 0.1349, 0.1349}, 0, 1, 1e3},
    {fam::rs, {0, 1, 1, 1}, 0.2, 0.9, 1e3},
    {fam::fm5, {0, 1, 0.2, 0.3, 0.4}, 0, 1, 1e3},
    {fam::vsk, {0, 1, 0.3, 0.5}, 0, 1, 1e3},
    {fam::vsk, {0, 1, 0.7, -0.2}, 0.1, 0.95, -1e3},
};

constexpr int values = 600;
constexpr int max_it = 40;

// Q at random u inside the bracket, with NaN data (which passes the bracket
// test) here and there.
std::vector<double> data_for(const family_case& c, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.02, 0.98);
  std::vector<double> data(values);
  for (int i = 0; i < values; ++i) {
    double df;
    const double at = c.u1 + (c.u2 - c.u1) * u(rng);
    data[i] = i % 97 == 5 ? nan : evaluate(c.family, c.p, at, 0, &df);
  }
  return data;
}

// What a call leaves: its outcome and, for RS, f and df of funcd at a fixed
// u, which depend on the whole module state.
struct observed {
  call_outcome call;
  double state_f = 0, state_df = 0;
};

// threads == 0: the loop in data order, with the search's usual limits.
observed observe(const family_case& c, const std::vector<double>& data,
                 int threads) {
  const qx::thread_tuning usual = qx::tuning;
  if (threads == 0) {
    qx::tuning.min_values = std::numeric_limits<std::int64_t>::max();
  } else {
    qx::tuning = {0, 1, 16};
    setenv("QXDIST_NUM_THREADS", std::to_string(threads).c_str(), 1);
  }
  // Another RS call first, so that the state afterwards is this call's own.
  if (c.family == fam::rs) run(fam::rs, {9, 8, 7, 6}, {5}, 0);
  observed seen;
  seen.call = run(c.family, c.p, data, max_it, c.u1, c.u2, 1e-10, untouched);
  if (c.family == fam::rs) funcd(0.3, &seen.state_f, &seen.state_df);
  qx::tuning = usual;
  unsetenv("QXDIST_NUM_THREADS");
  return seen;
}

void expect_same(const observed& threaded, const observed& in_order) {
  EXPECT_EQ(threaded.call.failed, in_order.call.failed);
  EXPECT_TRUE(same_bits(threaded.call.result, in_order.call.result));
  EXPECT_EQ(threaded.call.err, in_order.call.err);
  EXPECT_EQ(threaded.call.message, in_order.call.message);
  EXPECT_TRUE(same_bits({threaded.state_f, threaded.state_df},
                        {in_order.state_f, in_order.state_df}));
}

TEST(Threads, SameOutcomeAsTheLoopInDataOrder) {
  // No failure; failures in the first and second slot, in the middle of
  // some thread's chunk, at the end of the first chunk of 8 threads, and in
  // the last slot.  A second failing value after the first changes nothing.
  const int fail_at[] = {-1, 0, 1, 77, 128, 301, values - 1};
  unsigned seed = 1;
  for (const family_case& c : cases) {
    for (int at : fail_at) {
      std::vector<double> data = data_for(c, seed++);
      if (at >= 0) data[at] = c.outside;
      if (at >= 0 && at + 9 < values) data[at + 9] = c.outside;
      const observed in_order = observe(c, data, 0);
      ASSERT_EQ(in_order.call.failed, at >= 0) << name(c.family);
      for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << name(c.family) << ", failure at "
                                        << at << ", threads " << threads);
        expect_same(observe(c, data, threads), in_order);
      }
    }
  }
}

// Result slots that share memory with the data: each value is read before
// its slot or any later one is written, as in the loop in data order, and
// a failing value is reported as it was read, not as the 0 over it.
TEST(Threads, OverlappingResultRunsInDataOrder) {
  const family_case& c = cases[0];  // FMKL: the report names the value
  struct layout {
    int data_at, result_at;  // offsets into one block of memory
    int fail_at;             // where the data holds a failing value; -1: none
    bool fails;              // whether the call reads it before overwriting
  };
  const layout layouts[] = {
      {0, 0, -1, false}, {0, 0, 300, true},   // in place
      {1, 0, -1, false}, {1, 0, 301, true},   // result one slot before the data
      {0, 1, 300, false},                     // result one slot after the data
  };
  for (const layout& l : layouts) {
    std::vector<double> data = data_for(c, 99);
    if (l.fail_at >= 0) data[l.fail_at] = c.outside;
    const double u1 = c.u1, u2 = c.u2, xacc = 1e-10;
    const int it = max_it, n = values - 1;
    std::vector<std::vector<double>> memory;
    std::vector<std::string> err;
    for (int threads : {0, 8}) {
      const qx::thread_tuning usual = qx::tuning;
      if (threads == 0)
        qx::tuning.min_values = std::numeric_limits<std::int64_t>::max();
      else
        qx::tuning = {0, 1, 16};
      setenv("QXDIST_NUM_THREADS", "8", 1);
      memory.push_back(data);
      double* slots = memory.back().data();
      testing::internal::CaptureStderr();
      const bool failed = rdouble::ends_in_rf_error([&] {
        distfunc(c.family, c.p, &u1, &u2, &xacc, &it, slots + l.data_at,
                 slots + l.result_at, &n);
      });
      err.push_back(testing::internal::GetCapturedStderr());
      EXPECT_EQ(failed, l.fails);
      qx::tuning = usual;
      unsetenv("QXDIST_NUM_THREADS");
    }
    SCOPED_TRACE(testing::Message() << "data at " << l.data_at << ", result at "
                                    << l.result_at << ", failure at " << l.fail_at);
    EXPECT_TRUE(same_bits(memory[0], memory[1]));
    EXPECT_EQ(err[0], err[1]);
    if (l.fails) {
      EXPECT_NE(err[1].find("index 300 value: 1000.000000"), std::string::npos)
          << err[1];
    }
  }
}

// An interrupt at the k-th check leaves k chunks solved and written, and
// nothing after them.  The call is left from the calling thread with every
// worker joined: a worker still writing would show under the sanitizers.
TEST(Threads, InterruptLeavesWholeChunks) {
  const family_case& c = cases[4];
  const std::vector<double> data = data_for(c, 7);
  const observed in_order = observe(c, data, 0);
  for (int threads : {1, 3, 8}) {
    for (long at : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads
                                      << ", interrupt at check " << at);
      rdouble::checks = 0;
      rdouble::interrupt_at = at;
      const observed seen = observe(c, data, threads);
      rdouble::interrupt_at = 0;
      EXPECT_TRUE(seen.call.failed);
      EXPECT_EQ(seen.call.message, "interrupt");
      EXPECT_EQ(rdouble::checks, at);
      const long done = at * 16 * threads;
      for (int i = 0; i < values; ++i) {
        const double expected = i < done ? in_order.call.result[i] : untouched;
        ASSERT_TRUE(same_bits({seen.call.result[i]}, {expected})) << i;
      }
    }
  }
}

}  // namespace
