#!/usr/bin/env bash
# Cross-builds the Windows DLL, console and tests (32-bit and 64-bit) and runs
# the Windows tests under Wine, on one virtual display shared by them all.
# The tests talk to the native cxsim, so its build comes first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default --target cxsim

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

. tests/windows/xvfb.sh
start_xvfb "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The Wine prefix (~/.wine) is made once, before tests run side by side.
wineboot --init
wineserver -w

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
