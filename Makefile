# make run   sets everything up, builds, and runs the studio
# make test  sets everything up, builds, and runs every test suite
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# Prerequisites are made side by side, and every cmake --build (a + line) takes its jobs from
# this make's job server, so that the native and wasm builds share $(JOBS) jobs. Sub-makes
# join the same job server.
ifeq ($(MAKELEVEL),0)
MAKEFLAGS += -j$(JOBS)
endif
export NODE_PATH := /usr/share/nodejs

.PHONY: run test setup build native native-without-studio wasm wasm-tests dist format-check lint \
  test-native test-studio sanitize bench fuzz clean FORCE

run: setup
	$(MAKE) build
	bash tools/run.sh

# One suite after the other; the first that needs a build makes it, and the later ones find it
# made (dist/ is assembled again only when what it is made from changed).
test: setup
	$(MAKE) format-check
	$(MAKE) lint
	$(MAKE) test-native
	$(MAKE) test-studio

setup:
	bash tools/setup.sh

build: native

# The native targets that do not carry the built studio (CMake's without_studio), built beside
# the wasm build.
native-without-studio:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	+cmake --build build --target without_studio

# The rest: the host, which embeds dist/.
native: native-without-studio dist
	+cmake --build build

wasm: build-wasm/takeforge/engine.mjs

# CMake decides what to rebuild; make sees from the files' times whether dist/ must follow.
build-wasm/takeforge/engine.mjs build-wasm/takeforge/engine.wasm &: FORCE
	emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release
	+cmake --build build-wasm

# The engine's test suite compiled to wasm, run under node by CTest (engine_tests_wasm).
wasm-tests: wasm
	+cmake --build build-wasm --target engine_tests

# Directories are listed too: a file added or removed changes its directory's time.
DIST_SOURCES := tools/assemble-dist.sh THIRD_PARTY_NOTICES.txt \
  node_modules/three/build/three.module.min.js $(wildcard characters characters/*.glb) \
  $(shell find studio -type d -o -name '*.mjs' -o -name '*.html' -o -name '*.css')
dist: dist/Takeforge.html

dist/Takeforge.html: build-wasm/takeforge/engine.mjs build-wasm/takeforge/engine.wasm \
  $(DIST_SOURCES)
	bash tools/assemble-dist.sh

FORCE:

format-check:
	clang-format --dry-run -Werror $$(find takeforge host cli tests bench tools -name '*.cpp' -o -name '*.h')

# ESLint (eslint.config.mjs) over the studio's modules, its tests, the benchmark scripts and the
# character check.
lint:
	node_modules/.bin/eslint studio tests/studio bench/*.mjs tests/characters/*.mjs

# Engine, CLI, export, Unity and host tests; each host test runs its windows under X servers of
# its own.
test-native: native wasm-tests
	ctest --test-dir build -j $(JOBS) --output-on-failure

# The browser tests use the CLI too.
test-studio: dist native
	node tests/studio/run.mjs

# The engine, its tests and the CLI built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize, and the engine and CLI tests run on that build.
sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAKEFORGE_SANITIZE=ON
	+cmake --build build-sanitize --target engine_and_cli
	ctest --test-dir build-sanitize -j $(JOBS) -L '^(engine|cli)$$' --output-on-failure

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
	+cmake --build build-fuzz --target glb_fuzz bvh_fuzz
	mkdir -p build-fuzz/corpus build-fuzz/corpus-bvh
	cp -n characters/*.glb ../shared/data/characters/* build-fuzz/corpus/ 2>/dev/null || true
	cp -n tests/data/*.bvh ../shared/data/bvh/*.bvh build-fuzz/corpus-bvh/ 2>/dev/null || true
	build-fuzz/tests/fuzz/glb_fuzz -dict=tests/fuzz/glb.dict -max_total_time=$(FUZZ_SECONDS) \
	  build-fuzz/corpus
	build-fuzz/tests/fuzz/bvh_fuzz -dict=tests/fuzz/bvh.dict -max_len=32768 \
	  -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus-bvh

clean:
	rm -rf build build-wasm build-sanitize dist
