// A stand-in for R's Rf_error, linked into the native tests instead of libR.
// Like the real one it formats its message and does not return: it jumps
// back to the test through longjmp, past the module's frames.
#ifndef R_ERROR_DOUBLE_H
#define R_ERROR_DOUBLE_H

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>

namespace rdouble {

extern std::jmp_buf* landing;   // where Rf_error jumps to
extern char message[4096];      // what the last Rf_error formatted

// The stand-in R_CheckUserInterrupt counts its calls; at call number
// interrupt_at (from 1; 0 never) it acts as if the user had interrupted:
// it jumps to `landing` with "interrupt" as the message.
extern long checks;
extern long interrupt_at;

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

// Runs call() with standard error sent to /dev/null.
template <class Call>
void with_stderr_discarded(Call&& call) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 2);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(devnull);
  close(saved);
}

}  // namespace rdouble

#endif
