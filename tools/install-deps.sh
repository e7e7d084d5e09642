#!/usr/bin/env bash
# Debian packages of the build, the reference host, the CLI and the tests
# (libreoffice-calc-nogui makes the legacy .xls and .ods files the spreadsheet
# tests read and opens the workbooks they save; clang and libclang-rt-14-dev
# build and run the fuzz preset's libFuzzer harnesses).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PKGS="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
  libsqlite3-dev libzip-dev libssl-dev libpugixml-dev liborcus-dev libboost-dev libfreexl-dev \
  libxlsxwriter-dev libcairo2-dev libpango1.0-dev fonts-wqy-microhei libcpp-httplib-dev \
  libcli11-dev libfmt-dev poppler-utils libreoffice-calc-nogui clang libclang-rt-14-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $missing
fi
# The 32-bit Windows cross build and wine to run its smoke host.
if ! dpkg --print-foreign-architectures | grep -q i386; then
  $SUDO dpkg --add-architecture i386
fi
if ! dpkg-query -W -f='${Status}' g++-mingw-w64-i686 2>/dev/null | grep -q "install ok installed" ||
   ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  $SUDO apt-get update
  $SUDO apt-get install -y g++-mingw-w64-i686 wine wine32:i386
fi
