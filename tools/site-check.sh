#!/bin/sh
# The documentation site in a real browser: headless Chromium loads the home
# page, the reference index, the qx_fit help page and the article, takes a
# screenshot of each (out/site-*.png; for qx_fit also of its examples),
# and checks what each shows
# (tools/site-check.html): every image loaded, formulas drawn as MathML and
# no TeX source, and each page's own content (the README on the home page,
# every help page in the index, the examples' pictures on qx_fit's page,
# the article's formulas).  Then every internal link of the whole site is
# resolved (tools/site-links.R).  Builds the site first unless it exists.
# Exits non-zero on any failure.  Run from the project root: sh tools/site-check.sh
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
  timeout 120 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --disable-default-apps --user-data-dir="$profile" \
    $sandbox "$@" 2>/dev/null
}

topics=$(ls man/*.Rd | wc -l)
failed=0
for entry in "home index.html" "index reference/index.html" "topic reference/qx_fit.html" \
            "article articles/qxdist.html"; do
  kind=${entry%% *}
  page=${entry#* }
  name=$(echo "$page" | sed 's|/index.html$||; s|\.html$||; s|/|-|g')
  echo "== $page"
  chrome --window-size=1280,1600 --hide-scrollbars --screenshot="out/site-$name.png" \
    "file://$site/$page" >/dev/null
  if [ -s "out/site-$name.png" ]; then echo "PASS screenshot out/site-$name.png"
  else echo "FAIL screenshot out/site-$name.png"; failed=$((failed + 1)); fi
  # The check page reads the site's page in a frame: files may read files.
  result=$(chrome --allow-file-access-from-files --virtual-time-budget=20000 --dump-dom \
    "file://$(pwd)/tools/site-check.html?kind=$kind&topic=qx_fit&topics=$topics&page=file://$site/$page" |
    sed -n '/<pre id="results">/,/<\/pre>/p' | sed 's/<[^>]*>//g; s/&gt;/>/g; s/&lt;/</g; s/&amp;/\&/g')
  echo "$result" | grep -v '^DONE$'
  echo "$result" | grep -q '^DONE$' || { echo "FAIL the check did not finish"; failed=$((failed + 1)); }
  failed=$((failed + $(echo "$result" | grep -c '^FAIL')))
done

# qx_fit's examples further down its page, with their picture: the page
# in a frame, scrolled there.
frame="$profile/examples.html"
cat > "$frame" <<EOF
<body style="margin:0"><iframe id="page" src="file://$site/reference/qx_fit.html"
  style="border:0;width:1280px;height:1600px"></iframe>
<script>
document.getElementById("page").onload = function () {
  var examples = this.contentDocument.getElementById("ref-examples");
  this.contentDocument.documentElement.style.scrollBehavior = "auto";  /* at once, not smoothly */
  this.contentWindow.scrollTo(0, examples.getBoundingClientRect().top - 70);
};
</script></body>
EOF
chrome --allow-file-access-from-files --window-size=1280,1600 --hide-scrollbars --virtual-time-budget=5000 \
  --screenshot="out/site-reference-qx_fit-examples.png" "file://$frame" >/dev/null

echo "== internal links"
Rscript --vanilla tools/site-links.R "$site" || failed=$((failed + 1))

if [ "$failed" -eq 0 ]; then echo "site check: passed"; else echo "site check: $failed failed"; fi
[ "$failed" -eq 0 ]
