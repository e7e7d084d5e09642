#!/usr/bin/env bash
# Installs the packages the build needs, builds the default and the sanitizer
# presets and runs every test in both, then the fuzz harnesses for a short
# while. Non-interactive; fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
# Every header, library and program the build and the tests use comes from
# a package the install step names; and the check notices one left out.
python3 tools/check-deps.py build/default
if ZDGXHL_DEPS_OMIT=libixion-dev python3 tools/check-deps.py build/default 2>/dev/null; then
  echo "check-deps.py did not notice a package left out of the install list" >&2
  exit 1
fi
ctest --preset default
# The desk in the browser: Playwright in Debian's Chromium against the default build (screenshots in
# tests/web/artifacts/screenshots/).
(cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund && ZDGXHL_BUILD=build/default npx playwright test)
# A month of 10,000 detail rows through the command, with its baselines (larger sizes: bench/README.md).
build/default/bench/month_cli_bench 10000
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan
bash tools/windows-smoke.sh
# Every fuzz harness for a short while (a longer campaign: README).
bash tools/fuzz.sh 20
python3 tools/check-deps.py build/asan build/mingw32 build/fuzz
