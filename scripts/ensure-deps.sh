#!/bin/sh
# Installs what the build and the tests need when it is missing: with apt-get when run
# as root, otherwise it stops and names the packages to install.
set -u

missing=""
need() { # need DEBIAN-PACKAGE TEST-COMMAND...
  pkg=$1; shift
  "$@" >/dev/null 2>&1 || missing="$missing $pkg"
}
r_has() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))"; }

need cmake          command -v cmake
need g++            command -v g++
need make           command -v make
need libgtest-dev   test -f /usr/include/gtest/gtest.h
need libblas-dev    sh -c 'ls /usr/lib/*/libblas.so /usr/lib/libblas.so 2>/dev/null | grep -q .'
need liblapack-dev  sh -c 'ls /usr/lib/*/liblapack.so /usr/lib/liblapack.so 2>/dev/null | grep -q .'
need clang-14       command -v clang++-14
need libclang-rt-14-dev sh -c 'ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a 2>/dev/null | grep -q .'
need valgrind       command -v valgrind
need r-cran-testthat r_has testthat
need r-cran-glasso   r_has glasso
need r-cran-future   r_has future
need r-cran-future.apply r_has future.apply
need r-cran-progressr r_has progressr
need r-cran-rcppeigen r_has RcppEigen

[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing || {
    echo "apt-get could not install:$missing" >&2; exit 1; }
else
  echo "missing Debian packages:$missing" >&2
  echo "install them (for example: sudo apt-get install$missing) and run again" >&2
  exit 1
fi
