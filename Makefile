# Two halves, one build: the interface's static export (dist/) is embedded
# into the desktop host (build/veldrane).
SHELL := /bin/bash
BUILD := build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps ui host run test bench dev fuzz lint package clean

all: host

deps:
	@scripts/bootstrap.sh

ui: deps
	@tools/artwork.sh
	@npm run --silent build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

host: ui $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: host
	./$(BUILD)/veldrane

test: host
	@scripts/run-tests.sh

bench: host
	@scripts/bench.sh

# Runs each host-core fuzzer for FUZZ_SECONDS (clang + libFuzzer, its own build folder).
FUZZ_SECONDS ?= 60
fuzz: deps
	@tools/artwork.sh
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DVELDRANE_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target veldrane_fuzzers
	host/core/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

lint: deps
	npm run --silent lint

clean:
	rm -rf $(BUILD) dist
