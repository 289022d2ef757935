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
// The per-family functions: what (0 density, 1 probability, 2 quantile) of
// the data under the parameter vectors in the list pars (one double vector
// per parameter, 4 or 5), all recycled to the longest; NA, NaN and invalid
// sets as base R's d/p/q functions treat them, with the warning "NaNs
// produced" when warn is TRUE.  flag_a is log (density) or lower.tail, flag_b
// log.p (unused by the density).  The result has the attributes of the
// longest argument, the data first.  NULL for anything else, and for an
// empty vector.
SEXP qxe_family(SEXP what, SEXP data, SEXP param, SEXP pars, SEXP flag_a, SEXP flag_b,
                SEXP warn);
// The thread count in force for large calls (src/parallel.h).
SEXP qxe_threads();
// The same, with the cap on threads and each variable's count as the
// native rule reads it (0 where unset or not a positive whole number), named
// in_force, max_threads, QXDIST_NUM_THREADS, OMP_NUM_THREADS, OMP_THREAD_LIMIT.
SEXP qxe_thread_settings();

// The fitting side (fitting.cpp).  The common form's (a, w1, p1, w2, p2)
// of any parameter vector;
// log Q'(u) for u in [0, 1]; the ends of the support with their gradients
// (a 2 x (1 + k) matrix).
SEXP qxe_form(SEXP param, SEXP lambda);
SEXP qxe_log_dquantile(SEXP u, SEXP param, SEXP lambda);
SEXP qxe_support(SEXP param, SEXP lambda);
// The objectives: c(value, gradient in lambda) when want_grad, else the
// value.  loglik: sum w log f(x) + sum w_interval log(F(right) - F(left));
// spacings: over sorted distinct x with weights w; qls: sum w (x - Q(u))^2,
// or with u NULL over the ranks that whole-number weights count;
// distance: see fitting.cpp.  objective_sets: the value at many sets.
SEXP qxe_loglik(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP left, SEXP right, SEXP w_interval,
                SEXP want_grad);
// loglik_held: c(value, gradient) of loglik, the gradient's terms of the
// extreme exact values of the sides in held (1 lower, 2 upper) taken on
// the support's ends, where a pinned sub-problem holds them.
SEXP qxe_loglik_held(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP left, SEXP right,
                     SEXP w_interval, SEXP held);
SEXP qxe_spacings(SEXP param, SEXP lambda, SEXP x, SEXP w, SEXP want_grad);
SEXP qxe_qls(SEXP param, SEXP lambda, SEXP x, SEXP u, SEXP w, SEXP want_grad);
SEXP qxe_distance(SEXP param, SEXP lambda, SEXP x, SEXP kind, SEXP c1, SEXP c2, SEXP o1, SEXP o2,
                  SEXP want_grad);
SEXP qxe_objective_sets(SEXP param, SEXP lambdas, SEXP method, SEXP data);
// For the coarse pass, of each column of units (one parameter set each):
// whether it is valid, its support's ends, whether the density at each end
// is finite, and its quantiles at u (a (5 + length(u)) x sets matrix).
SEXP qxe_coarse_shapes(SEXP param, SEXP units, SEXP u);
}

#endif
