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
site <- file.path("out", "site")
source(file.path("tools", "site-math.R"))
unconverted <- mathml_pages(file.path(site, "reference"))
cat(sprintf("brackets at the text's height: %d\n", mathml_brackets(site)))

# The search box's index, as a script that a page opened from the disk may
# load (a page on file:// may not fetch search.json).
index <- paste(readLines(file.path(site, "search.json"), encoding = "UTF-8", warn = FALSE),
               collapse = "\n")
writeLines(c("// The site's search index (tools/site.R, from pkgdown's search.json).",
             paste0("window.qxdistSearchIndex = ", index, ";")),
           file.path(site, "search-index.js"), useBytes = TRUE)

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

# The site is not built if a formula stayed TeX or an example failed:
# pkgdown shows an example's error in its output and goes on.
failed <- Filter(function(page) any(grepl('class="r-err', readLines(page, warn = FALSE), fixed = TRUE)),
                 list.files(file.path(site, "reference"), "\\.html$", full.names = TRUE))
problems <- c(if (unconverted) sprintf("%d formulas could not be turned into MathML", unconverted),
              if (length(failed)) sprintf("an example fails on %s", paste(basename(failed), collapse = ", ")))
if (length(problems)) {
  message("site: ", paste(problems, collapse = "; "))
  quit(status = 1L)
}
