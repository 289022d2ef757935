// A parallel for over blocks of indices, on POSIX threads, for the package's
// native libraries.  Header-only and hidden: every library that includes it
// gets its own copy and exports none of it.
//
//   qx_parallel::for_blocks(n, threads, body);
//   qx_parallel::for_blocks(n, threads, body, between);
//
// body(begin, end) handles the indices [begin, end); it runs on worker
// threads and on the calling thread at once, so it must not touch R, throw,
// or write anything another block reads.  Blocks are handed out dynamically
// in index order.
//
// With `between`, the work is done in chunks of values_between_checks
// indices per thread.  After each chunk but the last, every worker has been
// joined and between() runs on the calling thread, alone: it may call the R
// API, R_CheckUserInterrupt included, and may even leave by longjmp, since
// no frame of this header holds anything with a destructor and no worker is
// left running.  between() returning false stops the loop early.
// for_blocks returns how many indices it handled, always a prefix [0, done).
//
// Threads are created for each chunk and joined before it ends: nothing
// outlives a call, so a forked child starts with no stale workers, and every
// worker starts with the floating-point environment of the calling thread.
// Nothing is allocated: thread handles live in a fixed-size stack array.
//
// How many threads: threads_for(n, min_values) for a loop over n indices,
// from configured_threads(), the count in force.  on_main_thread() tells
// whether R may be called from here.
#ifndef QX_PARALLEL_H
#define QX_PARALLEL_H

#include <pthread.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__GNUC__)
#pragma GCC visibility push(hidden)
#endif

namespace qx_parallel {

// Upper bound on threads per call; the size of the stack array of handles.
constexpr int max_threads = 256;

// Calls with fewer indices than this stay on the calling thread, unless a
// library measures its own threshold: two threads reach 1.8 times one
// thread's speed at 2000 values (each thread then has 1000); with fewer, a
// thread that waits for a core on a loaded machine can make the call slower.
constexpr std::int64_t default_min_threaded_values = 2000;

// At most one thread per this many indices: below that, thread creation
// (tens of microseconds) is no longer small against a thread's share of work.
constexpr std::int64_t default_values_per_thread = 1000;

// Indices per thread between two calls of between(): about 35 ms of the
// entry points' work, so an interrupt is seen quickly, at no measurable cost.
constexpr std::int64_t default_values_between_checks = 65536;

// Each thread takes about this many blocks per chunk, so that threads that
// finish early take over work from slow ones ...
constexpr std::int64_t blocks_per_thread = 32;
// ... but a block never grows beyond this many indices, which keeps the
// wait for the last block of a chunk short.
constexpr std::int64_t max_block = 256;

namespace detail {

// Larger settings are typing errors, not thread counts.
constexpr long largest_setting = 1000000;

// A positive whole number written in decimal, with nothing else but
// surrounding blanks, up to `stop` (a terminating character besides the end
// of the string, or 0); 0 when the text is anything else or too large.
inline int parse_count(const char* text, char stop) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || value < 1 || value > largest_setting) return 0;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0' && !(stop != '\0' && *end == stop)) return 0;
  return static_cast<int>(value);
}

// The variable's count, or 0 when it is unset or invalid.
inline int count_from(const char* name) {
  return parse_count(std::getenv(name), '\0');
}

// OMP_NUM_THREADS may hold a list, one count per nesting level: the first
// one is the count for the outermost level, which is ours.
inline int omp_num_threads() {
  return parse_count(std::getenv("OMP_NUM_THREADS"), ',');
}

// Whether R CMD check asks packages to use at most two cores.
inline bool check_limits_cores() {
  const char* value = std::getenv("_R_CHECK_LIMIT_CORES_");
  if (value == nullptr || *value == '\0') return false;
  static const char word[] = "false";
  for (int k = 0; k < 5; ++k, ++value)
    if (std::tolower(static_cast<unsigned char>(*value)) != word[k])
      return true;
  return *value != '\0';
}

}  // namespace detail

// CPUs this process may run on: its affinity mask where the system has one,
// else the CPUs online.
inline int available_cpus() {
#ifdef __linux__
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return count;
  }
#endif
#ifdef _SC_NPROCESSORS_ONLN
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<int>(online);
#endif
  return 1;
}

// The thread count in force, read from the environment on every call so
// that a change through Sys.setenv counts from the next call on:
// QXDIST_NUM_THREADS, else OMP_NUM_THREADS, else half the available CPUs;
// then at most OMP_THREAD_LIMIT, at most 2 under R CMD check's core limit,
// and at most max_threads.  A variable that is not a positive whole number
// counts as unset.
inline int configured_threads() {
  int threads = detail::count_from("QXDIST_NUM_THREADS");
  if (threads == 0) threads = detail::omp_num_threads();
  if (threads == 0) threads = available_cpus() / 2;
  const int limit = detail::count_from("OMP_THREAD_LIMIT");
  if (limit > 0 && threads > limit) threads = limit;
  if (detail::check_limits_cores() && threads > 2) threads = 2;
  if (threads > max_threads) threads = max_threads;
  return threads < 1 ? 1 : threads;
}

