#!/usr/bin/env bash
# Builds bench/PdhRefreshBench.cpp for Windows with MinGW-w64 and runs it under Wine, or prints
# where it is when --build-only is given (copy it to a Windows machine and run it there:
# pdh_refresh_bench.exe [rounds] [object...]). Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/windows-bench
mkdir -p "$out"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -D_WIN32_WINNT=0x0601 -DWIN32_LEAN_AND_MEAN \
  -DNOMINMAX -I"$root/src" -o "$out/pdh_refresh_bench.exe" "$root/bench/PdhRefreshBench.cpp" \
  "$root/src/platform/win32/Win32CounterLibrary.cpp" -lpdh
if [[ ${1:-} == --build-only ]]; then
  echo "$out/pdh_refresh_bench.exe"
  exit 0
fi
export WINEPREFIX=${WINEPREFIX:-$out/wineprefix} WINEDEBUG=-all
wine "$out/pdh_refresh_bench.exe" "$@"
