# The home page's picture, man/figures/README-fits.png: the four
# parameterisations fitted to one real data set and compared, as the
# README's first block draws it.  Run from the project root with qxdist
# installed: Rscript --vanilla tools/readme-figure.R
library(qxdist)
ozone <- as.vector(na.omit(airquality$Ozone))
tab <- qx_fit(ozone, param = c("fmkl", "rs", "fm5", "vsk"))
grDevices::png(file.path("man", "figures", "README-fits.png"), width = 900, height = 700,
               res = 100)
plot(tab)
invisible(grDevices::dev.off())
