// The parallel for of parallel.h: every index handled exactly once, the
// check between chunks, stopping early, and the thread-count rule.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "parallel.h"

#include <gtest/gtest.h>

namespace {

using qx_parallel::for_blocks;

// Runs for_blocks over n indices and checks that each index was handled
// exactly once, that blocks never cross the end, and that between() ran
// once between every two chunks, never after the last.
void expect_each_index_once(std::int64_t n, int threads, std::int64_t every) {
  SCOPED_TRACE(testing::Message() << "n " << n << ", threads " << threads
                                  << ", check every " << every);
  std::vector<int> visits(static_cast<size_t>(n), 0);
  bool out_of_range = false;
  auto body = [&](std::int64_t begin, std::int64_t end) {
    if (begin < 0 || end > n || begin >= end) out_of_range = true;
    for (std::int64_t i = begin; i < end && !out_of_range; ++i) ++visits[i];
  };
  int checks = 0;
  auto between = [&] {
    ++checks;
    return true;
  };
  EXPECT_EQ(for_blocks(n, threads, body, between, every), n);
  EXPECT_FALSE(out_of_range);
  for (std::int64_t i = 0; i < n; ++i)
    ASSERT_EQ(visits[i], 1) << "index " << i;
  const std::int64_t per_chunk = every * threads;
  const std::int64_t chunks = (n + per_chunk - 1) / per_chunk;
  EXPECT_EQ(checks, chunks > 0 ? chunks - 1 : 0);

  std::fill(visits.begin(), visits.end(), 0);
  for_blocks(n, threads, body);
  for (std::int64_t i = 0; i < n; ++i)
    ASSERT_EQ(visits[i], 1) << "index " << i << ", without checks";
}

TEST(ParallelFor, HandlesEachIndexOnce) {
  struct shape {
    std::int64_t n;
    std::int64_t every;
  };
  const shape shapes[] = {{0, 10}, {1, 10}, {7, 1}, {1000, 1000000},
                          {1000, 3}, {100003, 4096}, {500, 1}};
  for (int threads : {1, 2, 3, 8, qx_parallel::max_threads + 5})
    for (const shape& s : shapes) expect_each_index_once(s.n, threads, s.every);
}

// between() returning false ends the loop after the chunk it follows; the
// indices handled are the prefix before it, and nothing beyond is touched.
TEST(ParallelFor, StopsEarlyAfterAPrefix) {
  const std::int64_t n = 10000, every = 100;
  for (int threads : {1, 2, 3, 8}) {
    for (int stop_at : {1, 2, 7}) {
      std::vector<int> visits(n, 0);
      auto body = [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) ++visits[i];
      };
      int checks = 0;
      auto between = [&] { return ++checks < stop_at; };
      const std::int64_t done = for_blocks(n, threads, body, between, every);
      EXPECT_EQ(done, stop_at * every * threads);
      for (std::int64_t i = 0; i < n; ++i)
        ASSERT_EQ(visits[i], i < done ? 1 : 0)
            << "threads " << threads << ", index " << i;
    }
  }
}

// A loop inside a body, on a worker or on the calling thread, runs on its
// own thread and does not count as being on the main thread; after the
// loop, the calling thread is the main thread again.
TEST(ParallelFor, NestedLoopsRunOnOneThread) {
  setenv("QXDIST_NUM_THREADS", "4", 1);
  ASSERT_TRUE(qx_parallel::on_main_thread());
  const std::int64_t n = 64;
  std::vector<int> inner_threads(n, -1), inner_main(n, -1);
  auto body = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      inner_threads[i] = qx_parallel::threads_for(100000, 0);
      inner_main[i] = qx_parallel::on_main_thread();
    }
  };
  for_blocks(n, 4, body);
  unsetenv("QXDIST_NUM_THREADS");
  EXPECT_EQ(inner_threads, std::vector<int>(n, 1));
  EXPECT_EQ(inner_main, std::vector<int>(n, 0));
  EXPECT_TRUE(qx_parallel::on_main_thread());
}

