# The iterative fits on real data sets shipped with R and MASS, in all four
# parameterisations, against an independent many-start Nelder-Mead on the
# same objective written directly from dqx, pqx and qqx (the reference in
# tests/testthat/helper-fit-reference.R; fits with a density above 1e4/IQR
# at an observation excluded).
#
#   Rscript --vanilla bench/fit-datasets.R [methods] [output.csv]
#   e.g. Rscript --vanilla bench/fit-datasets.R mle,mps,qls fit-datasets.csv
#
# gain: how far the fit's objective is better than the reference's (in
# log-likelihood units for mle and mps, in the sum of squares for qls; the
# requirement is gain >= -0.5, relative for qls).
#
# A second table fits right-censored survival times from survival and MASS
# (censored_datasets() in the same helper) by maximum likelihood, against
# the independent maximiser of the censored log-likelihood
# (reference_censored_fit; the requirement there is gain >= -0.05), with
# survreg's intercept-only Weibull, lognormal and log-logistic
# log-likelihoods beside them (on the time scale, as ours).
# A third table fits further real data of the other kinds (interval-censored,
# grouped, left-censored, heavily right-censored; further_datasets()).
# QXDIST_DATASETS_PARTS=complete, =censored or =further runs one table alone;
# the others go to output.csv with "-censored" or "-further" before its
# extension.  QXDIST_DATASETS_REFS=dir keeps the censored and further
# tables' references in dir (censored_references below).

suppressPackageStartupMessages(library(qxdist))
source(file.path("tests", "testthat", "helper-fit-reference.R"))

args <- commandArgs(trailingOnly = TRUE)
methods <- if (length(args) >= 1L) strsplit(args[1L], ",")[[1L]] else c("mle", "mps", "qls")
output <- if (length(args) >= 2L) args[2L] else ""

datasets <- list(
  "faithful$eruptions" = faithful$eruptions, "faithful$waiting" = faithful$waiting,
  "quakes$depth" = quakes$depth, "quakes$mag" = quakes$mag,
  "MASS::geyser$duration" = MASS::geyser$duration, "MASS::geyser$waiting" = MASS::geyser$waiting,
  islands = unname(islands), precip = unname(precip), rivers = rivers,
  "airquality$Ozone" = na.omit(airquality$Ozone)[seq_len(116)], "mtcars$mpg" = mtcars$mpg,
  "trees$Volume" = trees$Volume, LakeHuron = as.numeric(LakeHuron), Nile = as.numeric(Nile),
  lynx = as.numeric(lynx), "MASS::galaxies" = MASS::galaxies, "MASS::Boston$medv" = MASS::Boston$medv,
  "chickwts$weight" = chickwts$weight, "stackloss$stack.loss" = stackloss$stack.loss,
  "morley$Speed" = morley$Speed)

ours_value <- function(fit) if (fit$method == "mle") -fit$loglik else fit$objective

parts <- strsplit(Sys.getenv("QXDIST_DATASETS_PARTS", "complete,censored,further"), ",")[[1L]]

rows <- list()
if ("complete" %in% parts) for (set in names(datasets)) for (param in c("fmkl", "rs", "fm5", "vsk")) for (method in methods) {
  x <- datasets[[set]]
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(suppressWarnings(qx_fit(x, param, method)), error = function(e) e)
  seconds <- proc.time()[["elapsed"]] - started
  ref <- reference_fit(x, param, method, tries = 8L)
  if (inherits(fit, "error")) {
    ours <- NA_real_
    notes <- paste("ERROR:", conditionMessage(fit))
  } else {
    ours <- ours_value(fit)
    notes <- paste(fit$notes, collapse = "; ")
  }
  gain <- ref$value - ours
  if (method == "qls") gain <- gain / ref$value
  rows[[length(rows) + 1L]] <- data.frame(data = set, n = length(x), param = param,
    method = method, ours = ours, reference = ref$value, gain = gain,
    ok = is.finite(gain) && gain >= -0.5 * (if (method == "qls") 1e-3 else 1),
    seconds = seconds, notes = notes, stringsAsFactors = FALSE)
  r <- rows[[length(rows)]]
  cat(sprintf("%-22s %-4s %-4s ours %12.4f ref %12.4f gain %9.4f %s %5.2fs %s\n", set, param,
              method, r$ours, r$reference, r$gain, if (r$ok) "ok  " else "MISS", seconds,
              substr(notes, 1, 60)))
}
if (length(rows)) {
  table <- do.call(rbind, rows)
  cat(sprintf("\n%d of %d fits reach the reference (within 0.5; qls within 0.05 %%)\n",
              sum(table$ok), nrow(table)))
  if (nzchar(output)) utils::write.csv(table, output, row.names = FALSE)
}

