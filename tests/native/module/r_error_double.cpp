/*
 * Error and interrupt text goes into a static buffer, which outlives the longjmp to the landing
 * point that ends_in_rf_error sets.
 */
#include "r_error_double.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace rdouble {
std::jmp_buf* landing = nullptr;
char message[4096];
long checks = 0;
long interrupt_at = 0;
}  // namespace rdouble

extern "C" void Rf_error(const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(rdouble::message, sizeof rdouble::message, format, values);
  va_end(values);
  // Returning would let the caller run on past its error, so abort.
  if (rdouble::landing == nullptr) {
    std::fprintf(stderr, "Rf_error outside ends_in_rf_error: %s\n",
                 rdouble::message);
    std::abort();
  }
  std::longjmp(*rdouble::landing, 1);
}

extern "C" void R_CheckUserInterrupt(void) {
  // Equality fires once: with interrupt_at 3, call 3 jumps and call 4 returns unless checks is
  // reset.
  if (++rdouble::checks != rdouble::interrupt_at) return;
  std::snprintf(rdouble::message, sizeof rdouble::message, "interrupt");
  if (rdouble::landing == nullptr) std::abort();
  std::longjmp(*rdouble::landing, 1);
}
