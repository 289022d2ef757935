# qxdist: set-up, demo and tests.  Every target sets up first, so each works
# on a fresh Debian machine.

# The package and the scripts that use it find qxdist in the project library.
export R_LIBS := $(CURDIR)/.lib

# Native code outside R CMD INSTALL is compiled with R's own compiler and
# flags, so the tests see the same arithmetic as the installed package.
R_CXX = $(shell R CMD config CXX17) $(shell R CMD config CXX17STD)
R_CXXFLAGS = $(shell R CMD config CXX17FLAGS) $(shell R CMD config --cppflags)

# The module (src/) and its tests.
MODULE_SRC = $(wildcard src/*.cpp)
MODULE_HDR = src/qxdist.h src/parallel.h
MODULE_TEST_SRC = $(wildcard tests/native/module/*.cpp)
MODULE_TEST_HDR = $(wildcard tests/native/module/*.h)

# The R functions' engine (src/engine/), without its .Call layer, and its tests.
# The engine's sources without its R-facing routines (the .Call boundary and
# the fitting objectives and the regression), for native tests, benchmarks and fuzzing.
ENGINE_SRC = $(filter-out src/engine/routines.cpp src/engine/fitting.cpp src/engine/regression.cpp,$(wildcard src/engine/*.cpp))
ENGINE_HDR = $(wildcard src/engine/*.h) src/parallel.h
ENGINE_TEST_SRC = $(wildcard tests/native/engine/*.cpp)
ENGINE_TEST_HDR = $(wildcard tests/native/engine/*.h)

.PHONY: setup demo install site site-check test check bench sanitize tsan fuzz valgrind clean

setup:
	@sh tools/setup.sh

demo: setup
	@Rscript --vanilla demo.R

# Installs qxdist into the user's own library (R_LIBS_USER, created if it
# does not exist yet), so that library(qxdist) and vignette("qxdist") work
# in any R session: builds the source package with its vignette in
# out/install (R CMD build works on a copy, so the tree gets no object
# files), then installs that.  Building the vignette needs knitr, rmarkdown
# and pandoc (tools/setup.sh installs them).  R_LIBS is cleared for the
# install so that the project library set above does not catch it.
install:
	@lib="$$(R_LIBS= Rscript -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')"; \
	  rm -rf out/install && mkdir -p "$$lib" out/install && \
	  (cd out/install && R CMD build ../.. > build.log 2>&1 || { cat build.log; exit 1; }) && \
	  R_LIBS= R CMD INSTALL --no-multiarch -l "$$lib" out/install/qxdist_*.tar.gz

# The documentation site, built offline into out/site (tools/site.R), and
# its check in headless Chromium (tools/site-check.sh; part of make test).
site: setup
	@rm -rf out/site && mkdir -p out
	@Rscript --vanilla tools/site.R

site-check: site
	@sh tools/site-check.sh

test: setup out/module_tests out/module_tests_san out/module_tests_tsan out/engine_tests out/engine_tests_san
	@sh tools/run-tests.sh

out/module_tests: $(MODULE_SRC) $(MODULE_HDR) $(MODULE_TEST_SRC) $(MODULE_TEST_HDR)
	@mkdir -p out
	$(R_CXX) $(R_CXXFLAGS) -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) $(MODULE_TEST_SRC) -lgtest -lgtest_main -pthread

out/engine_tests: $(ENGINE_SRC) $(ENGINE_HDR) $(ENGINE_TEST_SRC) $(ENGINE_TEST_HDR)
	@mkdir -p out
	$(R_CXX) $(R_CXXFLAGS) -Wall -Wextra -Isrc/engine -Itests/native/engine -o $@ $(ENGINE_SRC) $(ENGINE_TEST_SRC) -lgtest -lgtest_main -pthread

bench: setup out/native_bench out/threads_bench
	out/native_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true --benchmark_color=false
	out/threads_bench
	@Rscript --vanilla bench/pqx-bench.R
	@Rscript --vanilla bench/threads-bench.R

# The benchmark compiles the module as R CMD INSTALL does for the shared
# library: position-independent, symbols hidden.
out/native_bench: $(MODULE_SRC) $(MODULE_HDR) bench/native_bench.cpp bench/r_stubs.h tests/native/module/reference_search.h tests/native/module/entry_points.h
	@mkdir -p out
	$(R_CXX) $(R_CXXFLAGS) $(shell R CMD config CXXPICFLAGS) -fvisibility=hidden -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) bench/native_bench.cpp -lbenchmark -pthread

out/threads_bench: $(MODULE_SRC) $(MODULE_HDR) bench/threads_bench.cpp bench/r_stubs.h tests/native/module/entry_points.h
	@mkdir -p out
	$(R_CXX) $(R_CXXFLAGS) $(shell R CMD config CXXPICFLAGS) -fvisibility=hidden -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) bench/threads_bench.cpp -pthread

check: setup
	@sh tools/check.sh

# The native tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding stops the run.  IEEE division by
# zero is intended and is not part of -fsanitize=undefined.
SANITIZE = -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all

out/module_tests_san: $(MODULE_SRC) $(MODULE_HDR) $(MODULE_TEST_SRC) $(MODULE_TEST_HDR)
	@mkdir -p out
	$(R_CXX) $(SANITIZE) $(shell R CMD config --cppflags) -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) $(MODULE_TEST_SRC) -lgtest -lgtest_main -pthread

out/engine_tests_san: $(ENGINE_SRC) $(ENGINE_HDR) $(ENGINE_TEST_SRC) $(ENGINE_TEST_HDR)
	@mkdir -p out
	$(R_CXX) $(SANITIZE) -Wall -Wextra -Isrc/engine -Itests/native/engine -o $@ $(ENGINE_SRC) $(ENGINE_TEST_SRC) -lgtest -lgtest_main -pthread

sanitize: setup out/module_tests_san out/engine_tests_san
	ASAN_OPTIONS=detect_leaks=1 out/module_tests_san
	ASAN_OPTIONS=detect_leaks=1 out/engine_tests_san

# The threading tests built with ThreadSanitizer; any data race fails them.
THREAD_TEST_SRC = tests/native/module/test_parallel.cpp tests/native/module/test_threads.cpp tests/native/module/r_error_double.cpp
TSAN = -O1 -g -fsanitize=thread

out/module_tests_tsan: $(MODULE_SRC) $(MODULE_HDR) $(THREAD_TEST_SRC) $(MODULE_TEST_HDR)
	@mkdir -p out
	$(R_CXX) $(TSAN) $(shell R CMD config --cppflags) -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) $(THREAD_TEST_SRC) -lgtest -lgtest_main -pthread

tsan: setup out/module_tests_tsan
	TSAN_OPTIONS=halt_on_error=1 out/module_tests_tsan

# libFuzzer targets, one per entry point and per evaluator, each run for
# FUZZ_SECONDS with its corpus kept in out/fuzz/corpus.
FUZZ_SECONDS ?= 30
FUZZ_TARGETS = fmkl_distfunc rs_distfunc fm5_distfunc vsk_distfunc fmkl_funcd funcd fm5_funcd vsk_funcd engine
FUZZ_FLAGS = -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all

out/fuzz/fuzz_%: fuzz/fuzz_%.cpp fuzz/harness.h $(MODULE_SRC) $(MODULE_HDR) tests/native/module/r_error_double.cpp tests/native/module/r_error_double.h
	@mkdir -p out/fuzz
	clang++ $(FUZZ_FLAGS) $(shell R CMD config --cppflags) -Isrc -Itests/native/module -o $@ $< $(MODULE_SRC) tests/native/module/r_error_double.cpp

# The engine's target links the engine instead of the module.
out/fuzz/fuzz_engine: fuzz/fuzz_engine.cpp fuzz/harness.h $(ENGINE_SRC) $(ENGINE_HDR) tests/native/module/r_error_double.cpp tests/native/module/r_error_double.h
	@mkdir -p out/fuzz
	clang++ $(FUZZ_FLAGS) $(shell R CMD config --cppflags) -Isrc -Isrc/engine -Itests/native/module -o $@ $< $(ENGINE_SRC) tests/native/module/r_error_double.cpp

fuzz: setup $(addprefix out/fuzz/fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p out/fuzz/corpus/$$t; \
	  out/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    out/fuzz/corpus/$$t > out/fuzz/$$t.log 2>&1 || { tail -40 out/fuzz/$$t.log; exit 1; }; \
	  echo "$$t: $$(sed -n 's/^stat::number_of_executed_units: *//p' out/fuzz/$$t.log) executions, no findings"; \
	done

# The R-level tests under valgrind's memcheck; any memcheck error fails.
valgrind: setup
	R -d "valgrind --error-exitcode=1 --track-origins=yes --leak-check=no" --vanilla \
	  -f tools/run-r-tests.R --args out/r-counts-valgrind

clean:
	rm -rf out .lib qxdist.Rcheck src/*.o src/*.so src/engine/*.o
