#!/usr/bin/env bash
# Serves the built studio on 127.0.0.1 with a stock static server and prints the address.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${PORT:-8600}
echo "Takeforge studio: open http://127.0.0.1:${port}/Takeforge.html"
exec node_modules/.bin/http-server dist -a 127.0.0.1 -p "$port" -c-1 -s
