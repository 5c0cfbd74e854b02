# Two halves, one build: the interface's static export (dist/) is embedded
# into the desktop host (build/veldrane).
SHELL := /bin/bash
BUILD := build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps ui host run test test-corpus bench dev fuzz soak lint package clean serve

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

# The hunt for tests that fail only now and then: the browser and desktop
# layers N times over (FILES= some files only, LOAD=1 two CPU burners beside
# them), listing every test that failed at least once. Not part of make test.
N ?= 10
LOAD ?= 0
.PHONY: test-repeat
test-repeat: host
	@N='$(N)' LOAD='$(LOAD)' FILES='$(FILES)' LAYERS='$(LAYERS)' scripts/test-repeat.sh

# Every real Markdown file the installed packages ship (and the CommonMark
# reference text), in Chromium and in the desktop host; `make test` runs a
# sample of them (VELDRANE_CORPUS=sample here does the same, and
# VELDRANE_CORPUS_SEED picks another sample).
VELDRANE_CORPUS ?= full
test-corpus: host
	VELDRANE_CORPUS=$(VELDRANE_CORPUS) nice -n 10 npx vitest run --config tests/browser/vitest.config.ts tests/browser/real-docs.test.ts
	@home=$$(mktemp -d) run=$$(mktemp -d); trap 'rm -rf "$$home" "$$run"' EXIT; \
	  VELDRANE_CORPUS=$(VELDRANE_CORPUS) HOME="$$home" XDG_RUNTIME_DIR="$$run" \
	  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
	  nice -n 10 npx vitest run --config tests/desktop/vitest.config.ts tests/desktop/real-docs.test.ts

bench: host
	@scripts/bench.sh

# The web app from dist/, with its routes (/app, /splash) mapped to their pages.
SERVE_PORT ?= 4173
serve: ui
	npx vite preview --host 127.0.0.1 --port $(SERVE_PORT) --strictPort

# The Linux package (.deb) from a release build, which never loads the dev
# server; the web export's downloads/ folder then carries it for the product
# page (the embedded bundle leaves downloads/ out).
PACKAGE_BUILD := build-package
package: ui
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELDRANE_DEV_SERVER=OFF \
	  -DVELDRANE_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
	cmake --build $(PACKAGE_BUILD) -j$(JOBS) --target veldrane veldrane_icons
	cd $(PACKAGE_BUILD) && cpack -G DEB
	mkdir -p dist/downloads && cp $(PACKAGE_BUILD)/veldrane_*_amd64.deb dist/downloads/

# The interface from the dev server (live reload) inside the real host.
DEV_BUILD := build-dev
dev: ui
	cmake -S . -B $(DEV_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELDRANE_DEV_SERVER=ON -DVELDRANE_BUILD_TESTS=OFF
	cmake --build $(DEV_BUILD) -j$(JOBS) --target veldrane
	@setsid npm run --silent dev & server=$$!; trap 'kill -- -$$server' EXIT; \
	  for i in $$(seq 100); do node -e "fetch('http://127.0.0.1:3008/').then(() => process.exit(0), () => process.exit(1))" && break; sleep 0.2; done; \
	  ./$(DEV_BUILD)/veldrane

# Runs each host-core fuzzer for FUZZ_SECONDS, one after another at the lowest
# priority (clang + libFuzzer with ASan and UBSan, its own build folder);
# FUZZ_MERGE=1 merges new inputs into the checked-in corpora.
FUZZ_SECONDS ?= 60
fuzz: deps
	@tools/artwork.sh
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DVELDRANE_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target veldrane_fuzzers
	host/core/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Opens, edits, saves, renames and closes documents SOAK_ITERATIONS times in
# the desktop host and compares memory, descriptors and the folder (not part
# of make test).
SOAK_ITERATIONS ?= 1000
soak: host
	@home=$$(mktemp -d) run=$$(mktemp -d); trap 'rm -rf "$$home" "$$run"' EXIT; \
	  SOAK_ITERATIONS=$(SOAK_ITERATIONS) HOME="$$home" XDG_RUNTIME_DIR="$$run" \
	  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
	  npx vitest run --config tests/soak/vitest.config.ts

lint: deps
	npm run --silent lint

clean:
	rm -rf $(BUILD) dist
