# SPDX-License-Identifier: GPL-3.0-or-later
# Wraps set-up, build, run and test. The real build is CMake + Ninja in $(BUILD).
BUILD ?= build
JOBS ?= $(shell nproc)
# Extra CMake options for a new build folder, e.g. CMAKE_ARGS=-DPAIRSIFT_WERROR=ON.
CMAKE_ARGS ?=
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The programs whose tests run under ThreadSanitizer: the scan's threads, the classification, and
# the file set that several threads may read at once, the tree walk's pool, and the pool that
# runs every step's shares.
TSAN_TESTS = test_scan test_classify test_file_set test_tree_walk test_scan_tree test_comparison \
             test_fold_order test_parallel
empty :=
space := $(empty) $(empty)

.PHONY: all setup configure build run test test-asan test-tsan package bench clean \
	test-windows windows test-windows-gui

all: build

setup:
	@scripts/setup.sh

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ui/pairsift

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit and offscreen window tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	@test -f $(ASAN_BUILD)/build.ninja || cmake -S . -B $(ASAN_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRSIFT_ASAN=ON -DPAIRSIFT_BUILD_BENCH=OFF $(CMAKE_ARGS)
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target pairsift_test_programs
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE '^system$$'

# The scan, classification and file set tests under ThreadSanitizer.
test-tsan: setup
	@test -f $(TSAN_BUILD)/build.ninja || cmake -S . -B $(TSAN_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRSIFT_TSAN=ON -DPAIRSIFT_BUILD_UI=OFF \
		-DPAIRSIFT_BUILD_BENCH=OFF $(CMAKE_ARGS)
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# The Debian package, into $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bench/pairsift_bench $(BENCH_ARGS)

# Windows: cross-built with mingw-w64, run under Wine (scripts/ says how).
test-windows:
	@JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" scripts/test-windows.sh

windows:
	@JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" scripts/build-windows.sh

test-windows-gui: windows
	@scripts/test-windows-gui.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-windows build-windows-tests
