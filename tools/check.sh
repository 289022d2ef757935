#!/bin/sh
# Builds the source package and runs R CMD check on it in out/.  Passes when
# the check ends with no ERROR and no WARNING; the NOTEs that the module's
# design implies are explained in the README.
set -u
cd "$(dirname "$0")/.."
mkdir -p out
cd out
rm -rf qxdist.Rcheck qxdist_*.tar.gz
R CMD build --no-build-vignettes .. > build.log 2>&1 || { cat build.log; exit 1; }
R_LIBS= R CMD check --no-manual qxdist_*.tar.gz > check.log 2>&1
status=$(sed -n 's/^Status: //p' check.log)
echo "R CMD check: ${status:-did not finish}"
case "$status" in
  *ERROR*|*WARNING*|"") cat check.log; exit 1 ;;
esac
grep -A8 "NOTE$" check.log || true
