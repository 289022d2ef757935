/*
 * Fuzzes qx_vsk_distfunc, called twice per input; thread settings must not alter results.
 */
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::entry_call<4>(bytes, size, [](double* p, auto... rest) {
    qx_vsk_distfunc(&p[0], &p[1], &p[2], &p[3], rest...);
  });
  return 0;
}
