// Native benchmark of the four entry points.  For each case it measures the
// time per data value of a call, the time of one evaluation of the family's
// evaluator on the same kind of u values, and counts the evaluations per
// data value; it then prints the ratio of the time per value to the floor
// (data-dependent evaluations per value x time per evaluation).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qxdist.h"
#include "../tests/native/module/entry_points.h"
#include "../tests/native/module/reference_search.h"

#include "r_stubs.h"

namespace {

struct bench_case {
  std::string name;
  fam family;
  std::vector<double> p;
};

const std::vector<bench_case> cases = {
    {"fmkl/symmetric", fam::fmkl, {0, 1, 0.14, 0.14}},
    {"fmkl/skewed", fam::fmkl, {0, 1, 0.5, 0.05}},
    {"fmkl/heavy", fam::fmkl, {0, 1, -0.2, -0.1}},
    {"fmkl/log", fam::fmkl, {0, 1, 0, 0}},
    {"rs/symmetric", fam::rs, {0, 0.1975, 0.1349, 0.1349}},
    {"rs/skewed", fam::rs, {0, 1, 0.3, 0.05}},
    {"rs/heavy", fam::rs, {0, -1, -0.2, -0.1}},
    {"fm5/symmetric", fam::fm5, {0, 1, 0.14, 0.14, 0}},
    {"fm5/skewed", fam::fm5, {0, 1, 0.2, 0.3, 0.4}},
    {"fm5/heavy", fam::fm5, {0, 1, -0.2, -0.1, -0.3}},
    {"fm5/log", fam::fm5, {0, 1, 0, 0, 0.2}},
    {"vsk/symmetric", fam::vsk, {0, 1, 0.5, 0.3}},
    {"vsk/skewed", fam::vsk, {0, 1, 0.8, 0.2}},
    {"vsk/heavy", fam::vsk, {0, 1, 0.4, -0.2}},
    {"vsk/log", fam::vsk, {0, 1, 0.3, 0}},
};

const double u1 = 0, u2 = 1, xacc = 1e-10;
const int max_it = 100;

void evaluate(const bench_case& c, double u, double x, double* f, double* df) {
  funcd_of(c.family, c.p, u, x, f, df);  // RS: state set by a call beforehand
}

void call(const bench_case& c, const std::vector<double>& data,
          std::vector<double>& result) {
  const int n = static_cast<int>(data.size());
  distfunc(c.family, c.p, &u1, &u2, &xacc, &max_it, data.data(), result.data(), &n);
}

// The evaluator without the RS module state, for making data and counting
// evaluations (the RS cases here all take the branch with both exponents
// non-zero).
void evaluate_stateless(const bench_case& c, double u, double x, double* f,
                        double* df) {
  if (c.family != fam::rs) return evaluate(c, u, x, f, df);
  const auto& p = c.p;
  const double v = 1 - u;
  *f = (std::pow(u, p[2]) - std::pow(v, p[3])) / p[1] + p[0] - x;
  *df = (p[2] * std::pow(u, p[2] - 1) + p[3] * std::pow(v, p[3] - 1)) / p[1];
}

// Data spread over the support: Q at evenly spaced u inside [0.001, 0.999],
// which lies within any pulled-in bracket.
std::vector<double> spread(const bench_case& c, int n) {
  std::vector<double> data(n);
  for (int i = 0; i < n; ++i) {
    const double u = 0.001 + 0.998 * (i + 0.5) / n;
    double df;
    evaluate_stateless(c, u, 0, &data[i], &df);
  }
  return data;
}

struct measured {
  double ns_per_value = 0, ns_per_eval = 0, loop_evals = 0, all_evals = 0;
};
std::map<std::string, measured> table;

void bm_entry(benchmark::State& state, const bench_case* c) {
  const int n = static_cast<int>(state.range(0));
  const auto data = spread(*c, n);
  std::vector<double> result(n);
  for (auto _ : state) {
    call(*c, data, result);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  if (n == 100000) {
    // evaluations per value, counted by the plain search on the same data
    auto eval = [c](double u, double x, double* f, double* df) {
      evaluate_stateless(*c, u, x, f, df);
    };
    const bool pull = c->family != fam::rs && (c->p[2] < 0 || c->p[3] < 0);
    const auto counted = reference_search(eval, pull, u1, u2, xacc, max_it, data, 0);
    table[c->name].loop_evals = double(counted.loop_evaluations) / n;
    table[c->name].all_evals = double(counted.evaluations) / n;
  }
  if (n == 100000) state.counters["evals/value"] = table[c->name].all_evals;
}

// One evaluation, on u values spread as a search of this data visits them.
void bm_eval(benchmark::State& state, const bench_case* c) {
  std::vector<double> us(1024);
  for (int i = 0; i < 1024; ++i) us[i] = 0.001 + 0.998 * (i + 0.5) / 1024;
  if (c->family == fam::rs) {
    std::vector<double> one = {0.5}, out(1);
    call(*c, one, out);  // loads the RS state
  }
  // A search evaluates at a point that depends on the last evaluation, so
  // each u here waits for the previous result: adding a zero that carries
  // f's sign leaves u unchanged but makes it depend on f.  This measures the
  // latency of an evaluation, as a search pays it, not the throughput of
  // independent ones.
  double f = 0, df;
  for (auto _ : state) {
    for (double u : us) {
      evaluate(*c, u + std::copysign(0.0, f), 0.3, &f, &df);
      benchmark::DoNotOptimize(df);
    }
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // with repetitions, only their medians count
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
        continue;
      const std::string name = run.run_name.str();
      const double ns = run.GetAdjustedRealTime() * 1e9 /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& c : cases) {
        if (name == "eval/" + c.name) table[c.name].ns_per_eval = ns / 1024;
        if (name == "entry/" + c.name + "/100000")
          table[c.name].ns_per_value = ns / 100000;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The cost of one thread's search; threads_bench measures the scaling.
  setenv("QXDIST_NUM_THREADS", "1", 1);
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(("eval/" + c.name).c_str(), bm_eval, &c);
    benchmark::RegisterBenchmark(("entry/" + c.name).c_str(), bm_entry, &c)
        ->RangeMultiplier(10)
        ->Range(1000, 1000000)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // "per-value evals": what a search that evaluates the bracket ends and
  // the midpoint for every value would make; "data-dependent": those
  // inside the search loop, the only ones that must be made per value.
  std::printf("\n%-16s %10s %16s %16s %9s %15s\n", "case (n = 1e5)", "ns/value",
              "per-value evals", "data-dependent", "ns/eval", "ratio to floor");
  for (const auto& c : cases) {
    const measured& m = table[c.name];
    if (m.ns_per_value == 0 || m.ns_per_eval == 0) continue;
    std::printf("%-16s %10.1f %16.2f %16.2f %9.2f %15.3f\n", c.name.c_str(),
                m.ns_per_value, m.all_evals, m.loop_evals, m.ns_per_eval,
                m.ns_per_value / (m.loop_evals * m.ns_per_eval));
  }
  benchmark::Shutdown();
  return 0;
}