// The variables of the thread-count rule, cleared around each test.
class ThreadRule : public testing::Test {
 protected:
  static constexpr const char* variables[] = {
      "QXDIST_NUM_THREADS", "OMP_NUM_THREADS", "OMP_THREAD_LIMIT",
      "_R_CHECK_LIMIT_CORES_"};
  std::vector<std::string> saved_;
  std::vector<bool> was_set_;

  void SetUp() override {
    for (const char* name : variables) {
      const char* value = std::getenv(name);
      was_set_.push_back(value != nullptr);
      saved_.push_back(value ? value : "");
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t k = 0; k < saved_.size(); ++k) {
      if (was_set_[k])
        setenv(variables[k], saved_[k].c_str(), 1);
      else
        unsetenv(variables[k]);
    }
  }
};

TEST_F(ThreadRule, FollowsTheVariablesInOrder) {
  const int half = std::max(1, qx_parallel::available_cpus() / 2);
  struct setting {
    const char* qxdist;          // nullptr: unset
    const char* omp;
    const char* omp_limit;
    const char* check_limit;
    int expected;
  };
  const setting table[] = {
      {nullptr, nullptr, nullptr, nullptr, half},
      {"5", nullptr, nullptr, nullptr, 5},
      {" 5 ", nullptr, nullptr, nullptr, 5},
      {"5", "3", nullptr, nullptr, 5},
      {nullptr, "3", nullptr, nullptr, 3},
      {nullptr, "3,2", nullptr, nullptr, 3},
      {"7", nullptr, "4", nullptr, 4},
      {nullptr, "7", "4", nullptr, 4},
      {"7", nullptr, nullptr, "true", 2},
      {"7", nullptr, nullptr, "TRUE", 2},
      {"7", nullptr, nullptr, "false", 7},
      {"7", nullptr, nullptr, "FALSE", 7},
      {"7", nullptr, nullptr, "", 7},
      {"1", nullptr, nullptr, "true", 1},
      {"100000", nullptr, nullptr, nullptr, qx_parallel::max_threads},
      // Invalid settings count as unset.
      {"0", "3", nullptr, nullptr, 3},
      {"-2", "3", nullptr, nullptr, 3},
      {"2.5", "3", nullptr, nullptr, 3},
      {"four", nullptr, nullptr, nullptr, half},
      {"", nullptr, nullptr, nullptr, half},
      {"99999999999999999999", nullptr, nullptr, nullptr, half},
      {"5x", nullptr, "0", nullptr, half},
      {nullptr, "3,", nullptr, nullptr, 3},
      {nullptr, ",3", nullptr, nullptr, half},
  };
  for (const setting& s : table) {
    const char* values[] = {s.qxdist, s.omp, s.omp_limit, s.check_limit};
    for (int k = 0; k < 4; ++k) {
      if (values[k])
        setenv(variables[k], values[k], 1);
      else
        unsetenv(variables[k]);
    }
    EXPECT_EQ(qx_parallel::configured_threads(), s.expected)
        << (s.qxdist ? s.qxdist : "-") << " / " << (s.omp ? s.omp : "-")
        << " / " << (s.omp_limit ? s.omp_limit : "-") << " / "
        << (s.check_limit ? s.check_limit : "-");
  }
}

TEST_F(ThreadRule, SmallLoopsRunOnOneThread) {
  setenv("QXDIST_NUM_THREADS", "8", 1);
  struct loop {
    std::int64_t n, min_values, per_thread;
    int expected;
  };
  const loop table[] = {
      {1999, 2000, 1000, 1},  {2000, 2000, 1000, 2}, {3999, 2000, 1000, 3},
      {8000, 2000, 1000, 8},  {1000000, 2000, 1000, 8}, {1, 0, 1, 1},
      {5, 0, 1, 5},           {0, 0, 1, 1},            {100, 0, 0, 8},
  };
  for (const loop& l : table)
    EXPECT_EQ(qx_parallel::threads_for(l.n, l.min_values, l.per_thread),
              l.expected)
        << "n " << l.n << ", min " << l.min_values << ", per thread "
        << l.per_thread;
}

}  // namespace
