#!/usr/bin/env bash
# Debian packages of the build, the reference host, the CLI, the tests, the
# fuzz preset, the Windows cross build and the demo, installed with
# --no-install-recommends: every package whose headers, libraries or programs
# are used is named here (tools/check-deps.py proves it after each build).
#   libreoffice-calc-nogui makes the legacy .xls and .ods files the spreadsheet
#     tests read and opens the workbooks they save;
#   libixion-dev holds headers liborcus's include (only a Recommends of
#     liborcus-dev), libboost-dev the boost headers ixion's include;
#   clang and libclang-rt-14-dev build and run the fuzz preset's harnesses;
#   python3 runs tools/check-deps.py;
#   chromium, nodejs and npm run the desk's browser tests (tests/web, Playwright).
# `install-deps.sh --list` prints the package names and installs nothing.
set -euo pipefail
PKGS="build-essential cmake ninja-build pkg-config git python3 chromium nodejs npm libgtest-dev libgmock-dev \
  libsqlite3-dev libzip-dev libssl-dev libpugixml-dev liborcus-dev libixion-dev libexpat1-dev \
  libboost-dev libfreexl-dev libxlsxwriter-dev libcairo2-dev libpango1.0-dev fonts-wqy-microhei \
  libcpp-httplib-dev libcli11-dev libfmt-dev poppler-utils libreoffice-calc-nogui clang libclang-rt-14-dev"
# The 32-bit Windows cross build and wine to run its smoke host (i386 packages).
WIN_PKGS="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386"
if [ "${1:-}" = "--list" ]; then
  echo $PKGS $WIN_PKGS
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -q i386; then
  $SUDO dpkg --add-architecture i386
fi
# A package counts as there when it is installed or an installed package
# provides it (Node.js from other sources provides npm and conflicts with
# Debian's).
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | awk -F'|' '$1 ~ /^ii/ {print $2}' |
  tr ',' '\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u | tr '\n' ' ') "
missing=""
for p in $PKGS $WIN_PKGS; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then continue; fi
  case "$provided" in *" ${p%%:*} "*) continue ;; esac
  missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "install-deps: installing$missing"
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $missing
fi
