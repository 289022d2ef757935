# qxdist: set-up, demo and tests.  Every target sets up first, so each works
# on a fresh Debian machine.

# The package and the scripts that use it find qxdist in the project library.
export R_LIBS := $(CURDIR)/.lib

# Native code outside R CMD INSTALL is compiled with R's own compiler and
# flags, so the tests see the same arithmetic as the installed package.
R_CXX = $(shell R CMD config CXX17) $(shell R CMD config CXX17STD)
R_CXXFLAGS = $(shell R CMD config CXX17FLAGS) $(shell R CMD config --cppflags)

MODULE_SRC = $(wildcard src/*.cpp)
MODULE_HDR = src/qxdist.h
NATIVE_TEST_SRC = $(wildcard tests/native/*.cpp)

.PHONY: setup demo test check bench clean

setup:
	@sh tools/setup.sh

demo: setup
	@Rscript --vanilla demo.R

test: setup out/native_tests
	@sh tools/run-tests.sh

out/native_tests: $(MODULE_SRC) $(MODULE_HDR) $(NATIVE_TEST_SRC) tests/native/r_error_double.h
	@mkdir -p out
	$(R_CXX) $(R_CXXFLAGS) -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) $(NATIVE_TEST_SRC) -lgtest -lgtest_main -pthread

bench: setup out/native_bench
	out/native_bench --benchmark_min_time=0.2 --benchmark_color=false
	@Rscript --vanilla bench/pqx-bench.R

# The benchmark compiles the module as R CMD INSTALL does for the shared
# library: position-independent, symbols hidden.
out/native_bench: $(MODULE_SRC) $(MODULE_HDR) bench/native_bench.cpp tests/native/reference_search.h
	@mkdir -p out
	$(R_CXX) $(R_CXXFLAGS) $(shell R CMD config CXXPICFLAGS) -fvisibility=hidden -Wall -Wextra -Isrc -o $@ $(MODULE_SRC) bench/native_bench.cpp -lbenchmark -pthread

check: setup
	@sh tools/check.sh

clean:
	rm -rf out .lib qxdist.Rcheck src/*.o src/*.so
