\name{qx_threads}
\alias{qx_threads}
\title{Number of Threads Used by the Compiled Code}
\description{
  Reports or sets the number of threads that the compiled code of
  \pkg{qxdist} uses for large calls.
}
\usage{
qx_threads(threads)
}
\arguments{
  \item{threads}{a whole number from 1 to 256: the number of threads for
    the rest of the R session; or \code{NULL} to go back to the default.
    Leave it out to report the number in force.}
}
\details{
  The number of threads is decided afresh at every call, from environment
  variables, so a change by \code{qx_threads} or by
  \code{\link{Sys.setenv}} counts from the next call on:
  \enumerate{
    \item \env{QXDIST_NUM_THREADS} if it is set, else \env{OMP_NUM_THREADS}
      (its first element, if it is a list);
    \item otherwise half the CPUs that the process may run on (its
      affinity mask, where the system has one), at least 1;
    \item at most \env{OMP_THREAD_LIMIT}, and at most 2 when
      \env{_R_CHECK_LIMIT_CORES_} is set and not \code{"false"} (as
      \command{R CMD check --as-cran} does).
  }
  A variable that is not a positive whole number counts as unset, and a
  count above 256 counts as 256 (\code{qx_threads()} warns about either).
  \code{qx_threads(threads)} sets \env{QXDIST_NUM_THREADS};
  \code{qx_threads(NULL)} unsets it.

  Small calls run on one thread whatever the setting: calls of fewer than
  2000 values, where the gain would be small and a busy machine could turn
  it into a loss, and at most one thread for each 1000 values. Results are identical for any
  number of threads.

  A forked child (\code{\link[parallel]{mcparallel}},
  \code{\link[parallel]{mclapply}}) can use threads as its parent does. When
  several processes share the machine, for instance the workers of a
  \code{\link[parallel]{makePSOCKcluster}} cluster, set the threads of each
  so that together they do not exceed the CPUs.
}
\value{
  The number of threads in force: visibly without \code{threads}; when
  setting, the number in force before, invisibly.
}
\seealso{\code{\link{pqx}}}
\examples{
qx_threads()
old <- qx_threads(2)
qx_threads()
qx_threads(NULL)    # back to the default
}
\keyword{utilities}
