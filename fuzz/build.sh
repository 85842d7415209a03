#!/bin/sh
# Builds the libFuzzer targets into $1 (default: build/fuzz) with clang 14, coverage
# instrumentation and the address and undefined-behaviour sanitizers.  The sources are
# the package's own list (OBJECTS in src/Makevars) less the R boundary.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build/fuzz"}
mkdir -p "$out/obj"
CXX=${FUZZ_CXX:-clang++-14}
rinc=$(R CMD config --cppflags)
eigen=$(Rscript -e "cat(system.file('include', package = 'RcppEigen'))")
[ -f "$eigen/Eigen/SparseCholesky" ] || { echo "RcppEigen's headers not found" >&2; exit 1; }
incs=""
for dir in problem fit newton barrier dense data toolkit certificate solver corrector; do
  incs="$incs -I$root/src/$dir"
done
flags="-std=c++17 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -DUSE_FC_LEN_T \
  -fsanitize=address,undefined -fno-sanitize-recover=all $incs $rinc -isystem $eigen"

sources=$(sed -n '/^OBJECTS =/,/^PKG_CPPFLAGS/p' "$root/src/Makevars" | tr ' \\' '\n\n' |
          grep '\.o$' | grep -v '^boundary/' | sed 's/\.o$//')
objs=""
for src in $sources; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  if [ ! -f "$obj" ] || [ "$root/src/$src.cpp" -nt "$obj" ]; then
    $CXX $flags -Wno-ignored-attributes -fsanitize=fuzzer-no-link -c "$root/src/$src.cpp" -o "$obj"
  fi
  objs="$objs $obj"
done
for target in $(ls "$root/fuzz" | sed -n 's/^fuzz_\(.*\)\.cpp$/\1/p'); do
  $CXX $flags -fsanitize=fuzzer "$root/fuzz/fuzz_$target.cpp" $objs -llapack -lblas -lm \
    -o "$out/fuzz_$target"
done
echo "fuzz targets built in $out"
