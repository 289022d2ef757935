// Boundary of the R functions' engine: the .Call routines behind pqx, dqx,
// qqx and rqx.  The R layer checks every argument first; the routines check
// the types again and raise an R error on a mismatch.  Each returns a double
// vector with the attributes of its data argument.
//
//   family: integer 0-3 for FMKL, RS, FM5, VSK; lambda: its 4 or 5 doubles.
#ifndef QXDIST_RENGINE_QXENGINE_H
#define QXDIST_RENGINE_QXENGINE_H

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
SEXP qxe_probability(SEXP q, SEXP family, SEXP lambda, SEXP lower_tail, SEXP log_p);
SEXP qxe_density(SEXP x, SEXP family, SEXP lambda, SEXP give_log);
SEXP qxe_quantile(SEXP p, SEXP family, SEXP lambda, SEXP lower_tail, SEXP log_p);
SEXP qxe_random(SEXP n, SEXP family, SEXP lambda);
}

#endif
