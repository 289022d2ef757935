# Several parameterisations fitted and ranked: by AIC for maximum
# likelihood, by the objective otherwise.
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
                        notes = conditionMessage(f), stringsAsFactors = FALSE))
    df <- length(f$estimate) - length(f$fixed)
    data.frame(param = p, method = f$method, loglik = f$loglik, df = df,
               AIC = -2 * f$loglik + 2 * df, objective = f$objective,
               convergence = f$convergence, notes = paste(f$notes, collapse = "; "),
               stringsAsFactors = FALSE)
  }
  tab <- do.call(rbind, Map(row, fits, params))
  key <- if (isTRUE(all(tab$method == "mle", na.rm = TRUE))) tab$AIC else tab$objective
  tab <- tab[order(key, na.last = TRUE), , drop = FALSE]
  rownames(tab) <- NULL
  structure(tab, fits = fits[tab$param], class = c("qx_fit_table", "data.frame"))
}

print.qx_fit_table <- function(x, ...) {
  m <- unique(stats::na.omit(x$method))
  cat(sprintf("Parameterisations ranked by %s\n",
              if (identical(m, "mle")) "AIC" else "objective"))
  print(as.data.frame(unclass(x)[setdiff(names(x), character(0))],
                      stringsAsFactors = FALSE), ...)
  invisible(x)
}
