#!/usr/bin/env bash
# Installs the packages the build needs, builds the default and the sanitizer
# presets and runs every test in both, then the fuzz harnesses for a short
# while. Non-interactive; fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset"
done
bash tools/windows-smoke.sh
# Every fuzz harness for a short while (a longer campaign: README).
bash tools/fuzz.sh 20
