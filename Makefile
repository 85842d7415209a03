# Developer entry points.  `make demo` runs the example, `make check` runs every test.
# BUILD and RLIB may be pointed elsewhere so that several builds can run side by side.
R       ?= R
RSCRIPT ?= Rscript
BUILD   ?= $(CURDIR)/build
RLIB    ?= $(CURDIR)/.rlib
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL  = $(BUILD)/Dornelt_$(VERSION).tar.gz

.PHONY: demo check deps install tarball native native-sanitize native-fma rcheck clean bench \
        bench-dense fuzz fuzz-build fuzz-replay valgrind

demo: deps install
	R_LIBS="$(RLIB)" DORNELT_DEMO_DIR="$(BUILD)/demo" $(RSCRIPT) scripts/demo.R

check: deps native native-sanitize native-fma fuzz-replay rcheck valgrind
	@echo "all checks passed"

deps:
	@sh scripts/ensure-deps.sh

tarball:
	@mkdir -p $(BUILD)
	cd $(BUILD) && $(R) CMD build --no-manual $(CURDIR)

install: tarball
	@mkdir -p $(RLIB)
	$(R) CMD INSTALL --no-test-load --library=$(RLIB) $(TARBALL)

# $(1): build folder, $(2): extra CMake options
define native_run
	@mkdir -p $(1)
	cmake -S $(CURDIR) -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) > $(1).configure.log 2>&1 \
	  || { cat $(1).configure.log; exit 1; }
	cmake --build $(1) -j $(JOBS)
	cd $(1) && ctest --output-on-failure -j $(JOBS)
endef

native:
	$(call native_run,$(BUILD)/native,)

native-sanitize:
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(MAKE) --no-print-directory native-sanitize-run

native-sanitize-run:
	$(call native_run,$(BUILD)/native-sanitize,-DDORNELT_SANITIZE=ON)

native-fma:
	$(call native_run,$(BUILD)/native-fma,-DDORNELT_FMA_PROBE=ON)

# libFuzzer targets (clang 14, sanitizers on) under fuzz/: `make fuzz` fuzzes each for
# FUZZ_SECONDS, `make fuzz-replay` runs the committed corpus through them.
FUZZ_SECONDS ?= 60
fuzz-build:
	@sh fuzz/build.sh $(BUILD)/fuzz

fuzz: fuzz-build
	@sh fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

fuzz-replay: fuzz-build
	@sh fuzz/run.sh $(BUILD)/fuzz

# R tests through .Call under valgrind memcheck: fails on an error in, or a definitely
# lost block from, Dornelt's code.  The second run is a fault-injection build of the
# package (scripts/fault-build.mk) in which each scratch allocation fails in turn.
VG = $(BUILD)/valgrind
valgrind: deps tarball
	@mkdir -p $(VG)/lib $(VG)/faults-lib
	$(R) CMD INSTALL --no-test-load --library=$(VG)/lib $(TARBALL) > $(VG)/install.log 2>&1 \
	  || { cat $(VG)/install.log; exit 1; }
	R_MAKEVARS_USER=$(CURDIR)/scripts/fault-build.mk $(R) CMD INSTALL --no-test-load \
	  --library=$(VG)/faults-lib $(TARBALL) > $(VG)/faults-install.log 2>&1 \
	  || { cat $(VG)/faults-install.log; exit 1; }
	sh scripts/valgrind.sh $(VG)/lib $(VG)/tests
	sh scripts/valgrind.sh $(VG)/faults-lib $(VG)/faults scripts/alloc-failure.R

rcheck: tarball
	cd $(BUILD) && NOT_CRAN=true _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual $(TARBALL)
	@sh scripts/check-log.sh $(BUILD)/Dornelt.Rcheck/00check.log

# Timings, never part of `check`: the solver under Google Benchmark, then the estimator
# against its peers (BENCH_ARGS, e.g. "50 100 200 --reps=3", selects the sizes).
BENCH_ARGS ?= 50 100 200
bench: install
	cmake -S $(CURDIR) -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORNELT_BENCH=ON \
	  > $(BUILD)/bench.configure.log 2>&1 || { cat $(BUILD)/bench.configure.log; exit 1; }
	cmake --build $(BUILD)/bench -j $(JOBS) --target dornelt_bench
	$(BUILD)/bench/bench/native/dornelt_bench --benchmark_repetitions=3 \
	  --benchmark_report_aggregates_only=true --benchmark_out=$(BUILD)/bench/native.csv \
	  --benchmark_out_format=csv
	$(RSCRIPT) bench/native/growth.R $(BUILD)/bench/native.csv
	R_LIBS="$(RLIB)" $(RSCRIPT) bench/compare.R $(BENCH_ARGS)

# The dense factor and inverse against LAPACK's dpotrf and dpotri (never part of
# `check` either); DENSE_ARGS, e.g. "--reps=7 1000", selects the sizes.
DENSE_ARGS ?=
bench-dense:
	cmake -S $(CURDIR) -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORNELT_BENCH=ON \
	  > $(BUILD)/bench.configure.log 2>&1 || { cat $(BUILD)/bench.configure.log; exit 1; }
	cmake --build $(BUILD)/bench -j $(JOBS) --target dornelt_dense_bench
	$(BUILD)/bench/bench/native/dornelt_dense_bench $(DENSE_ARGS)

clean:
	rm -rf $(BUILD) $(RLIB)
