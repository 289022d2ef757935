# The number of threads that the compiled code uses for large calls.  The
# native rule reads the environment on every call, so setting a variable is
# all that qx_threads(n) has to do.

qx_threads <- function(threads) {
  if (missing(threads)) return(threads_in_force())
  old <- threads_in_force()
  if (is.null(threads)) {
    Sys.unsetenv("QXDIST_NUM_THREADS")
  } else {
    most <- .Call(engine$qxe_thread_settings)[["max_threads"]]
    if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
        threads != round(threads) || threads < 1 || threads > most)
      stop(sprintf(paste0("argument 'threads' must be a whole number from 1 to %d, ",
                          "or NULL for the default"), most),
           call. = FALSE)
    Sys.setenv(QXDIST_NUM_THREADS = format(as.integer(threads)))
  }
  invisible(old)
}

# The count in force, from the native rule itself (configured_threads() in
# src/parallel.h, through the engine), after a warning for each variable it
# consults that is set but that it counts as unset, being no positive whole
# number, or that it caps, being above the most it runs.  (OMP_NUM_THREADS
# is consulted only without QXDIST_NUM_THREADS.)
threads_in_force <- function() {
  settings <- .Call(engine$qxe_thread_settings)
  consulted <- c("QXDIST_NUM_THREADS",
                 if (settings[["QXDIST_NUM_THREADS"]] == 0L) "OMP_NUM_THREADS",
                 "OMP_THREAD_LIMIT")
  for (name in consulted) {
    value <- Sys.getenv(name, unset = NA)
    if (!is.na(value) && settings[[name]] == 0L)
      warning(sprintf("environment variable %s = \"%s\" is not a positive whole number: ignored",
                      name, value), call. = FALSE)
    else if (!is.na(value) && name != "OMP_THREAD_LIMIT" &&
             settings[[name]] > settings[["max_threads"]])
      warning(sprintf("environment variable %s = \"%s\" is above the most threads, %d: %d are used",
                      name, value, settings[["max_threads"]], settings[["max_threads"]]),
              call. = FALSE)
  }
  settings[["in_force"]]
}
