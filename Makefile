# The project's two commands: `make demo` and `make test`. Each command installs the packages
# it needs (scripts/install-deps.sh <profile>) and builds only what it runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build demo test asan tsan bench soak soak-asan soak-selftest clean \
        format install check-layers package lint

all: build

deps:
	@./scripts/install-deps.sh

# The build directory with the test programs; the benchmarks have a build of their own.
configure:
	@./scripts/install-deps.sh test
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_BUILD_TESTS=ON -DKREL_BUILD_BENCH=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo runs in $(DEMO_DIR)/bin, beside the config/ and log/ directories of its log, made
# afresh for each run, with a registry of its own that it keeps between runs (its machine hive
# holds the service it installs: no root needed). Its debugger output goes to
# $(DEMO_DIR)/debug-output.txt, also made afresh: the demo shows the lines it explains, and the
# library's own debug lines stay in the file. It needs the library, krel-admin and itself: a
# build directory made for it leaves the tests out; one that has them keeps them.
DEMO_DIR = $(BUILD)/demo-run
demo:
	@./scripts/install-deps.sh demo
	@[ -x $(BUILD)/examples/demo ] || echo "Building the library, krel-admin and the demo:" \
	  "some 6 minutes of processor time, about 45 seconds on an idle 8-core machine," \
	  "longer on a busy one; later runs take seconds."
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_BUILD_BENCH=OFF \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKREL_BUILD_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target demo krel-admin
	@rm -rf $(DEMO_DIR)/bin $(DEMO_DIR)/config $(DEMO_DIR)/log $(DEMO_DIR)/debug-output.txt
	@mkdir -p $(DEMO_DIR)/bin $(DEMO_DIR)/config $(DEMO_DIR)/log $(DEMO_DIR)/registry
	@cd $(DEMO_DIR)/bin && KREL_DEBUG_OUTPUT=$(abspath $(DEMO_DIR))/debug-output.txt \
	  KREL_REGISTRY_DIR=$(abspath $(DEMO_DIR))/registry $(abspath $(BUILD))/examples/demo

test: build
	@./scripts/run-tests.sh $(BUILD) $(JOBS)

# Installs the library, its headers, the CMake and pkg-config files, krel-admin and the jar below
# PREFIX (CMake's default when unset), staged below DESTDIR when given. Only an install into a
# directory the dynamic linker searches, made by root without DESTDIR, refreshes the linker's
# cache (ldconfig): a user's own prefix needs neither root nor ldconfig.
PREFIX  ?=
DESTDIR ?=
install:
	@./scripts/install-deps.sh demo
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_BUILD_BENCH=OFF \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKREL_BUILD_TESTS=OFF) \
	  $(if $(PREFIX),-DCMAKE_INSTALL_PREFIX=$(PREFIX),-UCMAKE_INSTALL_PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target KrelStd krel-admin KrelStdJar
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD)
	@if [ -z "$(DESTDIR)" ] && [ "$$(id -u)" -eq 0 ]; then \
	  prefix=$$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD)/CMakeCache.txt); \
	  libdir=$$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' $(BUILD)/CMakeCache.txt); \
	  case $$libdir in /*) ;; *) libdir=$$prefix/$$libdir ;; esac; \
	  libdir=$$(realpath "$$libdir"); \
	  for searched in $$(PATH=$$PATH:/sbin:/usr/sbin ldconfig -v -N -X 2>/dev/null | sed -n 's|^\(/[^:]*\):.*|\1|p'); do \
	    if [ "$$(realpath -m "$$searched")" = "$$libdir" ]; then PATH=$$PATH:/sbin:/usr/sbin ldconfig; break; fi; \
	  done; \
	fi

