# The formulas of the site's help pages as MathML, which browsers draw
# without a script from the network.  pkgdown writes a help page's \eqn as
# \( ... \) and its \deqn as $$ ... $$ in the page's text, for MathJax to
# typeset; each is handed to pandoc (its LaTeX reader and MathML writer, as
# for the article) and replaced by the <math> element it gives.

# Every formula of the pages, converted in one pandoc run: each in a div of
# its own, found again in the output by its id.
formulas_to_mathml <- function(tex, display) {
  unescape <- function(s) {
    for (e in list(c("&lt;", "<"), c("&gt;", ">"), c("&quot;", "\""), c("&#39;", "'"),
                   c("&amp;", "&")))
      s <- gsub(e[1], e[2], s, fixed = TRUE)
    s
  }
  open <- ifelse(display, "\\[", "\\(")
  close <- ifelse(display, "\\]", "\\)")
  source <- tempfile(fileext = ".md")
  on.exit(unlink(source))
  writeLines(sprintf('<div id="m%d">\n\n%s%s%s\n\n</div>\n', seq_along(tex), open,
                     unescape(tex), close), source, useBytes = TRUE)
  out <- system2(rmarkdown::pandoc_exec(),
                 c("-f", "markdown+tex_math_single_backslash", "-t", "html", "--mathml", source),
                 stdout = TRUE)
  html <- paste(out, collapse = "\n")
  found <- regmatches(html, gregexpr('(?s)<div id="m[0-9]+">.*?</div>', html, perl = TRUE))[[1]]
  ids <- as.integer(sub('^<div id="m([0-9]+)">.*', "\\1", found))
  body <- sub('(?s)^<div id="m[0-9]+">\\s*(<p>)?(.*?)(</p>)?\\s*</div>$', "\\2", found, perl = TRUE)
  mathml <- rep(NA_character_, length(tex))
  mathml[ids] <- body
  # A formula pandoc could not read stays as it was.
  ifelse(grepl("^<math", mathml), mathml, NA_character_)
}

mathml_pages <- function(dir) {
  # A formula may run over lines, up to a few hundred characters; a
  # backslash before the opening one is an escaped backslash, not a formula.
  pattern <- "(?s)(?<!\\\\)\\\\\\((.{1,400}?)\\\\\\)|\\$\\$(.{1,400}?)\\$\\$"
  pages <- list.files(dir, "\\.html$", full.names = TRUE)
  text <- lapply(pages, function(p) paste(readLines(p, encoding = "UTF-8", warn = FALSE),
                                          collapse = "\n"))
  hits <- lapply(text, function(t) regmatches(t, gregexpr(pattern, t, perl = TRUE))[[1]])
  all <- unique(unlist(hits))
  if (!length(all)) return(invisible(0L))
  display <- startsWith(all, "$$")
  tex <- substr(all, 3L, nchar(all) - 2L)               # both delimiters are two characters
  mathml <- formulas_to_mathml(tex, display)
  names(mathml) <- all
  for (k in seq_along(pages)) {
    if (!length(hits[[k]])) next
    new <- mathml[hits[[k]]]
    new[is.na(new)] <- hits[[k]][is.na(new)]
    t <- text[[k]]
    regmatches(t, gregexpr(pattern, t, perl = TRUE)) <- list(unname(new))
    writeLines(t, pages[k], useBytes = TRUE)
  }
  cat(sprintf("formulas as MathML: %d of %d\n", sum(!is.na(mathml)), length(mathml)))
  invisible(sum(is.na(mathml)))
}

# Brackets at the height of the text.  pandoc marks every bracket of a
# formula stretchy, and Chromium then stretches it over the whole row it
# closes, subscripts and all (a bracket around x_(i+1) grows to about three
# lines): each bracket is made not stretchy, as TeX's own ( and ) are.
# Returns the number of brackets changed.
mathml_brackets <- function(dir) {
  pages <- list.files(dir, "\\.html$", full.names = TRUE, recursive = TRUE)
  bracket <- '<mo stretchy="true"([^>]*)>([][(){}|\u2016\u27e8\u27e9])</mo>'
  changed <- 0L
  for (p in pages) {
    text <- readLines(p, encoding = "UTF-8", warn = FALSE)
    hits <- lengths(regmatches(text, gregexpr(bracket, text, perl = TRUE)))
    if (!sum(hits)) next
    text <- gsub(bracket, '<mo stretchy="false"\\1>\\2</mo>', text, perl = TRUE)
    writeLines(text, p, useBytes = TRUE)
    changed <- changed + sum(hits)
  }
  changed
}
