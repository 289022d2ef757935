// How the entry points scale with threads.  For each family and call size
// it times calls at 1, 2, 4, 8 and all threads, the thread counts taking
// turns within each round so that drift in the machine's load hits them
// alike, and prints the median time of one thread divided by the median
// time at each count.  A second table finds the call size from which two
// threads beat one, with the search's lower limits switched off.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../tests/native/module/entry_points.h"
#include "parallel.h"

#include "r_stubs.h"

namespace {

struct bench_case {
  fam family;
  std::vector<double> p;
};

const bench_case cases[] = {
    {fam::fmkl, {0, 1, 0.14, 0.14}},
    {fam::rs, {0, 0.1975, 0.1349, 0.1349}},
    {fam::fm5, {0, 1, 0.2, 0.3, 0.4}},
    {fam::vsk, {0, 1, 0.5, 0.3}},
};

const double u1 = 0, u2 = 1, xacc = 1e-10;
const int max_it = 100;

void call(const bench_case& c, const std::vector<double>& data,
          std::vector<double>& result) {
  const int n = static_cast<int>(data.size());
  distfunc(c.family, c.p, &u1, &u2, &xacc, &max_it, data.data(),
           result.data(), &n);
}

// Q at evenly spaced u inside [0.001, 0.999].
std::vector<double> spread(const bench_case& c, int n) {
  const auto& p = c.p;
  if (c.family == fam::rs) {  // funcd evaluates against the last RS call
    std::vector<double> zero = {0}, out(1);
    call(c, zero, out);
  }
  std::vector<double> data(n);
  for (int i = 0; i < n; ++i) {
    const double u = 0.001 + 0.998 * (i + 0.5) / n;
    double df;
    switch (c.family) {
      case fam::fmkl: fmkl_funcd(u, 0, &data[i], &df, &p[0], &p[1], &p[2], &p[3]); break;
      case fam::rs: funcd(u, &data[i], &df); break;
      case fam::fm5: fm5_funcd(u, 0, &data[i], &df, &p[0], &p[1], &p[2], &p[3], &p[4]); break;
      case fam::vsk: vsk_funcd(u, 0, &data[i], &df, &p[0], &p[1], &p[2], &p[3]); break;
    }
  }
  return data;
}

void use_threads(int threads) {
  setenv("QXDIST_NUM_THREADS", std::to_string(threads).c_str(), 1);
}

// Seconds per call at this thread count: enough calls for about 20 ms.
double seconds_per_call(const bench_case& c, const std::vector<double>& data,
                        std::vector<double>& result, int threads) {
  using clock = std::chrono::steady_clock;
  use_threads(threads);
  const std::int64_t min_nanoseconds = 20000000;
  std::int64_t calls = 0;
  const auto start = clock::now();
  std::int64_t elapsed = 0;
  do {
    call(c, data, result);
    ++calls;
    elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  clock::now() - start).count();
  } while (elapsed < min_nanoseconds);
  return 1e-9 * static_cast<double>(elapsed) / static_cast<double>(calls);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t k = v.size() / 2;
  return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

// Median seconds per call at each thread count, from `rounds` rounds.
std::vector<double> time_counts(const bench_case& c, int n,
                                const std::vector<int>& counts, int rounds) {
  const auto data = spread(c, n);
  std::vector<double> result(n);
  std::vector<std::vector<double>> samples(counts.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < counts.size(); ++k)
      samples[k].push_back(seconds_per_call(c, data, result, counts[k]));
  std::vector<double> medians;
  for (const auto& s : samples) medians.push_back(median(s));
  return medians;
}

void scaling_table(int all) {
  const std::vector<int> counts = {1, 2, 4, 8, all};
  std::printf("Speed-up over one thread (median time at 1 thread / median at k)\n");
  std::printf("%-6s %9s %12s", "family", "n", "1 thread");
  for (size_t k = 1; k < counts.size(); ++k) std::printf(" %8s%-2d", "k=", counts[k]);
  std::printf("\n");
  for (const auto& c : cases) {
    for (int n = 1000; n <= 10000000; n *= 10) {
      const int rounds = n >= 1000000 ? 3 : 5;
      const auto t = time_counts(c, n, counts, rounds);
      std::printf("%-6s %9d %9.3f ms", name(c.family), n, 1e3 * t[0]);
      for (size_t k = 1; k < t.size(); ++k) std::printf(" %10.2f", t[0] / t[k]);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
}

// Two threads against one with no lower limit on the call size: the
// search's min_values should sit where the ratio passes 1.
void threshold_table() {
  const qx::thread_tuning usual = qx::tuning;
  qx::tuning.min_values = 0;
  qx::tuning.values_per_thread = 1;
  std::printf("\nTwo threads against one, no lower limit on the call size\n");
  std::printf("%-6s", "n");
  for (const auto& c : cases) std::printf(" %8s", name(c.family));
  std::printf("\n");
  for (int n : {100, 250, 500, 1000, 1500, 2000, 3000, 5000}) {
    std::printf("%-6d", n);
    for (const auto& c : cases) {
      const auto t = time_counts(c, n, {1, 2}, 7);
      std::printf(" %8.2f", t[0] / t[1]);
    }
    std::printf("\n");
  }
  qx::tuning = usual;
}

}  // namespace

int main() {
  const int all = std::min(qx_parallel::available_cpus(), qx_parallel::max_threads);
  std::printf("%d CPUs available; times with the search's limits (one thread "
              "below %lld values, at most one per %lld)\n\n",
              all, static_cast<long long>(qx::tuning.min_values),
              static_cast<long long>(qx::tuning.values_per_thread));
  scaling_table(all);
  threshold_table();
  unsetenv("QXDIST_NUM_THREADS");
}