# The Debian package krelstd_<version>_amd64.deb of an install below /usr, made by CPack in a build
# directory of its own without the tests: $(PACKAGE_BUILD)/krelstd_<version>_amd64.deb. Installed
# with `dpkg -i` (as root), removed with `dpkg -r krelstd`.
PACKAGE_BUILD ?= build-package
package:
	@./scripts/install-deps.sh package
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DKREL_BUILD_TESTS=OFF -DKREL_BUILD_BENCH=OFF -DKREL_BUILD_SOAK=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@rm -f $(PACKAGE_BUILD)/krelstd_*.deb
	@cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null
	@ls $(PACKAGE_BUILD)/krelstd_*.deb

# The library keeps its locks and singletons for the whole process on purpose, so leak
# detection is off; every other AddressSanitizer and UndefinedBehaviorSanitizer check is on.
asan: export ASAN_OPTIONS = detect_leaks=0
asan: export UBSAN_OPTIONS = print_stacktrace=1
asan:
	@./scripts/install-deps.sh test
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKREL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@./scripts/run-tests.sh $(ASAN_BUILD) $(JOBS)

# The tests built with ThreadSanitizer, in a build directory of their own, but for those that
# scripts/tsan-excluded.txt lists with the reason they cannot run under it. A report fails its
# test; scripts/tsan-suppressions.txt holds the reports known to be false, each with its reason,
# and is built into every program of the lane.
TSAN_BUILD ?= build-tsan
tsan:
	@./scripts/install-deps.sh test
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_TSAN=ON \
	  -DKREL_BUILD_BENCH=OFF -DKREL_BUILD_SOAK=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@./scripts/run-tests.sh $(TSAN_BUILD) $(JOBS) \
	  "$$(sed -n 's/^\([^#][^ ]*\): .*/\1/p' scripts/tsan-excluded.txt | paste -sd '|')"

# Release build of the benchmarks; prints each path's time against its peer's.
BENCH_BUILD ?= build-bench
bench:
	@./scripts/install-deps.sh bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKREL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@python3 ./scripts/bench-table.py $(BENCH_BUILD)

# A long run of a service under changing settings and failing servers (see soak/Driver.h), in
# $(SOAK_DIR), made afresh, with a registry of its own; it prints its figures and fails on a miss.
# Built like the demo, in the main build directory.
SOAK_MINUTES ?= 10
SOAK_DIR      = $(BUILD)/soak-run
soak:
	@./scripts/install-deps.sh demo
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_BUILD_BENCH=OFF \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKREL_BUILD_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target krel-soak krel-admin
	@rm -rf $(SOAK_DIR)
	@$(BUILD)/soak/krel-soak --minutes $(SOAK_MINUTES) --dir $(SOAK_DIR)

# The same run built with the sanitizers, in $(ASAN_BUILD): its resource bounds leave room for
# AddressSanitizer's quarantine of freed memory.
soak-asan: export ASAN_OPTIONS = detect_leaks=0
soak-asan:
	@./scripts/install-deps.sh test
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKREL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target krel-soak krel-admin
	@rm -rf $(ASAN_BUILD)/soak-run
	@$(ASAN_BUILD)/soak/krel-soak --minutes $(SOAK_MINUTES) --dir $(ASAN_BUILD)/soak-run

# The soak's self-test (not part of CI): one short soak per fault put in on purpose, all at
# once; each must fail on the miss that catches its fault (see soak/selftest.sh).
SOAK_SELFTEST_MINUTES ?= 3
soak-selftest:
	@./scripts/install-deps.sh demo
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_BUILD_BENCH=OFF \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKREL_BUILD_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target krel-soak krel-admin
	@./soak/selftest.sh $(BUILD)/soak/krel-soak $(BUILD)/soak-selftest $(SOAK_SELFTEST_MINUTES)

# Fails on an include from a lower area into a higher one that scripts/layers-allowed.txt does
# not list, on an entry of that list that no longer occurs, on a README layer table that departs
# from the script's order and on a public class that the README's class index leaves out.
check-layers:
	@python3 ./scripts/check-layers.py
	@python3 ./scripts/check-layers.py --check README.md
	@python3 ./scripts/class-index.py --check README.md

