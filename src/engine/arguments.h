// The argument forms that the .Call routines accept, shared by the
// distribution routines (routines.cpp) and the fitting ones (fitting.cpp).
// Each routine takes its arguments only in the form that the R layer's
// checks produce and returns NULL for anything else, so that the R layer
// can check them itself and name the offending argument.
#ifndef QXDIST_ENGINE_ARGUMENTS_H
#define QXDIST_ENGINE_ARGUMENTS_H

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstring>

#include "qform.h"
#include "validity.h"

namespace qxe_arguments {

// The family named by param ("fmkl", "rs", "fm5", "vsk"), or -1.
inline int family_of(SEXP param) {
  if (TYPEOF(param) != STRSXP || XLENGTH(param) != 1) return -1;
  static const char* const names[] = {"fmkl", "rs", "fm5", "vsk"};
  const char* name = CHAR(STRING_ELT(param, 0));
  for (int code = qxe::FMKL; code <= qxe::VSK; ++code)
    if (std::strcmp(name, names[code]) == 0) return code;
  return -1;
}

inline int parameter_count(int family) { return family == qxe::FM5 ? 5 : 4; }

// A double vector of the family's length, valid or not.
inline bool is_parameter_vector(SEXP lambda, int family) {
  return TYPEOF(lambda) == REALSXP && XLENGTH(lambda) == parameter_count(family);
}

// A double vector of the family's length that defines a distribution.
inline bool is_parameter_set(SEXP lambda, int family) {
  return is_parameter_vector(lambda, family) && qxe::valid_parameters(family, REAL(lambda));
}

// A single TRUE or FALSE.
inline bool is_flag(SEXP flag) {
  return TYPEOF(flag) == LGLSXP && XLENGTH(flag) == 1 && LOGICAL(flag)[0] != NA_LOGICAL;
}

}  // namespace qxe_arguments

#endif
