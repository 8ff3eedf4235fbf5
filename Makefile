# Two commands for users: `make run` and `make test`.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
# Warnings as errors: CI's builds turn this on (WERROR=ON); off for users,
# whose newer compilers may warn about what ours does not.
WERROR ?= OFF

.PHONY: all deps run-deps configure configure-run build run test test-asan fuzz bench package clean

all: build

deps:
	@scripts/install-deps

# Running Wendle needs neither the test tools nor LibreOffice and qemu.
run-deps:
	@scripts/install-deps --run

configure: deps
	@cmake --preset $(PRESET) -DWENDLE_WERROR=$(WERROR) >/dev/null

configure-run: run-deps
	@cmake --preset $(PRESET) -DWENDLE_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# The program, its helper, its log mode and its help alone: the tests and
# benchmarks are built by `make test`.
run: configure-run
	@cmake --build --preset $(PRESET) --target wendle wendle-log wendle-proc-helper wendle_help
	$(BUILD_DIR)/wendle

test: build
	QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake --preset asan -DWENDLE_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset asan
	QT_QPA_PLATFORM=offscreen ctest --preset asan

# Every fuzz target for FUZZ_SECONDS seconds, from its seed corpus.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_stat fuzz_wql fuzz_reg fuzz_scramble fuzz_listtext fuzz_linecap fuzz_rtf fuzz_records fuzz_capture
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t; \
	  echo "== $$t"; \
	  build/fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build/fuzz/ \
	    build/fuzz/corpus/$$t fuzz/corpus/$$t > build/fuzz/$$t.log 2>&1; status=$$?; \
	  grep -E "stat::number_of_executed_units|ERROR|SUMMARY|check failed" build/fuzz/$$t.log; \
	  [ $$status -eq 0 ] || { echo "$$t found a failure: see build/fuzz/$$t.log and build/fuzz/crash-*"; exit 1; }; \
	done

# The performance tables (docs/performance.md); BENCH_REST_SECONDS at rest.
# The whole-program rows need root and scripts/install-bench-deps (run
# first, so that the build finds what the X tools link to).
BENCH_REST_SECONDS ?= 60
bench:
	@scripts/install-bench-deps
	@$(MAKE) --no-print-directory build
	bench/run.sh $(BUILD_DIR) $(BENCH_REST_SECONDS)

# Builds only what the package holds, not the tests.
package: configure-run
	@cmake --build --preset $(PRESET) --target wendle_installed
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf build