# The naming lint: clang-tidy's readability-identifier-naming, set up by .clang-tidy (and the
# files of include/ and include/platform/ for public and Windows API names), over every source of
# src/ and tests/ and the project's headers they include, $(JOBS) at a time, with the compile
# commands of a build directory of its own that is configured, never built. Each finding is
# printed once, and any finding fails the command.
LINT_BUILD ?= build-lint
lint:
	@./scripts/install-deps.sh lint
	@cmake -S . -B $(LINT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKREL_BUILD_TESTS=ON \
	  -DKREL_BUILD_BENCH=OFF -DKREL_BUILD_SOAK=OFF -DKREL_WERROR=OFF >/dev/null
	@sed -n 's#^ *"file": "\($(CURDIR)/\(src\|tests\)/.*\.cpp\)",*$$#\1#p' \
	  $(LINT_BUILD)/compile_commands.json | sort -u >$(LINT_BUILD)/lint-files.txt
	@[ -s $(LINT_BUILD)/lint-files.txt ] || { echo "lint: no source of src/ or tests/ in $(LINT_BUILD)/compile_commands.json"; exit 1; }
	@echo "lint: clang-tidy over $$(wc -l <$(LINT_BUILD)/lint-files.txt) sources, $(JOBS) at a time (some 10 minutes of processor time)"
	@xargs -P $(JOBS) -n 2 clang-tidy -p $(LINT_BUILD) --quiet --warnings-as-errors='*' \
	  --header-filter='^$(CURDIR)/(include|src|tests)/' <$(LINT_BUILD)/lint-files.txt \
	  >$(LINT_BUILD)/lint.log 2>&1; status=$$?; \
	  grep -E ': error: |^Error while processing' $(LINT_BUILD)/lint.log | sort -u >$(LINT_BUILD)/lint-findings.txt; \
	  cat $(LINT_BUILD)/lint-findings.txt; \
	  if [ $$status -eq 0 ]; then \
	    echo "lint: no finding in $$(wc -l <$(LINT_BUILD)/lint-files.txt) sources and the headers they include"; \
	  else \
	    [ -s $(LINT_BUILD)/lint-findings.txt ] || tail -n 20 $(LINT_BUILD)/lint.log; \
	    echo "lint: failed with $$(wc -l <$(LINT_BUILD)/lint-findings.txt) finding(s) (the whole output: $(LINT_BUILD)/lint.log)"; \
	    exit 1; \
	  fi

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD) $(LINT_BUILD)

# libFuzzer targets (clang), each run for a bounded time. A target <name> starts from the seed
# documents in fuzz/corpus/<name>/ (copied, so the run never writes into the sources) and uses
# the dictionary fuzz/<name>.dict, where they exist.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
.PHONY: fuzz
fuzz:
	@./scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKREL_FUZZ=ON -DKREL_BUILD_TESTS=OFF -DKREL_BUILD_BENCH=OFF -DKREL_WERROR=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@set -e; for target in $(FUZZ_BUILD)/fuzz/*_fuzz; do \
	  [ -x "$$target" ] || continue; \
	  name=$$(basename $$target); extra=""; \
	  if [ -d fuzz/corpus/$$name ]; then \
	    rm -rf $(FUZZ_BUILD)/corpus/$$name; mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	    cp fuzz/corpus/$$name/* $(FUZZ_BUILD)/corpus/$$name/; \
	    extra="$(FUZZ_BUILD)/corpus/$$name"; \
	  fi; \
	  if [ -f fuzz/$$name.dict ]; then extra="-dict=fuzz/$$name.dict $$extra"; fi; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS)s"; \
	  if ! ASAN_OPTIONS=detect_leaks=0 "$$target" -max_total_time=$(FUZZ_SECONDS) $$extra >$(FUZZ_BUILD)/fuzz.log 2>&1; then \
	    tail -n 40 $(FUZZ_BUILD)/fuzz.log; exit 1; \
	  fi; \
	  tail -n 1 $(FUZZ_BUILD)/fuzz.log; \
	done
