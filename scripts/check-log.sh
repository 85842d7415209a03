#!/bin/sh
# Fails when R CMD check reported an ERROR or a WARNING; NOTEs are reported only.
log=$1
[ -f "$log" ] || { echo "no check log at $log" >&2; exit 1; }
grep -E '^Status:' "$log"
if grep -qE '\.\.\. (ERROR|WARNING)$|^\* .*(ERROR|WARNING)$' "$log"; then
  echo "R CMD check reported an ERROR or a WARNING:" >&2
  grep -E '(ERROR|WARNING)$' "$log" >&2
  exit 1
fi
