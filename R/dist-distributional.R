# Distribution objects of the family for the distributional package: a
# vector of parameter sets whose density, cdf, quantile, draws and moments
# come from dqx, pqx, qqx, rqx and qx_moments.  The methods are registered
# when distributional is loaded (see NAMESPACE), so it stays in Suggests.

# A vector of distributions of the family
dist_qx <- function(lambda, param = "fmkl") {
  if (!requireNamespace("distributional", quietly = TRUE))
    stop("dist_qx() needs the distributional package", call. = FALSE)
  sets <- parameter_sets(lambda)
  if (!is.character(param) || !length(param) || anyNA(param))
    stop("argument 'param' must name parameterisations among \"fmkl\", \"rs\", \"fm5\", \"vsk\"",
         call. = FALSE)
  if (length(sets) != 1L && length(param) != 1L && length(sets) != length(param))
    stop(sprintf("argument 'param' has %d elements for %d parameter sets in 'lambda'",
                 length(param), length(sets)), call. = FALSE)
  size <- max(length(sets), length(param))
  sets <- rep_len(sets, size)
  param <- vapply(rep_len(param, size), match_param, "", USE.NAMES = FALSE)
  sets <- Map(function(l, p) {
    l <- valid_parameters(l, p)
    names(l) <- qx_par_names[[p]]
    l
  }, sets, param)
  distributional::new_dist(lambda = unname(sets), param = param, class = "dist_qx")
}

# lambda as a list of parameter vectors: one vector, a matrix with one set
# per row, or a list of vectors.
parameter_sets <- function(lambda) {
  if (is.list(lambda) && !is.data.frame(lambda)) {
    if (!length(lambda)) stop("argument 'lambda' must hold at least one parameter set", call. = FALSE)
    return(lapply(unname(lambda), unname))
  }
  if (is.matrix(lambda) || is.data.frame(lambda)) {
    lambda <- as.matrix(lambda)
    if (!nrow(lambda)) stop("argument 'lambda' must hold at least one parameter set", call. = FALSE)
    return(lapply(seq_len(nrow(lambda)), function(i) unname(lambda[i, ])))
  }
  list(unname(lambda))
}

format.dist_qx <- function(x, digits = 2, ...) {
  values <- vapply(x[["lambda"]], format, "", digits = digits, ...)
  sprintf("%s(%s)", toupper(x[["param"]]), paste(values, collapse = ", "))
}

density.dist_qx <- function(x, at, ...) dqx(at, x[["lambda"]], x[["param"]])

log_density.dist_qx <- function(x, at, ...) dqx(at, x[["lambda"]], x[["param"]], log = TRUE)

cdf.dist_qx <- function(x, q, ...) pqx(q, x[["lambda"]], x[["param"]])

quantile.dist_qx <- function(x, p, ...) qqx(p, x[["lambda"]], x[["param"]])

generate.dist_qx <- function(x, times, ...) rqx(times, x[["lambda"]], x[["param"]])

mean.dist_qx <- function(x, ...) qx_moments(x[["lambda"]], x[["param"]])[["mean"]]

variance.dist_qx <- function(x, ...) qx_moments(x[["lambda"]], x[["param"]])[["variance"]]

skewness.dist_qx <- function(x, ...) qx_moments(x[["lambda"]], x[["param"]])[["skewness"]]

# distributional's kurtosis is the excess over the normal's 3.
kurtosis.dist_qx <- function(x, ...) qx_moments(x[["lambda"]], x[["param"]])[["kurtosis"]] - 3

# The support is the interval between Q(0) and Q(1), either end infinite.
# Built as distributional's own default builds it, without the draw that
# default makes to learn the type of a value.
support.dist_qx <- function(x, ...) {
  vctrs::new_rcrd(list(x = list(numeric(0)), lim = list(qqx(c(0, 1), x[["lambda"]], x[["param"]]))),
                  class = "support_region")
}
