#!/bin/sh
# The documentation site in a real browser.  Headless Chromium takes a
# screenshot of the main pages (out/site-*.png; for qx_fit also of its
# examples), then loads every page of the site in turn and checks what it
# shows (tools/site-check.html): every picture loaded and not blank,
# formulas drawn as MathML with brackets at the text's height, no TeX
# source outside formulas and code, no error in an example's output, no
# placeholder text, and each main page's own content (the home page's
# picture, first fit, menu and search box; every help page in the index;
# the examples' pictures on qx_fit's page; the article's formulas; the
# authors, the citation and the licence).  Then every internal link of the
# whole site is resolved (tools/site-links.R).  Builds the site first
# unless it exists.  Exits non-zero on any failure.
# Run from the project root: sh tools/site-check.sh
set -u
cd "$(dirname "$0")/.."
site="$(pwd)/out/site"
[ -f "$site/index.html" ] || make site || exit 1

browser=$(command -v chromium || echo /usr/bin/chromium)
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# Chromium's sandbox does not run as root; elsewhere it stays on.
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
# A private profile, and nothing of the browser's own that reaches the network.
chrome() {
  timeout 300 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --disable-default-apps --user-data-dir="$profile" \
    $sandbox "$@" 2>/dev/null
}

failed=0
for page in index.html reference/index.html reference/qx_fit.html reference/qx_fits.html \
            articles/qxdist.html CONTRIBUTING.html authors.html; do
  name=$(echo "$page" | sed 's|/index.html$||; s|\.html$||; s|/|-|g')
  chrome --window-size=1280,1600 --hide-scrollbars --virtual-time-budget=5000 \
    --screenshot="out/site-$name.png" "file://$site/$page" >/dev/null
  if [ -s "out/site-$name.png" ]; then echo "PASS screenshot out/site-$name.png"
  else echo "FAIL screenshot out/site-$name.png"; failed=$((failed + 1)); fi
done

# qx_fit's examples further down its page, with their picture: the page
# in a frame, scrolled there.
frame="$profile/examples.html"
cat > "$frame" <<HTML
<body style="margin:0"><iframe id="page" src="file://$site/reference/qx_fit.html"
  style="border:0;width:1280px;height:1600px"></iframe>
<script>
document.getElementById("page").onload = function () {
  var examples = this.contentDocument.getElementById("ref-examples");
  this.contentDocument.documentElement.style.scrollBehavior = "auto";  /* at once, not smoothly */
  this.contentWindow.scrollTo(0, examples.getBoundingClientRect().top - 70);
};
</script></body>
HTML
chrome --allow-file-access-from-files --window-size=1280,1600 --hide-scrollbars --virtual-time-budget=5000 \
  --screenshot="out/site-reference-qx_fit-examples.png" "file://$frame" >/dev/null

# Every page of the site, checked in one run of the browser.
echo "== every page"
pages=$(cd "$site" && find . -name '*.html' | sed 's|^\./||' | sort)
{
  printf 'window.sitePages = ['
  for p in $pages; do printf '"%s",' "$p"; done
  printf '];\n'
} > "$profile/pages.js"
topics=$(ls man/*.Rd | wc -l)
result=$(chrome --allow-file-access-from-files --virtual-time-budget=600000 --dump-dom \
  "file://$(pwd)/tools/site-check.html?site=file://$site/&list=file://$profile/pages.js&topics=$topics" |
  sed -n '/<pre id="results">/,/<\/pre>/p' | sed 's/<[^>]*>//g; s/&gt;/>/g; s/&lt;/</g; s/&amp;/\&/g')
printf "%s\n" "$result" | grep -v '^DONE$' > out/site-check.log
# The failures in full; the passes counted.
grep '^FAIL' out/site-check.log
grep -v '^PASS\|^FAIL' out/site-check.log
echo "$(grep -c '^PASS' out/site-check.log) page checks passed (out/site-check.log)"
printf "%s\n" "$result" | grep -q '^DONE$' || { echo "FAIL the check did not finish"; failed=$((failed + 1)); }
failed=$((failed + $(grep -c '^FAIL' out/site-check.log)))

echo "== internal links"
Rscript --vanilla tools/site-links.R "$site" || failed=$((failed + 1))

if [ "$failed" -eq 0 ]; then echo "site check: passed"; else echo "site check: $failed failed"; fi
[ "$failed" -eq 0 ]
