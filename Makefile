# SPDX-License-Identifier: GPL-3.0-or-later
# Wraps set-up, build, run and test. The real build is CMake + Ninja in $(BUILD).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test bench clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ui/pairsift

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/pairsift_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
