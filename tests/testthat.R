library(testthat)
library(Dornelt)

test_check("Dornelt")
