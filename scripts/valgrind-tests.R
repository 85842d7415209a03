# Runs the package's testthat files under the R process that valgrind watches
# (scripts/valgrind.sh); the tests that start child R processes are left out, since
# valgrind does not follow them.
suppressMessages(library(testthat))
library(Dornelt)
res <- as.data.frame(test_dir("tests/testthat", filter = "crash", invert = TRUE,
                              reporter = "summary", load_package = "none",
                              stop_on_failure = FALSE))
cat(sprintf("valgrind R tests: %d files, %d expectations, %d failed\n",
            length(unique(res$file)), sum(res$nb), sum(res$failed)))
if (sum(res$failed) > 0 || any(res$error)) quit(status = 1)
