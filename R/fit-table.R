# Several parameterisations fitted and ranked.  Maximum-likelihood fits
# are ranked by AIC, other methods by their objective.  A likelihood fit
# whose likelihood grows without bound along a path from its estimate
# (fit$unbounded_path) reports where the optimiser stopped, not a maximum:
# its log-likelihood, and so its AIC, compares with nothing, and however
# small its AIC, it is listed below the ranked fits without a rank.  Fits
# that failed come last, their error as their note.
#
# The table is a data frame, one row per parameterisation in display order,
# with columns param, method, loglik, df, AIC, objective, convergence,
# notes (the fit's notes joined by "; "), bounded (FALSE for a fit on an
# unbounded likelihood, NA for a failed one) and rank (NA where unranked);
# attr(, "fits") holds the fits (or the errors) in the same order.
qx_fit_table <- function(call, env) {
  params <- eval(call$param, env)
  fits <- lapply(params, function(p) {
    one <- call
    one$param <- p
    tryCatch(withCallingHandlers(eval(one, env),
                                 warning = function(w) invokeRestart("muffleWarning")),
             error = function(e) e)
  })
  names(fits) <- params
  row <- function(f, p) {
    if (inherits(f, "error"))
      return(data.frame(param = p, method = NA_character_, loglik = NA_real_, df = NA_integer_,
                        AIC = NA_real_, objective = NA_real_, convergence = NA_integer_,
                        notes = conditionMessage(f), bounded = NA, stringsAsFactors = FALSE))
    df <- length(f$estimate) - length(f$fixed)
    data.frame(param = p, method = f$method, loglik = f$loglik, df = df,
               AIC = -2 * f$loglik + 2 * df, objective = f$objective,
               convergence = f$convergence, notes = paste(f$notes, collapse = "; "),
               bounded = !isTRUE(f$unbounded_path), stringsAsFactors = FALSE)
  }
  tab <- do.call(rbind, Map(row, fits, params))
  key <- if (isTRUE(all(tab$method == "mle", na.rm = TRUE))) tab$AIC else tab$objective
  # ranked fits first, then those on an unbounded likelihood, then failures
  group <- ifelse(is.na(tab$bounded), 3L, ifelse(tab$bounded, 1L, 2L))
  tab <- tab[order(group, key, na.last = TRUE), , drop = FALSE]
  ranked <- !is.na(tab$bounded) & tab$bounded & !is.na(key[order(group, key)])
  tab$rank <- ifelse(ranked, cumsum(ranked), NA_integer_)
  rownames(tab) <- NULL
  structure(tab, fits = fits[tab$param], class = c("qx_fit_table", "data.frame"))
}

# Decimals of the printed log-likelihoods, AICs and objectives: AIC
# differences below 0.01 decide nothing.
table_decimals <- 2L

# The print keeps within 80 columns: the notes are numbered footnotes under
# the table (one number for each distinct note, shared by the rows that
# carry it), and the unranked rows are said why in one line.
table_columns <- c("param", "method", "loglik", "df", "AIC", "objective", "convergence",
                   "notes", "bounded", "rank")
print.qx_fit_table <- function(x, ...) {
  # a subset of the columns (tab[, c("param", "AIC")]) is a plain data frame
  if (!all(table_columns %in% names(x))) return(NextMethod())
  m <- unique(stats::na.omit(x$method))
  by_aic <- identical(m, "mle")
  cat(sprintf("Parameterisations ranked by %s\n", if (by_aic) "AIC" else "objective"))
  # each row's notes, as its fit holds them (the table's column joins them),
  # numbered in order of first appearance
  fits <- attr(x, "fits")
  each <- if (identical(names(fits), x$param))
    lapply(fits, function(f) if (inherits(f, "error")) conditionMessage(f) else f$notes)
  else lapply(x$notes, function(s) s[!is.na(s) & nzchar(s)])
  notes <- unique(unlist(each))
  refs <- vapply(each, function(s) paste(match(s, notes), collapse = ","), "")
  number <- function(v) ifelse(is.na(v), "", formatC(v, format = "f", digits = table_decimals))
  shown <- data.frame(rank = ifelse(is.na(x$rank), "-", as.character(x$rank)),
                      param = x$param, method = ifelse(is.na(x$method), "", x$method),
                      loglik = number(x$loglik), df = ifelse(is.na(x$df), "", x$df),
                      AIC = number(x$AIC), objective = number(x$objective),
                      conv = ifelse(is.na(x$convergence), "", x$convergence),
                      notes = refs, stringsAsFactors = FALSE)
  if (!by_aic) shown$AIC <- NULL
  print(shown, row.names = FALSE, right = TRUE)
  unbounded <- !is.na(x$bounded) & !x$bounded
  if (any(unbounded))
    cat("-: not ranked, the likelihood is unbounded: its log-likelihood is no maximum\n")
  if (any(is.na(x$bounded)))
    cat("-: not ranked, the fit failed (its error is its note)\n")
  if (length(notes)) {
    cat("Notes:\n")
    for (i in seq_along(notes))
      cat(strwrap(notes[i], width = 78, indent = 0, exdent = 5,
                  prefix = "", initial = sprintf("%4s ", sprintf("[%d]", i))), sep = "\n")
  }
  invisible(x)
}
