#!/usr/bin/env bash
# Assembles the built studio in dist/: the page at the root, so that its relative paths
# (style sheet, studio modules, engine, vendor library, characters) resolve as served.
set -euo pipefail
cd "$(dirname "$0")/.."
wasm_build=${1:-build-wasm}

rm -rf dist.tmp
mkdir -p dist.tmp/studio dist.tmp/takeforge dist.tmp/vendor
cp studio/Takeforge.html studio/takeforge.css dist.tmp/
# The studio's modules keep their folders, so their relative imports resolve as in the tree.
(cd studio && find . -name '*.mjs' -exec cp --parents {} ../dist.tmp/studio/ \;)
cp "$wasm_build"/takeforge/engine.mjs "$wasm_build"/takeforge/engine.wasm dist.tmp/takeforge/
cp node_modules/three/build/three.module.min.js dist.tmp/vendor/
cp THIRD_PARTY_NOTICES.txt dist.tmp/vendor/
if [ -d characters ] && compgen -G "characters/*.glb" >/dev/null; then
  mkdir -p dist.tmp/characters
  cp characters/*.glb dist.tmp/characters/
fi
rm -rf dist
mv dist.tmp dist
