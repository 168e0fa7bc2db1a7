# make run   sets everything up, builds, and runs the studio
# make test  sets everything up, builds, and runs every test suite
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export NODE_PATH := /usr/share/nodejs

.PHONY: run test setup build native wasm wasm-tests dist format-check lint test-native test-studio bench fuzz clean

run: setup
	$(MAKE) build
	bash tools/run.sh

test: setup
	$(MAKE) build
	$(MAKE) format-check
	$(MAKE) test-native
	$(MAKE) test-studio

setup:
	bash tools/setup.sh

build: native

# The host embeds the built studio, so the studio is built first.
native: dist
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

wasm:
	emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release
	cmake --build build-wasm -j $(JOBS)

dist: wasm
	bash tools/assemble-dist.sh

format-check:
	clang-format --dry-run -Werror $$(find takeforge host cli tests bench tools -name '*.cpp' -o -name '*.h')

# ESLint (eslint.config.mjs) over the studio's modules, its tests, the benchmark scripts and the
# character check.
lint:
	node_modules/.bin/eslint studio tests/studio bench/*.mjs tests/characters/*.mjs

# Engine tests, and the host tests under their own X server.
test-native: native wasm-tests
	ctest --test-dir build --output-on-failure

# The engine's test suite compiled to wasm, run under node by CTest (engine_tests_wasm).
wasm-tests: wasm
	cmake --build build-wasm -j $(JOBS) --target engine_tests

test-studio: dist
	node tests/studio/run.mjs

# The engine natively, then the studio's per-frame path and the clean recipe in the wasm build
# under node, and the page's painting while a long take's recipe is computed, drawn by the
# software renderer and with its draw calls stubbed.
bench: native
	./build/bench/takeforge-bench
	node bench/frame_wasm.mjs
	node bench/recipe_wasm.mjs
	node bench/recipe_paint.mjs
	node bench/recipe_paint.mjs --stub-drawing

# Fuzzes the GLB reader, then the BVH reader, for FUZZ_SECONDS each, seeded with the real
# character files and takes. Each target keeps its own corpus in build-fuzz.
FUZZ_SECONDS ?= 120
fuzz:
	bash tools/setup.sh --fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAKEFORGE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target glb_fuzz bvh_fuzz
	mkdir -p build-fuzz/corpus build-fuzz/corpus-bvh
	cp -n characters/*.glb ../shared/data/characters/* build-fuzz/corpus/ 2>/dev/null || true
	cp -n tests/data/*.bvh ../shared/data/bvh/*.bvh build-fuzz/corpus-bvh/ 2>/dev/null || true
	build-fuzz/tests/fuzz/glb_fuzz -dict=tests/fuzz/glb.dict -max_total_time=$(FUZZ_SECONDS) \
	  build-fuzz/corpus
	build-fuzz/tests/fuzz/bvh_fuzz -dict=tests/fuzz/bvh.dict -max_len=32768 \
	  -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus-bvh

clean:
	rm -rf build build-wasm dist
