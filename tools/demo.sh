#!/usr/bin/env bash
# Installs the packages, builds, and runs the demo of a whole month's cycle:
# an embedded bureau on a free loopback port, the zdgxhl command through the
# month, everything left in ./demo-out (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-demo-out}"
bash tools/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target zdgxhl-cli zdgxhl zdgxhl-bureau
./build/default/cli/zdgxhl --data "$out/data" demo --out "$out"