namespace detail {
// Set on every thread while it runs bodies of a parallel chunk, the calling
// thread included: a loop started from inside a body then runs on its own
// thread, rather than multiplying the threads, and does not call R while
// workers run.
inline thread_local bool in_parallel_body = false;
}  // namespace detail

// Whether this is the process's main thread, the one R runs on: only there
// may the R API be called, R_CheckUserInterrupt included.  Where the system
// cannot tell, any thread outside a parallel body counts as main.
inline bool on_main_thread() {
  if (detail::in_parallel_body) return false;
#if defined(__linux__) && defined(SYS_gettid)
  return syscall(SYS_gettid) == getpid();
#elif defined(__APPLE__)
  return pthread_main_np() != 0;
#else
  return true;
#endif
}

// Threads for a loop over n indices: one below min_values (without reading
// the environment, so small calls cost nothing extra) and inside a body of
// for_blocks, else the count in force, but at most one per
// values_per_thread indices.
inline int threads_for(std::int64_t n, std::int64_t min_values,
                       std::int64_t values_per_thread =
                           default_values_per_thread) {
  if (n < min_values || n < 2 || detail::in_parallel_body) return 1;
  const int threads = configured_threads();
  if (values_per_thread < 1) values_per_thread = 1;
  const std::int64_t most = n / values_per_thread;
  if (most < threads) return most < 1 ? 1 : static_cast<int>(most);
  return threads;
}

namespace detail {

// One chunk of work, shared by the threads that run it.  The counter
// numbers blocks, not indices, and is 64-bit, so that it cannot overflow
// when the last increments pass the end of the range.
template <class Body>
struct chunk {
  Body* body;
  std::int64_t begin, end, block, blocks;
  std::atomic<std::int64_t> next_block;
};

template <class Body>
void run_blocks(chunk<Body>& work) {
  for (;;) {
    const std::int64_t k =
        work.next_block.fetch_add(1, std::memory_order_relaxed);
    if (k >= work.blocks) return;
    const std::int64_t begin = work.begin + k * work.block;
    const std::int64_t end =
        work.end - begin > work.block ? begin + work.block : work.end;
    (*work.body)(begin, end);
  }
}

template <class Body>
void* worker(void* work) {
  in_parallel_body = true;
  run_blocks(*static_cast<chunk<Body>*>(work));
  return nullptr;
}

// Runs [begin, end) on the calling thread and up to threads - 1 workers,
// and returns when all of it is done and every worker has been joined.
// A worker that cannot be created leaves its share to the others.
template <class Body>
void run_chunk(Body& body, std::int64_t begin, std::int64_t end,
               int threads) {
  const std::int64_t length = end - begin;
  std::int64_t block = length / (threads * blocks_per_thread);
  if (block < 1) block = 1;
  if (block > max_block) block = max_block;
  chunk<Body> work{&body, begin, end, block, (length + block - 1) / block, {0}};
  if (threads > work.blocks) threads = static_cast<int>(work.blocks);

  // Workers block every signal, so that R's handlers (the interrupt among
  // them) run on the calling thread only.
#ifndef _WIN32
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
#endif
  pthread_t handles[max_threads];
  int started = 0;
  for (int t = 1; t < threads; ++t) {
    if (pthread_create(&handles[started], nullptr, &worker<Body>, &work) != 0)
      break;
    ++started;
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
#endif

  const bool nested = in_parallel_body;
  in_parallel_body = true;
  run_blocks(work);
  in_parallel_body = nested;
  for (int t = 0; t < started; ++t) pthread_join(handles[t], nullptr);
}

}  // namespace detail

template <class Body, class Between>
std::int64_t for_blocks(std::int64_t n, int threads, Body& body,
                        Between& between,
                        std::int64_t values_between_checks =
                            default_values_between_checks) {
  if (threads < 1) threads = 1;
  if (threads > max_threads) threads = max_threads;
  // Chunks of more than 2^40 indices are as good as one; the bound keeps
  // their length from overflowing.
  constexpr std::int64_t longest_check_interval = std::int64_t{1} << 40;
  if (values_between_checks < 1) values_between_checks = 1;
  if (values_between_checks > longest_check_interval)
    values_between_checks = longest_check_interval;
  const std::int64_t per_chunk = values_between_checks * threads;
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t end = n - done > per_chunk ? done + per_chunk : n;
    if (threads == 1)
      body(done, end);
    else
      detail::run_chunk(body, done, end, threads);
    done = end;
    if (done < n && !between()) break;
  }
  return done < 0 ? 0 : done;
}

// With nothing to do between chunks, the whole range is one chunk.
template <class Body>
void for_blocks(std::int64_t n, int threads, Body& body) {
  if (n < 1) return;
  if (threads < 1) threads = 1;
  if (threads > max_threads) threads = max_threads;
  if (threads == 1)
    body(std::int64_t{0}, n);
  else
    detail::run_chunk(body, 0, n, threads);
}

}  // namespace qx_parallel

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif
