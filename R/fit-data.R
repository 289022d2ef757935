# The kinds of data a fit takes: a numeric vector (with case weights or
# not), censored or interval data (a survival::Surv object or a data frame
# with columns left and right), and grouped data (bin edges with counts).
#
# Each is checked and brought into one internal form, a "fit data" list:
#   exact, exact_w          distinct exact values, ascending, and their weights
#   left, right, interval_w intervals (-Inf and Inf for open ends), weights
#   kind                    "exact", "censored" or "grouped"
#   rows                    the number of observations the user gave
#   stored                  the checked data, as the fit object keeps them
# The log-likelihood is sum exact_w log f(exact) +
# sum interval_w log(F(right) - F(left)).

# Grouped data
qx_grouped <- function(breaks, counts) {
  if (!is.numeric(breaks) || length(breaks) < 2L || anyNA(breaks))
    stop("argument 'breaks' must be a numeric vector of at least two bin edges, without NA",
         call. = FALSE)
  breaks <- as.vector(breaks, "double")
  k <- length(breaks)
  # an open first or last bin has an infinite outer edge
  if (any(breaks[-1L] == -Inf) || any(breaks[-k] == Inf))
    stop("argument 'breaks': only the first edge may be -Inf and only the last Inf",
         call. = FALSE)
  if (any(diff(breaks) <= 0))
    stop("argument 'breaks' must be strictly increasing", call. = FALSE)
  if (!is.numeric(counts) || length(counts) != length(breaks) - 1L)
    stop(sprintf("argument 'counts' must be a numeric vector of %d counts, one per bin",
                 length(breaks) - 1L), call. = FALSE)
  counts <- as.vector(counts, "double")
  if (anyNA(counts) || any(!is.finite(counts)) || any(counts < 0))
    stop("argument 'counts' must hold non-negative finite numbers", call. = FALSE)
  if (!any(counts > 0))
    stop("argument 'counts' must not be all zero", call. = FALSE)
  structure(list(breaks = breaks, counts = counts), class = "qx_grouped")
}

print.qx_grouped <- function(x, ...) {
  k <- length(x$counts)
  cat(sprintf("Grouped data: %g observations in %d bins from %g to %g\n",
              sum(x$counts), k, x$breaks[1L], x$breaks[k + 1L]))
  invisible(x)
}

check_weights <- function(weights, rows) {
  if (is.null(weights)) return(NULL)
  if (!is.numeric(weights))
    stop("argument 'weights' must be numeric", call. = FALSE)
  if (length(weights) != rows)
    stop(sprintf("argument 'weights' must have one weight per observation (%d), not %d",
                 rows, length(weights)), call. = FALSE)
  weights <- as.vector(weights, "double")
  if (anyNA(weights))
    stop("argument 'weights' must not contain NA", call. = FALSE)
  if (any(!is.finite(weights)) || any(weights < 0))
    stop("argument 'weights' must be non-negative and finite", call. = FALSE)
  if (!any(weights > 0))
    stop("argument 'weights' must not be all zero", call. = FALSE)
  if (!is.finite(sum(weights)))
    stop("argument 'weights': their total overflows the range of doubles; rescale them",
         call. = FALSE)
  weights
}

# A choice among fixed strings as match.arg makes it (the vector of
# choices itself picks the first, a unique prefix its match), checked
# before anything else, with an error that names the argument and what was
# given.
check_choice <- function(value, choices, name) {
  if (identical(value, choices)) return(choices[1L])
  chosen <- if (is.character(value) && length(value) == 1L && !is.na(value))
    pmatch(value, choices) else NA
  if (is.na(chosen))
    stop(sprintf("argument '%s' must be one of %s, not %s", name,
                 paste0("\"", choices, "\"", collapse = ", "), given_value(value)),
         call. = FALSE)
  choices[chosen]
}

# What the user gave, in a few words, for messages.
given_value <- function(value) {
  if (is.function(value)) return("a function")
  text <- paste(deparse(value, width.cutoff = 40L, nlines = 1L), collapse = "")
  if (nchar(text) > 40L) paste0(substr(text, 1L, 37L), "...") else text
}

