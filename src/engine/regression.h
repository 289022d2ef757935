// The regression log-likelihood: location l1_i = x_i'beta + offset_i and
// scale s_i = exp(z_i'gamma) for each row, shapes shared by all rows.  Each
// row's law is that of l1_i + s_i Y with Y the standard member (location 0,
// scale 1, the shapes), so every row is evaluated under one distribution at
// its standardised residual t_i = (y_i - l1_i)/s_i:
//   exact:    log f(y_i)                 = log f0(t_i) - log s_i,
//   interval: log(F(r_i) - F(l_i))       = log(F0(t_ri) - F0(t_li)).
// A shift of l1_i by e moves t_i as a shift of the standard member's
// location by e/s_i does, and a step e in log s_i as a shift by t_i e, so
// both come from the standard member's location derivative d/da:
//   d/dbeta  = x_i (d/da) / s_i,   d/dgamma = z_i (t_i d/da - [exact]).
#ifndef QXDIST_ENGINE_REGRESSION_H
#define QXDIST_ENGINE_REGRESSION_H

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
// c(value, gradient in beta, gamma and the standard member's k parameters)
// when want_grad, else the value: sum_i w_i log L_i for rows with left_i ==
// right_i exact and left_i < right_i an interval (-Inf, Inf for open ends).
// x is an n x p matrix, z an n x q matrix, offset, left, right and w of
// length n; member is the standard member's full parameter vector.  NULL
// for arguments in any other form.
SEXP qxe_reg_loglik(SEXP param, SEXP member, SEXP x, SEXP z, SEXP offset, SEXP beta,
                    SEXP gamma, SEXP left, SEXP right, SEXP w, SEXP want_grad);
}

#endif
