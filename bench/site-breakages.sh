#!/bin/sh
# The site check against a broken site: each breakage in turn (pictures
# blanked, raw TeX in a page, an error line in an example's output, an
# example that stops, a formula that does not convert), the check run, the
# site restored.  Each run must fail; the good site must pass.  Takes
# about two minutes.  Run from the project root with qxdist installed in
# .lib (make setup): sh bench/site-breakages.sh
set -u
cd "$(dirname "$0")/.."
export R_LIBS="$PWD/.lib"
good=$(mktemp -d)
trap 'rm -rf "$good"; [ -f "$good.Rd" ] && mv "$good.Rd" man/qx_moments.Rd' EXIT
rm -rf out/site
Rscript --vanilla tools/site.R > out/site-breakages.log 2>&1 || { echo "the good site does not build"; exit 1; }
cp -r out/site "$good/site"
restore() { rm -rf out/site; cp -r "$good/site" out/site; }
# the site built afresh from the sources as they now are, then checked
rebuilt_run() {
  rm -rf out/site
  Rscript --vanilla tools/site.R >> out/site-breakages.log 2>&1
  echo "tools/site.R exit status: $?"
  run
}
run() {
  sh tools/site-check.sh > out/site-breakages-check.log 2>&1
  rc=$?
  grep '^FAIL' out/site-breakages-check.log | head -6
  echo "site check exit status: $rc"
}

echo "### 0. the good site"
run

echo "### 1. every article picture blanked to white"
restore
Rscript -e 'for (f in list.files("out/site/articles", "\\.png$", recursive = TRUE, full.names = TRUE)) {
  png(f, 700, 500); par(bg = "white"); plot.new(); invisible(dev.off()) }'
run

echo "### 2. raw TeX put into a reference page"
restore
python3 - <<'PY'
p = "out/site/reference/qx_fit.html"
s = open(p).read()
s = s.replace('href="#value"></a></h2>',
              'href="#value"></a></h2><p>where \\(\\alpha + \\beta\\) and $$\\frac{a}{b}$$</p>', 1)
open(p, "w").write(s)
PY
run

echo "### 3. an 'Error in qx_fit' line added to an example's output"
restore
python3 - <<'PY'
p = "out/site/reference/qx_moments.html"
s = open(p).read()
mark = '<span class="r-out co"><span class="r-pr">#&gt;</span>'
s = s.replace(mark, mark + ' Error in qx_fit(x): something</span>\n' + mark, 1)
open(p, "w").write(s)
PY
run

echo "### 4. stop(\"boom\") added to an example"
cp man/qx_moments.Rd "$good.Rd"
sed -i 's/^qx_lmoments(c(0, 1, 0, 0)) .*$/&\nstop("boom")/' man/qx_moments.Rd
grep -c '^stop("boom")' man/qx_moments.Rd
rebuilt_run
cp "$good.Rd" man/qx_moments.Rd

echo "### 5. a formula that does not convert"
sed -i '0,/\\eqn{/s//\\eqn{\\begin{nosuchenv} x + /' man/qx_moments.Rd
rebuilt_run
mv "$good.Rd" man/qx_moments.Rd
restore
