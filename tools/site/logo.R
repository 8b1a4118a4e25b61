# Draws the site's logo, man/figures/logo.png (a hexagon holding a mean curve
# with its area shaded, in the arms' first colour), and the same picture as
# the site's icons in pkgdown/favicon/, which pkgdown would otherwise
# generate through a web service.
# Usage: Rscript tools/site/logo.R
draw_logo <- function(file, width, height) {
  grDevices::png(file, width = width, height = height, bg = "transparent")
  on.exit(grDevices::dev.off())
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  graphics::plot.window(c(-1, 1), c(-1.155, 1.155), asp = 1)
  angles <- pi / 2 + seq(0, 2 * pi, length.out = 7)[-7]
  graphics::polygon(cos(angles) * 1.15, sin(angles) * 1.15, col = "#FFFFFF",
                    border = "#0072B2", lwd = max(1, width / 40))
  time <- seq(0, 1, length.out = 60)
  x <- -0.6 + 1.2 * time
  y <- -0.45 + 0.9 * (1 - exp(-2.5 * time)) * exp(-0.6 * time)
  graphics::polygon(c(x, rev(x)), c(y, rep(-0.45, length(x))), col = "#BFDCEC", border = NA)
  graphics::lines(x, y, col = "#0072B2", lwd = max(1, width / 48))
  graphics::segments(-0.6, -0.45, 0.6, -0.45, lwd = max(1, width / 80), col = "grey30")
  if (width >= 120) {
    graphics::text(0, -0.72, "VORNIX", font = 2, cex = 2.1 * width / 240, col = "grey20")
  }
}

draw_logo("man/figures/logo.png", 240, 278)
dir.create("pkgdown/favicon", showWarnings = FALSE, recursive = TRUE)
icons <- c("favicon-16x16.png" = 16, "favicon-32x32.png" = 32, "apple-touch-icon.png" = 180,
           "apple-touch-icon-120x120.png" = 120, "apple-touch-icon-76x76.png" = 76,
           "apple-touch-icon-60x60.png" = 60)
for (name in names(icons)) {
  draw_logo(file.path("pkgdown/favicon", name), icons[[name]], icons[[name]])
}
