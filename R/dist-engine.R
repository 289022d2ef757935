# The compiled engine is a second shared library of the package.  Its
# routines are registered; their addresses are looked up once, at load time.

engine <- new.env(parent = emptyenv())

engine_routines <- c("qxe_probability", "qxe_density", "qxe_quantile", "qxe_random",
                     "qxe_valid", "qxe_threads", "qxe_family", "qxe_thread_settings",
                     # the fitting side
                     "qxe_form", "qxe_log_dquantile", "qxe_support", "qxe_loglik",
                     "qxe_loglik_held",
                     "qxe_spacings", "qxe_qls", "qxe_distance", "qxe_objective_sets",
                     "qxe_coarse_shapes",
                     # the regression (reg-model.R)
                     "qxe_reg_loglik")

.onLoad <- function(libname, pkgname) {
  dll <- library.dynam("qxengine", pkgname, libname)
  for (name in engine_routines)
    engine[[name]] <- getNativeSymbolInfo(name, dll)$address
}

.onUnload <- function(libpath) {
  library.dynam.unload("qxengine", libpath)
}
