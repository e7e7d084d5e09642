#!/usr/bin/env bash
# Builds the 32-bit Windows DLL and the smoke host, checks the export table,
# and runs the smoke host under wine (headless).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset mingw32
cmake --build --preset mingw32 -j "$(nproc)"
dll=build/mingw32/src/zdgxhl.dll
exports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[ *[0-9]+\]' | awk '{print $NF}' | sort | tr '\n' ' ')
expected="GetServiceClass_50F165E61988 ServicesFinal_50F165E61988 ServicesInit_50F165E61988 SetAppHandle_50F165E61988 SetServiceFactory_50F165E61988 "
if [ "$exports" != "$expected" ]; then
  echo "zdgxhl.dll exports: $exports" >&2
  exit 1
fi
if i686-w64-mingw32-objdump -p "$dll" | grep "DLL Name" | grep -v -i -E 'KERNEL32|msvcrt|OLEAUT32|USER32|OLE32|ADVAPI32' ; then
  echo "zdgxhl.dll depends on a DLL beyond the system ones" >&2
  exit 1
fi
cp "$dll" build/mingw32/tests/windows/
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/build/mingw32/wineprefix}"
timeout 600 wine build/mingw32/tests/windows/zdgxhl_smoke.exe build/mingw32/tests/windows/zdgxhl.dll
