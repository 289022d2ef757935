// funcd evaluates against the RS module state, so the state is first set
// through the entry point with the fuzzed parameters and data value.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::evaluator_call<4>(bytes, size, [](double u, double x, double* f, double* df,
                                          double* p) {
    const double u1 = 0, u2 = 1, xacc = 1e-10;
    const int max_it = 2, n = 1;
    double result;
    fuzz::quietly([&] {
      qx_rs_distfunc(&p[0], &p[1], &p[2], &p[3], &u1, &u2, &xacc, &max_it, &x,
                     &result, &n);
    });
    funcd(u, f, df);
  });
  return 0;
}
