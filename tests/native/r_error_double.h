// A stand-in for R's Rf_error, linked into the native tests instead of libR.
// Like the real one it formats its message and does not return: it jumps
// back to the test through longjmp, past the module's frames.
#ifndef R_ERROR_DOUBLE_H
#define R_ERROR_DOUBLE_H

#include <csetjmp>
#include <string>

namespace rdouble {

extern std::jmp_buf* landing;   // where Rf_error jumps to
extern char message[4096];      // what the last Rf_error formatted

// Runs call(); true when it ended in Rf_error.
template <class Call>
bool ends_in_rf_error(Call&& call) {
  std::jmp_buf here;
  landing = &here;
  if (setjmp(here) != 0) {
    landing = nullptr;
    return true;
  }
  call();
  landing = nullptr;
  return false;
}

}  // namespace rdouble

#endif
