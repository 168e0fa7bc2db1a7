# make run   sets everything up, builds, and runs the studio
# make test  sets everything up, builds, and runs every test suite
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export NODE_PATH := /usr/share/nodejs

.PHONY: run test setup build native wasm dist format-check test-native test-studio bench clean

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

# Engine tests, and the host tests under their own X server.
test-native: native
	ctest --test-dir build --output-on-failure

test-studio: dist
	node --test --test-concurrency=1 tests/studio/

bench: native
	./build/bench/takeforge-bench

clean:
	rm -rf build build-wasm dist
