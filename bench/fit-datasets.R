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

rows <- list()
for (set in names(datasets)) for (param in c("fmkl", "rs", "fm5", "vsk")) for (method in methods) {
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
table <- do.call(rbind, rows)
cat(sprintf("\n%d of %d fits reach the reference (within 0.5; qls within 0.05 %%)\n",
            sum(table$ok), nrow(table)))
if (nzchar(output)) utils::write.csv(table, output, row.names = FALSE)