# Censored data as a data frame (left, right): NA is an open end, left ==
# right an exact value.
censored_from_frame <- function(x) {
  if (!all(c("left", "right") %in% names(x)))
    stop("argument 'x': a data frame must have columns 'left' and 'right'", call. = FALSE)
  twice <- intersect(c("left", "right"), names(x)[duplicated(names(x))])
  if (length(twice))
    stop(sprintf("argument 'x' has more than one column named '%s': which is meant is ambiguous",
                 twice[1L]), call. = FALSE)
  # a column of NA alone reads as logical
  as_ends <- function(v) if (is.logical(v) && all(is.na(v))) as.double(v) else v
  left <- as_ends(x$left)
  right <- as_ends(x$right)
  if (!is.numeric(left) || !is.numeric(right))
    stop("argument 'x': columns 'left' and 'right' must be numeric", call. = FALSE)
  data.frame(left = as.vector(left, "double"), right = as.vector(right, "double"))
}

# Censored data from a survival::Surv object, as (left, right).
censored_from_surv <- function(x) {
  type <- attr(x, "type")
  m <- unclass(x)
  n <- nrow(m)
  left <- right <- rep(NA_real_, n)
  if (type == "right") {
    left <- m[, "time"]
    right <- ifelse(m[, "status"] == 1, m[, "time"], NA_real_)
  } else if (type == "left") {
    right <- m[, "time"]
    left <- ifelse(m[, "status"] == 1, m[, "time"], NA_real_)
  } else if (type %in% c("interval", "interval2")) {
    t1 <- m[, "time1"]
    t2 <- m[, "time2"]
    s <- m[, "status"]
    # status: 0 right-censored, 1 exact, 2 left-censored, 3 an interval
    left <- ifelse(s == 2, NA_real_, t1)
    right <- ifelse(s == 0, NA_real_, ifelse(s == 3, t2, t1))
  } else {
    stop(sprintf(paste("argument 'x': Surv objects of type \"%s\" are not handled;",
                       "use type \"right\", \"left\" or \"interval\""), type), call. = FALSE)
  }
  data.frame(left = as.vector(left, "double"), right = as.vector(right, "double"))
}

# Rows with a missing observation (both ends NA) are removed under na.rm.
check_censored <- function(d, na.rm) {
  gone <- is.na(d$left) & is.na(d$right)
  if (any(gone)) {
    if (!na.rm)
      stop("argument 'x' has rows with both 'left' and 'right' NA: remove them or use na.rm = TRUE",
           call. = FALSE)
  }
  if (any(is.nan(d$left) | is.nan(d$right)))
    stop("argument 'x' contains NaN values", call. = FALSE)
  bad <- !gone & !is.na(d$left) & !is.na(d$right) & d$left > d$right
  if (any(bad))
    stop(sprintf("argument 'x': left > right in %d row(s), the first at row %d",
                 sum(bad), which(bad)[1L]), call. = FALSE)
  d
}

# The data as the user gave them, checked: returns list(kind, stored, rows,
# keep), keep marking the rows kept (na.rm).
check_fit_input <- function(x, na.rm) {
  input <- read_fit_input(x, na.rm)
  check_data_range(input)
  input
}

read_fit_input <- function(x, na.rm) {
  if (inherits(x, "qx_grouped")) {
    check_grouped_scale(x)
    return(list(kind = "grouped", stored = x, rows = length(x$counts), keep = NULL))
  }
  if (is.matrix(x) && !inherits(x, "Surv") && NCOL(x) > 1L) {
    if (!all(c("left", "right") %in% colnames(x)))
      stop(sprintf(paste("argument 'x': a matrix of %d columns is ambiguous; give a vector of",
                         "values, or columns named 'left' and 'right' for censored data"),
                   ncol(x)), call. = FALSE)
    x <- as.data.frame(x)
  }
  if (inherits(x, "Surv")) {
    d <- check_censored(censored_from_surv(x), na.rm)
  } else if (is.data.frame(x)) {
    d <- check_censored(censored_from_frame(x), na.rm)
  } else {
    keep <- if (is.numeric(x) && !is.factor(x)) !is.na(x)
    x <- check_fit_data(x, na.rm)
    return(list(kind = "exact", stored = x, rows = length(x), keep = keep))
  }
  keep <- !(is.na(d$left) & is.na(d$right))
  d <- d[keep, , drop = FALSE]
  rownames(d) <- NULL
  if (all(!is.na(d$left) & !is.na(d$right) & d$left == d$right)) {
    x <- check_fit_data(d$left, FALSE)
    return(list(kind = "exact", stored = x, rows = length(x), keep = keep))
  }
  finite <- c(d$left, d$right)
  finite <- finite[is.finite(finite)]
  if (length(unique(finite)) < fewest_distinct)
    stop(sprintf("argument 'x' has %d distinct finite values; at least %d are needed",
                 length(unique(finite)), fewest_distinct), call. = FALSE)
  list(kind = "censored", stored = d, rows = nrow(d), keep = keep)
}

