#!/bin/sh
# Set-up from nothing on Debian: installs the Debian packages that building,
# testing and benchmarking need (with apt-get when run as root, otherwise it
# prints the command), then installs qxdist into the project's own library
# .lib/, leaving the system library alone.
set -eu
cd "$(dirname "$0")/.."

packages="r-base-dev r-cran-testthat r-cran-rmpfr r-cran-bench
          g++ make libgtest-dev libbenchmark-dev
          clang libclang-rt-dev valgrind
          r-cran-fitdistrplus r-cran-goftest r-cran-mass
          r-cran-future r-cran-future.apply r-cran-progressr r-cran-survival
          r-cran-distributional r-cran-knitr r-cran-rmarkdown pandoc qpdf
          r-cran-ggplot2 r-cran-patchwork r-cran-pkgdown r-cran-xml2 chromium
          r-cran-kmsurv r-cran-actuar r-cran-quantreg"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing Debian packages:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
  else
    echo "These Debian packages are missing:$missing"
    echo "Install them with:"
    echo "  sudo apt-get install --no-install-recommends$missing"
    exit 1
  fi
fi

mkdir -p .lib
R CMD INSTALL --preclean --no-multiarch -l .lib . > .lib/install.log 2>&1 || {
  cat .lib/install.log
  exit 1
}
rm -f src/*.o src/*.so src/engine/*.o
echo "qxdist installed into $(pwd)/.lib"
