/*
 * Formats the message into static storage, where it survives the jump to the landing; with no
 * landing set, prints it and aborts.
 */
#include "r_error_double.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace rdouble {
std::jmp_buf* landing = nullptr;
char message[4096];
}  // namespace rdouble

extern "C" void Rf_error(const char* format, ...) {
  va_list values;
  va_start(values, format);
  // Cuts longer text to 4095 characters plus the terminator.
  std::vsnprintf(rdouble::message, sizeof rdouble::message, format, values);
  va_end(values);
  if (rdouble::landing == nullptr) {
    std::fprintf(stderr, "Rf_error outside ends_in_rf_error: %s\n",
                 rdouble::message);
    std::abort();
  }
  // Makes setjmp return 1, so ends_in_rf_error clears the landing and returns true.
  std::longjmp(*rdouble::landing, 1);
}