# ---------------------------------------------------------------------------
# Right-censored data by maximum likelihood.

survreg_loglik <- function(y, dist) {
  fit <- tryCatch(survival::survreg(y ~ 1, dist = dist), error = function(e) NULL)
  if (is.null(fit)) NA_real_ else fit$loglik[1L]
}

# Our ML fit of censored data y against its reference: log L, the gain over
# the reference, the notes (or the error) and the seconds taken.
scored_fit <- function(y, param, ref) {
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(suppressWarnings(qx_fit(y, param)), error = function(e) e)
  seconds <- proc.time()[["elapsed"]] - started
  ours <- if (inherits(fit, "error")) NA_real_ else fit$loglik
  notes <- if (inherits(fit, "error")) paste("ERROR:", conditionMessage(fit))
           else paste(fit$notes, collapse = "; ")
  list(ours = ours, ref = ref, gain = ours - ref$loglik, notes = notes, seconds = seconds)
}

# The independent maximiser's fit of every set and parameterisation, in
# parallel on QXDIST_BENCH_WORKERS processes (default 8), named "set/param".
# With QXDIST_DATASETS_REFS a directory, they are read from its file
# <table>.rds where it exists and written there otherwise, so that two
# builds are compared against one set of references (the further table's
# take half an hour on 3 workers).
censored_references <- function(sets, table) {
  stored <- Sys.getenv("QXDIST_DATASETS_REFS")
  file <- file.path(stored, paste0(table, ".rds"))
  if (nzchar(stored) && file.exists(file)) return(readRDS(file))
  grid <- expand.grid(param = c("fmkl", "rs", "fm5", "vsk"), set = names(sets),
                      stringsAsFactors = FALSE)
  refs <- parallel::mclapply(seq_len(nrow(grid)), function(i)
    reference_censored_fit(sets[[grid$set[i]]], grid$param[i]),
    mc.cores = as.integer(Sys.getenv("QXDIST_BENCH_WORKERS", "8")), mc.preschedule = FALSE)
  refs <- stats::setNames(refs, paste0(grid$set, "/", grid$param))
  if (nzchar(stored)) saveRDS(refs, file)
  refs
}

rows <- list()
if ("censored" %in% parts) {
  sets <- censored_datasets()
  # the references first, in parallel on QXDIST_BENCH_WORKERS processes
  # (default 8); the fits after them, one at a time, for their times
  refs <- censored_references(sets, "censored")
  cat(sprintf("\n%-18s %-4s %4s %4s %11s %11s %8s %10s %10s %10s\n", "data", "par", "n", "cens",
              "ours", "reference", "gain", "weibull", "lognormal", "loglogist"))
  for (set in names(sets)) {
    y <- sets[[set]]
    survreg <- vapply(c("weibull", "lognormal", "loglogistic"), survreg_loglik, 0, y = y)
    for (param in c("fmkl", "rs", "fm5", "vsk")) {
      s <- scored_fit(y, param, refs[[paste0(set, "/", param)]])
      ours <- s$ours; ref <- s$ref; gain <- s$gain; notes <- s$notes; seconds <- s$seconds
      rows[[length(rows) + 1L]] <- data.frame(data = set, n = nrow(y),
        censored = sum(y[, "status"] == 0), param = param, ours = ours,
        reference = ref$loglik, gain = gain, ok = is.finite(gain) && gain >= -0.05,
        weibull = survreg[[1L]], lognormal = survreg[[2L]], loglogistic = survreg[[3L]],
        seconds = seconds, notes = notes, stringsAsFactors = FALSE)
      r <- rows[[length(rows)]]
      cat(sprintf("%-18s %-4s %4d %4d %11.4f %11.4f %8.4f %10.4f %10.4f %10.4f %s %5.2fs %s\n",
                  set, param, r$n, r$censored, r$ours, r$reference, r$gain, r$weibull,
                  r$lognormal, r$loglogistic, if (r$ok) "ok  " else "MISS", seconds,
                  substr(notes, 1, 60)))
    }
  }
  table <- do.call(rbind, rows)
  cat(sprintf("\n%d of %d censored fits reach the reference (within 0.05)\n",
              sum(table$ok), nrow(table)))
  if (nzchar(output))
    utils::write.csv(table, sub("(\\.[^.]*)?$", "-censored\\1", output), row.names = FALSE)
}

