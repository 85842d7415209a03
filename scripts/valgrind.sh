#!/bin/sh
# scripts/valgrind.sh RLIB LOGDIR [R-SCRIPT]
# Runs an R script (default: the testthat files) under valgrind memcheck with the package
# installed in RLIB, then reads the log: it fails on any memcheck error with a frame in
# Dornelt's code and on any definitely lost block allocated from it.  R itself leaks by
# design and its own records are only counted.
set -eu
rlib=$1
logdir=$2
script=${3:-scripts/valgrind-tests.R}
mkdir -p "$logdir"
log="$logdir/memcheck.%p.log"
rm -f "$logdir"/memcheck.*.log
vg="valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
--errors-for-leak-kinds=none --fullpath-after= --num-callers=30 --log-file=$log"
status=0
R_LIBS="$rlib" R -d "$vg" --vanilla --slave -f "$script" || status=$?

# A record is the run of lines between two blank lines of the log.  Ours: a frame in
# Dornelt.so, or in a source file of the package (with debug information the frame
# names the file, not the object).
awk '
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { flush(); next }
  { rec = rec $0 "\n" }
  END { flush()
        printf "valgrind: %d memcheck errors (%d in Dornelt code), %d definitely lost blocks (%d from Dornelt code)\n", errs, ourErrs, leaks, ourLeaks
        if (ourErrs + ourLeaks > 0) exit 1 }
  function flush(  ours) {
    if (rec == "") return
    ours = rec ~ /Dornelt\.so|\/Dornelt\/src\/|\/src\/(solver|toolkit|corrector|problem|fit|newton|barrier|dense|certificate|boundary)\//
    if (rec ~ /are definitely lost/) {
      n = rec; sub(/ blocks? are definitely lost.*/, "", n); sub(/.* in /, "", n)
      leaks += n; if (ours) { ourLeaks += n; printf "%s\n", rec }
    } else if (rec ~ /^(Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination|Argument|Jump to|Process terminating|Uninitialised)/) {
      errs++; if (ours) { ourErrs++; printf "%s\n", rec }
    }
    rec = ""
  }' "$logdir"/memcheck.*.log || status=1
exit $status
