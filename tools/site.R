# Builds the documentation site into out/site with pkgdown, offline: run
# from the project root with qxdist installed (make site).
#
# What pkgdown would look up on the network is switched off: CRAN's page
# for the home page's links (the option pkgdown.internet), CRAN's release
# dates for the news (_pkgdown.yml), and, for a link from code to another
# package's function, that package's own site (whose index downlit fetches
# from the URL in its DESCRIPTION, or from CRAN's list of all packages
# when it is not installed).  With no site known, downlit links such a
# function to the package's help page at rdrr.io, formed without a
# look-up.  The formulas of the help pages are turned into MathML by
# pandoc (tools/site-math.R), as the article's are by its own format.
options(pkgdown.internet = FALSE)
utils::assignInNamespace("package_urls", function(package, repos) character(0), "downlit")

# pkgdown looks for the templates from wherever it works (the reference
# pages' examples run in out/site/reference): their path is made absolute.
template <- list(bootstrap = 5, path = normalizePath(file.path("tools", "site-template")))
pkgdown::build_site(".", devel = FALSE, new_process = FALSE, install = FALSE, preview = FALSE,
                    override = list(template = template))
source(file.path("tools", "site-math.R"))
mathml_pages(file.path("out", "site", "reference"))

# pkgdown's page headings show the package's logo, and an empty image where
# there is none: that image is taken out.
for (page in list.files(file.path("out", "site"), "\\.html$", full.names = TRUE, recursive = TRUE)) {
  text <- readLines(page, encoding = "UTF-8", warn = FALSE)
  kept <- gsub('<img src="" class="logo" alt="">', "", text, fixed = TRUE)
  if (!identical(kept, text)) writeLines(kept, page, useBytes = TRUE)
}

# The examples' device writes its own copies of their pictures
# (Rplot001.png, ...), which no page shows.
unlink(list.files(file.path("out", "site", "reference"), "^Rplot[0-9]+\\.png$", full.names = TRUE))
