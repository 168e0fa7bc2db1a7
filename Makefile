# make run   sets everything up, builds, and runs the studio
# make test  sets everything up, builds, and runs every test suite
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export NODE_PATH := /usr/share/nodejs

.PHONY: run test setup build native wasm dist format-check test-engine test-studio bench clean

run: setup
	$(MAKE) build
	bash tools/run.sh

test: setup
	$(MAKE) build
	$(MAKE) format-check
	$(MAKE) test-engine
	$(MAKE) test-studio

setup:
	bash tools/setup.sh

build: native dist

native:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

wasm:
	emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release
	cmake --build build-wasm -j $(JOBS)

dist: wasm
	bash tools/assemble-dist.sh

format-check:
	clang-format --dry-run -Werror $$(find takeforge cli tests bench tools -name '*.cpp' -o -name '*.h')

test-engine: native
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-studio: dist
	node --test --test-concurrency=1 tests/studio/

bench: native
	./build/bench/takeforge-bench

clean:
	rm -rf build build-wasm dist
