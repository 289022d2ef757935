/*
 * Fuzzes one fmkl_funcd evaluation: it must write both outputs and leave the parameters unchanged.
 */
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::evaluator_call<4>(bytes, size, [](double u, double x, double* f, double* df,
                                          double* p) {
    fmkl_funcd(u, x, f, df, &p[0], &p[1], &p[2], &p[3]);
  });
  return 0;
}
