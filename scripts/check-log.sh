#!/bin/sh
# Fails when R CMD check reported an ERROR or a WARNING; NOTEs are reported only.
log=$1
[ -f "$log" ] || { echo "no check log at $log" >&2; exit 1; }
grep -E '^Status:' "$log"
# testthat's own tally of the R tests that R CMD check ran.
rout="$(dirname "$log")/tests/testthat.Rout"
[ -f "$rout" ] && grep -E '^\[ FAIL [0-9]+ \|' "$rout" | tail -n 1 |
  sed -E 's/^\[ FAIL ([0-9]+) \| WARN [0-9]+ \| SKIP ([0-9]+) \| PASS ([0-9]+) \].*/testthat: \3 passed, \1 failed, \2 skipped/'
if grep -qE '\.\.\. (ERROR|WARNING)$|^\* .*(ERROR|WARNING)$' "$log"; then
  echo "R CMD check reported an ERROR or a WARNING:" >&2
  grep -E '(ERROR|WARNING)$' "$log" >&2
  exit 1
fi
