# The arms' colours and their light tints, shared by every plot.

arm_colours <- function(k, col) {
  if (!is.null(col)) {
    return(rep_len(col, k))
  }
  # Okabe-Ito: blue, vermillion, bluish green, reddish purple, orange, sky
  # blue, yellow, grey (black is kept for text).
  rep_len(unname(grDevices::palette.colors(9, "Okabe-Ito")[c(6, 7, 4, 8, 2, 3, 5, 9)]), k)
}

# The colour mixed with white: a light tint that needs no transparency.
tint <- function(col, strength = 0.25) {
  rgb <- grDevices::col2rgb(col) / 255
  mixed <- strength * rgb + (1 - strength)
  grDevices::rgb(mixed[1, ], mixed[2, ], mixed[3, ])
}

# The opacity of an area's fill where curves cross, in both renderers: low
# enough that three overlapping areas still show each curve's colour.
crossing_alpha <- 0.2

crossing_fill <- function(col) grDevices::adjustcolor(col, alpha.f = crossing_alpha)
