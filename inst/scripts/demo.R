# The example analysis of VORNIX: the simulated two-arm trial `vornix_trial`,
# in which 600 patients were followed for up to 3 years until death or
# censoring and the value is the number of hospitalisations so far.
#
# Compares the arms by the area under the mean curve of hospitalisations
# while alive, with influence-function inference, and writes a picture of the
# mean curves.
#
# Usage: Rscript inst/scripts/demo.R [picture.png]
# (the picture goes to vornix-demo.png in the working directory by default)
library(VORNIX)

args <- commandArgs(trailingOnly = TRUE)
picture <- if (length(args) >= 1L) args[[1]] else "vornix-demo.png"

trial <- vornix_data(vornix_trial, arm = "arm")
print(trial)

cat("\n")
fit <- vornix_auc(trial, inference = "influence")
print(fit)

cat("\nIntervals of the contrasts:\n")
print(confint(fit, c("treatment - control", "treatment / control")), digits = 4)

# Every row's term already says whether it is an area, a difference or a
# ratio: without the column `type`, the table fits in 80 columns.
cat("\nAll estimates as one table:\n")
estimates <- tidy(fit)
print(estimates[names(estimates) != "type"], digits = 4, row.names = FALSE)

cat("\nMean curves at the end of each year:\n")
print(vornix_curve(trial, times = 0:3), n = 4)

cat("\nThe data were simulated with true areas of 3.33 (control) and\n",
    "2.44 (treatment) up to 3 years.\n", sep = "")

grDevices::png(picture, width = 1600, height = 1100, res = 200)
plot(fit, risk_table = TRUE, ylab = "Mean number of hospitalisations while alive",
     xlab = "Years since randomisation")
invisible(grDevices::dev.off())
cat("\nMean curves written to ", picture, "\n", sep = "")
