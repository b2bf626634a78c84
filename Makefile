# The two set-up commands of the README, and a few more for developers.
#   make test   install what is missing, build, run every test through ctest (each run ends
#               with the tests it skipped and why)
#   make run    install what is missing, build, start the Emblazer on the sample forms
#   make bench  build and run the benchmarks
#   make fuzz   long fuzzing runs (FUZZ_SECONDS per target, default 600)
#   make package  build the Debian package emblazer_VERSION_ARCH.deb here (CPack), in a build
#                 of its own without tests or benchmarks, so it needs no test framework
# `make test` is test-main, then a build without the windowed program (test-nogui), then the
# sanitizer build (test-asan), then a short run of each fuzz target (test-fuzz-short,
# FUZZ_SHORT_SECONDS each, all targets at once).
# Every build folder is a variable: e.g. `make test BUILD=/tmp/b ASAN_BUILD=/tmp/b-asan`;
# CMAKE_ARGS goes to every configure but the fuzz build's (which picks its own compiler).

BUILD       ?= build
NOGUI_BUILD ?= build-nogui
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
BENCH_BUILD ?= build-bench
PACKAGE_BUILD ?= build-package
FUZZ_SHORT_SECONDS ?= 45
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# The builds below run make again through cmake; their "Entering directory" lines are noise.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build test test-main test-nogui test-asan test-fuzz-short run bench \
        fuzz package clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# ctest prints nothing of a skipped test: each run ends with the skipped ones and their reasons.
CTEST_RUN = ctest --output-on-failure -j $(JOBS) --timeout 900 --output-junit ctest-junit.xml
LIST_SKIPPED = python3 $(CURDIR)/scripts/skipped.py ctest-junit.xml

test-main: build
	cd $(BUILD) && { $(CTEST_RUN); status=$$?; $(LIST_SKIPPED); exit $$status; }

# Any sanitizer report fails its test: errors halt the process, leaks fail it at exit. Memory
# that Qt keeps until exit is suppressed by name in lsan.supp, never our own.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/reliability/lsan.supp:print_suppressions=0

# The engine, the settings and the batch tool alone, as -DEMBLAZER_GUI=OFF builds them.
test-nogui: deps
	@cmake -S . -B $(NOGUI_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBLAZER_GUI=OFF \
	  -DEMBLAZER_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(NOGUI_BUILD) -j $(JOBS)
	cd $(NOGUI_BUILD) && { $(CTEST_RUN); status=$$?; $(LIST_SKIPPED); exit $$status; }

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DEMBLAZER_SANITIZE=ON -DEMBLAZER_BENCH=OFF \
	  $(CMAKE_ARGS) >/dev/null
	@$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && { $(SANITIZER_ENV) $(CTEST_RUN) \
	  -L 'engine|settings|platform|reliability|ui|tool'; status=$$?; $(LIST_SKIPPED); exit $$status; }

test-fuzz-short: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SHORT_SECONDS)

test: test-main test-nogui test-asan test-fuzz-short

# Only the program and the batch tool: the tests and benchmarks are left for `make test`.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target emblazer emblazer-batch
	@bash scripts/run.sh $(BUILD)

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bash scripts/bench.sh $(BENCH_BUILD)

fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $${FUZZ_SECONDS:-600}

package: deps
	@cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBLAZER_TESTS=OFF \
	  -DEMBLAZER_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@rm -f $(PACKAGE_BUILD)/emblazer_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	cp $(PACKAGE_BUILD)/emblazer_*.deb .

clean:
	rm -f emblazer_*.deb
	rm -rf $(BUILD) $(NOGUI_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD)