# Grouped data need two finite edges among those of the bins with counts,
# to set a scale: a single bin, or two open bins about one edge, say
# nothing of the spread.
check_grouped_scale <- function(g) {
  k <- length(g$counts)
  used <- g$counts > 0
  edges <- unique(c(g$breaks[-(k + 1L)][used], g$breaks[-1L][used]))
  edges <- edges[is.finite(edges)]
  if (length(edges) < 2L)
    stop(sprintf(paste("argument 'x': the bins with counts have %s; grouped data need at least",
                       "two finite edges, which set the data's scale"),
                 if (length(edges)) sprintf("one finite edge (%s)", format(edges)) else
                   "no finite edge"), call. = FALSE)
}

# The finite values of the data must lie within the range of doubles with
# room for their differences, and spread more than the smallest doubles
# that keep full precision (about 1e-292); beyond either the standardised
# problem cannot be formed.  A message names the data's scale.
check_data_range <- function(input) {
  v <- switch(input$kind, exact = input$stored,
              censored = c(input$stored$left, input$stored$right),
              grouped = input$stored$breaks)
  v <- v[is.finite(v)]
  span <- max(v) - min(v)
  if (!is.finite(span))
    stop(sprintf(paste("argument 'x': the data span %s to %s, a range beyond that of",
                       "doubles; rescale them, e.g. x / 1e10"),
                 format(min(v), digits = 3), format(max(v), digits = 3)), call. = FALSE)
  spread <- data_scale(v)[["spread"]]
  if (!(spread >= .Machine$double.xmin / .Machine$double.eps))
    stop(sprintf(paste("argument 'x': the data's spread, %s, is below the range where doubles",
                       "keep their precision (about %s); rescale them, e.g. x * 1e300"),
                 format(spread, digits = 3),
                 format(signif(.Machine$double.xmin / .Machine$double.eps, 1))), call. = FALSE)
}

# The same data standardised: every value v mapped to (v - centre) / spread.
standardise_data <- function(data, centre, spread) {
  for (part in c("exact", "left", "right")) data[[part]] <- (data[[part]] - centre) / spread
  data
}

# The internal form of checked data with their weights (NULL: all 1);
# values are mapped by (value - centre) / spread.
fit_data <- function(input, weights, centre = 0, spread = 1) {
  s <- function(v) (v - centre) / spread
  empty <- numeric(0)
  if (input$kind == "grouped") {
    g <- input$stored
    k <- length(g$counts)
    use <- g$counts > 0
    return(list(kind = "grouped", exact = empty, exact_w = empty,
                left = s(g$breaks[-(k + 1L)])[use], right = s(g$breaks[-1L])[use],
                interval_w = g$counts[use], rows = k, stored = g))
  }
  w <- if (is.null(weights)) rep(1, input$rows) else weights
  if (input$kind == "exact") {
    x <- input$stored
    kept <- w > 0
    # Tied values pool their weights: every objective treats a tie so.
    o <- order(x[kept])
    xs <- x[kept][o]
    last <- c(xs[-1L] != xs[-length(xs)], TRUE)  # the last of each run of ties
    total <- cumsum(w[kept][o])[last]
    return(list(kind = "exact", exact = s(xs[last]), exact_w = diff(c(0, total)),
                left = empty, right = empty, interval_w = empty, rows = input$rows,
                stored = x))
  }
  d <- input$stored
  l <- ifelse(is.na(d$left), -Inf, d$left)
  r <- ifelse(is.na(d$right), Inf, d$right)
  point <- l == r & w > 0
  span <- l < r & w > 0
  list(kind = "censored", exact = s(sort(l[point])), exact_w = w[point][order(l[point])],
       left = s(l[span]), right = s(r[span]), interval_w = w[span], rows = input$rows,
       stored = d)
}

# Every finite value the data mention, for their scale and range.
data_values <- function(data) {
  v <- c(data$exact, data$left, data$right)
  v[is.finite(v)]
}
