# The README's R blocks, run in order in one environment, as a reader would
# paste them, so that the README cannot rot.  Blocks that need machines or a
# scheduler (a cluster of named hosts, a batch system) are left out.  The
# README is not part of the installed package: under R CMD check the test
# is skipped.  Their run time is measured by bench/refit-bench.R's
# neighbours, not here.

# The ```r blocks of a Markdown file, each as a character vector of lines.
markdown_r_blocks <- function(path) {
  lines <- readLines(path, warn = FALSE)
  opens <- grep("^```r\\s*$", lines)
  fences <- grep("^```\\s*$", lines)
  lapply(opens, function(o) {
    close <- fences[fences > o][1L]
    lines[seq_len(close - o - 1L) + o]
  })
}

# A block that needs more than this machine: a PSOCK cluster of named
# hosts, a plan of cluster workers, or a scheduler's plan.
needs_other_machines <- function(code) {
  any(grepl("makePSOCKcluster\\((c\\(|\")|plan\\(cluster|future\\.batchtools|batchtools_", code))
}

# The packages a block attaches or calls by ::.
block_packages <- function(code) {
  text <- paste(code, collapse = "\n")
  attached <- regmatches(text, gregexpr("library\\(([A-Za-z.][A-Za-z0-9.]*)\\)", text))[[1L]]
  called <- regmatches(text, gregexpr("[A-Za-z][A-Za-z0-9.]*(?=::)", text, perl = TRUE))[[1L]]
  unique(c(sub("library\\((.*)\\)", "\\1", attached), called))
}

test_that("the README's R blocks run in order without error", {
  skip_on_cran()
  readme <- testthat::test_path("..", "..", "README.md")
  skip_if_not(file.exists(readme), "README.md is not at hand (an installed package)")
  blocks <- Filter(Negate(needs_other_machines), markdown_r_blocks(readme))
  expect_gt(length(blocks), 0L)
  for (p in unique(unlist(lapply(blocks, block_packages)))) skip_if_not_installed(p)

  # The blocks' settings and attached packages are undone afterwards.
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
    # notes that fits give as warnings, which the README shows.
    outcome <- tryCatch({
      utils::capture.output(suppressWarnings(eval(parse(text = code), env)))
      NULL
    }, error = function(e) conditionMessage(e))
    expect_null(outcome, label = sprintf("README block %d (%s)", i, trimws(code[1L])))
  }
})
