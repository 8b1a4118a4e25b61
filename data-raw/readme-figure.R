# Draws the picture of the README, man/figures/README-curves.png. Run from the
# package root, with VORNIX installed:
#   Rscript data-raw/readme-figure.R
library(VORNIX)

fit <- vornix_auc(vornix_trial, arm = "arm")
png("man/figures/README-curves.png", width = 1400, height = 950, res = 180)
plot(fit, risk_table = TRUE, xlab = "Years since randomisation",
     ylab = "Mean number of hospitalisations while alive")
invisible(dev.off())
