#!/bin/sh
# Runs the native (GoogleTest) tests, plain, under ASan and UBSan, and (the
# threading tests) under TSan, the
# R-level (testthat) tests, then
# R CMD check and the documentation site's browser check (each counted as
# one test), and closes with one line that sums them
# all: "N passed, M failed".  Exits non-zero on any failure.
set -u
cd "$(dirname "$0")/.."
mkdir -p out

# native_suite BINARY NAME: runs a GoogleTest binary; adds to the counts.
native_total=0
native_failed=0
native_suite() {
  echo "== $2"
  rm -f out/$2.xml
  "$1" --gtest_output=xml:out/$2.xml
  status=$?
  total=$(sed -n 's/.*<testsuites tests="\([0-9]*\)".*/\1/p' out/$2.xml 2>/dev/null)
  failed=$(sed -n 's/.*<testsuites tests="[0-9]*" failures="\([0-9]*\)".*/\1/p' out/$2.xml 2>/dev/null)
  total=${total:-0}
  failed=${failed:-1}
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  native_total=$((native_total + total))
  native_failed=$((native_failed + failed))
}
native_suite out/module_tests module-tests
native_suite out/module_tests_san module-tests-sanitized
TSAN_OPTIONS=halt_on_error=1; export TSAN_OPTIONS
native_suite out/module_tests_tsan module-tests-thread-sanitized
native_suite out/engine_tests engine-tests
native_suite out/engine_tests_san engine-tests-sanitized

echo "== R tests"
Rscript --vanilla tools/run-r-tests.R out/r-counts
r_status=$?
r_passed=$(sed -n 1p out/r-counts 2>/dev/null)
r_failed=$(sed -n 2p out/r-counts 2>/dev/null)
r_passed=${r_passed:-0}
r_failed=${r_failed:-1}
if [ "$r_status" -ne 0 ] && [ "$r_failed" -eq 0 ]; then r_failed=1; fi

echo "== R CMD check"
if sh tools/check.sh; then check_passed=1; check_failed=0; else check_passed=0; check_failed=1; fi

# The documentation site, built offline and checked in headless Chromium
# (counted as one test).
echo "== documentation site"
rm -rf out/site
if Rscript --vanilla tools/site.R > out/site.log 2>&1 || { tail -40 out/site.log; false; }; then
  if sh tools/site-check.sh; then site_passed=1; site_failed=0; else site_passed=0; site_failed=1; fi
else
  site_passed=0; site_failed=1
fi

passed=$((native_total - native_failed + r_passed + check_passed + site_passed))
failed=$((native_failed + r_failed + check_failed + site_failed))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
