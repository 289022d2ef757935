# The number of threads that the compiled code uses for large calls.  The
# native rule reads the environment on every call, so setting a variable is
# all that qx_threads(n) has to do.

qx_max_threads <- 256L  # the native cap (max_threads in src/parallel.h)

qx_threads <- function(threads) {
  if (missing(threads)) return(threads_in_force())
  old <- threads_in_force()
  if (is.null(threads)) {
    Sys.unsetenv("QXDIST_NUM_THREADS")
  } else {
    if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
        threads != round(threads) || threads < 1 || threads > qx_max_threads)
      stop(sprintf(paste0("argument 'threads' must be a whole number from 1 to %d, ",
                          "or NULL for the default"), qx_max_threads),
           call. = FALSE)
    Sys.setenv(QXDIST_NUM_THREADS = format(as.integer(threads)))
  }
  invisible(old)
}

# The count in force, from the native rule itself (configured_threads() in
# src/parallel.h, through the engine), after a warning for each variable it
# consults that is set but invalid (which it counts as unset).
threads_in_force <- function() {
  if (setting("QXDIST_NUM_THREADS") == 0L) setting("OMP_NUM_THREADS", list = TRUE)
  setting("OMP_THREAD_LIMIT")
  .Call(engine$qxe_threads)
}

# The count that an environment variable sets, 0 when it is unset; a value
# that is set but invalid counts as unset, as natively, with a warning.
setting <- function(name, list = FALSE) {
  value <- Sys.getenv(name, unset = NA)
  if (is.na(value)) return(0L)
  count <- count_setting(value, list)
  if (count == 0L)
    warning(sprintf("environment variable %s = \"%s\" is not a positive whole number: ignored",
                    name, value), call. = FALSE)
  count
}

# A positive whole number in decimal, blanks around it allowed; with list =
# TRUE the first element of a comma-separated list.  0 for anything else.
count_setting <- function(value, list = FALSE) {
  if (list) value <- sub(",.*$", "", value)
  value <- trimws(value)
  if (!grepl("^[0-9]+$", value)) return(0L)
  number <- as.numeric(value)
  if (number < 1 || number > 1e6) 0L else as.integer(number)
}
