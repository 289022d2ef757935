# The R blocks of the home page (README.md) and of the developers' guide
# (CONTRIBUTING.md), run in order in one environment each, as a reader
# would paste them, so that neither can rot.  A block runs as written: what
# needs machines a reader may not have (a cluster of named hosts, a
# scheduler) stays in comments.  The files are not part of the installed
# package: under R CMD check the test is skipped.

# The ```r blocks of a Markdown file, each as a character vector of lines,
# with the line each opens on as its name.
markdown_r_blocks <- function(path) {
  lines <- readLines(path, warn = FALSE)
  opens <- grep("^```r\\s*$", lines)
  fences <- grep("^```\\s*$", lines)
  blocks <- lapply(opens, function(o) {
    close <- fences[fences > o][1L]
    lines[seq_len(close - o - 1L) + o]
  })
  stats::setNames(blocks, opens)
}

# A line of code, not a comment, that needs more than this machine: a PSOCK
# cluster of named hosts, a plan of cluster workers, or a scheduler's plan.
needs_other_machines <- function(code) {
  code <- sub("#.*$", "", code)
  any(grepl("makePSOCKcluster\\((c\\(|\")|plan\\(\"?cluster|future\\.batchtools|batchtools_", code))
}

# The packages a block attaches or calls by ::, outside comments.
block_packages <- function(code) {
  text <- paste(sub("#.*$", "", code), collapse = "\n")
  attached <- regmatches(text, gregexpr("library\\(([A-Za-z.][A-Za-z0-9.]*)\\)", text))[[1L]]
  called <- regmatches(text, gregexpr("[A-Za-z][A-Za-z0-9.]*(?=::)", text, perl = TRUE))[[1L]]
  unique(c(sub("library\\((.*)\\)", "\\1", attached), called))
}

# Runs the blocks of one file; the blocks' settings, attached packages and
# future plan are undone afterwards.
expect_blocks_run <- function(blocks, file) {
  old_options <- options()
  old_search <- search()
  grDevices::pdf(NULL)
  withr::defer({
    grDevices::dev.off()
    options(old_options)
    for (name in setdiff(search(), old_search)) detach(name, character.only = TRUE)
    if (requireNamespace("future", quietly = TRUE)) future::plan("sequential")
  })
  env <- new.env(parent = globalenv())
  for (i in seq_along(blocks)) {
    code <- blocks[[i]]
    # Their printed output is the reader's, not the test's; so are the
    # notes that fits give as warnings.
    outcome <- tryCatch({
      utils::capture.output(suppressWarnings(eval(parse(text = code), env)))
      NULL
    }, error = function(e) conditionMessage(e))
    expect_null(outcome, label = sprintf("%s block at line %s (%s)", file, names(blocks)[i],
                                         trimws(code[1L])))
  }
}

doc_path <- function(name) testthat::test_path("..", "..", name)

test_that("the home page opens with R code, and every block runs as a reader may run it", {
  skip_on_cran()
  for (file in c("README.md", "CONTRIBUTING.md")) {
    path <- doc_path(file)
    skip_if_not(file.exists(path), sprintf("%s is not at hand (an installed package)", file))
    blocks <- markdown_r_blocks(path)
    expect_gt(length(blocks), 0L)
    machines <- vapply(blocks, needs_other_machines, TRUE)
    expect_false(any(machines), label = sprintf("%s blocks that need other machines: %s", file,
                                                paste(names(blocks)[machines], collapse = ", ")))
  }
  expect_lte(as.integer(names(markdown_r_blocks(doc_path("README.md")))[1L]), 40L)
  # code lines that fit the site's code box, about 80 characters wide
  lines <- unlist(lapply(c("README.md", "CONTRIBUTING.md"), function(f) {
    unlist(markdown_r_blocks(doc_path(f)))
  }))
  expect_lte(max(nchar(lines)), 80L)
})

test_that("the README's and the developers' guide's R blocks run in order without error", {
  skip_on_cran()
  for (file in c("README.md", "CONTRIBUTING.md")) {
    path <- doc_path(file)
    skip_if_not(file.exists(path), sprintf("%s is not at hand (an installed package)", file))
    blocks <- markdown_r_blocks(path)
    for (p in unique(unlist(lapply(blocks, block_packages)))) skip_if_not_installed(p)
    expect_blocks_run(blocks, file)
  }
})
