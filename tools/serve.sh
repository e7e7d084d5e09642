#!/usr/bin/env bash
# Opens the month the demo leaves behind in the browser: builds what is
# needed, runs the demo once if its folder is not there yet, starts the
# bureau simulator on the demo's bureau state (so that the page can still
# reach it) and `zdgxhl serve` on the demo's data folder, and opens the page.
# Ctrl+C ends both.
#   bash tools/serve.sh [DEMO_FOLDER] [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-demo-out}"
port="${2:-8765}"
if [ ! -x build/default/cli/zdgxhl ] || [ ! -x build/default/bureau/zdgxhl-bureau ]; then
  bash tools/install-deps.sh
  cmake --preset default
  cmake --build --preset default -j "$(nproc)" --target zdgxhl-cli zdgxhl zdgxhl-bureau
fi
if [ ! -f "$out/data/zdgxhl.conf" ]; then
  ./build/default/cli/zdgxhl --data "$out/data" demo --out "$out"
fi
log="$(mktemp)"
./build/default/bureau/zdgxhl-bureau --data "$out/bureau" --port 0 --scenario "$out/bureau/scenario.json" >"$log" 2>&1 &
bureau_pid=$!
trap 'kill "$bureau_pid" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do
  grep -q 'listening on' "$log" && break
  sleep 0.1
done
bureau_url="http://$(grep -o 'listening on [0-9.:]*' "$log" | cut -d' ' -f3)"
open_flag=""
if command -v xdg-open >/dev/null 2>&1 && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then open_flag="--open"; fi
# The demo's bureau ran inside the demo on a port that is gone: the folder is pointed at this one.
./build/default/cli/zdgxhl --data "$out/data" serve --port "$port" --bureau "$bureau_url" $open_flag
