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

# FALLBACK, to be replaced by the native rule through the engine library:
# the same rule as configured_threads() in src/parallel.h, written again in
# R.  Keep the two in step until then.
threads_in_force <- function() {
  threads <- setting("QXDIST_NUM_THREADS")
  if (threads == 0L) threads <- setting("OMP_NUM_THREADS", list = TRUE)
  if (threads == 0L) threads <- available_cpus() %/% 2L
  limit <- setting("OMP_THREAD_LIMIT")
  if (limit > 0L) threads <- min(threads, limit)
  check_limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_"))
  if (nzchar(check_limit) && check_limit != "false") threads <- min(threads, 2L)
  max(1L, min(threads, qx_max_threads))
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

# FALLBACK (see threads_in_force): CPUs in the process's affinity mask,
# read from /proc on Linux; elsewhere the CPUs that R detects.
available_cpus <- function() {
  status <- "/proc/self/status"
  allowed <- if (file.exists(status))
    grep("^Cpus_allowed_list:", readLines(status, warn = FALSE), value = TRUE)
  if (length(allowed) == 1L) {
    ranges <- strsplit(trimws(sub("^[^:]*:", "", allowed)), ",", fixed = TRUE)[[1L]]
    ends <- lapply(strsplit(ranges, "-", fixed = TRUE), as.integer)
    count <- sum(vapply(ends, function(e) e[length(e)] - e[1L] + 1L, 1L))
    if (!is.na(count) && count > 0L) return(count)
  }
  cores <- if (requireNamespace("parallel", quietly = TRUE))
    parallel::detectCores(logical = TRUE) else NA
  if (is.na(cores) || cores < 1L) 1L else as.integer(cores)
}
