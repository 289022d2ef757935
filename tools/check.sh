#!/bin/sh
# Builds the source package (vignette included) and runs
# R CMD check --as-cran on the tarball in out/.  Passes when the check ends
# with no ERROR and no WARNING; the NOTE that the module's design implies is
# explained in the README.  The PDF manual is left out: it needs LaTeX,
# which the set-up does not install.
set -u
cd "$(dirname "$0")/.."
mkdir -p out
cd out
rm -rf qxdist.Rcheck qxdist_*.tar.gz
R CMD build .. > build.log 2>&1 || { cat build.log; exit 1; }
# Offline, the incoming checks cannot reach CRAN and the clock check cannot
# reach a time server; both would only say so in a NOTE.
R_LIBS= _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 \
  R CMD check --as-cran --no-manual qxdist_*.tar.gz > check.log 2>&1
status=$(sed -n 's/^Status: //p' check.log)
echo "R CMD check --as-cran: ${status:-did not finish}"
case "$status" in
  *ERROR*|*WARNING*|"") cat check.log; exit 1 ;;
esac
grep -A8 "NOTE$" check.log || true
