// The two R API functions the module calls, for the native benchmarks,
// which run without R: a failure of the bracket test means the benchmark's
// own data are wrong, so it stops there.
#ifndef QXDIST_BENCH_R_STUBS_H
#define QXDIST_BENCH_R_STUBS_H

#include <cstdio>
#include <cstdlib>

extern "C" void Rf_error(const char* format, ...) {
  std::fprintf(stderr, "benchmark data failed the bracket test: %s\n", format);
  std::abort();
}

extern "C" void R_CheckUserInterrupt(void) {}

#endif
