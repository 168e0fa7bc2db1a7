#!/usr/bin/env bash
# Runs the studio: the desktop window when a display is available, otherwise the built studio
# served on 127.0.0.1 by a stock static server, with the address printed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/host/takeforge ]; then
  exec build/host/takeforge
fi
port=${PORT:-8600}
echo "No display: serving the studio instead."
echo "Takeforge studio: open http://127.0.0.1:${port}/Takeforge.html"
exec node_modules/.bin/http-server dist -a 127.0.0.1 -p "$port" -c-1 -s
