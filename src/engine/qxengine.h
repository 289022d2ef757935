// Boundary of the R functions' engine: the .Call routines behind pqx, dqx,
// qqx, rqx and qx_valid.  Each takes its arguments in the form the R layer's
// checks produce (param one of "fmkl", "rs", "fm5", "vsk"; lambda a double
// vector of its 4 or 5 parameters that defines a distribution; data as
// doubles; flags as single TRUE or FALSE) and returns NULL for anything
// else, so that the R layer can check and name the offending argument.
// The d/p/q routines return a double vector with the attributes of their
// data argument.
#ifndef QXDIST_ENGINE_QXENGINE_H
#define QXDIST_ENGINE_QXENGINE_H

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
SEXP qxe_probability(SEXP q, SEXP param, SEXP lambda, SEXP lower_tail, SEXP log_p);
SEXP qxe_density(SEXP x, SEXP param, SEXP lambda, SEXP give_log);
SEXP qxe_quantile(SEXP p, SEXP param, SEXP lambda, SEXP lower_tail, SEXP log_p);
SEXP qxe_random(SEXP n, SEXP param, SEXP lambda);
// lambda any double vector of the family's length: TRUE or FALSE.
SEXP qxe_valid(SEXP lambda, SEXP param);
// The thread count in force for large calls (src/parallel.h).
SEXP qxe_threads();
// The common form c(a, w1, p1, w2, p2) of a parameter vector (qform.h).
SEXP qxe_form(SEXP lambda, SEXP param);
// log Q'(u) for each u of a valid parameter set; NaN for u outside [0, 1].
SEXP qxe_log_dquantile(SEXP u, SEXP lambda, SEXP param);
}

#endif
