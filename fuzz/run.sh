#!/bin/sh
# fuzz/run.sh BUILD-DIR [SECONDS]
#   without SECONDS: replays the committed corpus fuzz/corpus/<target> through each target
#   with SECONDS: fuzzes each target for that long, starting from a copy of the corpus
#   (new inputs go to BUILD-DIR/corpus-<target>; the tree is not written)
# Any sanitizer report or broken property stops the run with a non-zero status.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
seconds=${2:-}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
total=0
targets=0
for target in $(ls "$root/fuzz" | sed -n 's/^fuzz_\(.*\)\.cpp$/\1/p'); do
  corpus="$root/fuzz/corpus/$target"
  count=$(ls "$corpus" | wc -l)
  log="$out/fuzz_$target.log"
  if [ -z "$seconds" ]; then
    "$out/fuzz_$target" -runs=0 "$corpus" > "$log" 2>&1 || {
      cat "$log"; echo "fuzz replay: $target FAILED" >&2; exit 1; }
    echo "fuzz replay: $target: $count inputs, no failure"
    total=$((total + count))
    targets=$((targets + 1))
  else
    work="$out/corpus-$target"
    mkdir -p "$work"
    cp "$corpus"/* "$work"/
    ( cd "$out" && "./fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        "$work" > "$log" 2>&1 ) || {
      tail -40 "$log"; echo "fuzz: $target FAILED (crash input saved in $out)" >&2; exit 1; }
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
    echo "fuzz: $target: $runs runs in $seconds s, no failure; corpus now $(ls "$work" | wc -l) inputs in $work"
  fi
done
[ -z "$seconds" ] && echo "fuzz replay: $total inputs over $targets targets"
exit 0