# ---------------------------------------------------------------------------
# Further real data of the other kinds (further_datasets() below):
# interval-censored, grouped, left-censored and heavily right-censored, by
# maximum likelihood against the same independent maximiser (gain >= -0.05,
# or, where the likelihood is unbounded, a note that says so).

# Further real data of the other kinds, as data frames (left, right) or
# grouped data: interval-censored times to breast retraction (KMsurv's
# bcdeter; an open upper end right-censored), grouped dental claims
# (actuar's gdental), and durable goods spending, 13 of 20 left-censored
# at 0 (survival's tobin).  Also the heavily right-censored time to relapse
# of survival's nwtco (86 % censored).
further_datasets <- function() {
  env <- new.env()
  utils::data("bcdeter", package = "KMsurv", envir = env)
  utils::data("gdental", package = "actuar", envir = env)
  gdental <- unclass(env$gdental)
  durable <- survival::tobin$durable
  nwtco <- survival::nwtco
  list("KMsurv::bcdeter" = data.frame(left = env$bcdeter$lower, right = env$bcdeter$upper),
       "actuar::gdental" = qx_grouped(c(0, 25, 50, 100, 150, 250, 500, 1000, 1500, 2500, 4000),
                                      gdental[[2L]]),
       "survival::tobin" = data.frame(left = ifelse(durable > 0, durable, NA), right = durable),
       "survival::nwtco" = data.frame(left = nwtco$edrel,
                                      right = ifelse(nwtco$rel == 1, nwtco$edrel, NA)))
}

rows <- list()
if ("further" %in% parts) {
  sets <- further_datasets()
  refs <- censored_references(sets, "further")
  cat(sprintf("\n%-18s %-4s %11s %11s %8s\n", "data", "par", "ours", "reference", "gain"))
  for (set in names(sets)) for (param in c("fmkl", "rs", "fm5", "vsk")) {
    s <- scored_fit(sets[[set]], param, refs[[paste0(set, "/", param)]])
    ours <- s$ours; ref <- s$ref; gain <- s$gain; notes <- s$notes; seconds <- s$seconds
    unbounded <- grepl("unbounded", notes)
    rows[[length(rows) + 1L]] <- data.frame(data = set, param = param, ours = ours,
      reference = ref$loglik, gain = gain, ok = is.finite(gain) && (gain >= -0.05 || unbounded),
      seconds = seconds, notes = notes, stringsAsFactors = FALSE)
    r <- rows[[length(rows)]]
    cat(sprintf("%-18s %-4s %11.4f %11.4f %8.4f %s %5.2fs %s\n", set, param, r$ours,
                r$reference, r$gain, if (r$ok) "ok  " else "MISS", seconds, substr(notes, 1, 60)))
  }
  table <- do.call(rbind, rows)
  cat(sprintf("\n%d of %d further fits reach the reference (within 0.05) or say it is unbounded\n",
              sum(table$ok), nrow(table)))
  if (nzchar(output))
    utils::write.csv(table, sub("(\\.[^.]*)?$", "-further\\1", output), row.names = FALSE)
}
