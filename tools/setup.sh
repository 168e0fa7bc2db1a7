#!/usr/bin/env bash
# Installs everything the build, the studio and the tests need on Debian 12, as root.
# Quick when everything is already there: apt runs only for missing packages, npm only when the
# lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfast-float-dev libglm-dev libbrotli-dev zlib1g-dev
  emscripten
  libwebkit2gtk-4.1-dev
  chromium xvfb xauth xdotool
  # The export tests run Blender headless; its glTF importer needs numpy, which Blender only
  # recommends.
  blender python3-numpy
  # The Unity importer's C# is compiled and its editor-free parts run under Mono.
  mono-mcs
)
# make fuzz also needs clang with its libFuzzer runtime.
[[ "${1:-}" == "--fuzz" ]] && packages+=(clang libclang-rt-14-dev)
# The machine may bring its own Node.js; Debian's is used only when there is none.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! cmp -s package-lock.json node_modules/.package-lock.json.installed 2>/dev/null; then
  echo "setup: installing npm packages from package-lock.json"
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.package-lock.json.installed
fi
