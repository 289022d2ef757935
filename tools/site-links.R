# Every internal link of the site resolves: each link, image, style sheet
# and script that a page of out/site names by a relative address points at
# a file of the site, and a link to a place in a page (#name) at an element
# of that page with that id.  Prints one line per broken link and a total;
# exits non-zero if any is broken.  Run from the project root.
args <- commandArgs(TRUE)
site <- normalizePath(if (length(args)) args[1] else file.path("out", "site"))
pages <- list.files(site, "\\.html$", recursive = TRUE, full.names = TRUE)
parsed <- lapply(pages, xml2::read_html)
names(parsed) <- normalizePath(pages)

`%||%` <- function(a, b) if (is.null(a)) b else a
ids <- function(doc) xml2::xml_attr(xml2::xml_find_all(doc, "//*[@id]"), "id")

links <- 0L
broken <- character(0)
for (page in names(parsed)) {
  nodes <- xml2::xml_find_all(parsed[[page]], "//a[@href] | //img[@src] | //link[@href] | //script[@src]")
  targets <- ifelse(is.na(xml2::xml_attr(nodes, "href")), xml2::xml_attr(nodes, "src"),
                    xml2::xml_attr(nodes, "href"))
  # Other sites' addresses are not the site's to check.
  internal <- !grepl("^[a-zA-Z][a-zA-Z0-9+.-]*:", targets) & !startsWith(targets, "//")
  for (target in targets[internal]) {
    links <- links + 1L
    path <- sub("[?#].*$", "", target)
    fragment <- if (grepl("#", target)) sub("^[^#]*#", "", target) else ""
    file <- if (path == "") page else normalizePath(file.path(dirname(page), utils::URLdecode(path)),
                                                    mustWork = FALSE)
    if (dir.exists(file)) file <- file.path(file, "index.html")
    problem <- if (!startsWith(file, site)) "leaves the site"
               else if (!file.exists(file)) "no such file"
               else if (nzchar(fragment) && grepl("\\.html$", file) &&
                        !(fragment %in% ids(parsed[[normalizePath(file)]] %||% xml2::read_html(file))))
                 "no such place in the page"
    if (!is.null(problem))
      broken <- c(broken, sprintf("%s: %s (%s)", substring(page, nchar(site) + 2L), target, problem))
  }
}
writeLines(unique(broken))
cat(sprintf("internal links: %d in %d pages, %d broken\n", links, length(pages), length(broken)))
quit(status = if (length(broken)) 1L else 0L)
