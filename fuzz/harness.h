// libFuzzer harness shared by the targets: arbitrary bytes become the
// arguments of one call, and the call is checked to write nothing but its
// result slots (or its outputs, for an evaluator) and to leave every input
// as it was.  A bracket failure ends in the stand-in Rf_error, which jumps
// back here.
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qxdist.h"
#include "r_error_double.h"

namespace fuzz {

// Reads the fuzzer's bytes; past their end everything reads as zero.
struct reader {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;

  uint8_t byte() { return at < size ? bytes[at++] : 0; }

  uint64_t bits() {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | byte();
    return v;
  }

  // Special values often, raw bit patterns otherwise.
  double number() {
    static const double special[] = {
        0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1.0, -1.0, 0.5, 2.0,
        1e-10, 1 - 1e-10, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN, DBL_MAX,
        -DBL_MAX, 1e300, -1e300, 0.1, -0.5};
    const uint8_t pick = byte();
    const size_t count = sizeof special / sizeof special[0];
    if (pick < 2 * count) return special[pick % count];
    const uint64_t raw = bits();
    double v;
    std::memcpy(&v, &raw, sizeof v);
    return v;
  }
};

// A NaN with a payload that the arithmetic does not produce, written into
// every slot that must not change.
inline double sentinel() {
  const uint64_t raw = 0x7ff4dead0badf00dULL;
  double v;
  std::memcpy(&v, &raw, sizeof v);
  return v;
}

inline bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Runs call() with the module's reports on standard error discarded; true
// when the call ended in Rf_error.
template <class Call>
bool quietly(Call&& call) {
  bool failed = false;
  rdouble::with_stderr_discarded([&] { failed = rdouble::ends_in_rf_error(call); });
  return failed;
}

const int guard = 8;  // slots before and after the result array

// One entry point call with P family parameters; entry receives pointers
// to the parameters, then u1, u2, xacc, max_it, data, result and n.  The
// call is made twice, in data order and on threads, and must agree.
template <int P, class Entry>
void entry_call(const uint8_t* bytes, size_t size, Entry&& entry) {
  reader r{bytes, size};
  double par[P];
  for (double& p : par) p = r.number();
  const double u1 = r.number(), u2 = r.number(), xacc = r.number();
  const int max_it = static_cast<int>(r.byte()) - 16;  // -16 .. 239
  const uint8_t count = r.byte();
  const int n = count >= 250 ? -static_cast<int>(count) : count % 24;
  std::vector<double> data(n > 0 ? n : 0);
  for (double& x : data) x = r.number();

  const std::vector<double> par_before(par, par + P), data_before = data;
  std::vector<double> slots((n > 0 ? n : 0) + 2 * guard, sentinel());
  double* result = slots.data() + guard;
  const double u1_before = u1, u2_before = u2, xacc_before = xacc;

  const bool failed = quietly([&] {
    entry(par, &u1, &u2, &xacc, &max_it, n > 0 ? data.data() : nullptr,
          result, &n);
  });
  const std::string message = rdouble::message;

  // The same call on 1 to 4 threads, with the search's lower limits off so
  // that even these few values are spread over threads: the same slots, the
  // same failure.
  const int threads = 1 + r.byte() % 4;
  std::vector<double> threaded((n > 0 ? n : 0) + 2 * guard, sentinel());
  const qx::thread_tuning usual = qx::tuning;
  qx::tuning = {0, 1, 1 + r.byte() % 8};
  setenv("QXDIST_NUM_THREADS", std::to_string(threads).c_str(), 1);
  const bool threaded_failed = quietly([&] {
    entry(par, &u1, &u2, &xacc, &max_it, n > 0 ? data.data() : nullptr,
          threaded.data() + guard, &n);
  });
  qx::tuning = usual;
  unsetenv("QXDIST_NUM_THREADS");
  require(threaded_failed == failed, "threads changed whether the call failed");
  require(!failed || message == rdouble::message, "threads changed the report");
  for (size_t k = 0; k < slots.size(); ++k)
    require(same_bits(threaded[k], slots[k]), "threads changed a result slot");

  for (int k = 0; k < guard; ++k) {
    require(same_bits(slots[k], sentinel()), "wrote before result[0]");
    require(same_bits(slots[slots.size() - 1 - k], sentinel()),
            "wrote after result[n - 1]");
  }
  for (int k = 0; k < P; ++k)
    require(same_bits(par[k], par_before[k]), "changed a parameter");
  require(same_bits(u1, u1_before) && same_bits(u2, u2_before) &&
              same_bits(xacc, xacc_before),
          "changed u1, u2 or xacc");
  for (size_t k = 0; k < data.size(); ++k)
    require(same_bits(data[k], data_before[k]), "changed a data value");
  if (n <= 0)
    for (const double& s : slots) require(same_bits(s, sentinel()), "n <= 0 wrote");
}

// One evaluator call: f and df are written, nothing else.
template <int P, class Evaluator>
void evaluator_call(const uint8_t* bytes, size_t size, Evaluator&& evaluator) {
  reader r{bytes, size};
  double par[P];
  for (double& p : par) p = r.number();
  const double u = r.number(), x = r.number();
  const std::vector<double> par_before(par, par + P);
  double out[4] = {sentinel(), sentinel(), sentinel(), sentinel()};
  evaluator(u, x, &out[1], &out[2], par);
  require(same_bits(out[0], sentinel()) && same_bits(out[3], sentinel()),
          "wrote beside f and df");
  require(!same_bits(out[1], sentinel()) && !same_bits(out[2], sentinel()),
          "left f or df unwritten");
  for (int k = 0; k < P; ++k)
    require(same_bits(par[k], par_before[k]), "changed a parameter");
}

}  // namespace fuzz

#endif
