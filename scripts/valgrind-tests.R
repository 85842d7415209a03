# Runs the package's testthat files that go through native code under the R process
# that valgrind watches (scripts/valgrind.sh).  Left out: the tests that start child R
# processes (valgrind does not follow them) and the files that are R alone (figures,
# input checks, edge lists, model selection, the starts' R passes), which memcheck would
# only slow down.
suppressMessages(library(testthat))
# Tests that time a peer's slow reference solve skip it under memcheck.
Sys.setenv(DORNELT_MEMCHECK = "true")
library(Dornelt)
res <- as.data.frame(test_dir("tests/testthat", filter = "crash|plot|select|edges|input|checks|starts",
                              invert = TRUE,
                              reporter = "summary", package = "Dornelt",
                              load_package = "installed",
                              stop_on_failure = FALSE))
cat(sprintf("valgrind R tests: %d files, %d expectations, %d failed\n",
            length(unique(res$file)), sum(res$nb), sum(res$failed)))
if (sum(res$failed) > 0 || any(res$error)) quit(status = 1)
